// The vowel filter engine: working values derived from the 32 parameters,
// the modulators, the three formant filters and the per-block processing.
// Knows nothing of LV2: the shell turns host events into a TimeInfo and
// hands the engine plain sample buffers.
#pragma once

#include <cstdint>

#include "params/parameters.h"

// What this block's time:Position events said; a field counts only when its
// `has_` flag is set.
struct TimeInfo {
    bool has_speed = false;
    bool has_tempo = false;
    bool has_beat = false;
    bool has_beats_per_bar = false;
    bool has_beat_unit = false;
    bool has_bar = false;
    bool has_bar_beat = false;
    float speed = 0;
    float tempo = 0;
    double beat = 0;
    float beats_per_bar = 0;
    int32_t beat_unit = 0;
    int64_t bar = 0;
    float bar_beat = 0;
};

struct Engine {
    // Every value as last passed to set_parameter, by id (read by state save).
    float applied_values[PARAMETER_COUNT];
    // Values 32..35, published on the output ports after each block.
    float outputs[OUTPUT_COUNT];
    float sample_rate;
};

// Instantiation context: sample-rate constants, initial targets, random seed.
void engine_init(Engine& engine, double sample_rate);
// Instantiation context (activate), after all 32 parameters were applied.
void engine_reset(Engine& engine);
// Audio thread (or activate): the only way a parameter value reaches the engine.
void set_parameter(Engine& engine, uint32_t id, float value);
// Audio thread: transport update, coefficient refresh, then `sample_count`
// samples. `in` and `out` may be the same buffer.
void engine_run(Engine& engine, const TimeInfo& time_info, const float* in, float* out,
                uint32_t sample_count);
