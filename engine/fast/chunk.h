// The fast engine works through a block in chunks of up to CHUNK samples,
// stage by stage: the recurrences (envelope and LFO phase, cutoff and Q
// glides, filter ticks; recurrences.h) one sample after another, the pure
// per-sample functions (waveform, position, vowel model, filter
// coefficients, output; vector_stages.h) over whole arrays in vector lanes.
// pipeline.h runs the stages, dispatch.cpp picks the processor's build.
// The three formants sit side by side in four lanes, whose fourth only
// comes along, so the glides and ticks of one sample are single vector
// operations too. The chunk, as the stages fill it (n samples, p =
// padded(n), the vector stages work on whole groups of CHUNK_LANE_GROUP):
//
//   by sample          0    1   ...  n-1 | n .. p-1
//   x, x_abs           input stage        | stale: outputs there not stored
//   env, phase, random modulator steps    | copies of sample n-1
//   lfo_offset         targets stage      | from those copies
//   by sample, then lane (lane 3 repeats formant 0):
//   cutoff_target[i]   [f0 f1 f2 f0]      targets stage -> glides
//   q_target[i]        [f0 f1 f2 f0]
//   packed, sample i's formants at 3i .. 3i+2:
//   cutoff, q          |f0 f1 f2|f0 f1 f2|...|f0 f1 f2| copies of the last
//                        sample 0  sample 1    sample n-1 row up to a group
//                      (a glide step stores four lanes at 3i: its fourth
//                       is overwritten by sample i + 1's first)
//   warp_ratio, g,     the same packing    coefficients stage -> ticks,
//     damping_plus_g, h                    zeros past the last group where
//                                          the ticks' fourth lane reads
//   bp[i]              [f0 f1 f2 x]        ticks -> output stage
//   mix, bypass        by sample           the gain steps, only while the
//                                          gains move
// Audio thread.
#pragma once

#include <cstdint>

#include "engine/engine.h"

constexpr uint32_t CHUNK = 32;
// Vector stages run over whole groups of this many samples; the arrays'
// tails past the chunk's length repeat its last value.
constexpr uint32_t CHUNK_LANE_GROUP = 8;

// n rounded up to a whole lane group.
inline uint32_t padded(uint32_t n)
{
    return (n + CHUNK_LANE_GROUP - 1) / CHUNK_LANE_GROUP * CHUNK_LANE_GROUP;
}

// Packed per-formant arrays: sample i's three values start at 3 i, and a
// four-lane access there reads the next sample's first value as its fourth
// lane (written in order, the next sample's store replaces it). The
// coefficient stage thus works on formants only, no spare lane. Room past
// the last sample for the lanes that read beyond it.
constexpr uint32_t PACKED_FLOATS = CHUNK * FORMANT_COUNT + CHUNK_LANE_GROUP;

inline uint32_t packed(uint32_t sample)
{
    return sample * FORMANT_COUNT;
}

// What one stage hands the next.
struct alignas(32) Chunk {
    float x[CHUNK];       // input as sanitised_input leaves it
    float x_abs[CHUNK];   // |x|
    float env[CHUNK];     // envelope level
    float phase[CHUNK];   // LFO output phase
    float random[CHUNK];  // LFO random value in force
    float lfo_offset[CHUNK];  // the LFO's share of the position
    float cutoff_target[CHUNK][FORMANT_LANES];  // by sample, then lane
    float q_target[CHUNK][FORMANT_LANES];
    float cutoff[PACKED_FLOATS];  // packed, from here on
    float q[PACKED_FLOATS];
    float warp_ratio[PACKED_FLOATS];
    float g[PACKED_FLOATS];
    float damping_plus_g[PACKED_FLOATS];
    float h[PACKED_FLOATS];
    float bp[CHUNK][FORMANT_LANES];  // the ticks' band-pass outputs, by sample
    float mix[CHUNK];     // the gains sample by sample, only while they move
    float bypass[CHUNK];
};

// The block paths. Each works on local copies of the engine's elements
// (the output buffer may alias any float, so values kept in the engine
// would be reloaded after every store) and writes back what they advanced;
// the shared block beginning and end (engine/block.h) come before and after.
//
// One processor build's paths (engine/fast/dispatch.cpp):
struct BlockPaths {
    // The moving-pedal path: all of a block's samples, chunk by chunk.
    void (*chunks)(Engine& e, const float* in, float* out, uint32_t n);
    // The still-pedal path: the filters keep their coefficients for the block.
    void (*still)(Engine& e, const float* in, float* out, uint32_t n);
    // The still path for a pedal the envelope or the LFO holds at an end
    // whatever comes: it also leaves the LFO's share of the position at the
    // block's last sample in the LFO (computed while the last output
    // samples are, so that its chain of dependent operations overlaps
    // theirs).
    void (*held)(Engine& e, const float* in, float* out, uint32_t n);
    // The pinned-pedal path: modulated, but held at the end `end` (0 or 1),
    // whose targets the filters sit on; they keep their coefficients while
    // the position stays there. Returns how many of the n samples it did, a
    // multiple of CHUNK or n.
    uint32_t (*pinned)(Engine& e, const float* in, float* out, uint32_t n, float end);
};

// By SimdLevel; a level the processor lacks has the portable paths where
// the architecture has no such build.
extern const BlockPaths block_paths[3];

// The paths of the engine's build, looked up where the block starts.
inline const BlockPaths& paths_of(const Engine& e)
{
    return block_paths[static_cast<uint8_t>(e.simd_level)];
}
