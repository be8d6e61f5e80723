// The engine renders the same bits on every architecture: fixed scenarios,
// rendered the way the plugin runs them (denormal flushing on around each
// block), must hash to the values recorded here on x86-64 and on arm64 alike.
// A changed hash means changed results: a fused multiply-add, a library call,
// a different order of operations, or an intended change of the sound (then
// record the new value, on every architecture).

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "engine/fp_mode.h"
#include "tests/engine/engine_fixture.h"

namespace {

using engine_test::Settings;

// FNV-1a over the output samples' bit patterns, least significant byte first.
struct Fnv1a {
    uint64_t value = 0xCBF29CE484222325ull;
    void add(float x)
    {
        const uint32_t bits = std::bit_cast<uint32_t>(x);
        for (int shift = 0; shift < 32; shift += 8) {
            value ^= (bits >> shift) & 0xFFu;
            value *= 0x100000001B3ull;
        }
    }
};

TimeInfo transport(float tempo, double beat)
{
    TimeInfo t;
    t.has_speed = true;
    t.speed = 1;
    t.has_tempo = true;
    t.tempo = tempo;
    t.has_beat = true;
    t.beat = beat;
    t.has_beat_unit = true;
    t.beat_unit = 4;
    return t;
}

struct Scenario {
    const char* name;
    double sample_rate;
    Settings start;  // before activate
    Settings later;  // applied halfway
    bool host_transport;
    uint64_t checksum;
};

// Four seconds of noise and a sawtooth in blocks of changing size, the
// effect switched off for a moment and back on; returns the hash.
uint64_t render(const Scenario& s)
{
    constexpr uint32_t block_sizes[] = {1, 17, 64, 256, 511, 1024, 96};
    const uint32_t total = static_cast<uint32_t>(4 * s.sample_rate);
    const std::vector<float> noise = engine_test::noise(total, 0.25f, 7);
    Engine e = engine_test::make_engine(s.start, s.sample_rate);
    Fnv1a hash;
    std::vector<float> in, out;
    uint32_t done = 0;
    bool later_applied = false;
    for (uint32_t n = 0; done < total; ++n) {
        const uint32_t size = std::min(block_sizes[n % 7], total - done);
        in.resize(size);
        out.resize(size);
        for (uint32_t i = 0; i < size; ++i) {
            const float saw = static_cast<float>((done + i) % 220) / 110.0f - 1.0f;
            in[i] = noise[done + i] + 0.5f * saw;
        }
        if (done >= total / 2 && !later_applied) {
            for (const auto& [id, value] : s.later) set_parameter(e, id, value);
            later_applied = true;
        }
        const bool off = done >= total / 4 && done < total / 4 + total / 8;
        set_parameter(e, PARAM_BYPASS, off ? 1.0f : 0.0f);

        const double beat = done / s.sample_rate * 2.0;  // 120 beats per minute
        const TimeInfo time = s.host_transport ? transport(120, beat) : TimeInfo{};
        const FpMode mode = fp_mode_flush_denormals();
        engine_run(e, time, in.data(), out.data(), size);
        fp_mode_restore(mode);
        for (float y : out) hash.add(y);
        done += size;
    }
    return hash.value;
}

TEST(RenderChecksum, SameBitsOnEveryArchitecture)
{
    const Scenario scenarios[] = {
        {"synced LFO, envelope, mid vowel, host transport, 48 kHz",
         48000,
         {{PARAM_POSITION, 30}, {PARAM_MIX, 80}, {PARAM_MID_ON, 1}, {PARAM_MID_JAW, 70},
          {PARAM_MID_TONGUE, 20}, {PARAM_HEEL_SEX, 80}, {PARAM_TOE_AGE, 35},
          {PARAM_LFO_ON, 1}, {PARAM_LFO_WAVEFORM, 2.5f}, {PARAM_LFO_AMOUNT, 60},
          {PARAM_LFO_BIAS, -20}, {PARAM_LFO_SKEW, 30}, {PARAM_LFO_SYNC, 1},
          {PARAM_LFO_SYNC_RATE, 10}, {PARAM_LFO_SYNC_PHASE, 90}, {PARAM_ENV_ON, 1},
          {PARAM_ENV_AMOUNT, -40}, {PARAM_ENV_ATTACK, 5}, {PARAM_ENV_RELEASE, 80}},
         {{PARAM_POSITION, 90}, {PARAM_LFO_WAVEFORM, 4}, {PARAM_LFO_SYNC_RATE, 3},
          {PARAM_MID_ON, 0}, {PARAM_TOE_COLOR, 10}},
         true,
         0xFA3F78C3DA8157E4ull},
        {"free LFO of random steps, envelope, no host, 44.1 kHz",
         44100,
         {{PARAM_POSITION, 60}, {PARAM_LFO_ON, 1}, {PARAM_LFO_WAVEFORM, 4},
          {PARAM_LFO_FREE_RATE, 7.5f}, {PARAM_LFO_AMOUNT, 100}, {PARAM_LFO_SKEW, -60},
          {PARAM_ENV_ON, 1}, {PARAM_ENV_AMOUNT, 70}, {PARAM_ENV_ATTACK, 1},
          {PARAM_ENV_RELEASE, 300}, {PARAM_HEEL_AGE, 10}},
         {{PARAM_LFO_FREE_RATE, 0.3f}, {PARAM_LFO_WAVEFORM, 1.25f}, {PARAM_MIX, 35},
          {PARAM_ENV_RELEASE, 20}},
         false,
         0xE6B18A5495B892BBull},
    };
    for (const Scenario& s : scenarios) {
        const uint64_t checksum = render(s);
        EXPECT_EQ(checksum, s.checksum) << s.name << std::hex << ": 0x" << checksum;
    }
}

}  // namespace
