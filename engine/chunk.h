// The fast engine works through a block in chunks of up to CHUNK samples,
// stage by stage: the recurrences (envelope, LFO phase, cutoff and Q glides,
// filter ticks) one sample after another, the pure per-sample functions
// (waveform, position, vowel model, filter coefficients) over whole arrays
// in vector lanes. Chunk holds what one stage hands the next. Audio thread.
#pragma once

#include <cstdint>

#include "engine/engine.h"

constexpr uint32_t CHUNK = 64;
// Vector stages run over whole groups of this many samples; the arrays'
// tails past the chunk's length repeat its last value.
constexpr uint32_t CHUNK_LANE_GROUP = 8;

struct alignas(32) Chunk {
    float x[CHUNK];       // input, a non-finite sample as silence
    float env[CHUNK];     // envelope level
    float phase[CHUNK];   // LFO output phase
    float random[CHUNK];  // LFO random value in force
    float pos[CHUNK];     // modulated, clamped position
    float cutoff_target[FORMANT_COUNT][CHUNK];
    float q_target[FORMANT_COUNT][CHUNK];
    float cutoff[FORMANT_COUNT][CHUNK];
    float q[FORMANT_COUNT][CHUNK];
    float warp_ratio[FORMANT_COUNT][CHUNK];
    float g[FORMANT_COUNT][CHUNK];
    float damping[FORMANT_COUNT][CHUNK];
    float damping_plus_g[FORMANT_COUNT][CHUNK];
    float h[FORMANT_COUNT][CHUNK];
};

// The block's constants the position stage needs.
struct PositionConstants {
    float pedal;
    float env_scale;  // env_gate x env_depth
    float lfo_scale;  // lfo_gate x lfo_depth; 0: the waveform is not needed
    float lfo_shift;
    float knee;
    float rise_scale;
    float fall_scale;
    float shape;
    bool mid_enabled;
    Vowel heel, mid, toe;
};

// The vector stages, in the build the engine's SimdLevel picks.
// Positions and the vowel model's cutoff and Q targets for `n` samples.
void chunk_targets(const PositionConstants& k, Chunk& c, uint32_t n, SimdLevel level);
// The filters' coefficients from cutoff and Q for `n` samples.
void chunk_coefficients(const FormantFilter (&filters)[FORMANT_COUNT], Chunk& c, uint32_t n,
                        SimdLevel level);
