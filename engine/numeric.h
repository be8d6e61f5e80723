// The engine's numeric kit: fast reciprocal, sine, power of two, floor and
// the one-pole Smoother. No libm: at -O2 on baseline x86-64 floorf, sinf and
// friends are library calls, which the audio thread must not make. Results
// are bit-exact given the written order of operations (-ffp-contract=off).
// Pure functions, any thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

constexpr float PI_F = 3.1415927f;
constexpr float HALF_PI_F = 1.5707964f;
constexpr float INV_TWO_PI_F = 0.15915494f;
constexpr float INFINITY_F = __builtin_huge_valf();

// The number types every formula below is written for: a float, or lanes
// of floats (GCC vector extensions), four (SSE2, NEON or plain code) or
// eight (AVX2, inside functions compiled for it). A formula performs the
// same operations in the same order on each lane as on a float, branches
// turned into selects, so every lane holds the bits the float gives.
// Everything is always inlined, so that no copy built for one processor is
// shared with code built for another.
#define NUMERIC_INLINE __attribute__((always_inline)) inline
#define NUMERIC_INLINE_LAMBDA __attribute__((always_inline))

// The 8-lane functions are always inlined into functions built for AVX2, so
// the calling convention GCC warns about never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

template <int N>
struct Lanes;

template <>
struct Lanes<4> {
    typedef float F __attribute__((vector_size(16)));
    typedef int32_t I __attribute__((vector_size(16)));
    typedef uint32_t U __attribute__((vector_size(16)));
};

template <>
struct Lanes<8> {
    typedef float F __attribute__((vector_size(32)));
    typedef int32_t I __attribute__((vector_size(32)));
    typedef uint32_t U __attribute__((vector_size(32)));
};

// The bit pattern and integer types of a number type T.
template <typename T>
struct Number {
    using U = uint32_t;
    using I = int32_t;
};

template <>
struct Number<Lanes<4>::F> {
    using U = Lanes<4>::U;
    using I = Lanes<4>::I;
};

template <>
struct Number<Lanes<8>::F> {
    using U = Lanes<8>::U;
    using I = Lanes<8>::I;
};

template <typename T>
constexpr bool is_scalar = std::is_same_v<T, float>;

template <typename T>
NUMERIC_INLINE typename Number<T>::U as_bits(T x)
{
    if constexpr (is_scalar<T>) return std::bit_cast<uint32_t>(x);
    else return (typename Number<T>::U)x;
}

template <typename T>
NUMERIC_INLINE T from_bits(typename Number<T>::U u)
{
    if constexpr (is_scalar<T>) return std::bit_cast<float>(u);
    else return (T)u;
}

// x in every lane. (x + T{} would turn a -0 into +0.)
template <typename T>
NUMERIC_INLINE T splat(float x)
{
    if constexpr (is_scalar<T>) {
        return x;
    } else {
        // A broadcast of lane 0: the compiler's one instruction for it,
        // where filling the lanes one by one can become a chain of inserts.
        T v{};
        v[0] = x;
        if constexpr (sizeof(T) == 16) return __builtin_shufflevector(v, v, 0, 0, 0, 0);
        else return __builtin_shufflevector(v, v, 0, 0, 0, 0, 0, 0, 0, 0);
    }
}

// The whole part toward zero, for |x| < 2^31; other values give some
// integer (the float form 0, which keeps the conversion defined), which
// the callers' selects drop.
template <typename T>
NUMERIC_INLINE typename Number<T>::I truncated(T x)
{
    if constexpr (is_scalar<T>) {
        return static_cast<int32_t>(x < 2147483648.0f && x > -2147483648.0f ? x : 0.0f);
    } else {
        return __builtin_convertvector(x, typename Number<T>::I);
    }
}

template <typename T>
NUMERIC_INLINE T to_float(typename Number<T>::I n)
{
    if constexpr (is_scalar<T>) return static_cast<float>(n);
    else return __builtin_convertvector(n, T);
}

// |x| by clearing the sign bit.
template <typename T>
NUMERIC_INLINE T abs_f(T x)
{
    return from_bits<T>(as_bits(x) & 0x7FFFFFFFu);
}

