// The vowel filter engine: working values derived from the 32 parameters,
// the modulators, the three formant filters and the per-block processing.
// Knows nothing of LV2: the shell turns host events into a TimeInfo and
// hands the engine plain sample buffers.
#pragma once

#include <cstdint>

#include "engine/envelope.h"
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

// The position the pedal is set to and the vowels along its travel.
struct Pedal {
    float position;  // / 100
    Vowel heel;
    bool mid_enabled;
    Vowel mid;
    Vowel toe;
    // The filters sit on the targets of the position alone and stay there
    // while nothing modulates it: a block can skip the vowel model. Cleared
    // by a change of the position or the vowels, a moving block and activate.
    bool settled;
    // 0 or 1: the last block ended with the position held at that end by
    // the envelope or the LFO, and the filters sit on that end's targets;
    // -1: not so. Cleared with settled.
    float pinned_at = -1.0f;
    // Whether the position stays at pinned_at whatever the input does, as
    // the parameters decide it: 1 or 0, worked out by the first block that
    // asks; -1: not yet. Cleared by a new pinned_at, any parameter change
    // and activate.
    int8_t held = -1;
};

// The three formant filters and their states.
struct Formants {
    FormantFilter filters[FORMANT_COUNT];
    FilterState states[FORMANT_COUNT];
};

struct Engine {
    Pedal pedal;
    Envelope envelope;
    Lfo lfo;
    Transport transport;
    Formants formants;
    SmoothedGain mix;     // target = mix / 100
    SmoothedGain bypass;  // target 1 active, 0 bypassed

    // Values 32..35, published on the output ports after each block.
    float outputs[OUTPUT_COUNT];
    // Every value as last passed to set_parameter, by id (read by state save).
    float applied_values[PARAMETER_COUNT];
    float sample_rate;
    float inv_sample_rate;
    SimdLevel simd_level;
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
