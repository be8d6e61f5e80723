// The moving-pedal path built for each processor, and the choice between
// them. Only these wrappers carry a target attribute: the templates they
// inline are compiled once per wrapper, so no code built for AVX2 can end up
// on the path of a processor without it.

#include "engine/lane_passes.h"

namespace {

// Each of the three passes has a four-lane wrapper and, on x86-64, an eight-lane one compiled for
// AVX2. The public functions at the end pick between them by the SimdLevel they are given, which
// simd_level_detect supplies. The block's state is updated in place through b, so consecutive
// blocks must pass the same BlockState in order.
void run_chunks_4(BlockState& b, const BlockConstants& k, const float* in, float* out, uint32_t n)
{
    lane_passes::run_chunks<Lanes<4>>(b, k, in, out, n);
}

void run_still_4(BlockState& b, const BlockConstants& k, const float* in, float* out, uint32_t n)
{
    lane_passes::run_still<Lanes<4>>(b, k, in, out, n);
}

uint32_t run_pinned_4(BlockState& b, const BlockConstants& k, const float* in, float* out,
                      uint32_t n, float end)
{
    return lane_passes::run_pinned<Lanes<4>>(b, k, in, out, n, end);
}

#if defined(__x86_64__)
// Must be reached only through a level check: AVX2 instructions fault on a processor that lacks
// them.
__attribute__((target("avx2"))) void run_chunks_8(BlockState& b, const BlockConstants& k,
                                                  const float* in, float* out, uint32_t n)
{
    lane_passes::run_chunks<Lanes<8>>(b, k, in, out, n);
}

__attribute__((target("avx2"))) void run_still_8(BlockState& b, const BlockConstants& k,
                                                 const float* in, float* out, uint32_t n)
{
    lane_passes::run_still<Lanes<8>>(b, k, in, out, n);
}

__attribute__((target("avx2"))) uint32_t run_pinned_8(BlockState& b, const BlockConstants& k,
                                                      const float* in, float* out, uint32_t n,
                                                      float end)
{
    return lane_passes::run_pinned<Lanes<8>>(b, k, in, out, n, end);
}
#endif

}  // namespace

// n must be at least 1, because the block's end state is read from sample n - 1 of the last chunk.
void run_chunks(BlockState& b, const BlockConstants& k, const float* in, float* out, uint32_t n,
                SimdLevel level)
{
#if defined(__x86_64__)
    // Compiled out off x86-64, where even SimdLevel::Avx2 runs the four-lane build.
    if (level == SimdLevel::Avx2) return run_chunks_8(b, k, in, out, n);
#endif
    (void)level;
    run_chunks_4(b, k, in, out, n);
}

void run_still(BlockState& b, const BlockConstants& k, const float* in, float* out, uint32_t n,
               SimdLevel level)
{
#if defined(__x86_64__)
    if (level == SimdLevel::Avx2) return run_still_8(b, k, in, out, n);
#endif
    (void)level;
    run_still_4(b, k, in, out, n);
}

// The count comes back from the chosen wrapper unchanged.
uint32_t run_pinned(BlockState& b, const BlockConstants& k, const float* in, float* out,
                    uint32_t n, float end, SimdLevel level)
{
#if defined(__x86_64__)
    if (level == SimdLevel::Avx2) return run_pinned_8(b, k, in, out, n, end);
#endif
    (void)level;
    return run_pinned_4(b, k, in, out, n, end);
}

SimdLevel simd_level_detect()
{
#if defined(__x86_64__)
    // Fills in the CPU feature data that the next test reads, needed if this runs before the
    // program's constructors have.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
#endif
    // Reached on x86-64 without AVX2 and on other processors; the dispatchers then use four lanes.
    return SimdLevel::Portable;
}
