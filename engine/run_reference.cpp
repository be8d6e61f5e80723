// The engine's part of one block in its plainest form: prologue, then the
// whole per-sample chain envelope -> LFO -> position -> vowel model -> three
// formant filters -> mix -> bypass, one sample at a time. The fast
// engine_run must give the same bits. Audio thread: no allocation, no locks,
// no library calls.

#include "engine/block.h"
#include "engine/envelope.h"
#include "engine/lfo.h"


void engine_run_reference(Engine& e, const TimeInfo& time_info, const float* in, float* out,
                uint32_t sample_count)
{
    engine_block_prologue(e, time_info);
    if (sample_count == 0) return;

    // Working copies: the output buffer may alias anything float, so values
    // kept in the engine would be reloaded after every store.
    const float env_rise = e.env_smoother.rise_coef;
    const float env_fall = e.env_smoother.fall_coef;
    const float env_scale = e.env_gate * e.env_depth;
    const float lfo_scale = e.lfo_gate * e.lfo_depth;
    const float lfo_shift = e.lfo_shift;
    const float pedal = e.pedal;
    const Vowel heel = e.vowel_heel;
    const Vowel mid = e.vowel_mid;
    const Vowel toe = e.vowel_toe;
    const bool mid_enabled = e.mid_enabled;
    const float mix_coef = e.mix_smoother.smoother.rise_coef;
    const float mix_target = e.mix_smoother.target;
    const float bypass_coef = e.bypass_smoother.smoother.rise_coef;
    const float bypass_target = e.bypass_smoother.target;

    float env_level = e.env_level;
    float mix = e.mix_smoother.current;
    float bypass = e.bypass_smoother.current;
    LfoRun lfo = lfo_run_begin(e.lfo_inc, e.lfo_phase_offset, e.lfo_synced, e.lfo_knee,
                               e.lfo_knee_slopes, e.lfo_shape, e.lfo_phase_acc, e.lfo_random,
                               e.rng_state);
    FormantFilter filters[FORMANT_COUNT] = {e.formant_filters[0], e.formant_filters[1],
                                            e.formant_filters[2]};
    FilterState states[FORMANT_COUNT] = {e.filter_states[0], e.filter_states[1],
                                         e.filter_states[2]};

    float pos = 0.0f, phase = 0.0f, lfo_offset = 0.0f, env_offset = 0.0f;
    // The vowel model only depends on pos within a block; NaN: not yet run.
    float vowel_pos = __builtin_nanf("");
    for (uint32_t i = 0; i < sample_count; ++i) {
        const float x = sanitised_input(in[i]);
        env_level = envelope_step(env_level, abs_f(x), env_rise, env_fall);
        const float w = lfo_step(lfo, phase);
        env_offset = env_scale * env_level;
        lfo_offset = lfo_scale * (w + lfo_shift);
        pos = clamp_position((pedal + env_offset) + lfo_offset);

        if (pos != vowel_pos) {
            vowel_model(filters, heel, mid, toe, mid_enabled, pos);
            vowel_pos = pos;
        }
        for (FormantFilter& f : filters) filter_update(f, false);
        const float b1 = filter_tick(filters[0], states[0], x);
        const float b2 = filter_tick(filters[1], states[1], x);
        const float b3 = filter_tick(filters[2], states[2], x);
        const float y = b1 + F2_GAIN * b2 + F3_GAIN * b3;

        mix = mix_target + mix_coef * (mix - mix_target);
        const float wet = x + mix * (y - x);
        bypass = bypass_target + bypass_coef * (bypass - bypass_target);
        out[i] = x + bypass * (wet - x);  // `in` is not read after this
    }

    e.env_level = env_level;
    e.mix_smoother.current = mix;
    e.bypass_smoother.current = bypass;
    e.lfo_phase_acc = lfo.phase_acc;
    e.lfo_random = lfo.random;
    e.rng_state = lfo.rng_state;
    for (uint32_t k = 0; k < FORMANT_COUNT; ++k) {
        e.formant_filters[k] = filters[k];
        e.filter_states[k] = states[k];
    }
    e.outputs[0] = pos * 100.0f;
    e.outputs[1] = phase;
    e.outputs[2] = lfo_offset;
    e.outputs[3] = envelope_monitor(env_offset);
}
