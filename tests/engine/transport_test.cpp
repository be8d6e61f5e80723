/*
 * Hands made-up host transport states to engine_run and checks the LFO's phase and rate and what
 * the engine remembers of the host. Many tests run zero samples with null buffers, so only the
 * beginning of a block acts and the phase can be read before any sample moves it. Tests of the
 * running phase use run_block and count cycles: at 120 bpm and one cycle per quarter the LFO runs
 * at 2 Hz, or 2/48000 cycles per sample. Speed and tempo persist from block to block, while a beat
 * lasts only for the block that brings it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/engine_fixture.h"

namespace {

using engine_test::make_engine;

// Sync rate 8 is one cycle per quarter, so by default the locked phase is simply the fraction of
// the song position in quarters.
Engine synced_engine(float sync_rate = 8)
{
    return make_engine({{PARAM_LFO_ON, 1}, {PARAM_LFO_SYNC, 1}, {PARAM_LFO_SYNC_RATE, sync_rate}});
}

// Carries no position, so it can change the rate but never lock the phase.
TimeInfo rolling(float tempo = 120)
{
    TimeInfo t;
    t.has_speed = true;
    t.speed = 1;
    t.has_tempo = true;
    t.tempo = tempo;
    return t;
}

TimeInfo at_beat(double beat, int32_t beat_unit)
{
    TimeInfo t = rolling();
    t.has_beat = true;
    t.beat = beat;
    t.has_beat_unit = true;
    t.beat_unit = beat_unit;
    return t;
}

TEST(Transport, SongPositionSetsTheSyncedPhase)
{
    TimeInfo by_bar = rolling();
    by_bar.has_bar = by_bar.has_bar_beat = by_bar.has_beats_per_bar = by_bar.has_beat_unit = true;
    // Bars count from 0: 2 bars of 4 beats plus 1.5 beats.
    by_bar.bar = 2;
    by_bar.bar_beat = 1.5f;
    by_bar.beats_per_bar = 4;
    by_bar.beat_unit = 4;  // 9.5 quarters

    const struct {
        const char* name;
        TimeInfo time;
        float sync_rate;
        // The fraction of quarters times cycles per quarter. Sync rate 5 makes half a cycle per
        // quarter, so 10.25 quarters are 5.125 cycles. The long song needs double precision up to
        // the point where whole cycles are dropped, since neighbouring floats near 1e9 are 64
        // apart.
        float phase;
    } cases[] = {
        {"beat, quarter beats", at_beat(10.25, 4), 8, 0.25f},
        {"beat, eighth beats", at_beat(10.25, 8), 8, 0.125f},  // 5.125 quarters
        {"bar and bar beat", by_bar, 8, 0.5f},
        {"half a cycle per quarter", at_beat(10.25, 4), 5, 0.125f},  // 5.125 cycles
        {"a long song", at_beat(1e9 + 0.75, 4), 8, 0.75f},
    };
    for (const auto& c : cases) {
        Engine e = synced_engine(c.sync_rate);
        engine_run(e, c.time, nullptr, nullptr, 0);
        EXPECT_NEAR(e.lfo.phase_acc, c.phase, 1e-4) << c.name;
        // A negative song_pos means that no position is waiting to be applied.
        EXPECT_LT(e.transport.song_pos, 0) << c.name;  // consumed
    }
}

TEST(Transport, BeatWinsOverBarAndBarBeat)
{
    TimeInfo t = at_beat(10.25, 4);
    t.has_bar = t.has_bar_beat = t.has_beats_per_bar = true;
    // Bar 7 and beat 0.5 make 28.5 quarters and a phase of 0.5, so the result shows which source
    // was used.
    t.bar = 7;
    t.bar_beat = 0.5f;
    t.beats_per_bar = 4;
    Engine e = synced_engine();
    engine_run(e, t, nullptr, nullptr, 0);
    EXPECT_NEAR(e.lfo.phase_acc, 0.25f, 1e-4);
}

TEST(Transport, PositionsThatDoNotSetThePhase)
{
    TimeInfo stopped = at_beat(10.25, 4);
    // has_speed stays true: the host reports a stop, it does not leave the speed out.
    stopped.speed = 0;
    TimeInfo no_unit = at_beat(10.25, 4);
    // Without the unit, 10.25 beats cannot be converted to quarters.
    no_unit.has_beat_unit = false;
    const TimeInfo count_in = at_beat(-2.25, 4);
    for (const TimeInfo& t : {stopped, no_unit, count_in}) {
        Engine e = synced_engine();
        engine_run(e, t, nullptr, nullptr, 0);
        // A fresh engine starts at phase 0, whereas a lock to 10.25 would have left 0.25.
        EXPECT_EQ(e.lfo.phase_acc, 0.0f);
    }
    // Free mode tracks the transport but keeps its phase.
    Engine e = make_engine({{PARAM_LFO_ON, 1}});
    engine_run(e, at_beat(10.25, 4), nullptr, nullptr, 0);
    EXPECT_EQ(e.lfo.phase_acc, 0.0f);
    // Free mode discards the position too, so none is left over for a later switch to sync.
    EXPECT_LT(e.transport.song_pos, 0);
}

TEST(Transport, BeatUnitZeroKeepsThePhaseValid)
{
    // In floating point a division by unit 0 turns beat 0 into NaN and beat 10.25 into infinity,
    // so the two beats cover both bad results.
    for (double beat : {0.0, 10.25}) {
        Engine e = synced_engine();
        engine_run(e, at_beat(beat, 0), nullptr, nullptr, 0);
        EXPECT_GE(e.lfo.phase_acc, 0.0f);
        // The largest float below 1: the phase must stay below a full cycle. A NaN fails both
        // comparisons.
        EXPECT_LE(e.lfo.phase_acc, 0.99999994f);
        std::vector<float> in(64, 0.1f);
        for (float y : engine_test::run_block(e, in)) ASSERT_TRUE(std::isfinite(y));
    }
}

TEST(Transport, SpeedScalesTheSyncedRate)
{
    const struct {
        // Speed 0 counts as factor 1, so the LFO keeps moving while the host is stopped; a
        // negative speed gives a negative rate.
        float speed, rate_factor, rate_hz;
    } cases[] = {{1, 1, 2}, {0, 1, 2}, {2, 2, 4}, {-1, -1, -2}};
    for (const auto& c : cases) {
        Engine e = synced_engine();
        TimeInfo t = rolling();
        t.speed = c.speed;
        engine_run(e, t, nullptr, nullptr, 0);
        EXPECT_EQ(e.transport.rate_factor, c.rate_factor) << c.speed;
        EXPECT_FLOAT_EQ(e.lfo.rate_hz, c.rate_hz) << c.speed;
        EXPECT_FLOAT_EQ(e.lfo.inc, c.rate_hz / 48000.0f) << c.speed;  // refreshed in the same block beginning
    }
}

TEST(Transport, StoppedTransportRunsOnWithoutJumps)
{
    Engine e = synced_engine();
    TimeInfo t = at_beat(10.25, 4);
    t.speed = 0;
    const std::vector<float> in(480, 0.0f);
    float last = 0;
    // Ten blocks add up to 0.2 cycles, so the phase never wraps and the plain difference below is
    // valid. Locking to the moving beat would make it jump between 0.75 and 0.25.
    for (int block = 0; block < 10; ++block) {
        t.beat += 0.5;  // a host may keep sending positions while stopped
        engine_test::run_block(e, in, t);
        // 480 samples at 2 Hz: 0.02 cycles per block.
        EXPECT_NEAR(e.lfo.phase_acc - last, 0.02f, 1e-5) << block;
        last = e.lfo.phase_acc;
    }
}

TEST(Transport, BackwardsRunsThePhaseDown)
{
    Engine e = make_engine({{PARAM_LFO_ON, 1}, {PARAM_LFO_SYNC, 1}, {PARAM_LFO_WAVEFORM, 4}});
    TimeInfo t = rolling();
    t.speed = -1;
    const float first_random = e.lfo.random;
    // One sample takes the phase from 0 to -2/48000, which wraps to just below 1 and draws a new
    // random value.
    engine_test::run_block(e, std::vector<float>(1, 0.0f), t);
    EXPECT_NEAR(e.lfo.phase_acc, 1.0f - 2.0f / 48000.0f, 1e-6);
    EXPECT_NE(e.lfo.random, first_random);  // wrapped below 0
    const float after_wrap = e.lfo.phase_acc;
    // No transport is passed here, so the speed of -1 has to persist: 2400 samples at -2 Hz are
    // -0.1 cycles.
    engine_test::run_block(e, std::vector<float>(2400, 0.0f));
    EXPECT_NEAR(after_wrap - e.lfo.phase_acc, 0.1f, 1e-4);
}

TEST(Transport, MomentaryValuesAreForgottenAndPositionsSetOnlyOnChange)
{
    Engine e = synced_engine();
    const std::vector<float> in(240, 0.0f);  // 0.01 cycles at 2 Hz
    engine_test::run_block(e, in, at_beat(10.25, 4));
    // Locked to 0.25 at the beginning of the block, then advanced by 0.01 over its samples.
    EXPECT_NEAR(e.lfo.phase_acc, 0.26f, 1e-4);
    EXPECT_TRUE(e.transport.known & TRANSPORT_BEAT);

    // The same position again: nothing changed, the phase runs on.
    engine_test::run_block(e, in, at_beat(10.25, 4));
    // A second lock to the same beat would show 0.26 again.
    EXPECT_NEAR(e.lfo.phase_acc, 0.27f, 1e-4);

    // No event: the beat is forgotten, speed and tempo persist.
    engine_test::run_block(e, in);
    EXPECT_FALSE(e.transport.known & TRANSPORT_BEAT);
    EXPECT_TRUE(e.transport.rolling);
    EXPECT_NEAR(e.lfo.phase_acc, 0.28f, 1e-4);

    // The beat returns: it counts as new and locks the phase again.
    engine_test::run_block(e, in, at_beat(10.25, 4));
    // Without the new lock the phase would have run on to 0.29.
    EXPECT_NEAR(e.lfo.phase_acc, 0.26f, 1e-4);
}

TEST(Transport, ResetForgetsTheHost)
{
    Engine e = synced_engine();
    engine_run(e, rolling(90), nullptr, nullptr, 0);
    EXPECT_FLOAT_EQ(e.lfo.rate_hz, 1.5f);
    engine_reset(e);
    EXPECT_EQ(e.transport.tempo, 120.0f);
    EXPECT_EQ(e.transport.known, 0u);
    // The first block after a reset applies even when it says nothing.
    e.lfo.rate_hz = 0;
    // An empty TimeInfo brings no change that could trigger an update, so the rate set to 0 above
    // returns to 2 Hz only if the first block recomputes it regardless.
    engine_run(e, TimeInfo{}, nullptr, nullptr, 0);
    EXPECT_FLOAT_EQ(e.lfo.rate_hz, 2.0f);
}

}  // namespace
