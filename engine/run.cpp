// The engine's part of one block, scheduled for speed; the same bits as
// engine_run_reference. A still pedal (no modulation, filters settled) runs
// as one plain loop; a moving one goes through in chunks, stage by stage
// (engine/fast/chunk.h). Audio thread: no allocation, no locks, no library calls.

#include <cstddef>

#include "engine/block.h"
#include "engine/fast/chunk.h"
#include "engine/envelope.h"
#include "engine/fast/recurrences.h"

namespace {

BlockState block_begin(Engine& e)
{
    BlockState b;
    b.env_level = e.env_level;
    b.mix = e.mix_smoother.current;
    b.bypass = e.bypass_smoother.current;
    b.phase = 0.0f;
    b.lfo_offset = 0.0f;
    b.lfo = lfo_run_begin(e.lfo_inc, e.lfo_phase_offset, e.lfo_synced, e.lfo_knee,
                          e.lfo_knee_slopes, e.lfo_shape,
                          e.lfo_phase_acc, e.lfo_random, e.rng_state);
    b.filters = e.formant_filters;
    b.states = e.filter_states;
    return b;
}

BlockConstants block_constants(const Engine& e)
{
    BlockConstants k;
    k.env_rise = e.env_smoother.rise_coef;
    k.env_fall = e.env_smoother.fall_coef;
    k.mix_coef = e.mix_smoother.smoother.rise_coef;
    k.mix_target = e.mix_smoother.target;
    k.bypass_coef = e.bypass_smoother.smoother.rise_coef;
    k.bypass_target = e.bypass_smoother.target;
    k.pedal = e.pedal;
    k.env_scale = e.env_gate * e.env_depth;
    k.lfo_scale = e.lfo_gate * e.lfo_depth;
    k.lfo_shift = e.lfo_shift;
    k.mid_enabled = e.mid_enabled;
    return k;
}

// The vowels, which only a moving block reads.
void add_vowels(BlockConstants& k, const Engine& e)
{
    k.heel = e.vowel_heel;
    k.mid = e.vowel_mid;
    k.toe = e.vowel_toe;
}

// Nothing moves the position and the filters sit on the targets it gives:
// the coefficients stay as they are for the whole block. The filters take
// the targets either way.
bool pedal_still(Engine& e, const BlockConstants& k)
{
    if (k.env_scale != 0.0f || k.lfo_scale != 0.0f) return false;
    if (e.pedal_settled) return true;
    FormantFilter aimed[FORMANT_COUNT] = {e.formant_filters[0], e.formant_filters[1],
                                          e.formant_filters[2]};
    vowel_model(aimed, e.vowel_heel, e.vowel_mid, e.vowel_toe, k.mid_enabled,
                clamp_position(k.pedal));
    for (const FormantFilter& f : aimed)
        if (f.cutoff != f.cutoff_target || f.q != f.q_target) return false;
    for (uint32_t i = 0; i < FORMANT_COUNT; ++i) e.formant_filters[i] = aimed[i];
    e.pedal_settled = true;
    return true;
}

// The end (0 or 1) a moving block left the position held at, with the
// filters on that end's targets; -1 if not so.
float pinned_end(const Engine& e, const BlockState& b, const BlockConstants& k)
{
    const float pos = clamp_position((k.pedal + k.env_scale * b.env_level) + b.lfo_offset);
    if (pos != 0.0f && pos != 1.0f) return -1.0f;
    for (const FormantFilter& f : e.formant_filters)
        if (f.cutoff != f.cutoff_target || f.q != f.q_target) return -1.0f;
    return pos;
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
bool held_whatever_comes(const BlockState& b, const BlockConstants& k, float end)
{
    if (!(abs_f(k.pedal) < INFINITY_F && abs_f(k.env_scale) < INFINITY_F &&
          abs_f(k.lfo_scale) < INFINITY_F && abs_f(k.lfo_shift) < INFINITY_F))
        return false;
    const float shape = b.lfo.shape;
    if (!(shape == 1.0f || (shape >= 2.0f && shape <= 4.0f))) return false;
    if (!(b.env_level >= 0.0f && k.env_rise >= 0.0f && k.env_rise <= 1.0f &&
          k.env_fall >= 0.0f && k.env_fall <= 1.0f))
        return false;
    const bool toe = end == 1.0f;
    // The envelope's offset lies between 0 and the depth's side.
    if (toe ? k.env_scale < 0.0f : k.env_scale > 0.0f) return false;
    const float env_bound = k.env_scale * 0.0f;
    const float wave_bound = (k.lfo_scale >= 0.0f) == toe ? -1.0f : 1.0f;
    const float pos = (k.pedal + env_bound) + k.lfo_scale * (wave_bound + k.lfo_shift);
    return toe ? pos >= 1.0f : pos <= 0.0f;
}

// The LFO's share of the position at the block's last sample, as the
// moving path leaves it.
float last_lfo_offset(const BlockState& b, const BlockConstants& k)
{
    if (k.lfo_scale == 0.0f) return 0.0f;
    const LfoRun& lfo = b.lfo;
    const float w = lfo_waveform(lfo_skewed(b.phase, lfo.knee, lfo.rise_scale, lfo.fall_scale),
                                 lfo.shape, lfo.random);
    return k.lfo_scale * (w + k.lfo_shift);
}

// The output values of the block's last sample, from the states it left,
// computed as the per-sample chain computes them.
void publish_outputs(Engine& e, const BlockState& b, const BlockConstants& k)
{
    // Without the LFO its offset is a zero (of either sign) whatever the
    // waveform is; with it, the moving path left the last sample's offset.
    const float lfo_offset =
        k.lfo_scale == 0.0f ? k.lfo_scale * (0.0f + k.lfo_shift) : b.lfo_offset;
    const float env_offset = k.env_scale * b.env_level;
    e.outputs[0] = clamp_position((k.pedal + env_offset) + lfo_offset) * 100.0f;
    e.outputs[1] = b.phase;
    e.outputs[2] = lfo_offset;
    e.outputs[3] = envelope_monitor(env_offset);
}

void block_end(Engine& e, const BlockState& b)
{
    e.env_level = b.env_level;
    e.mix_smoother.current = b.mix;
    e.bypass_smoother.current = b.bypass;
    e.lfo_phase_acc = b.lfo.phase_acc;
    e.lfo_random = b.lfo.random;
    e.rng_state = b.lfo.rng_state;
}

}  // namespace

void engine_run(Engine& e, const TimeInfo& time_info, const float* in, float* out,
                uint32_t sample_count)
{
    engine_block_prologue(e, time_info);
    if (sample_count == 0) return;

    BlockState b = block_begin(e);
    BlockConstants k = block_constants(e);
    b.gains_settled = recurrences::gains_settled(b.mix, b.bypass, k);
    if (pedal_still(e, k)) {
        run_still(b, k, in, out, sample_count, e.simd_level);
    } else {
        e.pedal_settled = false;
        if (e.pedal_pinned_at >= 0.0f && held_whatever_comes(b, k, e.pedal_pinned_at)) {
            run_still(b, k, in, out, sample_count, e.simd_level);
            b.lfo_offset = last_lfo_offset(b, k);
        } else {
            const uint32_t done = e.pedal_pinned_at >= 0.0f
                                      ? run_pinned(b, k, in, out, sample_count,
                                                   e.pedal_pinned_at, e.simd_level)
                                      : 0;
            if (done < sample_count) {
                add_vowels(k, e);
                run_chunks(b, k, in + done, out + done, sample_count - done, e.simd_level);
                e.pedal_pinned_at = pinned_end(e, b, k);
            }
        }
    }
    block_end(e, b);
    publish_outputs(e, b, k);
}
