#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/fp_mode.h"
#include "tests/engine/engine_fixture.h"

namespace {

using engine_test::make_engine;
using engine_test::noise;
using engine_test::run_block;

// Alternating +-a: a constant peak level of a.
std::vector<float> alternating(size_t n, float a)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = i % 2 ? -a : a;
    return v;
}

TEST(Envelope, TimesBecomeTimeConstantsAtTheNextBlock)
{
    const struct {
        float ms;
        double fs;
    } cases[] = {{1, 48000},  {100, 48000}, {1000, 48000}, {1, 44100},
                 {10, 96000}, {1000, 96000}, {1000, 192000}};
    for (const auto& c : cases) {
        Engine e = make_engine({}, c.fs);
        const float before = e.envelope.smoother.rise_coef;
        set_parameter(e, PARAM_ENV_ATTACK, c.ms);
        set_parameter(e, PARAM_ENV_RELEASE, c.ms);
        EXPECT_EQ(e.envelope.smoother.rise_coef, before);
        engine_run(e, TimeInfo{}, nullptr, nullptr, 0);
        // coef = 1 / (1 + 1 / (t fs)); the time constant lives in 1 - coef,
        // so that is what has to be accurate.
        const double step = 1 - 1 / (1 + 1 / (c.ms * 0.001 * c.fs));
        EXPECT_NEAR((1 - e.envelope.smoother.rise_coef) / step, 1.0, 5e-3) << c.ms << " ms at " << c.fs;
        EXPECT_NEAR((1 - e.envelope.smoother.fall_coef) / step, 1.0, 5e-3) << c.ms << " ms at " << c.fs;
    }
    Engine e = make_engine({{PARAM_ENV_ATTACK, 1}});
    EXPECT_NEAR(e.envelope.smoother.rise_coef, 0.97959f, 1e-5f);  // 1 / (1 + 1/48)
}

TEST(Envelope, RisesWithTheAttackAndDecaysWithTheRelease)
{
    Engine e = make_engine({{PARAM_ENV_ATTACK, 10}, {PARAM_ENV_RELEASE, 20}});
    run_block(e, alternating(480, 0.5f));  // one attack time constant
    EXPECT_NEAR(e.envelope.level, 0.5 * (1 - std::exp(-1.0)), 2e-3);
    run_block(e, alternating(48000, 0.5f));
    // A float one-pole stalls where a step is below half a unit in the last place.
    EXPECT_NEAR(e.envelope.level, 0.5f, 2e-5);
    run_block(e, std::vector<float>(960, 0.0f));  // one release time constant
    EXPECT_NEAR(e.envelope.level, 0.5 * std::exp(-1.0), 2e-3);
    // env_on off: the level follows, the offset stays 0.
    EXPECT_EQ(e.outputs[3], 0.0f);
    EXPECT_EQ(e.outputs[0], 50.0f);
}

TEST(Envelope, AmountPushesThePositionAndClamps)
{
    // From the pedal at 50, a level of 0.05. The monitor holds the offset to
    // one pedal range either way (at full amount it is 2.5).
    const struct {
        float amount, modulated, monitor;
    } cases[] = {{100, 100, 1}, {-100, 0, -1}, {10, 75, 0.25f}, {-10, 25, -0.25f}};
    for (const auto& c : cases) {
        Engine e = make_engine({{PARAM_ENV_ON, 1}, {PARAM_ENV_AMOUNT, c.amount},
                                {PARAM_ENV_ATTACK, 1}});
        run_block(e, alternating(4800, 0.05f));
        EXPECT_NEAR(e.outputs[3], c.monitor, 1e-3) << c.amount;
        EXPECT_NEAR(e.outputs[0], c.modulated, 1e-3) << c.amount;
    }
}

TEST(EngineRun, ZeroSamplesTakesOverButAdvancesNothing)
{
    Engine e = make_engine({{PARAM_LFO_ON, 1}, {PARAM_ENV_ON, 1}});
    run_block(e, noise(1000, 0.3f));
    const Engine before = e;

    set_parameter(e, PARAM_ENV_ATTACK, 3);
    set_parameter(e, PARAM_LFO_FREE_RATE, 7);
    TimeInfo t;
    t.has_tempo = true;
    t.tempo = 133;
    engine_run(e, t, nullptr, nullptr, 0);

    EXPECT_EQ(e.envelope.smoother.dirty, 0u);
    EXPECT_NE(e.envelope.smoother.rise_coef, before.envelope.smoother.rise_coef);
    EXPECT_FLOAT_EQ(e.lfo.inc, 7.0f / 48000.0f);
    EXPECT_EQ(e.transport.tempo, 133.0f);
    EXPECT_EQ(e.lfo.phase_acc, before.lfo.phase_acc);
    EXPECT_EQ(e.envelope.level, before.envelope.level);
    EXPECT_EQ(e.lfo.rng_state, before.lfo.rng_state);
    EXPECT_EQ(std::memcmp(e.outputs, before.outputs, sizeof e.outputs), 0);
    EXPECT_EQ(std::memcmp(&e.formants, &before.formants, sizeof e.formants), 0);
}

