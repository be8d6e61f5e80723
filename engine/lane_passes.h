// The fast engine's vector stages as templates over the lane type L, the
// scalar engine's arithmetic in the same order (engine/lfo.h, vowel.h,
// filter.h), instantiated per processor build in lane_passes.cpp. Audio
// thread.
#pragma once

#include "engine/chunk.h"
#include "engine/lanes.h"

namespace lane_passes {

template <typename L>
using F = typename L::F;

template <typename L>
LANES_INLINE F<L> waveform(const PositionConstants& k, F<L> phase, F<L> random)
{
    using V = F<L>;
    using U = typename L::U;
    const float two_knee = 2.0f * k.knee;
    const V p = phase < k.knee ? phase * k.rise_scale : (phase + 1.0f - two_knee) * k.fall_scale;
    const float s = k.shape;
    if (s < 2.0f) {
        const V tri = 1.0f - 4.0f * lanes_abs<L>(p - 0.5f);
        const V sine = lanes_sin_turns<L>(tri * 0.25f);
        return sine + (s - 1.0f) * (tri - sine);
    }
    if (s < 2.999f) {
        const float slope = 4.0f * fast_recip(3.0f - s);
        const V r = slope * p - 1.0f;
        V w = p < 0.5f ? r : slope * 0.5f - r;
        w = w < -1.0f ? lanes_splat<V>(-1.0f) : w;
        return w > 1.0f ? lanes_splat<V>(1.0f) : w;
    }
    // The sign of 0.5 - p, 0 for either zero.
    const U bits = (U)(0.5f - p);
    const V sign = (typename L::I)bits < 0 ? lanes_splat<V>(-1.0f) : lanes_splat<V>(1.0f);
    const V sq = (bits & 0x7FFFFFFFu) != 0 ? sign : lanes_splat<V>(0.0f);
    const float t = s - 3.0f > 0.0f ? s - 3.0f : 0.0f;
    return sq + t * (random - sq);
}

template <typename L>
LANES_INLINE F<L> lerp(float from, float to, F<L> w)
{
    return from + w * (to - from);
}

// One articulation value of the morph at pos (engine/vowel.h).
template <typename L>
LANES_INLINE F<L> morph(const PositionConstants& k, float Vowel::*field, F<L> pos)
{
    if (!k.mid_enabled) return lerp<L>(k.heel.*field, k.toe.*field, pos);
    const F<L> u = 2.0f * pos;
    const F<L> toe_half = lerp<L>(k.mid.*field, k.toe.*field, u - 1.0f);
    const F<L> heel_half = lerp<L>(k.heel.*field, k.mid.*field, u);
    return u >= 1.0f ? toe_half : heel_half;
}

template <typename L>
LANES_INLINE void targets(const PositionConstants& k, Chunk& c, uint32_t i)
{
    using V = F<L>;
    const V env_offset = k.env_scale * lanes_load<V>(c.env + i);
    V lfo_offset = lanes_splat<V>(0.0f);
    if (k.lfo_scale != 0.0f) {
        const V w = waveform<L>(k, lanes_load<V>(c.phase + i), lanes_load<V>(c.random + i));
        lfo_offset = k.lfo_scale * (w + k.lfo_shift);
    }
    V pos = (k.pedal + env_offset) + lfo_offset;
    pos = pos >= 0.0f ? pos : lanes_splat<V>(0.0f);  // NaN counts as the heel
    pos = pos > 1.0f ? lanes_splat<V>(1.0f) : pos;
    lanes_store(c.pos + i, pos);

    const V f1 = lanes_exp2<L>(morph<L>(k, &Vowel::jaw, pos) * 2.0324216f + 7.7813597f);
    const V f2 = lanes_exp2<L>(morph<L>(k, &Vowel::tongue, pos) * 1.8845228f + 9.3442955f);
    const V f3 = lanes_exp2<L>(morph<L>(k, &Vowel::color, pos) * 0.6322682f + 10.965784f);
    const V m = 1.0f - morph<L>(k, &Vowel::sex, pos);
    const V a = 1.0f - morph<L>(k, &Vowel::age, pos);
    const V scale = (1.0f + 0.17999995f * m) + a * ((0.10000002f * m + 0.35000002f) - 0.17999995f * m);
    const V c1 = f1 * scale, c2 = f2 * scale, c3 = f3 * scale;
    lanes_store(c.cutoff_target[0] + i, c1);
    lanes_store(c.q_target[0] + i, c1 * 0.0125f);
    lanes_store(c.cutoff_target[1] + i, c2);
    lanes_store(c.q_target[1] + i, c2 * 0.01f);
    lanes_store(c.cutoff_target[2] + i, c3);
    lanes_store(c.q_target[2] + i, c3 * 0.008333334f);
}

template <typename L>
LANES_INLINE void coefficients(const FormantFilter& f, Chunk& c, uint32_t k, uint32_t i)
{
    using V = F<L>;
    const V cutoff = lanes_load<V>(c.cutoff[k] + i);
    const V fw = cutoff < f.max_warp_hz ? cutoff : lanes_splat<V>(f.max_warp_hz);
    const V t = f.pi_over_fs * fw * INV_TWO_PI_F;
    const V tan = lanes_sin_turns<L>(t) * lanes_recip<L>(lanes_sin_turns<L>(t + 0.25f));
    const V warp_ratio = lanes_recip<L>(fw) * tan;
    const V g = cutoff * warp_ratio;
    const V damping = lanes_recip<L>(lanes_load<V>(c.q[k] + i));
    const V damping_plus_g = damping + g;
    lanes_store(c.warp_ratio[k] + i, warp_ratio);
    lanes_store(c.g[k] + i, g);
    lanes_store(c.damping[k] + i, damping);
    lanes_store(c.damping_plus_g[k] + i, damping_plus_g);
    lanes_store(c.h[k] + i, lanes_recip<L>(1.0f + g * damping_plus_g));
}

template <typename L>
LANES_INLINE void all_targets(const PositionConstants& k, Chunk& c, uint32_t n)
{
    for (uint32_t i = 0; i < n; i += lane_count<F<L>>) targets<L>(k, c, i);
}

template <typename L>
LANES_INLINE void all_coefficients(const FormantFilter (&filters)[FORMANT_COUNT], Chunk& c,
                                   uint32_t n)
{
    for (uint32_t k = 0; k < FORMANT_COUNT; ++k)
        for (uint32_t i = 0; i < n; i += lane_count<F<L>>) coefficients<L>(filters[k], c, k, i);
}

}  // namespace lane_passes
