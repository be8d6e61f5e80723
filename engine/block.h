// What the reference and the fast block processing share: the block
// prologue, the formant levels and the position clamp. Audio thread.
#pragma once

#include "engine/engine.h"

// Level of the second and third formants: 7 dB and 12 dB below the first.
constexpr float F2_GAIN = 0.4466836f;
constexpr float F3_GAIN = 0.25118864f;

// Transport, song position and the coefficients that only change with a
// parameter or the tempo.
inline void engine_block_prologue(Engine& e, const TimeInfo& time_info)
{
    transport_update(e, time_info);
    transport_apply_song_position(e);
    smoother_refresh(e.env_smoother);
    if (e.lfo_rate_hz != e.lfo_rate_seen) {
        e.lfo_inc = e.lfo_rate_hz * e.inv_sample_rate;
        // A host tempo of infinity or NaN would leave the phase NaN for good.
        if (!(abs_f(e.lfo_inc) < INFINITY_F)) e.lfo_inc = 0.0f;
        e.lfo_rate_seen = e.lfo_rate_hz;
    }
    smoother_refresh(e.mix_smoother.smoother);
    smoother_refresh(e.bypass_smoother.smoother);
}

// Position 0..1; a NaN (which only infinite working values can produce)
// counts as the heel.
inline float clamp_position(float pos)
{
    if (!(pos >= 0.0f)) return 0.0f;
    return pos > 1.0f ? 1.0f : pos;
}

// The envelope monitor shows at most one pedal range either way, the range
// its port declares: at full amount the offset is 50 times the input level,
// so a hot input pushes it far beyond (up to infinity for a huge finite
// sample), while the position saturates anyway.
inline float envelope_monitor(float offset)
{
    if (offset < -1.0f) return -1.0f;
    return offset > 1.0f ? 1.0f : offset;
}

// The input sample as the whole chain, dry path included, takes it. A
// non-finite sample from the host is not audio: it would stay in the
// follower and the filter states for good, and mixed with the wet signal it
// becomes a NaN for the next plugin; it counts as silence. A finite one far
// beyond full scale would make the resonant filters' states overflow to
// infinity and then NaN for good; it is held at 2^20, 120 dB above full
// scale, where every state stays finite.
constexpr float INPUT_LIMIT = 1048576.0f;

inline float sanitised_input(float x)
{
    if (!(abs_f(x) < INFINITY_F)) return 0.0f;
    if (x > INPUT_LIMIT) return INPUT_LIMIT;
    return x < -INPUT_LIMIT ? -INPUT_LIMIT : x;
}
