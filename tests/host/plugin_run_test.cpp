// Runs the built plugin through lilv, as a host would: every port connected,
// time:Position events on the atom port, audio in and out.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/state/state.h>
#include <sys/mman.h>
#include <unistd.h>

#include "tests/support/lv2_test_host.h"
#include "params/parameters.h"

namespace {

constexpr double RATE = 48000;
constexpr uint32_t BLOCK = 256;

// A rolling transport at 120 bpm, 4/4, at `beat`.
TimeInfo rolling_at(double beat, int32_t beat_unit)
{
    TimeInfo t;
    t.has_speed = t.has_tempo = t.has_beat = t.has_beats_per_bar = t.has_beat_unit = true;
    t.speed = 1;
    t.tempo = 120;
    t.beat = beat;
    t.beats_per_bar = 4;
    t.beat_unit = beat_unit;
    return t;
}

class RunningPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(bundle_.plugin(), nullptr);
        const LV2_Feature* features[] = {urids_.map_feature(), nullptr};
        instance_ = lilv_plugin_instantiate(bundle_.plugin(), RATE, features);
        ASSERT_NE(instance_, nullptr);
        for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) {
            controls_[id] = port_default(id);
            lilv_instance_connect_port(instance_, parameter_ports[id], &controls_[id]);
        }
        for (uint32_t k = 0; k < OUTPUT_COUNT; ++k)
            lilv_instance_connect_port(instance_, FIRST_OUTPUT_PORT + k, &outputs_[k]);
        lilv_instance_connect_port(instance_, PORT_CONTROL_IN, events_.sequence());
        in_.resize(BLOCK);
        out_.resize(BLOCK);
        lilv_instance_connect_port(instance_, PORT_AUDIO_IN, in_.data());
        lilv_instance_connect_port(instance_, PORT_AUDIO_OUT, out_.data());
    }
    void TearDown() override
    {
        if (instance_) lilv_instance_free(instance_);
    }

    float& control(uint32_t id) { return controls_[id]; }
    float output(uint32_t value_id) const { return outputs_[value_id - PARAMETER_COUNT]; }

    // A bright test signal: a 220 Hz sawtooth at half scale.
    void fill_input()
    {
        for (float& x : in_) {
            x = static_cast<float>(phase_ - 0.5);
            phase_ += 220.0 / RATE;
            if (phase_ >= 1) phase_ -= 1;
        }
    }
    // One block; returns the largest |out - in|.
    float run_block()
    {
        fill_input();
        lilv_instance_run(instance_, BLOCK);
        events_.clear();
        float worst = 0;
        for (uint32_t i = 0; i < BLOCK; ++i) {
            EXPECT_TRUE(std::isfinite(out_[i]));
            worst = std::max(worst, std::fabs(out_[i] - in_[i]));
        }
        return worst;
    }

    BuiltBundle bundle_;
    UridMap urids_;
    EventBuffer events_{urids_};
    LilvInstance* instance_ = nullptr;
    float controls_[PARAMETER_COUNT] = {};
    float outputs_[OUTPUT_COUNT] = {-7, -7, -7, -7};
    std::vector<float> in_, out_;
    double phase_ = 0;
};

TEST_F(RunningPlugin, FiltersAudioAndPublishesOutputs)
{
    lilv_instance_activate(instance_);
    float difference = 0;
    for (int b = 0; b < 50; ++b) difference = run_block();
    EXPECT_GT(difference, 0.05f) << "the vowel filter leaves the signal untouched";
    EXPECT_NEAR(output(OUTPUT_MODULATED_POSITION), 50.0f, 1e-4f);
    EXPECT_EQ(output(OUTPUT_LFO_OFFSET), 0.0f);
    EXPECT_EQ(output(OUTPUT_ENV_OFFSET), 0.0f);
}

