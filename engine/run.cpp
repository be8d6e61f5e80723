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
    k.heel = e.vowel_heel;
    k.mid = e.vowel_mid;
    k.toe = e.vowel_toe;
    return k;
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
    vowel_model(aimed, k.heel, k.mid, k.toe, k.mid_enabled, clamp_position(k.pedal));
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
    const BlockConstants k = block_constants(e);
    b.gains_settled = recurrences::gains_settled(b.mix, b.bypass, k);
    if (pedal_still(e, k)) {
        run_still(b, k, in, out, sample_count, e.simd_level);
    } else {
        e.pedal_settled = false;
        const uint32_t done = e.pedal_pinned_at >= 0.0f
                                  ? run_pinned(b, k, in, out, sample_count, e.pedal_pinned_at,
                                               e.simd_level)
                                  : 0;
        if (done < sample_count) {
            run_chunks(b, k, in + done, out + done, sample_count - done, e.simd_level);
            e.pedal_pinned_at = pinned_end(e, b, k);
        }
    }
    block_end(e, b);
    publish_outputs(e, b, k);
}
