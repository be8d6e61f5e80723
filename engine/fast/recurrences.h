// One sample of each of the fast engine's recurrences (engine/fast/chunk.h),
// on local copies of the engine's elements so that a loop keeps them in
// registers: envelope and LFO phase; the glides of cutoff and Q; the filter
// ticks, mix and bypass. The formants' glides and ticks run side by side in
// four lanes. Audio thread.
#pragma once

#include "engine/block.h"
#include "engine/fast/chunk.h"
#include "engine/envelope.h"
#include "engine/lanes.h"

namespace recurrences {

using F4 = Lanes<4>::F;

// A row of the formants' values (Formants) as four lanes.
LANES_INLINE F4 formant_row(const float (&row)[FORMANT_LANES])
{
    return lanes_load<F4>(row);
}

LANES_INLINE void store_formant_row(float (&row)[FORMANT_LANES], F4 v)
{
    lanes_store(row, v);
}

// The lanes with the fourth set to the first again, as Formants keeps them.
LANES_INLINE F4 fourth_as_first(F4 v)
{
    return __builtin_shufflevector(v, v, 0, 1, 2, 0);
}

// `advance` is lfo_advance or, where it gives the same results, one of its
// shortcuts (engine/lfo.h). The input stage left the sanitised input and its
// magnitude in the chunk.
template <typename Advance>
LANES_INLINE void modulator_step(Envelope& env, Lfo& lfo, Chunk& c, uint32_t i, Advance advance)
{
    env.level = envelope_step(env.level, c.x_abs[i], env.smoother.rise_coef,
                              env.smoother.fall_coef);
    c.env[i] = env.level;
    c.phase[i] = advance(lfo);
    c.random[i] = lfo.random;
}

// Repeats the chunk's last values up to a whole lane group.
LANES_INLINE void modulators_pad(Chunk& c, uint32_t n)
{
    for (uint32_t i = n; i < padded(n); ++i) {
        c.env[i] = c.env[n - 1];
        c.phase[i] = c.phase[n - 1];
        c.random[i] = c.random[n - 1];
    }
}

// One glide step of cutoff and Q, the formants side by side, toward their
// targets (engine/filter.h): relative snap for the cutoff (within 0.1 %),
// absolute for Q. A settled value stays: the step from the target is the
// target. `coef` and `snap_sq` are the formants' smoother's.
LANES_INLINE void glide_step(F4& cutoff, F4& q, F4 coef, F4 snap_sq, Chunk& c, uint32_t i)
{
    const F4 ct = lanes_load<F4>(c.cutoff_target[i]);
    const F4 qt = lanes_load<F4>(c.q_target[i]);
    const F4 cv = ct + coef * (cutoff - ct);
    const F4 qv = qt + coef * (q - qt);
    const F4 cd = cv - ct;
    const F4 qd = qv - qt;
    cutoff = cd * cd <= ct * ct * snap_sq ? ct : cv;
    q = qd * qd <= snap_sq ? qt : qv;
    lanes_store(c.cutoff + packed(i), cutoff);
    lanes_store(c.q + packed(i), q);
}

// Repeats the last values past the chunk's end, as far as the coefficient
// stage's lanes read.
LANES_INLINE void glides_pad(F4 cutoff, F4 q, Chunk& c, uint32_t n)
{
    const uint32_t end = padded(packed(n));
    for (uint32_t at = packed(n); at < end; at += FORMANT_LANES) {
        lanes_store(c.cutoff + at, cutoff);
        lanes_store(c.q + at, q);
    }
}

// The three formants' states side by side, one filter per lane.
using StateLanes = SvfState<F4>;

LANES_INLINE StateLanes state_lanes(const Formants& f)
{
    return StateLanes{formant_row(f.hp), formant_row(f.lp), formant_row(f.bp),
                      formant_row(f.prev_cutoff)};
}

LANES_INLINE void store_state_lanes(const StateLanes& t, Formants& f)
{
    store_formant_row(f.hp, t.hp);
    store_formant_row(f.lp, t.lp);
    store_formant_row(f.bp, t.bp);
    store_formant_row(f.prev_cutoff, t.prev_cutoff);
}

// One sample through the three filters side by side (engine/filter.h);
// returns the band-pass outputs.
LANES_INLINE F4 tick_formants(StateLanes& t, float x, F4 g_prev, F4 g, F4 damping_plus_g, F4 h)
{
    return svf_step(t.hp, t.lp, t.bp, splat<F4>(x), g_prev, g, damping_plus_g, h);
}

// The ticks of sample i of a chunk, with the coefficients the chunk's
// vector stage computed; the band-pass row goes to the output stage.
LANES_INLINE void tick_step(StateLanes& t, Chunk& c, uint32_t i)
{
    const uint32_t at = packed(i);
    const F4 warp_ratio = lanes_load<F4>(c.warp_ratio + at);
    const F4 cutoff = lanes_load<F4>(c.cutoff + at);
    const F4 bp = tick_formants(t, c.x[i], warp_ratio * t.prev_cutoff, lanes_load<F4>(c.g + at),
                                lanes_load<F4>(c.damping_plus_g + at), lanes_load<F4>(c.h + at));
    t.prev_cutoff = cutoff;
    lanes_store(c.bp[i], bp);
}

// The gains' smoothing steps for a chunk's samples, while they move: a
// recurrence of their own, apart from the filters'.
LANES_INLINE void gain_steps(SmoothedGain& mix, SmoothedGain& bypass, Chunk& c, uint32_t n)
{
    float m = mix.current, g = bypass.current;
    const float mix_coef = mix.smoother.rise_coef, bypass_coef = bypass.smoother.rise_coef;
    for (uint32_t i = 0; i < n; ++i) {
        m = mix.target + mix_coef * (m - mix.target);
        g = bypass.target + bypass_coef * (g - bypass.target);
        c.mix[i] = m;
        c.bypass[i] = g;
    }
    mix.current = m;
    bypass.current = g;
}

}  // namespace recurrences