TEST(EngineRun, InPlaceEqualsSeparateBuffers)
{
    const engine_test::Settings busy = {{PARAM_LFO_ON, 1},        {PARAM_LFO_WAVEFORM, 3.7f},
                                        {PARAM_LFO_FREE_RATE, 13}, {PARAM_ENV_ON, 1},
                                        {PARAM_ENV_AMOUNT, -40},   {PARAM_MID_ON, 1},
                                        {PARAM_MIX, 70}};
    Engine separate = make_engine(busy);
    Engine in_place = make_engine(busy);
    const std::vector<float> in = noise(5000, 0.8f);
    std::vector<float> out(in.size());
    std::vector<float> buffer = in;
    size_t at = 0;
    for (uint32_t n : {1u, 64u, 0u, 255u, 1000u, 3680u}) {
        engine_run(separate, TimeInfo{}, in.data() + at, out.data() + at, n);
        engine_run(in_place, TimeInfo{}, buffer.data() + at, buffer.data() + at, n);
        at += n;
    }
    ASSERT_EQ(at, in.size());
    EXPECT_EQ(std::memcmp(out.data(), buffer.data(), out.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(separate.outputs, in_place.outputs, sizeof separate.outputs), 0);
}

// A gain smoother moving from 1 to 0 with a 50 ms time constant.
void expect_fifty_ms_fade(Engine& e, const SmoothedGain& gain)
{
    run_block(e, noise(1, 0.5f, 7));
    EXPECT_NEAR(gain.current, 1 - 1 / 2400.5, 1e-6);  // one step, not a jump
    run_block(e, noise(2399, 0.5f, 8));
    EXPECT_NEAR(gain.current, std::exp(-1.0), 2e-3);
}

TEST(EngineRun, BypassFadesToTheDrySignal)
{
    const FpMode mode = fp_mode_flush_denormals();
    Engine e = make_engine();
    run_block(e, noise(48000, 0.5f));
    set_parameter(e, PARAM_BYPASS, 1);
    expect_fifty_ms_fade(e, e.bypass);

    const std::vector<float> in = noise(48000 * 5, 0.5f, 3);
    EXPECT_NE(run_block(e, std::vector<float>(in.begin(), in.begin() + 100))[50], in[50]);
    const std::vector<float> out = run_block(e, in);
    EXPECT_EQ(e.bypass.current, 0.0f);
    EXPECT_EQ(std::memcmp(out.data() + 48000 * 4, in.data() + 48000 * 4, 48000 * sizeof(float)), 0);
    fp_mode_restore(mode);
}

TEST(EngineRun, MixZeroConvergesToTheInput)
{
    const FpMode mode = fp_mode_flush_denormals();
    Engine e = make_engine({{PARAM_LFO_ON, 1}});
    run_block(e, noise(4800, 0.5f));
    set_parameter(e, PARAM_MIX, 0);
    expect_fifty_ms_fade(e, e.mix);
    const std::vector<float> in = noise(48000 * 5, 0.5f, 3);
    const std::vector<float> out = run_block(e, in);
    EXPECT_EQ(std::memcmp(out.data() + 48000 * 4, in.data() + 48000 * 4, 48000 * sizeof(float)), 0);
    fp_mode_restore(mode);
}

TEST(EngineRun, GatesOffLeaveThePedalPosition)
{
    Engine e = make_engine({{PARAM_POSITION, 37.5f}, {PARAM_LFO_AMOUNT, 100}, {PARAM_ENV_AMOUNT, 100}});
    run_block(e, noise(1000, 1.0f));
    EXPECT_FLOAT_EQ(e.outputs[0], 37.5f);
    EXPECT_EQ(e.outputs[2], 0.0f);
    EXPECT_EQ(e.outputs[3], 0.0f);
}

TEST(EngineRun, OutputValuesOfTheLfo)
{
    // Sync mode: the published phase includes the offset.
    Engine e = make_engine({{PARAM_LFO_ON, 1}, {PARAM_LFO_SYNC, 1}, {PARAM_LFO_SYNC_PHASE, 90},
                            {PARAM_LFO_AMOUNT, 50}, {PARAM_LFO_BIAS, 20}, {PARAM_LFO_WAVEFORM, 3}});
    run_block(e, std::vector<float>(2400, 0.0f));  // 0.1 cycles at 2 Hz
    EXPECT_NEAR(e.outputs[1], 0.35f, 1e-4);
    EXPECT_NEAR(e.lfo.phase_acc, 0.1f, 1e-4);
    // Square high: (1 + 0.2) x 0.25.
    EXPECT_NEAR(e.outputs[2], 0.3f, 1e-6);
    EXPECT_NEAR(e.outputs[0], 80.0f, 1e-4);
}

TEST(EngineRun, FiltersGlideToTheVowelAndSilenceStaysSilent)
{
    Engine e = make_engine({{PARAM_POSITION, 0}, {PARAM_LFO_ON, 1}});
    const std::vector<float> out = run_block(e, std::vector<float>(9600, 0.0f));
    for (float y : out) ASSERT_EQ(y, 0.0f);
    engine_reset(e);
    set_parameter(e, PARAM_LFO_ON, 0);
    run_block(e, std::vector<float>(9600, 0.0f));
    const float expected[] = {286, 835, 2515};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(e.formants.cutoff[k], e.formants.cutoff_target[k]);
        EXPECT_NEAR(e.formants.cutoff[k], expected[k], 1.0);
    }
}

}  // namespace

