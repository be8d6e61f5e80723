// The factory presets: one table from which the build writes the bundle's
// presets.ttl. Each preset gives every parameter's port value, by field,
// as a host writes it (so `enabled` is the on switch, 1 = effect on); the
// port symbols come from parameter_names, so a renamed port renames the
// preset's entry too, and the checks at the end reject a forgotten field or
// a value out of range at compile time.
#pragma once

#include <array>

#include "params/parameters.h"

// A field left out stays at this marker, which the checks below reject.
inline constexpr float PRESET_UNSET = -1e30f;

// Articulation of one vowel, each 0..100 as on the ports.
struct PresetVowel {
    float jaw = PRESET_UNSET, tongue = PRESET_UNSET, color = PRESET_UNSET, sex = PRESET_UNSET,
          age = PRESET_UNSET;
};

// Adult vowels (sex and age 100: the formants unscaled), aimed at measured
// formants of spoken English vowels, F1 / F2 / F3 in Hz. The formants each
// articulation gives are printed by the preset_formants tool.
inline constexpr PresetVowel VOWEL_OO = {22.0f, 22.3f, 25.9f, 100, 100};   // "boot"  300 /  870 / 2240
inline constexpr PresetVowel VOWEL_UH = {49.2f, 34.5f, 25.9f, 100, 100};   // "book"  440 / 1020 / 2240
inline constexpr PresetVowel VOWEL_OH = {67.6f, 19.6f, 42.6f, 100, 100};   // "bought" 570 / 840 / 2410
inline constexpr PresetVowel VOWEL_AH = {85.1f, 39.6f, 45.4f, 100, 100};   // "father" 730 / 1090 / 2440
inline constexpr PresetVowel VOWEL_AE = {78.0f, 74.5f, 42.6f, 100, 100};   // "bat"   660 / 1720 / 2410
inline constexpr PresetVowel VOWEL_EH = {62.4f, 79.7f, 49.1f, 100, 100};   // "bet"   530 / 1840 / 2480
inline constexpr PresetVowel VOWEL_EE = {14.5f, 96.4f, 93.3f, 100, 100};   // "beet"  270 / 2290 / 3010

// The same vowel from another voice: lower sex and age raise every formant.
constexpr PresetVowel voiced(PresetVowel v, float sex, float age)
{
    v.sex = sex;
    v.age = age;
    return v;
}

struct PresetLfo {
    float on = PRESET_UNSET, waveform = PRESET_UNSET, amount = PRESET_UNSET, bias = PRESET_UNSET,
          skew = PRESET_UNSET, sync = PRESET_UNSET, free_rate = PRESET_UNSET, sync_rate = PRESET_UNSET,
          sync_phase = PRESET_UNSET;
};

struct PresetEnvelope {
    float on = PRESET_UNSET, amount = PRESET_UNSET, attack = PRESET_UNSET, release = PRESET_UNSET;
};

inline constexpr PresetLfo LFO_OFF = {0, 1, 100, 0, 0, 0, 2, 8, 0};
inline constexpr PresetEnvelope ENVELOPE_OFF = {0, 100, 100, 100};

struct FactoryPreset {
    const char* symbol;   // the preset URI is the plugin URI + "#preset_" + symbol
    const char* label;
    const char* comment;
    float position = PRESET_UNSET;
    float mix = PRESET_UNSET;
    PresetVowel heel;
    float mid_on = PRESET_UNSET;
    PresetVowel mid;
    PresetVowel toe;
    PresetLfo lfo;
    PresetEnvelope envelope;
    float enabled = PRESET_UNSET;
};

