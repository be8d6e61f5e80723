// The block paths built for each processor, and the choice between them.
// Only these wrappers carry a target attribute: the templates they inline
// are compiled once per wrapper, so no code built for AVX2 or AVX-512 can
// end up on the path of a processor without it.
//
// The AVX-512 build runs the same eight lanes as the AVX2 one: what it gains
// is 32 vector registers instead of 16, so that the loops that carry many
// states (ticks beside envelope and LFO) keep them all in registers. Its
// operations round as the others do (no FMA, no approximations).

#include "engine/fast/pipeline.h"

namespace {

void run_chunks_4(Engine& e, const float* in, float* out, uint32_t n)
{
    pipeline::run_chunks<Lanes<4>>(e, in, out, n);
}

void run_still_4(Engine& e, const float* in, float* out, uint32_t n)
{
    pipeline::run_still<Lanes<4>, false>(e, in, out, n);
}

void run_held_4(Engine& e, const float* in, float* out, uint32_t n)
{
    pipeline::run_still<Lanes<4>, true>(e, in, out, n);
}

uint32_t run_pinned_4(Engine& e, const float* in, float* out, uint32_t n, float end)
{
    return pipeline::run_pinned<Lanes<4>>(e, in, out, n, end);
}

constexpr BlockPaths portable = {run_chunks_4, run_still_4, run_held_4, run_pinned_4};

#if defined(__x86_64__)
#define AVX2_TARGET __attribute__((target("avx2")))
#define AVX512_TARGET __attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw")))

AVX2_TARGET void run_chunks_avx2(Engine& e, const float* in, float* out, uint32_t n)
{
    pipeline::run_chunks<Lanes<8>>(e, in, out, n);
}

AVX2_TARGET void run_still_avx2(Engine& e, const float* in, float* out, uint32_t n)
{
    pipeline::run_still<Lanes<8>, false>(e, in, out, n);
}

AVX2_TARGET void run_held_avx2(Engine& e, const float* in, float* out, uint32_t n)
{
    pipeline::run_still<Lanes<8>, true>(e, in, out, n);
}

AVX2_TARGET uint32_t run_pinned_avx2(Engine& e, const float* in, float* out, uint32_t n,
                                     float end)
{
    return pipeline::run_pinned<Lanes<8>>(e, in, out, n, end);
}

AVX512_TARGET void run_chunks_avx512(Engine& e, const float* in, float* out, uint32_t n)
{
    pipeline::run_chunks<Lanes<8>>(e, in, out, n);
}

AVX512_TARGET void run_still_avx512(Engine& e, const float* in, float* out, uint32_t n)
{
    pipeline::run_still<Lanes<8>, false>(e, in, out, n);
}

AVX512_TARGET void run_held_avx512(Engine& e, const float* in, float* out, uint32_t n)
{
    pipeline::run_still<Lanes<8>, true>(e, in, out, n);
}

AVX512_TARGET uint32_t run_pinned_avx512(Engine& e, const float* in, float* out, uint32_t n,
                                         float end)
{
    return pipeline::run_pinned<Lanes<8>>(e, in, out, n, end);
}

constexpr BlockPaths avx2 = {run_chunks_avx2, run_still_avx2, run_held_avx2, run_pinned_avx2};
constexpr BlockPaths avx512 = {run_chunks_avx512, run_still_avx512, run_held_avx512,
                               run_pinned_avx512};
#endif

}  // namespace

#if defined(__x86_64__)
const BlockPaths block_paths[3] = {portable, avx2, avx512};
#else
const BlockPaths block_paths[3] = {portable, portable, portable};
#endif

SimdLevel simd_level_detect()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw"))
        return SimdLevel::Avx512;
    if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
#endif
    return SimdLevel::Portable;
}