// activate applies raw port values; a host may hand it a NaN or an infinity.
// Whatever it gets, the first block's normalised values must leave a working
// effect, not smoothers or filters stuck at infinity or NaN.
TEST(EngineRun, NonFiniteRawValuesDoNotPoisonTheEngine)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    for (float raw : {inf, -inf, nan}) {
        engine_test::Settings settings;
        for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) settings.push_back({id, raw});
        Engine e = engine_test::make_engine(settings);
        for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
            set_parameter(e, id, normalise_parameter(id, parameter_table[id].default_value));
        const std::vector<float> in = engine_test::noise(4800, 0.3f);
        std::vector<float> out;
        for (int b = 0; b < 4; ++b) out = engine_test::run_block(e, in);
        for (float y : out) ASSERT_TRUE(std::isfinite(y)) << "raw value " << raw;
        EXPECT_TRUE(std::isfinite(e.mix.current));
        for (float v : e.applied_values) EXPECT_TRUE(std::isfinite(v));
    }
}

// One bad sample from the host must cost no more than that sample: a
// non-finite one comes out as silence, a huge finite one as some finite
// value, never as an infinity or a NaN for the next plugin, whether the
// effect is active, mixed out or bypassed.
TEST(EngineRun, BadInputSamplesComeOutFinite)
{
    const engine_test::Settings cases[] = {
        {{PARAM_ENV_ON, 1}, {PARAM_LFO_ON, 1}}, {{PARAM_MIX, 0}}, {{PARAM_BYPASS, 1}}};
    for (const engine_test::Settings& settings : cases) {
        Engine e = engine_test::make_engine(settings);
        std::vector<float> bad = engine_test::noise(4800, 0.3f);
        bad[10] = std::numeric_limits<float>::infinity();
        bad[20] = std::numeric_limits<float>::quiet_NaN();
        bad[30] = -std::numeric_limits<float>::infinity();
        // A 300 Hz square wave near the largest float, into the first formant.
        for (size_t i = 40; i < bad.size(); ++i) bad[i] = (i / 80) % 2 ? -3e38f : 3e38f;
        const std::vector<float> first = engine_test::run_block(e, bad);
        for (float y : first) ASSERT_TRUE(std::isfinite(y));
        if (e.bypass.current == 0.0f) {
            for (size_t i : {10, 20, 30}) EXPECT_EQ(first[i], 0.0f);
        }
        const std::vector<float> out = engine_test::run_block(e, engine_test::noise(4800, 0.3f));
        for (float y : out) ASSERT_TRUE(std::isfinite(y));
        EXPECT_TRUE(std::isfinite(e.envelope.level));
        EXPECT_TRUE(std::isfinite(e.outputs[OUTPUT_MODULATED_POSITION - PARAMETER_COUNT]));
    }
}
