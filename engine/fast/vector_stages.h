// The fast engine's vector stages (engine/fast/chunk.h) as templates over the
// lane type L: the scalar engine's arithmetic in the same order
// (engine/lfo.h, vowel.h, filter.h), branches turned into selects, over as
// many samples as the lanes hold. Audio thread.
#pragma once

#include "engine/block.h"
#include "engine/fast/chunk.h"
#include "engine/lanes.h"
#include "engine/vowel.h"

namespace vector_stages {

template <typename L>
using F = typename L::F;
using F4 = Lanes<4>::F;

// Stores one value per formant for each of the lanes' samples, sample by
// sample (a transpose); the fourth lane repeats the first formant.
LANES_INLINE void store_formants(float (*dst)[FORMANT_LANES], F4 a, F4 b, F4 c)
{
    F4 d = a;
    transpose_lanes(a, b, c, d);
    lanes_store(dst[0], a);
    lanes_store(dst[1], b);
    lanes_store(dst[2], c);
    lanes_store(dst[3], d);
}

LANES_INLINE void store_formants(float (*dst)[FORMANT_LANES], Lanes<8>::F a, Lanes<8>::F b,
                                 Lanes<8>::F c)
{
    using V = Lanes<8>::F;
    const V ab_lo = __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
    const V ab_hi = __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
    const V ca_lo = __builtin_shufflevector(c, a, 0, 8, 1, 9, 4, 12, 5, 13);
    const V ca_hi = __builtin_shufflevector(c, a, 2, 10, 3, 11, 6, 14, 7, 15);
    const V s04 = __builtin_shufflevector(ab_lo, ca_lo, 0, 1, 8, 9, 4, 5, 12, 13);
    const V s15 = __builtin_shufflevector(ab_lo, ca_lo, 2, 3, 10, 11, 6, 7, 14, 15);
    const V s26 = __builtin_shufflevector(ab_hi, ca_hi, 0, 1, 8, 9, 4, 5, 12, 13);
    const V s37 = __builtin_shufflevector(ab_hi, ca_hi, 2, 3, 10, 11, 6, 7, 14, 15);
    lanes_store(dst[0], __builtin_shufflevector(s04, s15, 0, 1, 2, 3, 8, 9, 10, 11));
    lanes_store(dst[2], __builtin_shufflevector(s26, s37, 0, 1, 2, 3, 8, 9, 10, 11));
    lanes_store(dst[4], __builtin_shufflevector(s04, s15, 4, 5, 6, 7, 12, 13, 14, 15));
    lanes_store(dst[6], __builtin_shufflevector(s26, s37, 4, 5, 6, 7, 12, 13, 14, 15));
}

// The positions of the lanes' samples from i; their LFO offsets go to the
// chunk.
template <typename L>
LANES_INLINE F<L> positions(const Lfo& lfo, float env_scale, float pedal, Chunk& c, uint32_t i)
{
    using V = F<L>;
    const V env_offset = env_scale * lanes_load<V>(c.env + i);
    V lfo_offset = splat<V>(0.0f);
    if (lfo.scale != 0.0f) {
        const V w = lfo_wave(lfo, lanes_load<V>(c.phase + i), lanes_load<V>(c.random + i));
        lfo_offset = lfo.scale * (w + lfo.shift);
    }
    lanes_store(c.lfo_offset + i, lfo_offset);
    V pos = (pedal + env_offset) + lfo_offset;
    pos = pos >= 0.0f ? pos : splat<V>(0.0f);  // NaN counts as the heel
    return pos > 1.0f ? splat<V>(1.0f) : pos;
}

// Positions and the vowel model's targets for the lanes' samples from i.
template <typename L>
LANES_INLINE void targets(const Lfo& lfo, float env_scale, const Pedal& pedal, Chunk& c,
                          uint32_t i)
{
    using V = F<L>;
    V cutoff[3], q[3];
    vowel_targets(pedal.heel, pedal.mid, pedal.toe, pedal.mid_enabled,
                  positions<L>(lfo, env_scale, pedal.position, c, i), cutoff, q);
    store_formants(c.cutoff_target + i, cutoff[0], cutoff[1], cutoff[2]);
    store_formants(c.q_target + i, q[0], q[1], q[2]);
}

// The filters' coefficients from cutoff and Q for the packed values from
// i, as many as the lanes hold. The sample-rate constants are the same for
// all three filters.
template <typename L>
LANES_INLINE void coefficients(const Formants& f, Chunk& c, uint32_t i)
{
    using V = F<L>;
    const V cutoff = lanes_load<V>(c.cutoff + i);
    const V warp_ratio = prewarp_ratio(cutoff, f.max_warp_hz, f.pi_over_fs);
    const V g = cutoff * warp_ratio;
    const V damping_plus_g = fast_recip(lanes_load<V>(c.q + i)) + g;
    lanes_store(c.warp_ratio + i, warp_ratio);
    lanes_store(c.g + i, g);
    lanes_store(c.damping_plus_g + i, damping_plus_g);
    lanes_store(c.h + i, filter_h(g, damping_plus_g));
}

// sanitised_input (engine/block.h) of the lanes' samples.
template <typename L>
LANES_INLINE F<L> sanitised(F<L> x)
{
    using V = F<L>;
    V r = x > INPUT_LIMIT ? splat<V>(INPUT_LIMIT) : x;
    r = r < -INPUT_LIMIT ? splat<V>(-INPUT_LIMIT) : r;
    return abs_f(x) < INFINITY_F ? r : splat<V>(0.0f);
}

// The three formants' band-pass values of the lanes' samples from i, out of
// the rows the ticks stored, one per sample.
LANES_INLINE void formant_columns(const float (*rows)[FORMANT_LANES], F4& b1, F4& b2, F4& b3)
{
    F4 b4 = lanes_load<F4>(rows[3]);
    b1 = lanes_load<F4>(rows[0]);
    b2 = lanes_load<F4>(rows[1]);
    b3 = lanes_load<F4>(rows[2]);
    transpose_lanes(b1, b2, b3, b4);
}

LANES_INLINE void formant_columns(const float (*rows)[FORMANT_LANES], Lanes<8>::F& b1,
                                  Lanes<8>::F& b2, Lanes<8>::F& b3)
{
    using V = Lanes<8>::F;
    // Rows i and i + 4 side by side: each 128-bit half is then a four-lane
    // transpose, of samples 0..3 and 4..7.
    auto pair = [&](uint32_t i) LANES_INLINE_LAMBDA {
        return __builtin_shufflevector(lanes_load<F4>(rows[i]), lanes_load<F4>(rows[i + 4]), 0, 1,
                                       2, 3, 4, 5, 6, 7);
    };
    const V r04 = pair(0), r15 = pair(1), r26 = pair(2), r37 = pair(3);
    const V lo_a = __builtin_shufflevector(r04, r15, 0, 8, 1, 9, 4, 12, 5, 13);
    const V lo_b = __builtin_shufflevector(r26, r37, 0, 8, 1, 9, 4, 12, 5, 13);
    const V hi_a = __builtin_shufflevector(r04, r15, 2, 10, 3, 11, 6, 14, 7, 15);
    const V hi_b = __builtin_shufflevector(r26, r37, 2, 10, 3, 11, 6, 14, 7, 15);
    b1 = __builtin_shufflevector(lo_a, lo_b, 0, 1, 8, 9, 4, 5, 12, 13);
    b2 = __builtin_shufflevector(lo_a, lo_b, 2, 3, 10, 11, 6, 7, 14, 15);
    b3 = __builtin_shufflevector(hi_a, hi_b, 0, 1, 8, 9, 4, 5, 12, 13);
}

// The chain's last steps for the lanes' samples from i: the formants'
// weighted sum, mix and bypass, with the gains of each sample (`Moving`) or
// the same settled gains for all.
template <typename L, bool Moving>
LANES_INLINE F<L> mixed_output(const Chunk& c, uint32_t i, float mix, float bypass)
{
    using V = F<L>;
    V b1, b2, b3;
    formant_columns(c.bp + i, b1, b2, b3);
    const V y = b1 + F2_GAIN * b2 + F3_GAIN * b3;
    const V x = lanes_load<V>(c.x + i);
    const V m = Moving ? lanes_load<V>(c.mix + i) : splat<V>(mix);
    const V g = Moving ? lanes_load<V>(c.bypass + i) : splat<V>(bypass);
    const V wet = x + m * (y - x);
    return x + g * (wet - x);
}

}  // namespace vector_stages
