// One sample of each of the fast engine's recurrences (engine/fast/chunk.h),
// with its state in locals so that a loop keeps it in registers: input,
// envelope and LFO phase; the glides of cutoff and Q; the filter ticks, mix
// and bypass. The formants' glides and ticks run side by side in four
// lanes. Audio thread.
#pragma once

#include <bit>

#include "engine/block.h"
#include "engine/fast/chunk.h"
#include "engine/envelope.h"
#include "engine/lanes.h"

namespace recurrences {

using F4 = Lanes<4>::F;

// Four lanes holding one value per formant, the fourth repeating the first.
LANES_INLINE F4 formant_lanes(float f0, float f1, float f2)
{
    return F4{f0, f1, f2, f0};
}

// Four consecutive fields of each formant's struct, from `first` on, as
// four formant_lanes: a transpose instead of twelve single loads.
template <typename T>
LANES_INLINE void formant_field_lanes(const T* formants, const float T::*first, F4& a, F4& b, F4& c,
                                      F4& d)
{
    a = lanes_load<F4>(&(formants[0].*first));
    b = lanes_load<F4>(&(formants[1].*first));
    c = lanes_load<F4>(&(formants[2].*first));
    d = a;
    transpose_lanes(a, b, c, d);
}

struct Modulators {
    float env;
    LfoRun lfo;
};

// `advance` is lfo_advance or, where it gives the same results, one of its
// shortcuts (engine/lfo.h). The input stage left the sanitised input and its
// magnitude in the chunk.
template <typename Advance>
LANES_INLINE void modulator_step(Modulators& m, const BlockConstants& k, Chunk& c, uint32_t i,
                                 Advance advance)
{
    m.env = envelope_step(m.env, c.x_abs[i], k.env_rise, k.env_fall);
    c.env[i] = m.env;
    c.phase[i] = advance(m.lfo);
    c.random[i] = m.lfo.random;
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

struct Glides {
    F4 cutoff, q;
    F4 coef, snap_sq;
};

LANES_INLINE Glides glides_begin(const FormantFilter* f)
{
    return {formant_lanes(f[0].cutoff, f[1].cutoff, f[2].cutoff),
            formant_lanes(f[0].q, f[1].q, f[2].q),
            formant_lanes(f[0].smoother.rise_coef, f[1].smoother.rise_coef, f[2].smoother.rise_coef),
            formant_lanes(f[0].smoother.snap_sq, f[1].smoother.snap_sq, f[2].smoother.snap_sq)};
}

// One glide step of cutoff and Q toward their targets (engine/filter.h):
// relative snap for the cutoff (within 0.1 %), absolute for Q. A settled
// value stays: the step from the target is the target.
LANES_INLINE void glide_step(Glides& g, Chunk& c, uint32_t i)
{
    const F4 ct = lanes_load<F4>(c.cutoff_target[i]);
    const F4 qt = lanes_load<F4>(c.q_target[i]);
    const F4 cv = ct + g.coef * (g.cutoff - ct);
    const F4 qv = qt + g.coef * (g.q - qt);
    const F4 cd = cv - ct;
    const F4 qd = qv - qt;
    g.cutoff = cd * cd <= ct * ct * g.snap_sq ? ct : cv;
    g.q = qd * qd <= g.snap_sq ? qt : qv;
    lanes_store(c.cutoff + packed(i), g.cutoff);
    lanes_store(c.q + packed(i), g.q);
}

// Repeats the last values past the chunk's end, as far as the coefficient
// stage's lanes read.
LANES_INLINE void glides_pad(const Glides& g, Chunk& c, uint32_t n)
{
    const uint32_t end = padded(packed(n));
    for (uint32_t at = packed(n); at < end; at += FORMANT_LANES) {
        lanes_store(c.cutoff + at, g.cutoff);
        lanes_store(c.q + at, g.q);
    }
}

struct Ticks {
    F4 hp, lp, bp, prev_cutoff;
};

static_assert(sizeof(FilterState) == sizeof(F4), "a filter state is one row of four lanes");

LANES_INLINE Ticks ticks_begin(const BlockState& b)
{
    F4 hp, lp, bp, prev_cutoff;
    formant_field_lanes(b.states, &FilterState::hp, hp, lp, bp, prev_cutoff);
    return {hp, lp, bp, prev_cutoff};
}

// One sample through the three filters side by side (engine/filter.h);
// returns the band-pass outputs.
LANES_INLINE F4 tick_formants(Ticks& t, float x, F4 g_prev, F4 g, F4 damping_plus_g, F4 h)
{
    return svf_step(t.hp, t.lp, t.bp, splat<F4>(x), g_prev, g, damping_plus_g, h);
}

// The ticks of sample i of a chunk, with the coefficients the chunk's
// vector stage computed; the band-pass row goes to the output stage.
LANES_INLINE void tick_step(Ticks& t, Chunk& c, uint32_t i)
{
    const uint32_t at = packed(i);
    const F4 warp_ratio = lanes_load<F4>(c.warp_ratio + at);
    const F4 cutoff = lanes_load<F4>(c.cutoff + at);
    const F4 bp = tick_formants(t, c.x[i], warp_ratio * t.prev_cutoff, lanes_load<F4>(c.g + at),
                                lanes_load<F4>(c.damping_plus_g + at), lanes_load<F4>(c.h + at));
    t.prev_cutoff = cutoff;
    lanes_store(c.bp[i], bp);
}

LANES_INLINE void ticks_end(const Ticks& t, BlockState& b)
{
    F4 rows[FORMANT_LANES] = {t.hp, t.lp, t.bp, t.prev_cutoff};
    transpose_lanes(rows[0], rows[1], rows[2], rows[3]);
    for (uint32_t f = 0; f < FORMANT_COUNT; ++f) memcpy(&b.states[f], &rows[f], sizeof(FilterState));
}

// Whether a smoothing step leaves the mix and bypass gains as they are
// (bit for bit): then it does so for good, and the steps need not run.
inline bool gains_settled(float mix, float bypass, const BlockConstants& k)
{
    const float m = k.mix_target + k.mix_coef * (mix - k.mix_target);
    const float g = k.bypass_target + k.bypass_coef * (bypass - k.bypass_target);
    return std::bit_cast<uint32_t>(m) == std::bit_cast<uint32_t>(mix) &&
           std::bit_cast<uint32_t>(g) == std::bit_cast<uint32_t>(bypass);
}

// The gains' smoothing steps for a chunk's samples, while they move: a
// recurrence of their own, apart from the filters'.
LANES_INLINE void gain_steps(BlockState& b, const BlockConstants& k, Chunk& c, uint32_t n)
{
    float m = b.mix, g = b.bypass;
    for (uint32_t i = 0; i < n; ++i) {
        m = k.mix_target + k.mix_coef * (m - k.mix_target);
        g = k.bypass_target + k.bypass_coef * (g - k.bypass_target);
        c.mix[i] = m;
        c.bypass[i] = g;
    }
    b.mix = m;
    b.bypass = g;
}

}  // namespace recurrences
