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

// Rows of four lanes: formants 0, 1 and 2, the fourth repeating formant 0.
constexpr uint32_t FORMANT_LANES = 4;

// The three formant filters and their states, each value a row of the
// formants side by side: the layout the fast block paths compute in, so
// that they load and store whole rows. The scalar code goes through
// formant_filter and formant_state (engine/filter.h for the fields).
struct alignas(16) Formants {
    float cutoff[FORMANT_LANES];
    float q[FORMANT_LANES];
    float warp_ratio[FORMANT_LANES];
    float g[FORMANT_LANES];
    float damping[FORMANT_LANES];
    float damping_plus_g[FORMANT_LANES];
    float h[FORMANT_LANES];
    float cutoff_target[FORMANT_LANES];
    float q_target[FORMANT_LANES];
    // The states (SvfState).
    float hp[FORMANT_LANES];
    float lp[FORMANT_LANES];
    float bp[FORMANT_LANES];
    float prev_cutoff[FORMANT_LANES];
    // The same for all three: the glides' smoother and the sample-rate
    // constants.
    Smoother smoother;
    float pi_over_fs;
    float max_warp_hz;
};

// Formant k's filter and state as one filter's structs, and back; storing
// formant 0 also fills the fourth lanes. Copies: the same bits either way.
inline FormantFilter formant_filter(const Formants& f, uint32_t k)
{
    FormantFilter r;
    r.smoother = f.smoother;
    r.cutoff = f.cutoff[k];
    r.q = f.q[k];
    r.pi_over_fs = f.pi_over_fs;
    r.max_warp_hz = f.max_warp_hz;
    r.warp_ratio = f.warp_ratio[k];
    r.g = f.g[k];
    r.damping = f.damping[k];
    r.damping_plus_g = f.damping_plus_g[k];
    r.h = f.h[k];
    r.cutoff_target = f.cutoff_target[k];
    r.q_target = f.q_target[k];
    return r;
}

inline FilterState formant_state(const Formants& f, uint32_t k)
{
    return FilterState{f.hp[k], f.lp[k], f.bp[k], f.prev_cutoff[k]};
}

inline void formant_store_state(Formants& f, uint32_t k, const FilterState& state)
{
    const uint32_t lanes[2] = {k, k == 0 ? FORMANT_LANES - 1 : k};
    for (uint32_t lane : lanes) {
        f.hp[lane] = state.hp;
        f.lp[lane] = state.lp;
        f.bp[lane] = state.bp;
        f.prev_cutoff[lane] = state.prev_cutoff;
    }
}

inline void formant_store(Formants& f, uint32_t k, const FormantFilter& filter,
                          const FilterState& state)
{
    formant_store_state(f, k, state);
    const uint32_t lanes[2] = {k, k == 0 ? FORMANT_LANES - 1 : k};
    for (uint32_t lane : lanes) {
        f.cutoff[lane] = filter.cutoff;
        f.q[lane] = filter.q;
        f.warp_ratio[lane] = filter.warp_ratio;
        f.g[lane] = filter.g;
        f.damping[lane] = filter.damping;
        f.damping_plus_g[lane] = filter.damping_plus_g;
        f.h[lane] = filter.h;
        f.cutoff_target[lane] = filter.cutoff_target;
        f.q_target[lane] = filter.q_target;
    }
}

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
