// What the reference and the fast block processing share: the block's
// beginning and end, the formant levels and the position clamp. Audio
// thread.
#pragma once

#include <bit>

#include "engine/engine.h"

// Level of the second and third formants: 7 dB and 12 dB below the first.
constexpr float F2_GAIN = 0.4466836f;
constexpr float F3_GAIN = 0.25118864f;

// Whether a smoothing step leaves the gain as it is, once it does.
inline void gain_check_settled(SmoothedGain& g)
{
    if (g.settled) return;
    const float step = g.target + g.smoother.rise_coef * (g.current - g.target);
    g.settled = std::bit_cast<uint32_t>(step) == std::bit_cast<uint32_t>(g.current);
}

// Transport, song position and the coefficients that only change with a
// parameter or the tempo.
inline void block_begin(Engine& e, const TimeInfo& time_info)
{
    if (transport_has_news(e.transport, time_info)) transport_update(e, time_info);
    if (e.transport.song_pos >= 0.0) transport_apply_song_position(e);
    smoother_refresh(e.envelope.smoother);
    if (e.lfo.rate_hz != e.lfo.rate_seen) lfo_set_inc(e.lfo, e.inv_sample_rate);
    smoother_refresh(e.mix.smoother);
    smoother_refresh(e.bypass.smoother);
    gain_check_settled(e.mix);
    gain_check_settled(e.bypass);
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

// The output values of the block's last sample, from the states it left
// (the LFO's output phase and offset among them), computed as the
// per-sample chain computes them.
inline void block_end(Engine& e)
{
    const float env_offset = e.envelope.scale * e.envelope.level;
    e.outputs[0] = clamp_position((e.pedal.position + env_offset) + e.lfo.offset) * 100.0f;
    e.outputs[1] = e.lfo.phase;
    e.outputs[2] = e.lfo.offset;
    e.outputs[3] = envelope_monitor(env_offset);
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
