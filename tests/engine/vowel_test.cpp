/*
 * Runs vowel_model on the pedal's heel, mid and toe vowels and checks the cutoff and Q targets it
 * leaves in three formant filters. The targets helpers pass their own filters, so an engine serves
 * only as a holder of vowels, which the tests overwrite freely, and no audio is run. Where the
 * position must not matter, heel and toe get the same vowel and mid is switched off.
 */
#include <gtest/gtest.h>

#include "engine/vowel.h"
#include "tests/engine/engine_fixture.h"

namespace {

using engine_test::make_engine;

// Formant frequencies in Hz.
struct Targets {
    float f1, f2, f3;
};

// The model's targets for the engine's vowels, left in `filters`.
Targets targets(const Engine& e, bool mid_enabled, float pos, FormantFilter (&filters)[3])
{
    vowel_model(filters, e.pedal.heel, e.pedal.mid, e.pedal.toe, mid_enabled, pos);
    return {filters[0].cutoff_target, filters[1].cutoff_target, filters[2].cutoff_target};
}

// For tests that need the frequencies alone; the Q targets are dropped with the local filters.
Targets targets(const Engine& e, bool mid_enabled, float pos)
{
    FormantFilter filters[3] = {};
    return targets(e, mid_enabled, pos, filters);
}

TEST(VowelModel, DefaultVowelsAlongThePedal)
{
    Engine e = make_engine();
    const struct {
        bool mid;
        float pos;
        // Position 0 is the heel and 1 the toe, whether mid is on or not; with mid on, 0.5 is the
        // mid vowel itself.
        Targets expected;
    } cases[] = {
        {false, 0.0f, {286, 835, 2515}}, {true, 0.0f, {286, 835, 2515}},
        {true, 0.5f, {463, 1797, 2654}}, {false, 1.0f, {926, 1754, 2774}},
        {true, 1.0f, {926, 1754, 2774}},
    };
    for (const auto& c : cases) {
        const Targets t = targets(e, c.mid, c.pos);
        EXPECT_NEAR(t.f1, c.expected.f1, 1.0) << c.mid << " " << c.pos;
        EXPECT_NEAR(t.f2, c.expected.f2, 1.0) << c.mid << " " << c.pos;
        EXPECT_NEAR(t.f3, c.expected.f3, 1.0) << c.mid << " " << c.pos;
    }
}

TEST(VowelModel, WithoutMidTheArticulationIsAveraged)
{
    Engine e = make_engine();
    const Targets morphed = targets(e, false, 0.5f);
    const Vowel& h = e.pedal.heel;
    const Vowel& t = e.pedal.toe;
    // h and t refer into the engine, so the average has to be complete before the assignment below
    // overwrites both.
    const Vowel average{(h.jaw + t.jaw) / 2, (h.tongue + t.tongue) / 2, (h.color + t.color) / 2,
                        (h.sex + t.sex) / 2, (h.age + t.age) / 2};
    e.pedal.heel = e.pedal.toe = average;
    // With equal ends the morph has nothing to blend, so this is the averaged vowel put straight
    // through the model.
    const Targets direct = targets(e, false, 0.0f);
    EXPECT_NEAR(morphed.f1, direct.f1, 0.01);
    EXPECT_NEAR(morphed.f2, direct.f2, 0.01);
    EXPECT_NEAR(morphed.f3, direct.f3, 0.01);
    // Not the average of the end frequencies: the formants are log-linear.
    EXPECT_LT(morphed.f1, (286.0f + 926.0f) / 2 - 50);
}

TEST(VowelModel, ArticulationRangesAndScaleCorners)
{
    Engine e = make_engine();
    const struct {
        float articulation, sex, age;
        Targets expected;  // unscaled
        // Factor common to the three formants. Sex 0 alone gives 1.18 and age 0 alone 1.35, but
        // both together give 1.45, not the product 1.593. Sex 0.5 gives 1.09, halfway between 1
        // and 1.18.
        float scale;
    } cases[] = {
        {0, 1, 1, {220, 650, 2000}, 1.0f},  {1, 1, 1, {900, 2400, 3100}, 1.0f},
        {0, 0, 1, {220, 650, 2000}, 1.18f}, {0, 1, 0, {220, 650, 2000}, 1.35f},
        {1, 0, 0, {900, 2400, 3100}, 1.45f}, {0, 0.5f, 1, {220, 650, 2000}, 1.09f},
    };
    for (const auto& c : cases) {
        // One value for jaw, tongue and color puts the three formants at the same end of their
        // ranges together.
        const float a = c.articulation;
        e.pedal.heel = e.pedal.toe = Vowel{a, a, a, c.sex, c.age};
        const Targets t = targets(e, false, 0.3f);
        // A relative error, so one tolerance of 0.07 % suits 220 Hz as well as 3100 Hz.
        EXPECT_NEAR(t.f1 / (c.expected.f1 * c.scale), 1.0, 7e-4) << a << " " << c.sex << " " << c.age;
        EXPECT_NEAR(t.f2 / (c.expected.f2 * c.scale), 1.0, 7e-4) << a << " " << c.sex << " " << c.age;
        EXPECT_NEAR(t.f3 / (c.expected.f3 * c.scale), 1.0, 7e-4) << a << " " << c.sex << " " << c.age;
    }
}

TEST(VowelModel, FixedBandwidthsOf80And100And120Hz)
{
    Engine e = make_engine();
    FormantFilter filters[3] = {};
    for (float pos : {0.0f, 0.37f, 1.0f}) {
        targets(e, true, pos, filters);
        const float bandwidths[] = {80, 100, 120};
        for (int k = 0; k < 3; ++k) {
            const FormantFilter& f = filters[k];
            // Q is cutoff over bandwidth, so it has to rise with the formant for the bandwidth to
            // stay the same along the pedal.
            EXPECT_NEAR(f.cutoff_target / f.q_target, bandwidths[k], 1e-3) << pos << " " << k;
        }
    }
    // F1 at 400 Hz: Q 5.
    e.pedal.heel = e.pedal.toe = Vowel{0.4243689f, 0, 0, 1, 1};  // log(400/220) / log(900/220)
    // Sex and age of 1 keep the scale at 1, so the jaw alone sets F1: 220 x (900/220)^0.4243689 is
    // 400 Hz, and 400 / 80 is 5.
    targets(e, false, 0, filters);
    EXPECT_NEAR(filters[0].q_target, 5.0f, 0.01f);
}

}  // namespace
