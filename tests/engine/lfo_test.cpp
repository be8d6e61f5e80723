#include <gtest/gtest.h>

#include <cmath>

#include "engine/lfo.h"
#include "tests/engine/engine_fixture.h"

namespace {

using engine_test::make_engine;

TEST(Rng, SequenceStartsAtTheFirstReset)
{
    Engine a = make_engine();
    Engine b = make_engine();
    EXPECT_NEAR(a.lfo.random, -0.29796f, 1e-5f);  // drawn by the first reset
    const float expected[] = {-0.70396f, -0.48788f, 0.05327f};
    for (float v : expected) {
        const float r = rng_next(a.lfo.rng_state);
        EXPECT_NEAR(r, v, 1e-5f);
        EXPECT_EQ(rng_next(b.lfo.rng_state), r);  // every instance draws the same sequence
    }
    // A second activate draws on, it does not re-seed.
    engine_reset(a);
    EXPECT_NE(a.lfo.random, -0.29796f);
}

TEST(Rng, StaysInsideMinusOneToOne)
{
    uint64_t state = RNG_SEED;
    float lo = 1, hi = -1;
    for (int i = 0; i < 200000; ++i) {
        const float r = rng_next(state);
        ASSERT_GE(r, -1.0f);
        ASSERT_LT(r, 1.0f);
        lo = std::fmin(lo, r);
        hi = std::fmax(hi, r);
    }
    EXPECT_LT(lo, -0.99f);
    EXPECT_GT(hi, 0.99f);
}

TEST(LfoWaveform, ShapesAndBlends)
{
    const struct {
        float shape, p, random, w, tolerance;
    } cases[] = {
        // Sine: starts at its low point, high in the middle.
        {1, 0.0f, 0, -1, 0}, {1, 0.5f, 0, 1, 0}, {1, 0.25f, 0, 0, 1e-6f},
        {1, 0.125f, 0, -0.70711f, 0.011f},
        // Triangle.
        {2, 0.0f, 0, -1, 0}, {2, 0.25f, 0, 0, 2e-5f}, {2, 0.5f, 0, 1, 0}, {2, 0.75f, 0, 0, 2e-5f},
        // Halfway between sine and triangle.
        {1.5f, 0.125f, 0, (-0.70711f - 0.5f) / 2, 0.006f},
        // Ramps steepening toward the square: slope 8 at shape 2.5, clipped.
        {2.5f, 0.1f, 0, -0.2f, 1e-4f}, {2.5f, 0.3f, 0, 1, 0}, {2.5f, 0.6f, 0, 0.2f, 1e-4f},
        {2.5f, 0.9f, 0, -1, 0},
        {2.998f, 0.0001f, 0, -0.8f, 1e-3f},
        // Square from 2.999 on: high, low, and 0 exactly at the midpoint.
        {2.999f, 0.0001f, 0, 1, 0}, {3, 0.25f, 0, 1, 0}, {3, 0.75f, 0, -1, 0}, {3, 0.5f, 0, 0, 0},
        // Toward the random step wave.
        {3.5f, 0.25f, -1, 0, 1e-6f}, {4, 0.25f, 0.3f, 0.3f, 0}, {4, 0.75f, -0.6f, -0.6f, 0},
    };
    for (const auto& c : cases) {
        const float w = lfo_waveform(c.p, c.shape, c.random);
        EXPECT_NEAR(w, c.w, c.tolerance) << "shape " << c.shape << " p " << c.p;
    }
}

// An LFO stepping `inc` cycles per sample (a rate in Hz at a sample rate of 1).
Lfo make_lfo(float inc, bool synced, float offset, float knee, float shape, float phase_acc,
             float random)
{
    Lfo lfo{};
    lfo.rate_hz = inc;
    lfo_set_inc(lfo, 1.0f);
    lfo.synced = synced;
    lfo.phase_offset = offset;
    lfo_set_knee(lfo, knee);
    lfo.shape = shape;
    lfo.phase_acc = phase_acc;
    lfo.random = random;
    lfo.rng_state = RNG_SEED;
    return lfo;
}

// Waveform values of one cycle of `samples` steps.
std::vector<float> one_cycle(float knee, float shape, int samples)
{
    Lfo lfo = make_lfo(1.0f / samples, false, 0, knee, shape, 0, 0);
    std::vector<float> w(samples);
    for (float& v : w) v = lfo_step(lfo);
    return w;
}

TEST(LfoSkew, KneeMovesTheMidpoint)
{
    const struct {
        float knee, peak_at;
    } cases[] = {{0.999f, 0.999f}, {0.001f, 0.001f}, {0.5f, 0.5f}, {0.25f, 0.25f}};
    for (const auto& c : cases) {
        const std::vector<float> w = one_cycle(c.knee, 2, 10000);
        const size_t peak = std::max_element(w.begin(), w.end()) - w.begin();
        EXPECT_NEAR((peak + 1) / 10000.0, c.peak_at, 2e-4) << c.knee;  // sample i is at phase (i + 1) / n
        // Rising all the way to the peak, falling after it.
        for (size_t i = 1; i + 1 < w.size(); ++i) {  // the last sample may wrap
            if (i <= peak) {
                ASSERT_GE(w[i], w[i - 1]) << c.knee << " " << i;
            } else if (i > peak + 1) {
                ASSERT_LE(w[i], w[i - 1]) << c.knee << " " << i;
            }
        }
    }
}

// How often the random value changes over `n` samples, and the first sample
// at which it did.
struct Draws {
    int count = 0;
    int first = -1;
};

Draws draws(float inc, bool synced, float offset, int n)
{
    Lfo lfo = make_lfo(inc, synced, offset, 0.5f, 4, 0, 0.5f);
    Draws d;
    float last = lfo.random;
    for (int i = 0; i < n; ++i) {
        const float w = lfo_step(lfo);
        EXPECT_FLOAT_EQ(w, lfo.random);  // shape 4 is the held random value
        if (lfo.random != last) {
            if (d.first < 0) d.first = i;
            ++d.count;
            last = lfo.random;
        }
    }
    return d;
}

TEST(LfoStep, RandomValueChangesOnlyWhenThePhaseWraps)
{
    const Draws forward = draws(1.0f / 128, false, 0, 1280);
    EXPECT_EQ(forward.count, 10);
    EXPECT_EQ(forward.first, 127);
    // Backwards: the first sample already wraps below 0.
    const Draws backward = draws(-1.0f / 128, false, 0, 1280);
    EXPECT_EQ(backward.count, 10);
    EXPECT_EQ(backward.first, 0);
    // Sync mode: the wrap of the offset phase counts.
    const Draws offset = draws(1.0f / 128, true, 0.5f, 1280);
    EXPECT_EQ(offset.count, 10);
    EXPECT_EQ(offset.first, 63);
    // The phase offset does nothing in free mode.
    EXPECT_EQ(draws(1.0f / 128, false, 0.5f, 1280).first, 127);
}

TEST(LfoStep, TinyIncrementStandsStill)
{
    Lfo lfo = make_lfo(5e-8f, false, 0, 0.5f, 1, 0.3f, 0);
    for (int i = 0; i < 1000; ++i) lfo_step(lfo);
    EXPECT_EQ(lfo.phase_acc, 0.3f);
}

}  // namespace
