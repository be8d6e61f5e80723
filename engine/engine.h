// The vowel filter engine: working values derived from the 32 parameters,
// the modulators, the three formant filters and the per-block processing.
// Knows nothing of LV2: the shell turns host events into a TimeInfo and
// hands the engine plain sample buffers.
#pragma once

#include <cstdint>

#include "engine/filter.h"
#include "engine/lfo.h"
#include "engine/numeric.h"
#include "engine/transport.h"
#include "engine/vowel.h"
#include "params/parameters.h"

constexpr uint32_t FORMANT_COUNT = 3;

// Which build of the engine's vector stages runs, chosen in engine_init from
// what the processor has: four lanes (SSE2 on x86-64, NEON on aarch64) or,
// on x86-64 processors that have it, eight lanes of AVX2, built with AVX-512
// where it is there too (more registers). Each level runs where the next
// one does.
enum class SimdLevel : uint8_t { Portable, Avx2, Avx512 };

struct Engine {
    Smoother env_smoother;  // rise: attack, fall: release
    float lfo_inc;          // cycles per sample
    float inv_sample_rate;
    float lfo_rate_hz;      // in force; negative while the transport runs backwards
    float lfo_rate_seen;    // the rate lfo_inc was computed for
    FormantFilter formant_filters[FORMANT_COUNT];
    SmoothedGain mix_smoother;     // target = mix / 100
    SmoothedGain bypass_smoother;  // target 1 active, 0 bypassed

    // Working values set by set_parameter.
    float pedal;  // position / 100
    Vowel vowel_heel;
    bool mid_enabled;
    Vowel vowel_mid;
    Vowel vowel_toe;
    float env_gate;  // 1 or 0
    float env_depth;
    float lfo_gate;  // 1 or 0
    float lfo_depth;
    float lfo_shift;
    float lfo_shape;  // 1..4, fractions blend neighbouring waveforms
    float lfo_knee;   // 0.001..0.999
    LfoSlopes lfo_knee_slopes;  // lfo_slopes(lfo_knee)
    bool lfo_synced;
    float lfo_free_hz;
    int32_t lfo_note_index;  // 0..23 into note_rates
    float lfo_phase_offset;  // cycles, 0 <= x < 1

    // Values 32..35, published on the output ports after each block.
    float outputs[OUTPUT_COUNT];

    // Transport values in force.
    bool tp_rolling;
    float tp_tempo;  // beats per minute
    float tp_speed;
    float tp_rate_factor;  // multiplies the synced rate
    double tp_song_pos;    // quarter notes waiting to set the phase; < 0: none
    Transport transport;

    // States that advance per sample.
    float env_level;
    float lfo_phase_acc;  // 0 <= x < 1
    float lfo_random;     // -1 <= x < 1
    FilterState filter_states[FORMANT_COUNT];
    uint64_t rng_state;

    // Every value as last passed to set_parameter, by id (read by state save).
    float applied_values[PARAMETER_COUNT];
    float sample_rate;
    SimdLevel simd_level;
    // The filters sit on the targets of the pedal alone and stay there
    // while nothing modulates it: a block can skip the vowel model. Cleared
    // by a change of the pedal or the vowels, a moving block and activate.
    bool pedal_settled;
    // 0 or 1: the last block ended with the position held at that end by
    // the envelope or the LFO, and the filters sit on that end's targets;
    // -1: not so. Cleared with pedal_settled.
    float pedal_pinned_at = -1.0f;
};

// Instantiation context: sample-rate constants, initial targets, random
// seed, and the table defaults as applied values.
void engine_init(Engine& engine, double sample_rate);
// Instantiation context (activate), after all 32 parameters were applied.
void engine_reset(Engine& engine);
// Audio thread, after engine_run: clears the filter states that denormal
// flushing froze at an inaudible residue (filter_clear_residue), so that
// silence in ends in states of exact zero.
void engine_clear_residues(Engine& engine);
// Audio thread (or activate): the only way a parameter value reaches the engine.
void set_parameter(Engine& engine, uint32_t id, float value);
// Audio thread: transport update, coefficient refresh, then `sample_count`
// samples. `in` and `out` may be the same buffer. The caller switches
// denormal flushing on around it (engine/fp_mode.h).
void engine_run(Engine& engine, const TimeInfo& time_info, const float* in, float* out,
                uint32_t sample_count);
// The same block, one sample at a time through the whole chain: the plain
// form engine_run is checked against, and gives the same bits.
void engine_run_reference(Engine& engine, const TimeInfo& time_info, const float* in,
                          float* out, uint32_t sample_count);
// The best SimdLevel this processor runs.
SimdLevel simd_level_detect();
