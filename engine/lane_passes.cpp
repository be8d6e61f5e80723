// The vector stages built for each processor and the choice between them.
// Only these wrappers carry a target attribute: the templates they inline
// are compiled once per wrapper, so no code built for AVX2 can end up on the
// path of a processor without it.

#include "engine/lane_passes.h"

namespace {

void targets_4(const PositionConstants& k, Chunk& c, uint32_t n)
{
    lane_passes::all_targets<Lanes<4>>(k, c, n);
}

void coefficients_4(const FormantFilter (&filters)[FORMANT_COUNT], Chunk& c, uint32_t n)
{
    lane_passes::all_coefficients<Lanes<4>>(filters, c, n);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void targets_8(const PositionConstants& k, Chunk& c, uint32_t n)
{
    lane_passes::all_targets<Lanes<8>>(k, c, n);
}

__attribute__((target("avx2"))) void coefficients_8(const FormantFilter (&filters)[FORMANT_COUNT],
                                                    Chunk& c, uint32_t n)
{
    lane_passes::all_coefficients<Lanes<8>>(filters, c, n);
}
#endif

}  // namespace

void chunk_targets(const PositionConstants& k, Chunk& c, uint32_t n, SimdLevel level)
{
#if defined(__x86_64__)
    if (level == SimdLevel::Avx2) return targets_8(k, c, n);
#endif
    (void)level;
    targets_4(k, c, n);
}

void chunk_coefficients(const FormantFilter (&filters)[FORMANT_COUNT], Chunk& c, uint32_t n,
                        SimdLevel level)
{
#if defined(__x86_64__)
    if (level == SimdLevel::Avx2) return coefficients_8(filters, c, n);
#endif
    (void)level;
    coefficients_4(filters, c, n);
}

SimdLevel simd_level_detect()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
#endif
    return SimdLevel::Portable;
}
