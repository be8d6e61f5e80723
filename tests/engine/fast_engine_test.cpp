// engine_run is a rescheduled engine_run_reference: both must produce the
// same bits, sample for sample and state for state, in every build of the
// vector stages this processor can run.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <limits>
#include <random>
#include <string>

#include "engine/fp_mode.h"
#include "tests/engine/engine_fixture.h"

namespace {

using engine_test::Settings;

// Equal bits, a zero of either sign counting as equal.
bool same(float a, float b)
{
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (a == 0.0f && b == 0.0f);
}

#define EXPECT_SAME(a, b) EXPECT_PRED2(same, a, b)

void expect_same_state(const Engine& fast, const Engine& ref)
{
    for (uint32_t k = 0; k < OUTPUT_COUNT; ++k) EXPECT_SAME(fast.outputs[k], ref.outputs[k]) << k;
    EXPECT_SAME(fast.envelope.level, ref.envelope.level);
    EXPECT_SAME(fast.lfo.phase_acc, ref.lfo.phase_acc);
    EXPECT_SAME(fast.lfo.random, ref.lfo.random);
    EXPECT_EQ(fast.lfo.rng_state, ref.lfo.rng_state);
    EXPECT_SAME(fast.mix.current, ref.mix.current);
    EXPECT_SAME(fast.bypass.current, ref.bypass.current);
    for (uint32_t k = 0; k < FORMANT_COUNT; ++k) {
        const FormantFilter a = formant_filter(fast.formants, k), b = formant_filter(ref.formants, k);
        const float fa[] = {a.cutoff, a.q, a.warp_ratio, a.g, a.damping, a.damping_plus_g, a.h,
                            a.cutoff_target, a.q_target};
        const float fb[] = {b.cutoff, b.q, b.warp_ratio, b.g, b.damping, b.damping_plus_g, b.h,
                            b.cutoff_target, b.q_target};
        for (size_t i = 0; i < std::size(fa); ++i) EXPECT_SAME(fa[i], fb[i]) << k << "/" << i;
        const FilterState sa = formant_state(fast.formants, k), sb = formant_state(ref.formants, k);
        EXPECT_SAME(sa.hp, sb.hp);
        EXPECT_SAME(sa.lp, sb.lp);
        EXPECT_SAME(sa.bp, sb.bp);
        EXPECT_SAME(sa.prev_cutoff, sb.prev_cutoff);
    }
    // The fast paths keep each row's fourth lane a copy of the first.
    const Formants& f = fast.formants;
    for (const float* row : {f.cutoff, f.q, f.warp_ratio, f.g, f.damping, f.damping_plus_g, f.h,
                             f.cutoff_target, f.q_target, f.hp, f.lp, f.bp, f.prev_cutoff})
        EXPECT_SAME(row[3], row[0]);
}

// Input for one block: noise of a varying level, stretches of silence (so
// that filters settle and denormals appear), now and then a non-finite or a
// huge sample.
std::vector<float> block_input(std::mt19937& rng, uint32_t n)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float level = std::array{0.0f, 1e-30f, 0.02f, 0.3f, 1.0f}[rng() % 5];
    std::vector<float> in(n);
    for (float& x : in) x = level * unit(rng);
    if (n > 0 && rng() % 8 == 0) {
        constexpr float bad[] = {std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(), 3e38f, -2e6f};
        in[rng() % n] = bad[rng() % std::size(bad)];
    }
    return in;
}

// A host's time information: sometimes none, sometimes a rolling or stopped
// transport with a position, tempo changes, backwards play.
TimeInfo block_time(std::mt19937& rng, uint64_t block)
{
    TimeInfo t;
    if (rng() % 3 == 0) return t;
    t.has_speed = t.has_tempo = t.has_beat_unit = true;
    t.speed = std::array{1.0f, 1.0f, 0.0f, -1.0f, 0.5f}[rng() % 5];
    // The last tempo takes the synced LFO past a cycle per sample.
    t.tempo = std::array{120.0f, 120.0f, 93.5f, 240.0f, 4e6f}[rng() % 5];
    t.beat_unit = rng() % 4 ? 4 : 8;
    t.has_beat = rng() % 2;
    t.beat = 0.37 * static_cast<double>(block);
    return t;
}

