// The LFO: a phase accumulator, a skew that moves the waveform's midpoint
// within the cycle, and a waveform morphing continuously through sine (1),
// triangle (2), square (3) and a random step wave (4). Audio thread.
#pragma once

#include <bit>
#include <cstdint>

#include "engine/numeric.h"

constexpr uint32_t NOTE_RATE_COUNT = 24;

// LFO cycles per quarter note, indexed by lfo_sync_rate - 1. Each note value
// comes three times, dotted, straight and triplet, from the whole note down
// to the 128th: a note lasting n quarters plays 1/n cycles per quarter (a
// dotted one 1/(1.5 n), a triplet 1/(n 2/3)). Index 7, the straight quarter,
// is one cycle per beat.
inline constexpr float note_rates[NOTE_RATE_COUNT] = {
    1.0f / 6.0f,  1.0f / 4.0f, 3.0f / 8.0f,   // whole
    1.0f / 3.0f,  1.0f / 2.0f, 3.0f / 4.0f,   // half
    2.0f / 3.0f,  1.0f,        3.0f / 2.0f,   // quarter
    4.0f / 3.0f,  2.0f,        3.0f,          // eighth
    8.0f / 3.0f,  4.0f,        6.0f,          // 16th
    16.0f / 3.0f, 8.0f,        12.0f,         // 32nd
    32.0f / 3.0f, 16.0f,       24.0f,         // 64th
    64.0f / 3.0f, 32.0f,       48.0f,         // 128th
};

constexpr uint64_t RNG_SEED = 0xBADDECAF600DFEEDull;

// 64-bit linear congruential step with a permuted output: the top three
// bits choose a shift of 22..29 before the low 32 bits are taken. Returns a
// value in [-1, 1).
inline float rng_next(uint64_t& state)
{
    state = state * 0x9B60933458E17D7Dull + 0xD737232EECCDF7EDull;
    const uint32_t r = static_cast<uint32_t>(state >> (29u - (state >> 61)));
    return static_cast<float>(r) * 4.656612873077393e-10f - 1.0f;  // r 2^-31 - 1
}

// Waveform value (-1..1) at the skewed phase p for the shape s (1..4), for
// one phase or lanes of them (the shape is the block's). Sine, triangle and
// ramps start at their low point; the square is high in the first half;
// shape 4 holds `random` for the whole cycle. The skewed phase lies within
// [0, 1] but for the slopes' rounding, so the sine's turn tri / 4 lies
// well within [-1, 1).
template <typename T>
NUMERIC_INLINE T lfo_waveform(T p, float s, T random)
{
    if (s < 2.0f) {
        const T tri = 1.0f - 4.0f * abs_f(p - 0.5f);
        const T sine = fast_sin_turns_near(tri * 0.25f);  // about -cos(2 pi p)
        return sine + (s - 1.0f) * (tri - sine);
    }
    if (s < 2.999f) {
        // Ramps that steepen from the triangle (s = 2) toward a square.
        const float slope = 4.0f * fast_recip(3.0f - s);
        const T r = slope * p - 1.0f;
        T w = p < 0.5f ? r : slope * 0.5f - r;
        w = w < -1.0f ? splat<T>(-1.0f) : w;
        return w > 1.0f ? splat<T>(1.0f) : w;
    }
    // The sign of 0.5 - p: 0 for either zero.
    const auto bits = as_bits(T(0.5f - p));
    const T sign = (typename Number<T>::I)bits < 0 ? splat<T>(-1.0f) : splat<T>(1.0f);
    const T sq = (bits & 0x7FFFFFFFu) != 0 ? sign : splat<T>(0.0f);
    const float t = s - 3.0f > 0.0f ? s - 3.0f : 0.0f;
    return sq + t * (random - sq);
}

// The output phase as the waveform sees it: the first `knee` of the cycle
// covers the first half of the waveform, with the slopes lfo_set_knee keeps.
template <typename T>
NUMERIC_INLINE T lfo_skewed(T p, float knee, float rise_scale, float fall_scale)
{
    return p < knee ? p * rise_scale : (p + 1.0f - 2.0f * knee) * fall_scale;
}

// The LFO: its working values from the parameters, its rate, and the
// states that advance per sample. A block works on a copy in locals and
// writes back the states (lfo_keep_states).
struct Lfo {
    float gate;   // 1 or 0
    float depth;
    float scale;  // gate x depth, the waveform's share of the position; 0: not needed
    float shift;
    float shape;  // 1..4, fractions blend neighbouring waveforms
    float knee;   // skew: the share of the cycle the first half takes, 0.001..0.999
    float rise_scale;  // 1 / (2 knee)
    float fall_scale;  // 1 / (2 - 2 knee)
    bool synced;
    float free_hz;
    int32_t note_index;  // 0..23 into note_rates
    float phase_offset;  // cycles, 0 <= x < 1; sync mode only

    float rate_hz;    // in force; negative while the transport runs backwards
    float rate_seen;  // the rate inc was computed for
    float inc;        // cycles per sample, 0 when too small to move the phase

    float phase_acc;  // 0 <= x < 1
    float random;     // -1 <= x < 1
    uint64_t rng_state;
    float phase;   // the output phase of the latest sample
    float offset;  // the waveform's share of the latest sample's position
};

// A block's end: what a block's working copy advanced, back into the
// element (the rest the block only read).
inline void lfo_keep_states(Lfo& lfo, const Lfo& run)
{
    lfo.phase_acc = run.phase_acc;
    lfo.random = run.random;
    lfo.rng_state = run.rng_state;
    lfo.phase = run.phase;
    lfo.offset = run.offset;
}

