// The numeric kit over lanes of floats (GCC vector extensions). Each
// function performs the operations of its scalar twin in engine/numeric.h in
// the same order, branches turned into selects, so every lane holds the bits
// the scalar function gives. Instantiated at 4 lanes (SSE2, NEON or plain
// code) and 8 lanes (AVX2, inside functions compiled for it). Everything is
// always inlined so that no copy built for one processor is shared with
// code built for another. Audio thread.
#pragma once

#include <cstdint>
#include <cstring>

// The 8-lane functions are always inlined into functions built for AVX2, so
// the calling convention GCC warns about never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

template <int N>
struct Lanes;

template <>
struct Lanes<4> {
    typedef float F __attribute__((vector_size(16)));
    typedef int32_t I __attribute__((vector_size(16)));
    typedef uint32_t U __attribute__((vector_size(16)));
};

template <>
struct Lanes<8> {
    typedef float F __attribute__((vector_size(32)));
    typedef int32_t I __attribute__((vector_size(32)));
    typedef uint32_t U __attribute__((vector_size(32)));
};

#define LANES_INLINE __attribute__((always_inline)) inline
#define LANES_INLINE_LAMBDA __attribute__((always_inline))

template <typename F>
constexpr int lane_count = sizeof(F) / sizeof(float);

template <typename F>
LANES_INLINE F lanes_load(const float* p)
{
    F v;
    memcpy(&v, p, sizeof v);
    return v;
}

template <typename F>
LANES_INLINE void lanes_store(float* p, F v)
{
    memcpy(p, &v, sizeof v);
}

// Every lane x. (x + F{} would turn a -0 into +0.)
template <typename F>
LANES_INLINE F lanes_splat(float x)
{
    F v;
    for (int i = 0; i < lane_count<F>; ++i) v[i] = x;
    return v;
}

template <typename L>
LANES_INLINE typename L::F lanes_abs(typename L::F x)
{
    return (typename L::F)((typename L::U)x & 0x7FFFFFFFu);
}

template <typename L>
LANES_INLINE typename L::F lanes_floor(typename L::F x)
{
    using F = typename L::F;
    using I = typename L::I;
    // Lanes beyond int range convert to garbage, which the last select drops.
    const F t = __builtin_convertvector(__builtin_convertvector(x, I), F);
    const F r = t > x ? t - 1.0f : t;
    return lanes_abs<L>(x) < 8388608.0f ? r : x;
}

template <typename L>
LANES_INLINE typename L::F lanes_frac(typename L::F x)
{
    return x - lanes_floor<L>(x);
}

template <typename L>
LANES_INLINE typename L::F lanes_recip(typename L::F x)
{
    using F = typename L::F;
    using U = typename L::U;
    F r = (F)(0x7EF0E840u - (U)x);
    r = r * (2.0f - x * r);
    r = r * (2.0f - x * r);
    return r;
}

// lanes_sin_turns for a turn `a` already folded to 2 frac(u) - 1.
template <typename L>
LANES_INLINE typename L::F lanes_sin_folded(typename L::F a)
{
    using F = typename L::F;
    using U = typename L::U;
    const F b = lanes_abs<L>(2.0f * lanes_abs<L>(a) - 1.0f);
    const F x = 1.5707964f - b * 1.5707964f;
    const F p = x + x * x * (-0.05738534f - 0.11073982f * x);
    const U sign = ((U)a ^ 0x80000000u) & 0x80000000u;
    return (F)(((U)p & 0x7FFFFFFFu) | sign);
}

template <typename L>
LANES_INLINE typename L::F lanes_sin_turns(typename L::F u)
{
    return lanes_sin_folded<L>(2.0f * lanes_frac<L>(u) - 1.0f);
}

// lanes_sin_turns for u in [0, 1), where frac(u) is u itself.
template <typename L>
LANES_INLINE typename L::F lanes_sin_turns_unit(typename L::F u)
{
    return lanes_sin_folded<L>(2.0f * u - 1.0f);
}

template <typename L>
LANES_INLINE typename L::F lanes_exp2(typename L::F x)
{
    using F = typename L::F;
    using I = typename L::I;
    using U = typename L::U;
    // Lanes outside -126..128 compute garbage here and are replaced below.
    const I n = __builtin_convertvector(x, I) - (I)((U)x >> 31);
    const F f = x - __builtin_convertvector(n, F);
    const F p = (F)((U)(n + 127) << 23);
    const F r = p + (f * p) * (0.6931472f + f * (0.22741129f + f * 0.07944154f));
    const F big = x == x ? lanes_splat<F>(__builtin_huge_valf()) : x;
    const F in_range = x < 128.0f ? r : big;
    return x < -126.0f ? lanes_splat<F>(0.0f) : in_range;
}

// Rows a, b, c, d become columns: lane j of the new a is element 0 of row
// j, of the new b element 1, and so on. Moves bits only.
LANES_INLINE void transpose_lanes(Lanes<4>::F& a, Lanes<4>::F& b, Lanes<4>::F& c, Lanes<4>::F& d)
{
    const Lanes<4>::F ab_low = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const Lanes<4>::F ab_high = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const Lanes<4>::F cd_low = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const Lanes<4>::F cd_high = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(ab_low, cd_low, 0, 1, 4, 5);
    b = __builtin_shufflevector(ab_low, cd_low, 2, 3, 6, 7);
    c = __builtin_shufflevector(ab_high, cd_high, 0, 1, 4, 5);
    d = __builtin_shufflevector(ab_high, cd_high, 2, 3, 6, 7);
}