TEST_F(RunningPlugin, OutputPortsAreWrittenForAnEmptyBlock)
{
    control(PARAM_POSITION) = 30;
    lilv_instance_activate(instance_);
    lilv_instance_run(instance_, 0);
    EXPECT_NEAR(output(OUTPUT_MODULATED_POSITION), 30.0f, 1e-4f);
    EXPECT_EQ(output(OUTPUT_LFO_PHASE), 0.0f);
}

TEST_F(RunningPlugin, PedalPortMovesThePosition)
{
    lilv_instance_activate(instance_);
    run_block();
    control(PARAM_POSITION) = 150;  // out of range: normalised to 100
    run_block();
    EXPECT_NEAR(output(OUTPUT_MODULATED_POSITION), 100.0f, 1e-4f);
}

TEST_F(RunningPlugin, SyncedLfoLocksToTheHostSongPosition)
{
    control(PARAM_LFO_ON) = 1;
    control(PARAM_LFO_SYNC) = 1;
    control(PARAM_LFO_SYNC_RATE) = 8;  // one cycle per quarter note
    lilv_instance_activate(instance_);
    run_block();

    events_.add_position(rolling_at(10.25, 4));
    run_block();
    // The phase is set to 0.25 at the block start, then runs at 2 Hz.
    EXPECT_NEAR(output(OUTPUT_LFO_PHASE), 0.25 + BLOCK * 2.0 / RATE, 1e-4);

    // Eighth-note beats: 10.25 beats are 5.125 quarters.
    events_.add_position(rolling_at(10.25, 8));
    run_block();
    EXPECT_NEAR(output(OUTPUT_LFO_PHASE), 0.125 + BLOCK * 2.0 / RATE, 1e-4);
}

TEST_F(RunningPlugin, SwitchingTheEffectOffFadesToTheDrySignal)
{
    lilv_instance_activate(instance_);
    for (int b = 0; b < 20; ++b) run_block();
    control(PARAM_BYPASS) = 0;
    const float first = run_block();
    EXPECT_GT(first, 0.01f) << "the bypass must fade, not jump";
    float last = first;
    for (int b = 0; b < 200; ++b) last = run_block();  // about a second: 20 time constants
    EXPECT_LT(last, 1e-5f);
}