// The skew and its two slopes, which change only with the knee.
inline void lfo_set_knee(Lfo& lfo, float knee)
{
    lfo.knee = knee;
    lfo.rise_scale = fast_recip(2.0f * knee);
    lfo.fall_scale = fast_recip(2.0f - 2.0f * knee);
}

// The increment per sample for the rate in force. A host tempo of infinity
// or NaN would leave the phase NaN for good; a step too small to move the
// phase counts as none.
inline void lfo_set_inc(Lfo& lfo, float inv_sample_rate)
{
    float inc = lfo.rate_hz * inv_sample_rate;
    if (!(abs_f(inc) < INFINITY_F) || abs_f(inc) < 6e-8f) inc = 0.0f;
    lfo.inc = inc;
    lfo.rate_seen = lfo.rate_hz;
}

// One sample's phase: advances the accumulator, draws a new random value
// when the output phase (with the offset in sync mode) wrapped in either
// direction, and returns that output phase.
inline float lfo_advance(Lfo& lfo)
{
    lfo.phase_acc = frac(lfo.phase_acc + lfo.inc);
    const float p = lfo.synced ? frac(lfo.phase_acc + lfo.phase_offset) : lfo.phase_acc;
    if (floor_f(p) != floor_f(p - lfo.inc)) lfo.random = rng_next(lfo.rng_state);
    return p;
}

// frac and floor for x in [-1, 2), where floor(x) is -1, 0 or 1: the same
// bits as frac and floor_f, but branches the processor predicts take the
// place of two conversions on the phase's chain of dependent operations.
inline float floor_near(float x)
{
    return x >= 1.0f ? 1.0f : x < 0.0f ? -1.0f : 0.0f;
}

inline float frac_near(float x)
{
    if (x >= 1.0f) return x - 1.0f;
    if (x < 0.0f) return x - -1.0f;
    return x;
}

// Whether lfo_advance_near gives lfo_advance's results for a whole block:
// each step less than a cycle, accumulator and offset inside the cycle.
inline bool lfo_is_near(const Lfo& lfo)
{
    return abs_f(lfo.inc) < 1.0f && lfo.phase_acc >= 0.0f && lfo.phase_acc <= 1.0f &&
           lfo.phase_offset >= 0.0f && lfo.phase_offset < 1.0f;
}

// lfo_advance for an LFO that lfo_is_near, the offset added as `add_offset`
// says. The accumulator stays within 0..1, so every sum below lies in -1..2.
inline float lfo_advance_near_adding(Lfo& lfo, bool add_offset)
{
    lfo.phase_acc = frac_near(lfo.phase_acc + lfo.inc);
    const float p = add_offset ? frac_near(lfo.phase_acc + lfo.phase_offset) : lfo.phase_acc;
    if (floor_near(p) != floor_near(p - lfo.inc)) lfo.random = rng_next(lfo.rng_state);
    return p;
}

// lfo_advance for an LFO that lfo_is_near.
inline float lfo_advance_near(Lfo& lfo)
{
    return lfo_advance_near_adding(lfo, lfo.synced);
}

// Whether lfo_advance_forward gives lfo_advance's results for a whole
// block: an LFO that lfo_is_near and does not run backwards.
inline bool lfo_is_forward(const Lfo& lfo)
{
    return lfo_is_near(lfo) && lfo.inc >= 0.0f;
}

// lfo_advance for an LFO that lfo_is_forward, the offset added as `synced`
// says (without it: a free-running LFO, or a synced one that
// lfo_offset_is_none). While the sum s = acc + inc (and in sync mode q = s +
// offset) stays below 1 it is the phase, and no wrap happened: acc, inc and
// the offset are not negative, so the phase is at least inc and the phase
// minus inc lies in [0, 1) (rounding keeps the order). Only a sample that
// reaches 1 takes lfo_advance_near's steps.
template <bool synced>
inline float lfo_advance_forward(Lfo& lfo)
{
    const float s = lfo.phase_acc + lfo.inc;
    const float p = synced ? s + lfo.phase_offset : s;
    if (s < 1.0f && p < 1.0f) [[likely]] {
        lfo.phase_acc = s;
        return p;
    }
    return lfo_advance_near_adding(lfo, synced);
}

// Whether a synced LFO that lfo_is_forward advances as a free-running one:
// with an offset of +0 and an increment of +0 or more, the sums acc + inc
// and the accumulator are never -0, so adding the offset leaves their bits
// as they are.
inline bool lfo_offset_is_none(const Lfo& lfo)
{
    return std::bit_cast<uint32_t>(lfo.phase_offset) == 0u &&
           (std::bit_cast<uint32_t>(lfo.inc) >> 31) == 0u;
}

// The waveform value at the output phase p.
template <typename T>
NUMERIC_INLINE T lfo_wave(const Lfo& lfo, T p, T random)
{
    return lfo_waveform(lfo_skewed(p, lfo.knee, lfo.rise_scale, lfo.fall_scale), lfo.shape,
                        random);
}

// The waveform's share of the position at the output phase lfo.phase, as
// the per-sample chain leaves it; 0 without the LFO.
NUMERIC_INLINE float lfo_offset_at_phase(const Lfo& lfo)
{
    if (lfo.scale == 0.0f) return 0.0f;
    return lfo.scale * (lfo_wave(lfo, lfo.phase, lfo.random) + lfo.shift);
}

// One sample: advances the phase, keeps the output phase in lfo.phase and
// returns the waveform value.
inline float lfo_step(Lfo& lfo)
{
    lfo.phase = lfo_advance(lfo);
    return lfo_wave(lfo, lfo.phase, lfo.random);
}
