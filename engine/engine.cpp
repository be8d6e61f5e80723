// Engine set-up and parameter application.

#include "engine/engine.h"

#include <cstring>

#include "engine/envelope.h"
#include "engine/lfo.h"

namespace {

constexpr float GAIN_SMOOTHING_HZ = 3.1830971f;  // time constant 50 ms

void gain_init(SmoothedGain& gain, float smoother_k)
{
    gain.smoother = Smoother{};
    gain.smoother.k = smoother_k;
    gain.smoother.rise_hz = GAIN_SMOOTHING_HZ;
    gain.smoother.fall_hz = GAIN_SMOOTHING_HZ;
    gain.smoother.snap = 0.0f;
    gain.smoother.dirty = SMOOTHER_DIRTY_ALL;
    gain.current = 1.0f;
    gain.target = 1.0f;
    gain.settled = false;
}

void smoother_refresh_all(Smoother& s)
{
    s.dirty = SMOOTHER_DIRTY_ALL;
    smoother_refresh(s);
}

void gain_reset(SmoothedGain& gain)
{
    smoother_refresh_all(gain.smoother);
    gain.current = gain.target;
    gain.settled = false;
}

constexpr uint32_t VOWEL_FIELD_COUNT = 5;

// The vowel whose five parameters (jaw, tongue, color, sex, age) include
// `id`, or null; `field` is the offset within them.
Vowel* vowel_of(Engine& e, uint32_t id, uint32_t& field)
{
    static constexpr uint32_t first_ids[] = {PARAM_HEEL_JAW, PARAM_MID_JAW, PARAM_TOE_JAW};
    Vowel* vowels[] = {&e.pedal.heel, &e.pedal.mid, &e.pedal.toe};
    for (uint32_t i = 0; i < 3; ++i) {
        if (id >= first_ids[i] && id < first_ids[i] + VOWEL_FIELD_COUNT) {
            field = id - first_ids[i];
            return vowels[i];
        }
    }
    return nullptr;
}

void set_vowel_field(Vowel& v, uint32_t field, float value)
{
    switch (field) {
    case 0: v.jaw = value; break;
    case 1: v.tongue = value; break;
    case 2: v.color = value; break;
    case 3: v.sex = value; break;
    default: v.age = value; break;
    }
}

// lfo_sync_rate 1..24 to an index into note_rates. Activate applies raw port
// values, so anything (NaN included) must land inside the table.
int32_t note_index(float value)
{
    if (value >= static_cast<float>(NOTE_RATE_COUNT)) return NOTE_RATE_COUNT - 1;
    if (value >= 1.0f) return static_cast<int32_t>(value) - 1;
    return 0;
}

}  // namespace

void engine_init(Engine& e, double sample_rate)
{
    e = Engine{};
    e.sample_rate = static_cast<float>(sample_rate);
    e.simd_level = simd_level_detect();
    const float k = e.sample_rate * INV_TWO_PI_F;
    e.inv_sample_rate = 1.0f / e.sample_rate;

    Smoother& env = e.envelope.smoother;
    env.k = k;
    env.rise_hz = INFINITY_F;
    env.fall_hz = INFINITY_F;
    env.snap = 0.0f;
    env.dirty = SMOOTHER_DIRTY_ALL;

    FormantFilter filter;
    filter_init(filter, e.sample_rate, k);
    e.formants.smoother = filter.smoother;
    e.formants.pi_over_fs = filter.pi_over_fs;
    e.formants.max_warp_hz = filter.max_warp_hz;
    for (uint32_t i = 0; i < FORMANT_COUNT; ++i) formant_store(e.formants, i, filter, FilterState{});
    gain_init(e.mix, k);
    gain_init(e.bypass, k);
    transport_reset(e.transport);
    e.transport.first_block = false;
    e.lfo.rng_state = RNG_SEED;

    // Every working value defined before the first activate, and a save
    // before it stores valid values.
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
        set_parameter(e, id, parameter_table[id].default_value);
}

void engine_reset(Engine& e)
{
    smoother_refresh_all(e.envelope.smoother);
    e.envelope.level = 0.0f;
    e.pedal.settled = false;
    e.pedal.pinned_at = -1.0f;
    e.pedal.held = -1;

    lfo_set_inc(e.lfo, e.inv_sample_rate);
    e.lfo.phase_acc = 0.0f;
    e.lfo.random = rng_next(e.lfo.rng_state);
    e.lfo.phase = 0.0f;
    e.lfo.offset = 0.0f;

    // The targets are whatever the last block computed; the first sample
    // sets the vowel targets and the filters glide to them.
    for (uint32_t i = 0; i < FORMANT_COUNT; ++i) {
        FormantFilter f = formant_filter(e.formants, i);
        FilterState s;
        filter_reset(f, s);
        formant_store(e.formants, i, f, s);
    }

    gain_reset(e.mix);
    gain_reset(e.bypass);

    transport_reset(e.transport);

    e.outputs[0] = 100.0f * e.pedal.position;
    e.outputs[1] = 0.0f;
    e.outputs[2] = 0.0f;
    e.outputs[3] = 0.0f;
}