// A random parameter change as the run loop would apply it: a value within
// the parameter's range, normalised.
void change_parameter(std::mt19937& rng, Engine& a, Engine& b)
{
    const uint32_t id = rng() % PARAMETER_COUNT;
    const ParameterInfo& info = parameter_table[id];
    std::uniform_real_distribution<float> in_range(info.min, info.max);
    const float v = normalise_parameter(id, in_range(rng));
    set_parameter(a, id, v);
    set_parameter(b, id, v);
}

uint32_t block_size(std::mt19937& rng)
{
    constexpr uint32_t sizes[] = {0, 1, 7, 8, 9, 16, 63, 64, 65, 129, 256, 4096};
    return rng() % 4 == 0 ? rng() % 700 : sizes[rng() % std::size(sizes)];
}

struct Scenario {
    const char* name;
    Settings settings;
    int changes_per_block;  // random parameter changes before each block
    Settings halfway = {};  // changes before the middle block
};

const Scenario scenarios[] = {
    {"defaults, pedal still", {}, 0},
    {"LFO sine 20 Hz", {{PARAM_LFO_ON, 1}, {PARAM_LFO_WAVEFORM, 1}, {PARAM_LFO_FREE_RATE, 20}, {PARAM_LFO_AMOUNT, 100}}, 0},
    {"LFO blends and skew",
     {{PARAM_LFO_ON, 1}, {PARAM_LFO_WAVEFORM, 1.6f}, {PARAM_LFO_SKEW, 70}, {PARAM_LFO_FREE_RATE, 9}, {PARAM_MID_ON, 1}},
     0},
    {"LFO ramps", {{PARAM_LFO_ON, 1}, {PARAM_LFO_WAVEFORM, 2.6f}, {PARAM_LFO_SKEW, -80}, {PARAM_LFO_FREE_RATE, 31}}, 0},
    {"LFO square to random", {{PARAM_LFO_ON, 1}, {PARAM_LFO_WAVEFORM, 3.5f}, {PARAM_LFO_FREE_RATE, 45}}, 0},
    {"envelope moves the pedal", {{PARAM_ENV_ON, 1}, {PARAM_ENV_AMOUNT, 1}, {PARAM_ENV_ATTACK, 5}, {PARAM_POSITION, 90}}, 0},
    {"envelope down, mid vowel", {{PARAM_ENV_ON, 1}, {PARAM_ENV_AMOUNT, -60}, {PARAM_MID_ON, 1}}, 0},
    {"sync, both modulators", {{PARAM_LFO_ON, 1}, {PARAM_LFO_SYNC, 1}, {PARAM_LFO_SYNC_RATE, 14}, {PARAM_LFO_SYNC_PHASE, 45}, {PARAM_ENV_ON, 1}, {PARAM_ENV_AMOUNT, 20}}, 0},
    // Held at an end (a pinned pedal) for stretches, let go by quiet input
    // or by the LFO's swing, so that blocks leave the end part way through.
    {"LFO holds the toe", {{PARAM_LFO_ON, 1}, {PARAM_LFO_BIAS, 100}, {PARAM_POSITION, 100}, {PARAM_LFO_FREE_RATE, 30}}, 0},
    {"LFO holds the heel, then swings off it",
     {{PARAM_LFO_ON, 1}, {PARAM_LFO_BIAS, -80}, {PARAM_POSITION, 0}, {PARAM_LFO_FREE_RATE, 3}, {PARAM_MID_ON, 1}},
     0},
    {"ramps hold the toe", {{PARAM_LFO_ON, 1}, {PARAM_LFO_WAVEFORM, 2.6f}, {PARAM_LFO_BIAS, 100}, {PARAM_POSITION, 100}, {PARAM_LFO_FREE_RATE, 30}}, 0},
    {"square to random holds the heel", {{PARAM_LFO_ON, 1}, {PARAM_LFO_WAVEFORM, 3.5f}, {PARAM_LFO_BIAS, -100}, {PARAM_POSITION, 0}, {PARAM_LFO_FREE_RATE, 45}}, 0},
    {"envelope holds the heel while loud", {{PARAM_ENV_ON, 1}, {PARAM_ENV_AMOUNT, -100}, {PARAM_POSITION, 30}, {PARAM_ENV_RELEASE, 5}}, 0},
    // Changes that let a pedal held at an end go without moving its end.
    {"held at the toe, then the bias drops", {{PARAM_LFO_ON, 1}, {PARAM_LFO_BIAS, 100}, {PARAM_POSITION, 100}, {PARAM_LFO_FREE_RATE, 30}}, 0, {{PARAM_LFO_BIAS, 0}}},
    {"held at the toe, then a blend of sine and triangle", {{PARAM_LFO_ON, 1}, {PARAM_LFO_BIAS, 100}, {PARAM_POSITION, 100}, {PARAM_LFO_FREE_RATE, 30}}, 0, {{PARAM_LFO_WAVEFORM, 1.5f}, {PARAM_LFO_BIAS, 60}}},
    {"held at the heel, then the envelope pushes up", {{PARAM_ENV_ON, 1}, {PARAM_ENV_AMOUNT, -100}, {PARAM_POSITION, 0}}, 0, {{PARAM_ENV_AMOUNT, 100}}},
    {"random changes", {{PARAM_LFO_ON, 1}}, 1},
    {"many random changes", {{PARAM_ENV_ON, 1}, {PARAM_LFO_SYNC, 1}}, 5},
    // Last, so that the scenarios above keep their seeds.
    {"sync, no phase offset", {{PARAM_LFO_ON, 1}, {PARAM_LFO_SYNC, 1}, {PARAM_LFO_SYNC_RATE, 14}, {PARAM_LFO_AMOUNT, 100}}, 0},
};

