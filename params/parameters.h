// The 32 user parameters: one constant table shared by every thread, the one
// normalisation rule for incoming values, and the fixed mapping between LV2
// port indices and value identifiers.
//
// Value identifiers 0..31 are the parameters; 32..35 are the four output
// values (modulated_position, lfo_phase, lfo_offset, env_offset), which have
// no row and are never normalised. Port = identifier + 3.
#pragma once

#include <bit>
#include <cstdint>

constexpr uint32_t PARAMETER_COUNT = 32;
constexpr uint32_t OUTPUT_COUNT = 4;
constexpr uint32_t VALUE_COUNT = PARAMETER_COUNT + OUTPUT_COUNT;

constexpr uint32_t PORT_AUDIO_IN = 0;
constexpr uint32_t PORT_AUDIO_OUT = 1;
constexpr uint32_t PORT_CONTROL_IN = 2;
constexpr uint32_t FIRST_PARAMETER_PORT = 3;
constexpr uint32_t FIRST_OUTPUT_PORT = FIRST_PARAMETER_PORT + PARAMETER_COUNT;  // 35
constexpr uint32_t PORT_COUNT = FIRST_OUTPUT_PORT + OUTPUT_COUNT;               // 39

constexpr uint32_t PARAM_FLAG_INVERTED = 1;  // 0 if v > 0, else 1
constexpr uint32_t PARAM_FLAG_TOGGLE = 2;    // 1 if v > 0, else 0
constexpr uint32_t PARAM_FLAG_INTEGER = 4;   // rounded, halves away from zero

// Identifiers, in table order.
enum ParameterId : uint32_t {
    PARAM_POSITION,
    PARAM_MIX,
    PARAM_HEEL_JAW,
    PARAM_HEEL_TONGUE,
    PARAM_HEEL_COLOR,
    PARAM_HEEL_SEX,
    PARAM_HEEL_AGE,
    PARAM_MID_ON,
    PARAM_MID_JAW,
    PARAM_MID_TONGUE,
    PARAM_MID_COLOR,
    PARAM_MID_SEX,
    PARAM_MID_AGE,
    PARAM_TOE_JAW,
    PARAM_TOE_TONGUE,
    PARAM_TOE_COLOR,
    PARAM_TOE_SEX,
    PARAM_TOE_AGE,
    PARAM_LFO_ON,
    PARAM_LFO_WAVEFORM,
    PARAM_LFO_AMOUNT,
    PARAM_LFO_BIAS,
    PARAM_LFO_SKEW,
    PARAM_LFO_SYNC,
    PARAM_LFO_FREE_RATE,
    PARAM_LFO_SYNC_RATE,
    PARAM_LFO_SYNC_PHASE,
    PARAM_ENV_ON,
    PARAM_ENV_AMOUNT,
    PARAM_ENV_ATTACK,
    PARAM_ENV_RELEASE,
    PARAM_BYPASS,
};

enum OutputId : uint32_t {
    OUTPUT_MODULATED_POSITION = PARAMETER_COUNT,  // 32
    OUTPUT_LFO_PHASE,
    OUTPUT_LFO_OFFSET,
    OUTPUT_ENV_OFFSET,
};

// A parameter's row; its index in parameter_table is its value identifier.
struct ParameterInfo {
    float min;
    float max;
    float default_value;
    uint32_t flags;
};

// Defaults that are not round numbers are given by their exact bit patterns.
constexpr float float_bits(uint32_t bits) { return std::bit_cast<float>(bits); }

inline constexpr ParameterInfo parameter_table[PARAMETER_COUNT] = {
    {0, 100, 50, 0},
    {0, 100, 100, 0},
    {0, 100, float_bits(0x4146C156), 0},
    {0, 100, float_bits(0x4149F449), 0},
    {0, 100, float_bits(0x4202B31C), 0},
    {0, 100, 50, 0},
    {0, 100, 100, 0},
    {0, 1, 0, 6},
    {0, 100, float_bits(0x423AA20E), 0},
    {0, 100, float_bits(0x428E9577), 0},
    {0, 100, float_bits(0x42340F53), 0},
    {0, 100, 50, 0},
    {0, 100, 100, 0},
    {0, 100, float_bits(0x42BFE2A5), 0},
    {0, 100, float_bits(0x428ADF8E), 0},
    {0, 100, float_bits(0x425C3E2B), 0},
    {0, 100, 50, 0},
    {0, 100, 100, 0},
    {0, 1, 0, 6},
    {1, 4, 1, 0},  // continuous: fractions blend neighbouring waveforms
    {0, 100, 100, 0},
    {-100, 100, 0, 0},
    {-100, 100, 0, 0},
    {0, 1, 0, 6},
    {float_bits(0x3E4CCCCD), 20, 2, 0},
    {1, 24, 8, 4},
    {0, 360, 0, 0},
    {0, 1, 0, 6},
    {-100, 100, 100, 0},
    {1, 1000, 100, 0},
    {1, 1000, 100, 0},
    {0, 1, 0, 1},  // inverted: on its port, a positive value keeps the effect on
};

// Also the keys of the saved parameters and the LV2 port symbols.
inline constexpr const char* parameter_names[PARAMETER_COUNT] = {
    "position",     "mix",          "heel_jaw",      "heel_tongue",  "heel_color",    "heel_sex",
    "heel_age",     "mid_on",       "mid_jaw",       "mid_tongue",   "mid_color",     "mid_sex",
    "mid_age",      "toe_jaw",      "toe_tongue",    "toe_color",    "toe_sex",       "toe_age",
    "lfo_on",       "lfo_waveform", "lfo_amount",    "lfo_bias",     "lfo_skew",      "lfo_sync",
    "lfo_free_rate", "lfo_sync_rate", "lfo_sync_phase", "env_on",    "env_amount",    "env_attack",
    "env_release",  "bypass",
};

inline constexpr const char* output_names[OUTPUT_COUNT] = {
    "modulated_position", "lfo_phase", "lfo_offset", "env_offset",
};

// Port of each value identifier 0..35.
inline constexpr uint32_t parameter_ports[VALUE_COUNT] = {
    3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
    21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,
};

// The value a parameter's port holds by default: the table default, except
// for the inverted toggle, whose port carries the opposite sense (the
// host's on switch: 1 on the port is the engine's 0, active).
constexpr float port_default(uint32_t id)
{
    const ParameterInfo& p = parameter_table[id];
    if (p.flags & PARAM_FLAG_INVERTED) return p.default_value >= 0.5f ? 0.0f : 1.0f;
    return p.default_value;
}

// Turns any incoming number into a valid value of parameter `row` (0..31).
// Pure, allocation-free: safe on the audio thread.
float normalise_parameter(uint32_t row, float value);