void set_parameter(Engine& e, uint32_t id, float value)
{
    if (id >= PARAMETER_COUNT) return;
    // Normalised values are always in range; activate's raw port values need
    // not be. A NaN or an infinity would poison the smoothers and filter
    // states for good, and a far-out value would become a smoother's starting
    // point (a mix of 1e30 takes seconds to glide down). A NaN means "no valid
    // value" and takes the default; anything else is held to the range.
    const ParameterInfo& info = parameter_table[id];
    if (!(value == value)) value = info.default_value;
    value = value < info.min ? info.min : value > info.max ? info.max : value;
    e.applied_values[id] = value;
    e.pedal.held = -1;
    if (id == PARAM_POSITION || (id >= PARAM_HEEL_JAW && id <= PARAM_TOE_AGE)) {
        e.pedal.settled = false;
        e.pedal.pinned_at = -1.0f;
    }

    uint32_t field = 0;
    if (Vowel* vowel = vowel_of(e, id, field)) {
        set_vowel_field(*vowel, field, value * 0.01f);
        return;
    }

    Lfo& lfo = e.lfo;
    Envelope& env = e.envelope;
    switch (id) {
    case PARAM_POSITION: e.pedal.position = value * 0.01f; break;
    case PARAM_MIX:
        e.mix.target = value * 0.01f;
        e.mix.settled = false;
        break;
    case PARAM_MID_ON: e.pedal.mid_enabled = value >= 0.5f; break;
    case PARAM_LFO_ON:
        lfo.gate = value >= 0.5f ? 1.0f : 0.0f;
        lfo.scale = lfo.gate * lfo.depth;
        break;
    case PARAM_LFO_WAVEFORM: lfo.shape = value; break;
    case PARAM_LFO_AMOUNT:
        lfo.depth = value * 0.005f;
        lfo.scale = lfo.gate * lfo.depth;
        break;
    case PARAM_LFO_BIAS: lfo.shift = value * 0.01f; break;
    case PARAM_LFO_SKEW: {
        float knee = value * 0.005f + 0.5f;
        if (knee < 0.001f) knee = 0.001f;
        if (knee > 0.999f) knee = 0.999f;
        lfo_set_knee(lfo, knee);
        break;
    }
    case PARAM_LFO_SYNC:
        lfo.synced = value >= 0.5f;
        lfo_update_rate(e);
        break;
    case PARAM_LFO_FREE_RATE:
        lfo.free_hz = value;
        lfo_update_rate(e);
        break;
    case PARAM_LFO_SYNC_RATE:
        lfo.note_index = note_index(value);
        lfo_update_rate(e);
        break;
    case PARAM_LFO_SYNC_PHASE: lfo.phase_offset = frac(value * 0.0027777778f); break;
    case PARAM_ENV_ON:
        env.gate = value >= 0.5f ? 1.0f : 0.0f;
        env.scale = env.gate * env.depth;
        break;
    case PARAM_ENV_AMOUNT:
        env.depth = value * 0.5f;
        env.scale = env.gate * env.depth;
        break;
    case PARAM_ENV_ATTACK: {
        // The coefficient follows in the next block beginning.
        const float f = envelope_time_hz(value);
        if (f != env.smoother.rise_hz) {
            env.smoother.rise_hz = f;
            env.smoother.dirty |= SMOOTHER_DIRTY_RISE;
        }
        break;
    }
    case PARAM_ENV_RELEASE: {
        const float f = envelope_time_hz(value);
        if (f != env.smoother.fall_hz) {
            env.smoother.fall_hz = f;
            env.smoother.dirty |= SMOOTHER_DIRTY_FALL;
        }
        break;
    }
    case PARAM_BYPASS:
        e.bypass.target = value >= 0.5f ? 0.0f : 1.0f;
        e.bypass.settled = false;
        break;
    }
}

void engine_clear_residues(Engine& e)
{
    Formants& f = e.formants;
    // The usual case, decided at once: every formant's high-pass output
    // above the residue (the fourth lane repeats the first).
    using F4 = Lanes<4>::F;
    F4 hp;
    memcpy(&hp, f.hp, sizeof hp);
    const Lanes<4>::I above = abs_f(hp) >= FILTER_RESIDUE;
    if ((above[0] & above[1] & above[2]) != 0) return;
    for (uint32_t k = 0; k < FORMANT_COUNT; ++k) {
        FilterState s = formant_state(f, k);
        filter_clear_residue(s);
        formant_store_state(f, k, s);
    }
}
