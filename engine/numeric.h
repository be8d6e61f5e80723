// The engine's numeric kit: fast reciprocal, sine, power of two, floor and
// the one-pole Smoother. No libm: at -O2 on baseline x86-64 floorf, sinf and
// friends are library calls, which the audio thread must not make. Results
// are bit-exact given the written order of operations (-ffp-contract=off).
// Pure functions, any thread.
#pragma once

#include <bit>
#include <cstdint>

constexpr float PI_F = 3.1415927f;
constexpr float HALF_PI_F = 1.5707964f;
constexpr float INV_TWO_PI_F = 0.15915494f;
constexpr float INFINITY_F = __builtin_huge_valf();

// |x| by clearing the sign bit.
inline float abs_f(float x)
{
    return std::bit_cast<float>(std::bit_cast<uint32_t>(x) & 0x7FFFFFFFu);
}

// floor(x). Floats of magnitude 2^23 and above are already whole (and beyond
// int range a cast would be undefined); infinities and NaN pass through.
inline float floor_f(float x)
{
    if (!(abs_f(x) < 8388608.0f)) return x;
    const float t = static_cast<float>(static_cast<int32_t>(x));
    return t > x ? t - 1.0f : t;
}

// floor(x) in double precision, whole beyond 2^52 like floor_f.
inline double floor_d(double x)
{
    const double mag = x < 0 ? -x : x;
    if (!(mag < 4503599627370496.0)) return x;
    const double t = static_cast<double>(static_cast<int64_t>(x));
    return t > x ? t - 1.0 : t;
}

// x - floor(x): in [0, 1) for finite x (1.0 only when x is a tiny negative
// that rounds up), NaN for infinities and NaN.
inline float frac(float x)
{
    return x - floor_f(x);
}

// 1/x from a magic-constant first guess and two Newton-Raphson steps
// r = r (2 - x r); relative error below 1.3e-5 for normal positive x.
inline float fast_recip(float x)
{
    float r = std::bit_cast<float>(0x7EF0E840u - std::bit_cast<uint32_t>(x));
    r = r * (2.0f - x * r);
    r = r * (2.0f - x * r);
    return r;
}

// sin(2 pi u). The turn is folded onto a quarter wave x in [0, pi/2], where
// a cubic p = x + x^2 (c2 + c3 x) that is exactly 1 at pi/2 stands in for
// the sine; the sign comes from the half of the turn.
inline float fast_sin_turns(float u)
{
    const float a = 2.0f * frac(u) - 1.0f;
    const float b = abs_f(2.0f * abs_f(a) - 1.0f);
    const float x = HALF_PI_F - b * HALF_PI_F;
    const float p = x + x * x * (-0.05738534f - 0.11073982f * x);
    const uint32_t sign = (std::bit_cast<uint32_t>(a) ^ 0x80000000u) & 0x80000000u;
    return std::bit_cast<float>((std::bit_cast<uint32_t>(p) & 0x7FFFFFFFu) | sign);
}

// 2^x: the whole part n goes straight into the exponent bits, the fraction
// f in [0, 1] through a cubic. Within 0.07 % of 2^x. Below -126 the result
// is 0; from 128 on (beyond float range) +infinity, and NaN stays NaN.
inline float fast_exp2(float x)
{
    if (x < -126.0f) return 0.0f;
    if (!(x < 128.0f)) return x == x ? INFINITY_F : x;
    int32_t n = static_cast<int32_t>(x);
    if (std::bit_cast<uint32_t>(x) & 0x80000000u) n -= 1;
    const float f = x - static_cast<float>(n);
    const float p = std::bit_cast<float>(static_cast<uint32_t>(n + 127) << 23);
    return p + (f * p) * (0.6931472f + f * (0.22741129f + f * 0.07944154f));
}

// Dirty bits of a Smoother: which derived values the next refresh recomputes.
constexpr uint32_t SMOOTHER_DIRTY_RISE = 1;
constexpr uint32_t SMOOTHER_DIRTY_FALL = 2;
constexpr uint32_t SMOOTHER_DIRTY_SNAP = 4;
constexpr uint32_t SMOOTHER_DIRTY_ALL = 7;

// One-pole smoothing y = target + coef (y - target), with separate
// frequencies for rising and falling values (only the envelope uses both).
struct Smoother {
    float k;  // fs / (2 pi)
    float rise_coef;
    float fall_coef;
    float snap_sq;
    float rise_hz;
    float fall_hz;
    float snap;  // below this distance a moving value jumps onto its target
    uint32_t dirty;
};

// coef = 1 / (1 + 2 pi f / fs) = k / (f + k): the one-pole step then has the
// time constant 1 / (2 pi f). Very high (and infinite) f give 0, which makes
// the value follow its target at once.
// Formed as 1 - f / (f + k): the time constant depends on 1 - coef, which
// for slow smoothing is tiny (2e-5 for 1 s at 48 kHz). As k / (f + k) it
// would carry fast_recip's whole error of up to 1.3e-5 and come out up to
// half too short; as f / (f + k) the error stays relative to it.
inline float smoother_coef(const Smoother& s, float f)
{
    if (f > 159154944.0f) return 0.0f;
    return 1.0f - f * fast_recip(f + s.k);
}

// Recomputes what the dirty bits ask for and clears them. Audio thread
// (block prologue) or activate.
inline void smoother_refresh(Smoother& s)
{
    if (s.dirty == 0) return;
    if (s.dirty & SMOOTHER_DIRTY_RISE) s.rise_coef = smoother_coef(s, s.rise_hz);
    if (s.dirty & SMOOTHER_DIRTY_FALL) s.fall_coef = smoother_coef(s, s.fall_hz);
    if (s.dirty & SMOOTHER_DIRTY_SNAP) s.snap_sq = s.snap * s.snap;
    s.dirty = 0;
}

// A smoothed gain (mix, bypass): the smoother, the value and where it goes.
struct SmoothedGain {
    Smoother smoother;
    float current;
    float target;
};