// One host sends time:beat as the whole beat inside the bar, beside correct
// bar fields, in atom:Blank objects. A time:beat that disagrees with the bar
// fields yields to them, in the first bar too; one that agrees up to the
// float bar beat's rounding is the host's precise position and is kept.
TEST_F(RunningPlugin, ABeatThatDisagreesWithTheBarFieldsYieldsToThem)
{
    control(PARAM_LFO_ON) = 1;
    control(PARAM_LFO_SYNC) = 1;
    control(PARAM_LFO_SYNC_RATE) = 8;  // one cycle per quarter note
    lilv_instance_activate(instance_);
    run_block();

    const struct {
        const char* what;
        double beat;
        int64_t bar;
        float bar_beat;
        double phase;  // at the block start
    } cases[] = {
        {"beat inside the bar", 1, 2, 1.25f, 0.25},
        {"beat inside a later bar", 3, 7, 3.5f, 0.5},
        {"beat inside the first bar", 2, 0, 2.5f, 0.5},
        {"running beat matching the bar fields", 29.125, 7, 1.125f, 0.125},
        {"running beat finer than the float bar beat", 4096.0 + 1.0 / 3, 1024, 1.0f / 3, 1.0 / 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TimeInfo t = rolling_at(c.beat, 4);
        t.has_bar = t.has_bar_beat = true;
        t.bar = c.bar;
        t.bar_beat = c.bar_beat;
        events_.add_position(t, true);
        run_block();
        EXPECT_NEAR(output(OUTPUT_LFO_PHASE), c.phase + BLOCK * 2.0 / RATE, 1e-4);
    }
}

// A host connects its ports, then activates: the first block must already
// be what the switch says, with no fade from the opposite state. "Wet" is
// what a fresh instance gives with its switch port unconnected (its default,
// on, applies at once).
TEST_F(RunningPlugin, TheFirstBlockAfterActivateIsFullyWetOrExactlyDry)
{
    fill_input();
    auto first_block = [&](const float* switch_port) {
        const LV2_Feature* features[] = {urids_.map_feature(), nullptr};
        LilvInstance* fresh = lilv_plugin_instantiate(bundle_.plugin(), RATE, features);
        EXPECT_NE(fresh, nullptr);
        std::vector<float> out(BLOCK);
        if (!fresh) return out;
        for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
            lilv_instance_connect_port(fresh, parameter_ports[id],
                                       id == PARAM_BYPASS ? const_cast<float*>(switch_port) : &controls_[id]);
        lilv_instance_connect_port(fresh, PORT_AUDIO_IN, in_.data());
        lilv_instance_connect_port(fresh, PORT_AUDIO_OUT, out.data());
        lilv_instance_activate(fresh);
        lilv_instance_run(fresh, BLOCK);
        lilv_instance_free(fresh);
        return out;
    };
    const std::vector<float> wet = first_block(nullptr);
    ASSERT_NE(wet, in_);

    const struct {
        float port;
        bool dry;
    } cases[] = {{1, false}, {0.7f, false}, {0, true}, {-1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(first_block(&c.port), c.dry ? in_ : wet);
    }
}

// Bytes placed so that they end exactly where an inaccessible page begins: a
// read past their end faults in any build, not only under a sanitizer. Whole
// 8-byte units only, so that the atoms stay aligned as hosts align them.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::vector<uint32_t>& words)
    {
        EXPECT_EQ(words.size() % 2, 0u) << "atoms need 8-byte alignment";
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        base_ = static_cast<uint8_t*>(
            mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(base_, MAP_FAILED);
        EXPECT_EQ(mprotect(base_ + page_, page_, PROT_NONE), 0);
        data_ = base_ + page_ - words.size() * 4;
        memcpy(data_, words.data(), words.size() * 4);
    }
    ~GuardedBytes() { munmap(base_, 2 * page_); }
    void* data() { return data_; }

private:
    size_t page_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
};

// Hosts never send these, but a plugin must not read outside the buffer it is
// given whatever the sizes inside it claim.
TEST_F(RunningPlugin, MalformedTimeEventsAreNeverReadPastTheirBuffer)
{
    const uint32_t seq = urids_.map(LV2_ATOM__Sequence), object = urids_.map(LV2_ATOM__Object);
    const uint32_t position = urids_.map(LV2_TIME__Position), beat = urids_.map(LV2_TIME__beat);
    const uint32_t tempo = urids_.map(LV2_TIME__beatsPerMinute), dbl = urids_.map(LV2_ATOM__Double);
    const uint32_t flt = urids_.map(LV2_ATOM__Float);
    // The events of a sequence that ends where the buffer ends, as words: each
    // event is its time (two words), its atom's size and type, then the body.
    const struct {
        const char* what;
        std::vector<uint32_t> events;
    } cases[] = {
        {"object with an empty body, ending the buffer", {0, 0, 0, object}},
        {"event head cut short", {0, 0}},
        {"object size far beyond the buffer", {0, 0, 0x7FFFFFF0, object}},
        {"property value running past the object",
         {0, 0, 24, object, 0, position, beat, 0, 8, dbl}},
        {"property head cut by the object's end", {0, 0, 16, object, 0, position, beat, 0}},
        {"second event running past the sequence",
         {0, 0, 32, object, 0, position, tempo, 0, 4, flt, 0x42B40000 /* 90.0f */, 0,  //
          0, 0, 64, object}},
    };
    control(PARAM_LFO_ON) = 1;
    control(PARAM_LFO_SYNC) = 1;
    lilv_instance_activate(instance_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> words = {static_cast<uint32_t>(8 + 4 * c.events.size()), seq, 0, 0};
        words.insert(words.end(), c.events.begin(), c.events.end());
        GuardedBytes bytes(words);
        lilv_instance_connect_port(instance_, PORT_CONTROL_IN, bytes.data());
        run_block();
    }
    // The well-formed first event of the last case still counted: 90 bpm in
    // quarter notes is 1.5 Hz.
    lilv_instance_connect_port(instance_, PORT_CONTROL_IN, events_.sequence());
    const float before = output(OUTPUT_LFO_PHASE);
    run_block();
    const double advance = std::fmod(output(OUTPUT_LFO_PHASE) - before + 1.0, 1.0);
    EXPECT_NEAR(advance, BLOCK * 1.5 / RATE, 1e-4);
}

TEST_F(RunningPlugin, InPlaceProcessingMatchesSeparateBuffers)
{
    lilv_instance_activate(instance_);
    std::vector<float> separate;
    for (int b = 0; b < 8; ++b) {
        run_block();
        separate.insert(separate.end(), out_.begin(), out_.end());
    }

    // A second, fresh instance (a re-activated one starts its filters at the
    // last targets instead of their initial ones) writing into its input.
    const LV2_Feature* features[] = {urids_.map_feature(), nullptr};
    LilvInstance* other = lilv_plugin_instantiate(bundle_.plugin(), RATE, features);
    ASSERT_NE(other, nullptr);
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
        lilv_instance_connect_port(other, parameter_ports[id], &controls_[id]);
    lilv_instance_connect_port(other, PORT_AUDIO_IN, in_.data());
    lilv_instance_connect_port(other, PORT_AUDIO_OUT, in_.data());
    lilv_instance_activate(other);
    phase_ = 0;
    std::vector<float> in_place;
    for (int b = 0; b < 8; ++b) {
        fill_input();
        lilv_instance_run(other, BLOCK);
        in_place.insert(in_place.end(), in_.begin(), in_.end());
    }
    lilv_instance_free(other);
    EXPECT_EQ(in_place, separate);
}

TEST(PluginWithoutFeatures, ReportsTheMissingMapAndStillProcesses)
{
    BuiltBundle bundle;
    ASSERT_NE(bundle.plugin(), nullptr);
    testing::internal::CaptureStderr();
    LilvInstance* instance = lilv_plugin_instantiate(bundle.plugin(), RATE, nullptr);
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(printed.find("Missing feature <" LV2_URID__map ">"), std::string::npos) << printed;

    std::vector<float> in(BLOCK, 0.25f), out(BLOCK, 0);
    lilv_instance_connect_port(instance, PORT_AUDIO_IN, in.data());
    lilv_instance_connect_port(instance, PORT_AUDIO_OUT, out.data());
    lilv_instance_activate(instance);
    lilv_instance_run(instance, BLOCK);
    for (float y : out) EXPECT_TRUE(std::isfinite(y));
    lilv_instance_free(instance);
}

TEST(PluginDescriptor, OnlyIndexZeroExistsAndStateIsTheOnlyExtension)
{
    BuiltBundle bundle;
    ASSERT_NE(bundle.plugin(), nullptr);
    UridMap urids;
    const LV2_Feature* features[] = {urids.map_feature(), nullptr};
    LilvInstance* instance = lilv_plugin_instantiate(bundle.plugin(), RATE, features);
    ASSERT_NE(instance, nullptr);
    const LV2_Descriptor* d = lilv_instance_get_descriptor(instance);
    EXPECT_STREQ(d->URI, PLUGIN_URI);
    EXPECT_EQ(d->deactivate, nullptr);
    EXPECT_EQ(d->extension_data("http://lv2plug.in/ns/ext/worker#interface"), nullptr);
    EXPECT_NE(d->extension_data(LV2_STATE__interface), nullptr);
    EXPECT_NE(lilv_instance_get_extension_data(instance, LV2_STATE__interface), nullptr);
    lilv_instance_free(instance);  // cleanup right after instantiate
}

}  // namespace
