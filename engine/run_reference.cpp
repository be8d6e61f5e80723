// The engine's part of one block in its plainest form: the block beginning, then the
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
    block_begin(e, time_info);
    if (sample_count == 0) return;

    // Working copies: the output buffer may alias anything float, so values
    // kept in the engine would be reloaded after every store.
    Envelope env = e.envelope;
    Lfo lfo = e.lfo;
    const Pedal pedal = e.pedal;
    SmoothedGain mix = e.mix, bypass = e.bypass;
    FormantFilter filters[FORMANT_COUNT];
    FilterState states[FORMANT_COUNT];
    for (uint32_t k = 0; k < FORMANT_COUNT; ++k) {
        filters[k] = formant_filter(e.formants, k);
        states[k] = formant_state(e.formants, k);
    }

    // The vowel model only depends on the position within a block; NaN: not
    // yet run.
    float vowel_pos = __builtin_nanf("");
    for (uint32_t i = 0; i < sample_count; ++i) {
        const float x = sanitised_input(in[i]);
        env.level = envelope_step(env.level, abs_f(x), env.smoother.rise_coef,
                                  env.smoother.fall_coef);
        const float w = lfo_step(lfo);
        const float env_offset = env.scale * env.level;
        lfo.offset = lfo.scale * (w + lfo.shift);
        const float pos = clamp_position((pedal.position + env_offset) + lfo.offset);

        if (pos != vowel_pos) {
            vowel_model(filters, pedal.heel, pedal.mid, pedal.toe, pedal.mid_enabled, pos);
            vowel_pos = pos;
        }
        for (FormantFilter& f : filters) filter_update(f, false);
        const float b1 = filter_tick(filters[0], states[0], x);
        const float b2 = filter_tick(filters[1], states[1], x);
        const float b3 = filter_tick(filters[2], states[2], x);
        const float y = b1 + F2_GAIN * b2 + F3_GAIN * b3;

        mix.current = mix.target + mix.smoother.rise_coef * (mix.current - mix.target);
        const float wet = x + mix.current * (y - x);
        bypass.current =
            bypass.target + bypass.smoother.rise_coef * (bypass.current - bypass.target);
        out[i] = x + bypass.current * (wet - x);  // `in` is not read after this
    }

    e.envelope.level = env.level;
    lfo_keep_states(e.lfo, lfo);
    for (uint32_t k = 0; k < FORMANT_COUNT; ++k) formant_store(e.formants, k, filters[k], states[k]);
    e.mix.current = mix.current;
    e.bypass.current = bypass.current;
    block_end(e);
}
