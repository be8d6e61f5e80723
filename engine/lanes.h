// Moving lanes of floats (engine/numeric.h) to and from memory and between
// each other. Everything is always inlined, like the formulas. Audio thread.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/numeric.h"

#define LANES_INLINE NUMERIC_INLINE
#define LANES_INLINE_LAMBDA NUMERIC_INLINE_LAMBDA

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
