// The envelope follower: a peak follower on the input with separate attack
// and release time constants, whose level pushes the pedal position.
#pragma once

#include "engine/numeric.h"

struct Envelope {
    Smoother smoother;  // rise: attack, fall: release
    float gate;   // 1 or 0
    float depth;
    float scale;  // gate x depth, the level's share of the position
    float level;  // the state that advances per sample
};

// Milliseconds to the smoothing frequency 1 / (2 pi t) whose one-pole time
// constant is t; +infinity (follow at once) for t below a nanosecond.
// Audio thread or activate (set_parameter).
inline float envelope_time_hz(float milliseconds)
{
    const float t = milliseconds * 0.001f;
    if (t < 1e-9f) return INFINITY_F;
    return fast_recip(t) * INV_TWO_PI_F;
}

// One sample, from the input's magnitude a = |x|: a rising or equal input
// uses the attack coefficient, a falling one the release coefficient. Both
// blends are worked out and one is chosen, so that the comparison is not in
// the chain from one sample's level to the next. Audio thread.
inline float envelope_step(float level, float a, float rise_coef, float fall_coef)
{
    const float gap = level - a;
    const float rising = a + rise_coef * gap, falling = a + fall_coef * gap;
    return a < level ? falling : rising;
}
