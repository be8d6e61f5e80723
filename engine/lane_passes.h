// The stages of the fast engine's moving-pedal path (engine/chunk.h) as
// templates over the lane type L: the scalar engine's arithmetic in the same
// order (engine/lfo.h, vowel.h, filter.h), branches turned into selects.
// Instantiated once per processor build in lane_passes.cpp, everything
// inlined into those instances. Audio thread.
#pragma once

#include "engine/block.h"
#include "engine/chunk.h"
#include "engine/envelope.h"
#include "engine/lanes.h"

namespace lane_passes {

template <typename L>
using F = typename L::F;
using F4 = Lanes<4>::F;

// Input, envelope and LFO phase, one sample after another; `advance` is
// lfo_advance or, where it gives the same results, lfo_advance_near.
template <typename Advance>
LANES_INLINE void modulators(BlockState& b, const BlockConstants& k, const float* in, Chunk& c,
                             uint32_t n, Advance advance)
{
    float env = b.env_level;
    LfoRun lfo = b.lfo;
    for (uint32_t i = 0; i < n; ++i) {
        const float x = finite_or_silence(in[i]);
        c.x[i] = x;
        env = envelope_step(env, x, k.env_rise, k.env_fall);
        c.env[i] = env;
        c.phase[i] = advance(lfo);
        c.random[i] = lfo.random;
    }
    b.env_level = env;
    b.lfo = lfo;
    b.phase = c.phase[n - 1];
    for (uint32_t i = n; i % CHUNK_LANE_GROUP != 0; ++i) {
        c.env[i] = c.env[n - 1];
        c.phase[i] = c.phase[n - 1];
        c.random[i] = c.random[n - 1];
    }
}

LANES_INLINE void modulators(BlockState& b, const BlockConstants& k, const float* in, Chunk& c,
                             uint32_t n)
{
    if (lfo_is_near(b.lfo)) {
        modulators(b, k, in, c, n, [](LfoRun& lfo) { return lfo_advance_near(lfo); });
    } else {
        modulators(b, k, in, c, n, [](LfoRun& lfo) { return lfo_advance(lfo); });
    }
}

// Whether any lane of a comparison's result is true.
LANES_INLINE bool lanes_any(Lanes<4>::I mask)
{
    uint64_t halves[2];
    memcpy(halves, &mask, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

template <typename L>
LANES_INLINE F<L> waveform(const LfoRun& lfo, F<L> phase, F<L> random)
{
    using V = F<L>;
    using U = typename L::U;
    const float two_knee = 2.0f * lfo.knee;
    const V p = phase < lfo.knee ? phase * lfo.rise_scale : (phase + 1.0f - two_knee) * lfo.fall_scale;
    const float s = lfo.shape;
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
LANES_INLINE F<L> morph(const BlockConstants& k, float Vowel::*field, F<L> pos)
{
    if (!k.mid_enabled) return lerp<L>(k.heel.*field, k.toe.*field, pos);
    const F<L> u = 2.0f * pos;
    const F<L> toe_half = lerp<L>(k.mid.*field, k.toe.*field, u - 1.0f);
    const F<L> heel_half = lerp<L>(k.heel.*field, k.mid.*field, u);
    return u >= 1.0f ? toe_half : heel_half;
}

// Stores one value per formant for each of the lanes' samples, sample by
// sample (a transpose); the fourth lane repeats the first formant.
LANES_INLINE void store_formants(float (*dst)[FORMANT_LANES], F4 a, F4 b, F4 c)
{
    const F4 ab_lo = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const F4 ab_hi = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const F4 ca_lo = __builtin_shufflevector(c, a, 0, 4, 1, 5);
    const F4 ca_hi = __builtin_shufflevector(c, a, 2, 6, 3, 7);
    lanes_store(dst[0], __builtin_shufflevector(ab_lo, ca_lo, 0, 1, 4, 5));
    lanes_store(dst[1], __builtin_shufflevector(ab_lo, ca_lo, 2, 3, 6, 7));
    lanes_store(dst[2], __builtin_shufflevector(ab_hi, ca_hi, 0, 1, 4, 5));
    lanes_store(dst[3], __builtin_shufflevector(ab_hi, ca_hi, 2, 3, 6, 7));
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

// Positions and the vowel model's targets for the lanes' samples from i.
template <typename L>
LANES_INLINE void targets(const BlockState& b, const BlockConstants& k, Chunk& c, uint32_t i)
{
    using V = F<L>;
    const V env_offset = k.env_scale * lanes_load<V>(c.env + i);
    V lfo_offset = lanes_splat<V>(0.0f);
    if (k.lfo_scale != 0.0f) {
        const V w = waveform<L>(b.lfo, lanes_load<V>(c.phase + i), lanes_load<V>(c.random + i));
        lfo_offset = k.lfo_scale * (w + k.lfo_shift);
    }
    V pos = (k.pedal + env_offset) + lfo_offset;
    pos = pos >= 0.0f ? pos : lanes_splat<V>(0.0f);  // NaN counts as the heel
    pos = pos > 1.0f ? lanes_splat<V>(1.0f) : pos;

    const V f1 = lanes_exp2<L>(morph<L>(k, &Vowel::jaw, pos) * 2.0324216f + 7.7813597f);
    const V f2 = lanes_exp2<L>(morph<L>(k, &Vowel::tongue, pos) * 1.8845228f + 9.3442955f);
    const V f3 = lanes_exp2<L>(morph<L>(k, &Vowel::color, pos) * 0.6322682f + 10.965784f);
    const V m = 1.0f - morph<L>(k, &Vowel::sex, pos);
    const V a = 1.0f - morph<L>(k, &Vowel::age, pos);
    const V scale = (1.0f + 0.17999995f * m) + a * ((0.10000002f * m + 0.35000002f) - 0.17999995f * m);
    const V c1 = f1 * scale, c2 = f2 * scale, c3 = f3 * scale;
    store_formants(c.cutoff_target + i, c1, c2, c3);
    store_formants(c.q_target + i, c1 * 0.0125f, c2 * 0.01f, c3 * 0.008333334f);
}

// Four lanes holding one value per formant, the fourth repeating the first.
LANES_INLINE F4 formant_lanes(float f0, float f1, float f2)
{
    return F4{f0, f1, f2, f0};
}

// The six glides of cutoff and Q toward their targets, one sample after
// another (engine/filter.h): relative snap for the cutoff (within 0.1 %),
// absolute for Q. A settled value stays: the step from the target is the
// target.
LANES_INLINE void glides(BlockState& b, Chunk& c, uint32_t n)
{
    const FormantFilter* f = b.filters;
    const F4 coef = formant_lanes(f[0].smoother.rise_coef, f[1].smoother.rise_coef,
                                  f[2].smoother.rise_coef);
    const F4 snap_sq = formant_lanes(f[0].smoother.snap_sq, f[1].smoother.snap_sq,
                                     f[2].smoother.snap_sq);
    F4 cutoff = formant_lanes(f[0].cutoff, f[1].cutoff, f[2].cutoff);
    F4 q = formant_lanes(f[0].q, f[1].q, f[2].q);
    for (uint32_t i = 0; i < n; ++i) {
        const F4 ct = lanes_load<F4>(c.cutoff_target[i]);
        const F4 qt = lanes_load<F4>(c.q_target[i]);
        const F4 cv = ct + coef * (cutoff - ct);
        const F4 qv = qt + coef * (q - qt);
        const F4 cd = cv - ct;
        const F4 qd = qv - qt;
        // Snaps are rare while a value moves: a predicted branch keeps the
        // comparison off the chain from one sample's value to the next.
        const Lanes<4>::I snap_cutoff = cd * cd <= ct * ct * snap_sq;
        const Lanes<4>::I snap_q = qd * qd <= snap_sq;
        cutoff = cv;
        q = qv;
        if (__builtin_expect(lanes_any(snap_cutoff | snap_q), 0)) {
            __asm__ volatile("" ::: "memory");  // keeps the branch a branch
            cutoff = snap_cutoff ? ct : cv;
            q = snap_q ? qt : qv;
        }
        lanes_store(c.cutoff[i], cutoff);
        lanes_store(c.q[i], q);
    }
    for (uint32_t i = n; i % CHUNK_LANE_GROUP != 0; ++i) {
        lanes_store(c.cutoff[i], cutoff);
        lanes_store(c.q[i], q);
    }
}

// The filters' coefficients from cutoff and Q for the samples from i, as
// many as the lanes hold. The sample-rate constants are the same for all
// three filters.
template <typename L>
LANES_INLINE void coefficients(const FormantFilter& f, Chunk& c, uint32_t i)
{
    using V = F<L>;
    const V cutoff = lanes_load<V>(c.cutoff[i]);
    const V fw = cutoff < f.max_warp_hz ? cutoff : lanes_splat<V>(f.max_warp_hz);
    const V t = f.pi_over_fs * fw * INV_TWO_PI_F;
    const V tan = lanes_sin_turns<L>(t) * lanes_recip<L>(lanes_sin_turns<L>(t + 0.25f));
    const V warp_ratio = lanes_recip<L>(fw) * tan;
    const V g = cutoff * warp_ratio;
    const V damping_plus_g = lanes_recip<L>(lanes_load<V>(c.q[i])) + g;
    lanes_store(c.warp_ratio[i], warp_ratio);
    lanes_store(c.g[i], g);
    lanes_store(c.damping_plus_g[i], damping_plus_g);
    lanes_store(c.h[i], lanes_recip<L>(1.0f + g * damping_plus_g));
}

// The three filter ticks of a sample side by side (engine/filter.h), their
// weighted sum, mix and bypass.
LANES_INLINE void ticks(BlockState& b, const BlockConstants& k, const Chunk& c, float* out,
                        uint32_t n)
{
    const FilterState* s = b.states;
    F4 hp = formant_lanes(s[0].hp, s[1].hp, s[2].hp);
    F4 lp = formant_lanes(s[0].lp, s[1].lp, s[2].lp);
    F4 bp = formant_lanes(s[0].bp, s[1].bp, s[2].bp);
    F4 prev_cutoff = formant_lanes(s[0].prev_cutoff, s[1].prev_cutoff, s[2].prev_cutoff);
    const F4 levels = {1.0f, F2_GAIN, F3_GAIN, 0.0f};
    float mix = b.mix, bypass = b.bypass;
    for (uint32_t i = 0; i < n; ++i) {
        const float x = c.x[i];
        const F4 g_prev = lanes_load<F4>(c.warp_ratio[i]) * prev_cutoff;
        const F4 s1 = g_prev * hp + bp;
        const F4 s2 = g_prev * bp + lp;
        const F4 g = lanes_load<F4>(c.g[i]);
        hp = (x - lanes_load<F4>(c.damping_plus_g[i]) * s1 - s2) * lanes_load<F4>(c.h[i]);
        bp = g * hp + s1;
        lp = g * bp + s2;
        prev_cutoff = lanes_load<F4>(c.cutoff[i]);
        const F4 weighted = bp * levels;  // b1 x 1 is b1 exactly
        const float y = weighted[0] + weighted[1] + weighted[2];
        out[i] = mix_and_bypass(mix, bypass, k, x, y);  // `in` is not read after this
    }
    b.mix = mix;
    b.bypass = bypass;
    for (uint32_t f = 0; f < FORMANT_COUNT; ++f)
        b.states[f] = FilterState{hp[f], lp[f], bp[f], prev_cutoff[f]};
}

// The filters as the chunk's last sample left them.
LANES_INLINE void end_filters(BlockState& b, const Chunk& c, uint32_t n)
{
    const uint32_t i = n - 1;
    for (uint32_t f = 0; f < FORMANT_COUNT; ++f) {
        FormantFilter& filter = b.filters[f];
        filter.cutoff_target = c.cutoff_target[i][f];
        filter.q_target = c.q_target[i][f];
        filter.cutoff = c.cutoff[i][f];
        filter.q = c.q[i][f];
        filter.warp_ratio = c.warp_ratio[i][f];
        filter.g = c.g[i][f];
        filter.damping = fast_recip(filter.q);
        filter.damping_plus_g = c.damping_plus_g[i][f];
        filter.h = c.h[i][f];
    }
}

template <typename L>
LANES_INLINE void run_chunks(BlockState& b, const BlockConstants& k, const float* in, float* out,
                             uint32_t n)
{
    constexpr uint32_t step = lane_count<F<L>>;
    Chunk c;
    for (uint32_t at = 0; at < n; at += CHUNK) {
        const uint32_t len = n - at < CHUNK ? n - at : CHUNK;
        const uint32_t padded = (len + CHUNK_LANE_GROUP - 1) / CHUNK_LANE_GROUP * CHUNK_LANE_GROUP;
        modulators(b, k, in + at, c, len);
        for (uint32_t i = 0; i < padded; i += step) targets<L>(b, k, c, i);
        glides(b, c, len);
        for (uint32_t i = 0; i < padded; i += step / FORMANT_LANES)
            coefficients<L>(b.filters[0], c, i);
        ticks(b, k, c, out + at, len);
        end_filters(b, c, len);
    }
}

}  // namespace lane_passes
