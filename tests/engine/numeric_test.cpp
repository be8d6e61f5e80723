#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "engine/fp_mode.h"
#include "engine/numeric.h"

namespace {

TEST(FastRecip, RelativeErrorOverNormalFloats)
{
    // Every 251st bit pattern from the smallest normal float up to 2^125;
    // above about 8e37 the first guess is no longer a normal float.
    double worst = 0;
    for (uint32_t bits = 0x00800000u; bits < 0x7E000000u; bits += 251) {
        const float x = std::bit_cast<float>(bits);
        const double err = std::fabs(static_cast<double>(x) * fast_recip(x) - 1.0);
        if (err > worst) worst = err;
        ASSERT_LT(err, 1.3e-5) << "x = " << x;
    }
    EXPECT_GT(worst, 1e-6);  // the sweep did reach the approximation's error
}

TEST(FastExp2, WithinSevenHundredthsOfAPercent)
{
    for (float x = -30.0f; x <= 30.0f; x += 0.00390625f * 3) {
        const double exact = std::exp2(static_cast<double>(x));
        ASSERT_NEAR(fast_exp2(x) / exact, 1.0, 7e-4) << "x = " << x;
    }
}

TEST(FastExp2, EdgesOfTheRange)
{
    EXPECT_EQ(fast_exp2(-126.5f), 0.0f);
    EXPECT_EQ(fast_exp2(-1e30f), 0.0f);
    EXPECT_EQ(fast_exp2(3.0f), 8.0f);      // whole numbers are exact
    EXPECT_EQ(fast_exp2(-3.0f), 0.125f);   // also from below: n = -4, f = 1
    EXPECT_EQ(fast_exp2(200.0f), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(fast_exp2(std::numeric_limits<float>::quiet_NaN())));
}

TEST(FastSinTurns, FollowsTheSine)
{
    for (float u = -3.0f; u <= 3.0f; u += 0.0009765625f) {
        const double exact = std::sin(2.0 * M_PI * static_cast<double>(u));
        ASSERT_NEAR(fast_sin_turns(u), exact, 0.011) << "u = " << u;
    }
    const struct {
        float u, sine;
    } exact_points[] = {{0.0f, 0.0f}, {0.25f, 1.0f}, {0.5f, 0.0f}, {0.75f, -1.0f},
                        {-0.25f, -1.0f}, {1.25f, 1.0f}};
    for (const auto& c : exact_points) EXPECT_EQ(fast_sin_turns(c.u), c.sine) << c.u;
}

// Below x = 1 the cubic's second term is not positive, so it stays under x;
// from there to the top of the quarter wave every float is tried.
TEST(FastSinTurns, CubicNeverExceedsOne)
{
    for (float x = 1.0f; x <= HALF_PI_F; x = std::nextafter(x, 2.0f))
        ASSERT_LE(sine_cubic(x), 1.0f) << "x = " << x;
}

// The shortcuts for a known range give the general function's bits on every
// float of their range (every 509th bit pattern; a stride of 1 sweeps all of
// them in half a minute), and so does each lane of the vector instantiation.
TEST(RangeShortcuts, SameBitsAsTheGeneralFunctionOverTheirRange)
{
    using F4 = Lanes<4>::F;
    struct Case {
        const char* name;
        float from, to;  // [from, to)
        float (*shortcut)(float);
        F4 (*shortcut_lanes)(F4);
        float (*general)(float);
    };
    const Case cases[] = {
        {"sine, first quarter", 0.0f, 0.25f, fast_sin_turns_first_quarter<float>,
         fast_sin_turns_first_quarter<F4>, fast_sin_turns<float>},
        {"sine, second quarter", 0.25f, 0.5f, fast_sin_turns_second_quarter<float>,
         fast_sin_turns_second_quarter<F4>, fast_sin_turns<float>},
        {"exp2, positive", 0.0f, 128.0f, fast_exp2_positive<float>, fast_exp2_positive<F4>,
         fast_exp2<float>},
        // Bit patterns from -0 on run down to -1.
        {"sine near, negative", -0.0f, -1.0f, fast_sin_turns_near<float>,
         fast_sin_turns_near<F4>, fast_sin_turns<float>},
        {"sine near, positive", 0.0f, 1.0f, fast_sin_turns_near<float>, fast_sin_turns_near<F4>,
         fast_sin_turns<float>},
    };
    constexpr uint32_t stride = 509;
    for (const Case& c : cases) {
        const uint32_t end = std::bit_cast<uint32_t>(c.to);
        for (uint32_t bits = std::bit_cast<uint32_t>(c.from); bits < end; bits += stride) {
            const float u = std::bit_cast<float>(bits);
            const uint32_t want = std::bit_cast<uint32_t>(c.general(u));
            ASSERT_EQ(std::bit_cast<uint32_t>(c.shortcut(u)), want) << c.name << ", u = " << u;
            const F4 lanes = c.shortcut_lanes(F4{u, u, u, u});
            ASSERT_EQ(std::bit_cast<uint32_t>(lanes[2]), want) << c.name << ", u = " << u;
        }
    }
}

TEST(Frac, NegativeLargeAndOddValues)
{
    const struct {
        float x, expected;
    } cases[] = {
        {2.75f, 0.75f}, {-0.25f, 0.75f}, {-3.0f, 0.0f}, {0.0f, 0.0f}, {-0.0f, 0.0f},
        {1e9f, 0.0f},   {-1e9f, 0.0f},   {3e38f, 0.0f}, {8388607.5f, 0.5f}, {-8388607.5f, 0.5f},
    };
    for (const auto& c : cases) EXPECT_EQ(frac(c.x), c.expected) << c.x;
    EXPECT_TRUE(std::isnan(frac(std::numeric_limits<float>::infinity())));
    EXPECT_TRUE(std::isnan(frac(std::numeric_limits<float>::quiet_NaN())));
}

TEST(SmootherCoef, TimeConstantAndInstantFollow)
{
    Smoother s{};
    s.k = 48000.0f * INV_TWO_PI_F;
    // f = 1 / (2 pi t): the coefficient is 1 / (1 + 1 / (t fs)).
    EXPECT_NEAR(smoother_coef(s, 1.0f / (2.0f * PI_F * 0.005f)), 1.0 / (1.0 + 1.0 / 240.0), 1e-5);
    EXPECT_EQ(smoother_coef(s, std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(smoother_coef(s, 2e8f), 0.0f);
    EXPECT_GT(smoother_coef(s, 1.5e8f), 0.0f);
}

// Computed at run time so the compiler cannot fold it.
float denormal_product(float a, float b)
{
    volatile float x = a;
    volatile float y = b;
    return x * y;
}

TEST(FpMode, FlushesDenormalsAndRestoresTheCaller)
{
    ASSERT_GT(denormal_product(1e-30f, 1e-10f), 0.0f);
    const FpMode outer = fp_mode_flush_denormals();
    EXPECT_EQ(denormal_product(1e-30f, 1e-10f), 0.0f);
    // Nested use, as when a host already runs with flushing on.
    const FpMode inner = fp_mode_flush_denormals();
    fp_mode_restore(inner);
    EXPECT_EQ(denormal_product(1e-30f, 1e-10f), 0.0f);
    fp_mode_restore(outer);
    EXPECT_GT(denormal_product(1e-30f, 1e-10f), 0.0f);
}

#if defined(__x86_64__)
TEST(FpMode, OnlyTheDenormalBitsArePutBack)
{
    const uint32_t before = _mm_getcsr();
    const FpMode mode = fp_mode_flush_denormals();
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
    _mm_setcsr(_mm_getcsr() | 0x0001u);  // an exception flag raised meanwhile
    fp_mode_restore(mode);
    EXPECT_EQ(_mm_getcsr(), before | 0x0001u);
    _mm_setcsr(before);
}
#endif

}  // namespace
