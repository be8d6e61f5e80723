/*
 * Feeds raw host values to set_parameter and checks both the working value the engine derives and
 * the value it keeps for saving. Tests start from fresh engines out of make_engine, which run at
 * 48 kHz here. The LFO rate is up to date as soon as set_parameter returns, while a changed
 * envelope time only marks its coefficient dirty until the next engine_run. A run of zero samples
 * with null buffers is enough to do that pending work and to take over a host tempo.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "tests/engine/engine_fixture.h"

namespace {

using engine_test::make_engine;

TEST(SetParameter, WorkingValuesByCase)
{
    // The rows aim at the edges of each conversion: the 0.5 threshold of switches, a knee that
    // stops at 0.001 and 0.999 short of the ends of the cycle, and a phase offset where 360
    // degrees wraps to 0. The bypass gain is inverted: its target is 0 when bypass is on and 1
    // when it is off.
    const struct {
        const char* name;
        uint32_t id;
        // In the units a host sends, and on purpose sometimes out of range or NaN.
        float value;
        // Returns a float for bools and indices too, so that one expected column serves every row.
        std::function<float(const Engine&)> read;
        // For the sync rate this is a zero-based index, cut down and not rounded: 1.9 becomes 1
        // and then index 0, raw 0 is first raised to 1, and 99 is held to 24, which gives index
        // 23.
        float expected;
    } cases[] = {
        {"position", PARAM_POSITION, 25, [](const Engine& e) { return e.pedal.position; }, 0.25f},
        {"mix", PARAM_MIX, 40, [](const Engine& e) { return e.mix.target; }, 0.4f},
        {"toe tongue", PARAM_TOE_TONGUE, 30, [](const Engine& e) { return e.pedal.toe.tongue; }, 0.3f},
        {"mid age", PARAM_MID_AGE, 70, [](const Engine& e) { return e.pedal.mid.age; }, 0.7f},
        {"mid on at 0.5", PARAM_MID_ON, 0.5f, [](const Engine& e) { return float(e.pedal.mid_enabled); }, 1},
        {"mid off below 0.5", PARAM_MID_ON, 0.49f, [](const Engine& e) { return float(e.pedal.mid_enabled); }, 0},
        {"bypass at 0.5", PARAM_BYPASS, 0.5f, [](const Engine& e) { return e.bypass.target; }, 0},
        {"bypass off", PARAM_BYPASS, 0, [](const Engine& e) { return e.bypass.target; }, 1},
        {"waveform not rounded", PARAM_LFO_WAVEFORM, 2.5f, [](const Engine& e) { return e.lfo.shape; }, 2.5f},
        {"skew -100", PARAM_LFO_SKEW, -100, [](const Engine& e) { return e.lfo.knee; }, 0.001f},
        {"skew +100", PARAM_LFO_SKEW, 100, [](const Engine& e) { return e.lfo.knee; }, 0.999f},
        {"skew 0", PARAM_LFO_SKEW, 0, [](const Engine& e) { return e.lfo.knee; }, 0.5f},
        {"sync phase 360", PARAM_LFO_SYNC_PHASE, 360, [](const Engine& e) { return e.lfo.phase_offset; }, 0},
        {"sync phase 90", PARAM_LFO_SYNC_PHASE, 90, [](const Engine& e) { return e.lfo.phase_offset; }, 0.25f},
        {"sync rate raw 0", PARAM_LFO_SYNC_RATE, 0, [](const Engine& e) { return float(e.lfo.note_index); }, 0},
        {"sync rate raw 99", PARAM_LFO_SYNC_RATE, 99, [](const Engine& e) { return float(e.lfo.note_index); }, 23},
        {"sync rate 24", PARAM_LFO_SYNC_RATE, 24, [](const Engine& e) { return float(e.lfo.note_index); }, 23},
        {"sync rate 1.9", PARAM_LFO_SYNC_RATE, 1.9f, [](const Engine& e) { return float(e.lfo.note_index); }, 0},
        {"env amount", PARAM_ENV_AMOUNT, -100, [](const Engine& e) { return e.envelope.depth; }, -50},
        {"lfo amount", PARAM_LFO_AMOUNT, 100, [](const Engine& e) { return e.lfo.depth; }, 0.5f},
        {"lfo bias", PARAM_LFO_BIAS, -50, [](const Engine& e) { return e.lfo.shift; }, -0.5f},
        {"NaN takes the default", PARAM_POSITION, std::numeric_limits<float>::quiet_NaN(),
         [](const Engine& e) { return e.pedal.position; }, 0.5f},
        {"raw mix far out of range", PARAM_MIX, 1e30f, [](const Engine& e) { return e.mix.target; }, 1},
        {"raw position below range", PARAM_POSITION, -40, [](const Engine& e) { return e.pedal.position; }, 0},
    };
    for (const auto& c : cases) {
        // A new engine per row, so a value left by one row cannot make the next one pass.
        Engine e = make_engine();
        set_parameter(e, c.id, c.value);
        EXPECT_FLOAT_EQ(c.read(e), c.expected) << c.name;
        // What a save would store: the value held to its range.
        const ParameterInfo& row = parameter_table[c.id];
        // NaN is the one value unequal to itself. It has to be caught before std::clamp, whose
        // comparisons would all be false and let the NaN through.
        const float applied = c.value == c.value ? std::clamp(c.value, row.min, row.max) : row.default_value;
        // The stored value keeps the host's units: position 25 stays 25 here while pedal.position
        // is 0.25. It is compared exactly, because clamping involves no rounding.
        EXPECT_EQ(e.applied_values[c.id], applied) << c.name;
    }
}

TEST(SetParameter, IdOutsideTheTableChangesNothing)
{
    Engine e = make_engine();
    const Engine before = e;
    // The last id is the largest uint32_t, which would wrap to a small number if a bounds check
    // added anything to it.
    for (uint32_t id : {32u, 35u, 1000u, 0xFFFFFFFFu}) set_parameter(e, id, 42.0f);
    // Comparing the bytes of the whole engine also catches a stray write to a field that no other
    // test reads.
    EXPECT_EQ(std::memcmp(&before, &e, sizeof e), 0);
}

TEST(SetParameter, EnvelopeTimesMarkTheirCoefficientOnlyWhenChanged)
{
    Engine e = make_engine();
    set_parameter(e, PARAM_ENV_ATTACK, 5);
    // Exactly the rise bit: the fall coefficient must not be marked by a change of the attack, nor
    // be left marked by make_engine.
    EXPECT_EQ(e.envelope.smoother.dirty, SMOOTHER_DIRTY_RISE);
    engine_run(e, TimeInfo{}, nullptr, nullptr, 0);  // the block beginning recomputes and clears
    EXPECT_EQ(e.envelope.smoother.dirty, 0u);
    // The same value again must not cause another recomputation, as a host may repeat its values.
    set_parameter(e, PARAM_ENV_ATTACK, 5);
    EXPECT_EQ(e.envelope.smoother.dirty, 0u);
    set_parameter(e, PARAM_ENV_RELEASE, 100);  // the default: unchanged
    EXPECT_EQ(e.envelope.smoother.dirty, 0u);
    set_parameter(e, PARAM_ENV_RELEASE, 200);
    EXPECT_EQ(e.envelope.smoother.dirty, SMOOTHER_DIRTY_FALL);
}

TEST(SetParameter, RateRule)
{
    const struct {
        const char* name;
        engine_test::Settings settings;
        // Synced, the rate is quarters per second times cycles per quarter. 120 bpm is 2 quarters
        // per second, so a dotted whole of 6 quarters gives 2/6 Hz and a 128th triplet of 1/48
        // quarter gives 96 Hz.
        float rate_hz;
    } cases[] = {
        {"free default", {}, 2},
        {"free 5 Hz", {{PARAM_LFO_FREE_RATE, 5}}, 5},
        {"quarter at 120 bpm", {{PARAM_LFO_SYNC, 1}, {PARAM_LFO_SYNC_RATE, 8}}, 2},
        {"dotted whole", {{PARAM_LFO_SYNC, 1}, {PARAM_LFO_SYNC_RATE, 1}}, 2.0f / 6},
        {"eighth", {{PARAM_LFO_SYNC, 1}, {PARAM_LFO_SYNC_RATE, 11}}, 4},
        {"128th triplet", {{PARAM_LFO_SYNC, 1}, {PARAM_LFO_SYNC_RATE, 24}}, 96},
        {"sync rate kept while free", {{PARAM_LFO_SYNC_RATE, 11}, {PARAM_LFO_FREE_RATE, 3}}, 3},
    };
    for (const auto& c : cases) {
        const Engine e = make_engine(c.settings);
        EXPECT_FLOAT_EQ(e.lfo.rate_hz, c.rate_hz) << c.name;
        // The increment is in cycles per sample, so it must follow the rate at once.
        EXPECT_FLOAT_EQ(e.lfo.inc, c.rate_hz / 48000.0f) << c.name;
    }

    // A rate change after a host tempo uses that tempo.
    Engine e = make_engine({{PARAM_LFO_SYNC, 1}});
    TimeInfo t;
    t.has_tempo = true;
    t.tempo = 90;
    engine_run(e, t, nullptr, nullptr, 0);
    // No engine_run follows, so set_parameter itself has to use the stored tempo: 90 bpm is 1.5
    // quarters per second, and two eighths per quarter make 3 Hz. The default of 120 bpm would
    // give 4.
    set_parameter(e, PARAM_LFO_SYNC_RATE, 11);
    EXPECT_FLOAT_EQ(e.lfo.rate_hz, 3.0f);
}

}  // namespace