void run_scenario(const Scenario& s, SimdLevel level, uint32_t seed)
{
    Engine fast = engine_test::make_engine(s.settings);
    Engine ref = engine_test::make_engine(s.settings);
    fast.simd_level = level;
    std::mt19937 rng(seed);
    std::vector<float> out_ref;
    for (uint64_t block = 0; block < 120; ++block) {
        for (int c = 0; c < s.changes_per_block; ++c) change_parameter(rng, fast, ref);
        if (block == 60) {
            for (const auto& [id, value] : s.halfway) {
                set_parameter(fast, id, value);
                set_parameter(ref, id, value);
            }
        }
        const uint32_t n = block_size(rng);
        std::vector<float> in = block_input(rng, n);
        const TimeInfo t = block_time(rng, block);
        out_ref.assign(n, 0.0f);
        engine_run_reference(ref, t, in.data(), out_ref.data(), n);
        engine_run(fast, t, in.data(), in.data(), n);  // in place, as hosts may do
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_PRED2(same, in[i], out_ref[i]) << s.name << ", block " << block << ", sample " << i;
        expect_same_state(fast, ref);
        if (::testing::Test::HasFailure()) FAIL() << s.name << ", block " << block << " of " << n << " samples";
    }
}

TEST(FastEngine, GivesTheReferenceBitsInEveryScenario)
{
    const FpMode mode = fp_mode_flush_denormals();
    const char* level_names[] = {"portable", "AVX2", "AVX-512"};
    for (uint8_t l = 0; l <= static_cast<uint8_t>(simd_level_detect()); ++l) {
        const SimdLevel level = static_cast<SimdLevel>(l);
        uint32_t seed = 1;
        for (const Scenario& s : scenarios) {
            SCOPED_TRACE(std::string(s.name) + ", " + level_names[l]);
            run_scenario(s, level, seed++);
        }
    }
    fp_mode_restore(mode);
}

}  // namespace
