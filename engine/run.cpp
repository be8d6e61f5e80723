// The engine's part of one block, scheduled for speed; the same bits as
// engine_run_reference. A still pedal (no modulation, filters settled) runs
// as one plain loop; a moving one goes through in chunks, stage by stage
// (engine/fast/chunk.h). Audio thread: no allocation, no locks, no library calls.

#include <cstddef>

#include "engine/block.h"
#include "engine/fast/chunk.h"
#include "engine/envelope.h"

namespace {

// Nothing moves the position and the filters sit on the targets it gives:
// the coefficients stay as they are for the whole block. The filters take
// the targets either way.
bool pedal_still(Engine& e)
{
    if (e.envelope.scale != 0.0f || e.lfo.scale != 0.0f) return false;
    Pedal& p = e.pedal;
    if (p.settled) return true;
    Formants& f = e.formants;
    float cutoff[FORMANT_COUNT], q[FORMANT_COUNT];
    vowel_targets(p.heel, p.mid, p.toe, p.mid_enabled, clamp_position(p.position), cutoff, q);
    for (uint32_t k = 0; k < FORMANT_COUNT; ++k)
        if (f.cutoff[k] != cutoff[k] || f.q[k] != q[k]) return false;
    for (uint32_t lane = 0; lane < FORMANT_LANES; ++lane) {
        f.cutoff_target[lane] = cutoff[lane % FORMANT_COUNT];
        f.q_target[lane] = q[lane % FORMANT_COUNT];
    }
    p.settled = true;
    return true;
}

// Whether the filters sit on their targets.
bool formants_on_targets(const Formants& f)
{
    for (uint32_t k = 0; k < FORMANT_COUNT; ++k)
        if (f.cutoff[k] != f.cutoff_target[k] || f.q[k] != f.q_target[k]) return false;
    return true;
}

// The end (0 or 1) a moving block left the position held at, with the
// filters on that end's targets; -1 if not so.
float pinned_end(const Engine& e)
{
    const float pos = clamp_position((e.pedal.position + e.envelope.scale * e.envelope.level) +
                                     e.lfo.offset);
    if (pos != 0.0f && pos != 1.0f) return -1.0f;
    return formants_on_targets(e.formants) ? pos : -1.0f;
}

// Whether the position stays at the end `end` (0 or 1) for every sample of
// the block whatever the input does, so that a pinned pedal's block can take
// the still path. Rounding is monotonic, so the position computed from
// bounds of the envelope's and the LFO's offsets bounds every sample's: the
// envelope level never goes negative (each step blends two levels that are
// not, with a coefficient in [0, 1]), and the waveform stays within [-1, 1]
// for the sine (its cubic never exceeds 1), the ramps (clamped) and the
// square to random step (blends of values within it). The blends between
// sine and triangle are left to the pinned path's check of each position.
bool held_whatever_comes(const Engine& e, float end)
{
    const float pedal = e.pedal.position;
    const Envelope& env = e.envelope;
    const Lfo& lfo = e.lfo;
    if (!(abs_f(pedal) < INFINITY_F && abs_f(env.scale) < INFINITY_F &&
          abs_f(lfo.scale) < INFINITY_F && abs_f(lfo.shift) < INFINITY_F))
        return false;
    const float shape = lfo.shape;
    if (!(shape == 1.0f || (shape >= 2.0f && shape <= 4.0f))) return false;
    const float rise = env.smoother.rise_coef, fall = env.smoother.fall_coef;
    if (!(env.level >= 0.0f && rise >= 0.0f && rise <= 1.0f && fall >= 0.0f && fall <= 1.0f))
        return false;
    const bool toe = end == 1.0f;
    // The envelope's offset lies between 0 and the depth's side.
    if (toe ? env.scale < 0.0f : env.scale > 0.0f) return false;
    const float env_bound = env.scale * 0.0f;
    const float wave_bound = (lfo.scale >= 0.0f) == toe ? -1.0f : 1.0f;
    const float pos = (pedal + env_bound) + lfo.scale * (wave_bound + lfo.shift);
    return toe ? pos >= 1.0f : pos <= 0.0f;
}

// held_whatever_comes for the end the position is pinned at, from the last
// block that worked it out while nothing it depends on changed: the
// parameters, and the envelope level, which stays at 0 or above once it is
// (see there).
bool pinned_held(Engine& e)
{
    Pedal& p = e.pedal;
    if (p.held < 0) p.held = held_whatever_comes(e, p.pinned_at) ? 1 : 0;
    return p.held != 0;
}

}  // namespace

void engine_run(Engine& e, const TimeInfo& time_info, const float* in, float* out,
                uint32_t sample_count)
{
    block_begin(e, time_info);
    if (sample_count == 0) return;

    const BlockPaths& paths = paths_of(e);
    if (pedal_still(e)) {
        paths.still(e, in, out, sample_count);
    } else {
        e.pedal.settled = false;
        const float pinned_at = e.pedal.pinned_at;
        if (pinned_at >= 0.0f && pinned_held(e)) {
            paths.held(e, in, out, sample_count);
        } else {
            const uint32_t done =
                pinned_at >= 0.0f ? paths.pinned(e, in, out, sample_count, pinned_at) : 0;
            if (done < sample_count) {
                paths.chunks(e, in + done, out + done, sample_count - done);
                e.pedal.pinned_at = pinned_end(e);
                e.pedal.held = -1;
            }
        }
    }
    // Without the LFO its offset is a zero (of either sign) whatever the
    // waveform is.
    if (e.lfo.scale == 0.0f) e.lfo.offset = e.lfo.scale * (0.0f + e.lfo.shift);
    block_end(e);
}
