/*
 * Checks the formant band-pass filter sample by sample: filter_update moves cutoff and q towards
 * their targets, and filter_tick filters one input with the coefficients reached so far. Each test
 * starts from settled_at, then either measures the filter at rest or moves a target to start a
 * glide. Expected sample counts come from a 5 ms time constant, 240 samples at 48 kHz.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/filter.h"
#include "tests/engine/engine_fixture.h"

namespace {

using engine_test::FS;

struct Formant {
    FormantFilter f;
    FilterState s;
};

Formant settled_at(float cutoff, float q, double fs = FS)
{
    Formant m;
    filter_init(m.f, static_cast<float>(fs), static_cast<float>(fs) * INV_TWO_PI_F);
    m.f.cutoff_target = cutoff;
    m.f.q_target = q;
    // Must come after the targets are set: the reset takes them over as current values, so nothing
    // glides until a test moves a target.
    filter_reset(m.f, m.s);
    return m;
}

// Peak output amplitude for a sine at `hz`, after the filter has rung in.
double sine_gain(Formant m, double hz)
{
    double peak = 0;
    for (int i = 0; i < 48000; ++i) {
        const float x = static_cast<float>(std::sin(2.0 * M_PI * hz * i / FS));
        filter_update(m.f, false);
        const float y = filter_tick(m.f, m.s, x);
        if (i >= 24000) peak = std::fmax(peak, std::fabs(y));
    }
    return peak;
}

TEST(FormantFilter, GlidesWithFiveMillisecondsAndSnapsExactly)
{
    Formant m = settled_at(1000.0f, 2.0f);
    m.f.cutoff_target = 300.0f;
    int landed = -1;
    for (int i = 1; i <= 4000 && landed < 0; ++i) {
        filter_update(m.f, false);
        const float distance = m.f.cutoff - 300.0f;
        if (distance == 0.0f) {
            landed = i;
        } else {
            // The snap distance is 0.1 % of the 300 Hz target, 0.3 Hz; the factor 0.999 leaves
            // room for rounding. An overshoot fails here too, since the distance turns negative.
            ASSERT_GT(distance, 0.3f * 0.999f) << "sample " << i;  // snaps within 0.1 %
        }
        if (i == 240) {
            EXPECT_NEAR(distance, 700.0 * std::exp(-1.0), 1.0);  // one time constant
        }
    }
    // 700 e^(-n / 240.5) reaches 0.3 Hz after about 1865 samples.
    EXPECT_NEAR(landed, 1865, 5);

    // Settled: further updates change nothing at all.
    const FormantFilter before = m.f;
    for (int i = 0; i < 10; ++i) filter_update(m.f, false);
    EXPECT_EQ(std::memcmp(&before, &m.f, sizeof before), 0);
}

TEST(FormantFilter, QSnapsOnAnAbsoluteThreshold)
{
    Formant m = settled_at(1000.0f, 2.0f);
    m.f.q_target = 8.0f;
    int steps = 0;
    // The step limit ends the loop if q never lands exactly on 8; the count check below then
    // fails.
    while (m.f.q != 8.0f && steps < 10000) {
        filter_update(m.f, false);
        ++steps;
    }
    // 6 e^(-n / 240.5) <= 0.001: about 2092 samples.
    EXPECT_NEAR(steps, 2092, 5);
    EXPECT_EQ(m.f.cutoff, 1000.0f);
    // Damping is 1 / q, so it has to follow the glide: 1 / 8 = 0.125.
    EXPECT_NEAR(m.f.damping, 0.125, 1e-5);
}

TEST(FormantFilter, GainAtTheCentreIsQ)
{
    const Formant m = settled_at(500.0f, 6.25f);
    EXPECT_NEAR(sine_gain(m, 500.0), 6.25, 0.06);
    // A band-pass: an octave off the centre it is far below the peak.
    EXPECT_LT(sine_gain(m, 250.0), 0.7);
    // With Q = 6.25 an analogue band-pass gives Q / sqrt(1 + (1.5 Q)^2), about 0.66, an octave to
    // either side.
    EXPECT_LT(sine_gain(m, 1000.0), 0.7);
}

TEST(FormantFilter, CutoffAboveTheWarpLimitStaysFiniteAndStable)
{
    // Just under half the sample rate, above it, and far beyond it.
    for (float target : {0.499f * 48000.0f, 0.6f * 48000.0f, 1e6f}) {
        Formant m = settled_at(1000.0f, 0.7f);
        m.f.cutoff_target = target;
        const std::vector<float> in = engine_test::noise(48000, 1.0f);
        float peak = 0;
        for (float x : in) {
            filter_update(m.f, false);
            const float y = filter_tick(m.f, m.s, x);
            ASSERT_TRUE(std::isfinite(y)) << target;
            peak = std::fmax(peak, std::fabs(y));
        }
        EXPECT_LT(peak, 10.0f) << target;
        EXPECT_TRUE(std::isfinite(m.f.g) && std::isfinite(m.f.h)) << target;
    }
}

TEST(FormantFilter, ResetAndSilentStaysExactlyZero)
{
    Formant m = settled_at(1000.0f, 0.5f);
    m.f.cutoff_target = 3000.0f;  // moving coefficients must not create a signal
    m.f.q_target = 25.0f;
    // Long enough for both glides to land, so moving and settled coefficients are both covered.
    for (int i = 0; i < 5000; ++i) {
        filter_update(m.f, false);
        ASSERT_EQ(filter_tick(m.f, m.s, 0.0f), 0.0f);
    }
    EXPECT_EQ(m.s.hp, 0.0f);
    EXPECT_EQ(m.s.lp, 0.0f);
}

}  // namespace
