// One formant: a resonant band-pass state-variable filter with trapezoidal
// integration (Zavalishin's topology-preserving transform; Simper's
// trapezoidal SVF), whose cutoff and Q glide toward targets with a 5 ms
// one-pole and snap onto them. Audio thread, except the set-up functions.
#pragma once

#include "engine/numeric.h"

struct FormantFilter {
    Smoother smoother;  // rise_coef for both directions; snap 0.001
    float cutoff;       // current centre frequency, Hz
    float q;
    float pi_over_fs;
    float max_warp_hz;   // 0.499 fs: the prewarp tangent is frozen above it
    float warp_ratio;    // tan(pi fw / fs) / fw, fw = min(cutoff, max_warp_hz)
    float g;             // integrator gain, cutoff x warp_ratio
    float damping;       // 1 / q
    float damping_plus_g;
    float h;             // 1 / (1 + g (damping + g))
    float cutoff_target; // Hz, written by the vowel model every sample
    float q_target;
};

// The previous sample's outputs rather than integrator memories, so that a
// gain change between samples keeps the outputs continuous. One filter's
// (float), or lanes of filters side by side.
template <typename T>
struct SvfState {
    T hp;
    T lp;
    T bp;
    T prev_cutoff;  // the cutoff the previous sample used
};

using FilterState = SvfState<float>;

constexpr float FORMANT_SMOOTHING_HZ = 31.830975f;  // time constant 5 ms
constexpr float FORMANT_SNAP = 0.001f;

// Instantiation context: sample-rate constants and the initial targets.
inline void filter_init(FormantFilter& f, float sample_rate, float smoother_k)
{
    f = FormantFilter{};
    f.smoother.k = smoother_k;
    f.smoother.rise_hz = FORMANT_SMOOTHING_HZ;
    f.smoother.fall_hz = FORMANT_SMOOTHING_HZ;
    f.smoother.rise_coef = smoother_coef(f.smoother, FORMANT_SMOOTHING_HZ);
    f.smoother.fall_coef = f.smoother.rise_coef;
    f.smoother.snap = FORMANT_SNAP;
    f.smoother.snap_sq = FORMANT_SNAP * FORMANT_SNAP;
    f.smoother.dirty = 0;
    f.pi_over_fs = PI_F / sample_rate;
    f.max_warp_hz = 0.499f * sample_rate;
    f.cutoff_target = 1000.0f;
    f.q_target = 0.5f;
}

// The prewarp: tan(pi fw / fs) / fw for the cutoff c, fw = min(c, 0.499 fs)
// (a NaN takes the limit). A cutoff is positive (a glide between positive
// targets), so the angle fw / (2 fs) in turns lies in (0, 0.25), where the
// sine's first and the cosine's second quarter give the tangent.
template <typename T>
NUMERIC_INLINE T prewarp_ratio(T c, float max_warp_hz, float pi_over_fs)
{
    const T fw = c < max_warp_hz ? c : splat<T>(max_warp_hz);
    const T t = pi_over_fs * fw * INV_TWO_PI_F;
    const T tan = fast_sin_turns_first_quarter(t) * fast_recip(fast_sin_turns_second_quarter(t + 0.25f));
    return fast_recip(fw) * tan;
}

// h = 1 / (1 + g (damping + g)), with damping + g, which the tick takes.
template <typename T>
NUMERIC_INLINE T filter_h(T g, T damping_plus_g)
{
    return fast_recip(1.0f + g * damping_plus_g);
}

// One smoothing step of cutoff and Q toward their targets and the derived
// coefficients. Costs two comparisons once settled; the tangent only while
// the cutoff moves. `forced` recomputes everything (activate).
__attribute__((always_inline)) inline void filter_update(FormantFilter& f, bool forced)
{
    const float coef = f.smoother.rise_coef;
    if (!forced && f.cutoff == f.cutoff_target && f.q == f.q_target) return;

    if (forced || f.cutoff != f.cutoff_target) {
        const float target = f.cutoff_target;
        float c = target + coef * (f.cutoff - target);
        const float d = c - target;
        if (d * d <= target * target * f.smoother.snap_sq) c = target;  // within 0.1 %
        f.cutoff = c;
        f.warp_ratio = prewarp_ratio(c, f.max_warp_hz, f.pi_over_fs);
        f.g = f.cutoff * f.warp_ratio;
    }

    if (forced || f.q != f.q_target) {
        const float target = f.q_target;
        float r = target + coef * (f.q - target);
        const float d = r - target;
        if (d * d <= f.smoother.snap_sq) r = target;  // absolute: within 0.001
        f.q = r;
        f.damping = fast_recip(r);
    }

    f.damping_plus_g = f.damping + f.g;
    f.h = filter_h(f.g, f.damping_plus_g);
}

// One sample through a filter (one per lane for a lane type T), given the
// previous sample's outputs and g_prev, the previous sample's gain rebuilt
// with the current warp ratio; returns the band-pass output, whose gain at
// the centre frequency is q (not normalised).
template <typename T>
NUMERIC_INLINE T svf_step(T& hp, T& lp, T& bp, T x, T g_prev, T g, T damping_plus_g, T h)
{
    // The integrator memories, rebuilt from the stored outputs.
    const T s1 = g_prev * hp + bp;
    const T s2 = g_prev * bp + lp;
    hp = (x - damping_plus_g * s1 - s2) * h;
    bp = g * hp + s1;
    lp = g * bp + s2;
    return bp;
}

// One sample through the filter with its current coefficients.
inline float filter_tick(const FormantFilter& f, FilterState& s, float x)
{
    const float bp = svf_step(s.hp, s.lp, s.bp, x, f.warp_ratio * s.prev_cutoff, f.g,
                              f.damping_plus_g, f.h);
    s.prev_cutoff = f.cutoff;
    return bp;
}

// Activate: jump onto the targets, recompute everything, silence the state.
inline void filter_reset(FormantFilter& f, FilterState& s)
{
    f.cutoff = f.cutoff_target;
    f.q = f.q_target;
    filter_update(f, true);
    s = FilterState{0.0f, 0.0f, 0.0f, f.cutoff_target};
}

// Below this a state is inaudible (600 dB down), and with denormal flushing
// on it may never decay further: once g x state would be subnormal, the flush
// zeroes the integrators' increments and the filter holds a residue of about
// FLT_MIN / g for good.
constexpr float FILTER_RESIDUE = 1e-30f;

// Clears a state that has rung down to such a residue. Audio thread.
inline void filter_clear_residue(FilterState& s)
{
    if (abs_f(s.hp) < FILTER_RESIDUE && abs_f(s.bp) < FILTER_RESIDUE &&
        abs_f(s.lp) < FILTER_RESIDUE)
        s.hp = s.bp = s.lp = 0.0f;
}