// floor(x). Floats of magnitude 2^23 and above are already whole (and beyond
// int range a conversion would be undefined); infinities and NaN pass through.
template <typename T>
NUMERIC_INLINE T floor_f(T x)
{
    const T t = to_float<T>(truncated(x));
    const T r = t > x ? t - 1.0f : t;
    return abs_f(x) < 8388608.0f ? r : x;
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
template <typename T>
NUMERIC_INLINE T frac(T x)
{
    return x - floor_f(x);
}

// 1/x from a magic-constant first guess and two Newton-Raphson steps
// r = r (2 - x r); relative error below 1.3e-5 for normal positive x.
template <typename T>
NUMERIC_INLINE T fast_recip(T x)
{
    T r = from_bits<T>(0x7EF0E840u - as_bits(x));
    r = r * (2.0f - x * r);
    r = r * (2.0f - x * r);
    return r;
}

// The cubic that stands in for sin x on [0, pi/2]: exactly 1 at pi/2, never
// negative and, rounded as it is, never above 1 (the LFO's pinned pedal
// relies on the sine staying within [-1, 1]).
template <typename T>
NUMERIC_INLINE T sine_cubic(T x)
{
    return x + x * x * (-0.05738534f - 0.11073982f * x);
}

// The quarter wave of fast_sin_turns, for b in [0, 1]: sin x at x = pi/2 (1 - b).
template <typename T>
NUMERIC_INLINE T quarter_sine(T b)
{
    return sine_cubic(T(HALF_PI_F - b * HALF_PI_F));
}

// sin(2 pi u) from a = 2 frac(u) - 1, in [-1, 1). The turn is folded onto
// a quarter wave x in [0, pi/2], where a cubic p = x + x^2 (c2 + c3 x) that
// is exactly 1 at pi/2 stands in for the sine; the sign comes from the half
// of the turn.
template <typename T>
NUMERIC_INLINE T sine_of_centred_turn(T a)
{
    const T b = abs_f(2.0f * abs_f(a) - 1.0f);
    const T p = quarter_sine(b);
    const auto sign = (as_bits(a) ^ 0x80000000u) & 0x80000000u;
    return from_bits<T>((as_bits(p) & 0x7FFFFFFFu) | sign);
}

// sin(2 pi u).
template <typename T>
NUMERIC_INLINE T fast_sin_turns(T u)
{
    return sine_of_centred_turn(T(2.0f * frac(u) - 1.0f));
}

// fast_sin_turns for u in [-1, 1), where frac(u) is u + 1 or u (the same
// subtraction frac makes): the same bits without the conversions its floor
// takes.
template <typename T>
NUMERIC_INLINE T fast_sin_turns_near(T u)
{
    const T f = u < 0.0f ? T(u - -1.0f) : u;
    return sine_of_centred_turn(T(2.0f * f - 1.0f));
}

// fast_sin_turns for u in [0, 0.25] and for u in [0.25, 0.5): the same
// bits with the folding that range needs. There a = 2u - 1 is negative, so
// the sign is +, |a| = 1 - 2u exactly (rounding is symmetric), and the inner
// absolute value is known: 2|a| - 1 >= 0 in the first quarter, <= 0 in the
// second (then its negation 1 - 2|a|).
template <typename T>
NUMERIC_INLINE T fast_sin_turns_first_quarter(T u)
{
    const T a_abs = 1.0f - 2.0f * u;
    return quarter_sine(2.0f * a_abs - 1.0f);
}

template <typename T>
NUMERIC_INLINE T fast_sin_turns_second_quarter(T u)
{
    const T a_abs = 1.0f - 2.0f * u;
    return quarter_sine(1.0f - 2.0f * a_abs);
}

// The exponent and polynomial steps of fast_exp2 for x within -126 .. 128.
template <typename T>
NUMERIC_INLINE T exp2_core(T x, typename Number<T>::I n)
{
    const T f = x - to_float<T>(n);
    const T p = from_bits<T>((typename Number<T>::U)(n + 127) << 23);
    return p + (f * p) * (0.6931472f + f * (0.22741129f + f * 0.07944154f));
}

// 2^x: the whole part n goes straight into the exponent bits, the fraction
// f in [0, 1] through a cubic. Within 0.07 % of 2^x. Below -126 the result
// is 0; from 128 on (beyond float range) +infinity, and NaN stays NaN.
template <typename T>
NUMERIC_INLINE T fast_exp2(T x)
{
    using I = typename Number<T>::I;
    // Values outside -126..128 compute garbage here and are replaced below.
    const I n = truncated(x) - (I)(as_bits(x) >> 31);
    const T r = exp2_core(x, n);
    const T big = x == x ? splat<T>(INFINITY_F) : x;
    const T in_range = x < 128.0f ? r : big;
    return x < -126.0f ? splat<T>(0.0f) : in_range;
}

// fast_exp2 for x in [0, 128): the whole part is the truncation, and no
// range needs a replacement.
template <typename T>
NUMERIC_INLINE T fast_exp2_positive(T x)
{
    return exp2_core(x, truncated(x));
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
// (block beginning) or activate.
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
    // A step leaves current as it is, bit for bit, and then does so for
    // good: the steps need not run. Cleared by a new target and activate.
    bool settled;
};