inline constexpr FactoryPreset factory_presets[] = {
    {.symbol = "heel_to_toe", .label = "Heel-to-Toe Wah",
     .comment = "The classic pedal wah, from a closed oo at the heel to an open ah at the toe: ride the position",
     .position = 40, .mix = 100, .heel = VOWEL_OO, .mid_on = 0, .mid = VOWEL_UH, .toe = VOWEL_AH,
     .lfo = LFO_OFF, .envelope = ENVELOPE_OFF, .enabled = 1},
    {.symbol = "talk_box", .label = "Talk Box Sweep",
     .comment = "A slow sine sweeps oo, ah and ee through the mid vowel, like a voice in a tube",
     .position = 50, .mix = 100, .heel = voiced(VOWEL_OO, 70, 100), .mid_on = 1,
     .mid = voiced(VOWEL_AH, 70, 100), .toe = voiced(VOWEL_EE, 70, 100),
     .lfo = {1, 1, 100, 0, 0, 0, 0.4f, 8, 0}, .envelope = ENVELOPE_OFF, .enabled = 1},
    {.symbol = "funk_envelope", .label = "Funk Auto-Wah",
     .comment = "Each pluck opens the vowel from oo to a bright ae, then it closes as the note fades",
     .position = 5, .mix = 100, .heel = VOWEL_OO, .mid_on = 0, .mid = VOWEL_AH, .toe = VOWEL_AE,
     .lfo = LFO_OFF, .envelope = {1, 20, 3, 150}, .enabled = 1},
    {.symbol = "reverse_envelope", .label = "Reverse Auto-Wah",
     .comment = "Loud attacks close the vowel to oo; it opens back to ae as the note decays",
     .position = 95, .mix = 100, .heel = VOWEL_OO, .mid_on = 0, .mid = VOWEL_AH, .toe = VOWEL_AE,
     .lfo = LFO_OFF, .envelope = {1, -12, 5, 120}, .enabled = 1},
    {.symbol = "quarter_wah", .label = "Quarter-Note Wah",
     .comment = "One wah-wah per beat, locked to the host's tempo",
     .position = 50, .mix = 100, .heel = VOWEL_OO, .mid_on = 0, .mid = VOWEL_UH, .toe = VOWEL_AH,
     .lfo = {1, 1, 100, 0, 0, 1, 2, 8, 0}, .envelope = ENVELOPE_OFF, .enabled = 1},
    {.symbol = "dotted_eighth", .label = "Dotted-Eighth Talk",
     .comment = "A triangle on dotted eighths through oo, eh and ah, against the beat",
     .position = 50, .mix = 100, .heel = VOWEL_OO, .mid_on = 1, .mid = VOWEL_EH, .toe = VOWEL_AH,
     .lfo = {1, 2, 90, 0, -40, 1, 2, 10, 0}, .envelope = ENVELOPE_OFF, .enabled = 1},
    {.symbol = "vowel_drift", .label = "Random Vowel Drift",
     .comment = "Steps to a new vowel between ee, ah and oo about every two seconds",
     .position = 50, .mix = 100, .heel = VOWEL_EE, .mid_on = 1, .mid = VOWEL_AH, .toe = VOWEL_OO,
     .lfo = {1, 4, 100, 0, 0, 0, 0.5f, 8, 0}, .envelope = ENVELOPE_OFF, .enabled = 1},
    {.symbol = "pad_breath", .label = "Breathing Pad",
     .comment = "A light vowel colour for pads: a fifth wet, drifting slowly between oh and eh in a higher voice",
     .position = 50, .mix = 20, .heel = voiced(VOWEL_OH, 0, 100), .mid_on = 0,
     .mid = voiced(VOWEL_AH, 0, 100), .toe = voiced(VOWEL_EH, 0, 100),
     .lfo = {1, 1, 60, 0, 0, 0, 0.2f, 8, 0}, .envelope = ENVELOPE_OFF, .enabled = 1},
    {.symbol = "bass_growl", .label = "Bass Growl",
     .comment = "Low formants from a dark oo to oh for bass; the dry part keeps the fundamental",
     .position = 10, .mix = 60, .heel = {0, 5, 0, 100, 100}, .mid_on = 0, .mid = VOWEL_UH,
     .toe = VOWEL_OH, .lfo = LFO_OFF, .envelope = {1, 15, 10, 200}, .enabled = 1},
    {.symbol = "eighth_square", .label = "Eighth-Note Yap",
     .comment = "A square wave with an eighth-note cycle flips between a child's ee and ah",
     .position = 50, .mix = 80, .heel = voiced(VOWEL_EE, 50, 20), .mid_on = 0,
     .mid = voiced(VOWEL_EH, 50, 20), .toe = voiced(VOWEL_AH, 50, 20),
     .lfo = {1, 3, 100, 0, 0, 1, 2, 11, 0}, .envelope = ENVELOPE_OFF, .enabled = 1},
};

inline constexpr uint32_t FACTORY_PRESET_COUNT = sizeof factory_presets / sizeof factory_presets[0];

// Every parameter's port value, by identifier.
constexpr std::array<float, PARAMETER_COUNT> preset_port_values(const FactoryPreset& p)
{
    std::array<float, PARAMETER_COUNT> v{};
    v.fill(PRESET_UNSET);
    auto vowel = [&v](uint32_t first, const PresetVowel& a) {
        v[first] = a.jaw;
        v[first + 1] = a.tongue;
        v[first + 2] = a.color;
        v[first + 3] = a.sex;
        v[first + 4] = a.age;
    };
    v[PARAM_POSITION] = p.position;
    v[PARAM_MIX] = p.mix;
    vowel(PARAM_HEEL_JAW, p.heel);
    v[PARAM_MID_ON] = p.mid_on;
    vowel(PARAM_MID_JAW, p.mid);
    vowel(PARAM_TOE_JAW, p.toe);
    v[PARAM_LFO_ON] = p.lfo.on;
    v[PARAM_LFO_WAVEFORM] = p.lfo.waveform;
    v[PARAM_LFO_AMOUNT] = p.lfo.amount;
    v[PARAM_LFO_BIAS] = p.lfo.bias;
    v[PARAM_LFO_SKEW] = p.lfo.skew;
    v[PARAM_LFO_SYNC] = p.lfo.sync;
    v[PARAM_LFO_FREE_RATE] = p.lfo.free_rate;
    v[PARAM_LFO_SYNC_RATE] = p.lfo.sync_rate;
    v[PARAM_LFO_SYNC_PHASE] = p.lfo.sync_phase;
    v[PARAM_ENV_ON] = p.envelope.on;
    v[PARAM_ENV_AMOUNT] = p.envelope.amount;
    v[PARAM_ENV_ATTACK] = p.envelope.attack;
    v[PARAM_ENV_RELEASE] = p.envelope.release;
    v[PARAM_BYPASS] = p.enabled;
    return v;
}

// A port value the port can hold as it stands: within the range, and 0 or
// 1 on a switch, a whole number on an integer port. A forgotten field fails
// the range test.
constexpr bool preset_value_valid(uint32_t id, float value)
{
    const ParameterInfo& info = parameter_table[id];
    if (!(value >= info.min && value <= info.max)) return false;
    if (info.flags & (PARAM_FLAG_TOGGLE | PARAM_FLAG_INVERTED)) return value == 0.0f || value == 1.0f;
    if (info.flags & PARAM_FLAG_INTEGER) return value == static_cast<float>(static_cast<int32_t>(value));
    return true;
}

constexpr bool same_text(const char* a, const char* b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

constexpr bool factory_presets_valid()
{
    for (uint32_t i = 0; i < FACTORY_PRESET_COUNT; ++i)
        for (uint32_t j = i + 1; j < FACTORY_PRESET_COUNT; ++j)
            if (same_text(factory_presets[i].symbol, factory_presets[j].symbol) ||
                same_text(factory_presets[i].label, factory_presets[j].label))
                return false;
    for (const FactoryPreset& p : factory_presets) {
        const auto values = preset_port_values(p);
        for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
            if (!preset_value_valid(id, values[id])) return false;
    }
    return true;
}

static_assert(factory_presets_valid(), "factory presets: a name used twice, or a parameter unset or out of range");
