// The audio thread runs blocks through the plugin's real run function while
// a state thread restores and saves in a loop. Run under ThreadSanitizer
// this also shows that the hand-off has no data race.
//
// Restore k carries values(k), a set in which every parameter differs from
// its neighbours' sets, so any mixture of two sets is visible. The parameter
// ports stay unconnected, so restored values are not overridden by ports.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "shell/plugin_instance.h"
#include "shell/state_interface.h"
#include "tests/state/fake_host.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace {

constexpr uint32_t RESTORES = 1500;
constexpr uint32_t BLOCK = 64;
constexpr float POSITION_STEP = 100.0f / 4096;  // exact in binary

// position = k x POSITION_STEP identifies the set; k stays below 2048, whose
// position (50) is the default.
float value_for(uint32_t k, uint32_t id)
{
    const ParameterInfo& p = parameter_table[id];
    if (id == PARAM_POSITION) return static_cast<float>(k) * POSITION_STEP;
    if (p.flags & (PARAM_FLAG_TOGGLE | PARAM_FLAG_INVERTED)) return ((k + id) & 1) ? 1.0f : 0.0f;
    if (p.flags & PARAM_FLAG_INTEGER) return static_cast<float>(1 + (k + id) % 24);
    return p.min + (p.max - p.min) * static_cast<float>((k * 7 + id * 13) % 100) / 100.0f;
}

// Which set `values` is: 0 for the table defaults, k for values(k), -1 for
// anything else (a torn or unknown set).
int set_of(const float* values)
{
    bool defaults = true;
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
        defaults = defaults && values[id] == parameter_table[id].default_value;
    if (defaults) return 0;
    const float k = values[PARAM_POSITION] / POSITION_STEP;
    const uint32_t whole = static_cast<uint32_t>(k);
    if (static_cast<float>(whole) != k || whole == 0 || whole > RESTORES) return -1;
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
        if (values[id] != value_for(whole, id)) return -1;
    return static_cast<int>(whole);
}

Bytes blob_for(uint32_t k)
{
    Entries parameters;
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
        parameters.emplace_back(parameter_names[id], f32_le(value_for(k, id)));
    return blob_from(saved_info(), parameters);
}

TEST(StateConcurrency, RestoresAndSavesWhileBlocksRun)
{
    UridMap urids;
    const LV2_Feature* features[] = {urids.map_feature(), nullptr};
    const LV2_Descriptor* descriptor = lv2_descriptor(0);
    ASSERT_NE(descriptor, nullptr);
    LV2_Handle handle = descriptor->instantiate(descriptor, 48000, MURMEL_BUNDLE_DIR, features);
    ASSERT_NE(handle, nullptr);
    std::vector<float> in(BLOCK, 0.1f), out(BLOCK);
    descriptor->connect_port(handle, PORT_AUDIO_IN, in.data());
    descriptor->connect_port(handle, PORT_AUDIO_OUT, out.data());
    descriptor->activate(handle);
    auto* instance = static_cast<PluginInstance*>(handle);

    std::vector<Bytes> blobs(RESTORES + 1);
    for (uint32_t k = 1; k <= RESTORES; ++k) blobs[k] = blob_for(k);

    std::atomic<int> applied{0};  // the set the audio thread last saw applied
    std::atomic<bool> stop{false};
    std::vector<int> switches;    // audio thread's record: each change of set
    int torn_blocks = 0;

    std::thread audio([&] {
        int current = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            descriptor->run(handle, BLOCK);
            // The engine's values belong to this thread; set_parameter runs here.
            const int now = set_of(instance->engine.applied_values);
            if (now < 0) ++torn_blocks;
            if (now > 0 && now != current) {
                switches.push_back(now);
                current = now;
                applied.store(now, std::memory_order_release);
            }
        }
    });

    int torn_saves = 0, failed_calls = 0, waits_too_long = 0;
    for (uint32_t k = 1; k <= RESTORES; ++k) {
        RetrievedProperty property{blobs[k]};
        if (state_restore(handle, RetrievedProperty::retrieve, &property, 0, nullptr) !=
            LV2_STATE_SUCCESS)
            ++failed_calls;
        // Every fourth restore is followed at once by the next one, so that
        // two restores can meet before one block; the others are awaited,
        // saving all the while.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            StoredProperty stored;
            if (state_save(handle, StoredProperty::store, &stored, 0, nullptr) != LV2_STATE_SUCCESS)
                ++failed_calls;
            float values[PARAMETER_COUNT];
            if (!parameters_of(stored.value, values) || set_of(values) < 0) ++torn_saves;
            if (std::chrono::steady_clock::now() > deadline) {
                ++waits_too_long;
                break;
            }
        } while (k % 4 != 0 && applied.load(std::memory_order_acquire) < static_cast<int>(k));
    }
    // The last restore is replaced by nothing, so it must arrive too.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (applied.load(std::memory_order_acquire) < static_cast<int>(RESTORES) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop = true;
    audio.join();

    EXPECT_EQ(failed_calls, 0);
    EXPECT_EQ(waits_too_long, 0);
    EXPECT_EQ(torn_saves, 0);
    EXPECT_EQ(torn_blocks, 0);
    // Each restore took effect once, in order; only one that was replaced
    // before any block could pick it up may be missing.
    for (size_t i = 1; i < switches.size(); ++i)
        EXPECT_GT(switches[i], switches[i - 1]) << "switch " << i;
    std::vector<bool> seen(RESTORES + 1, false);
    for (int k : switches) seen[static_cast<size_t>(k)] = true;
    for (uint32_t k = 1; k <= RESTORES; ++k)
        if (k % 4 != 0) {
            EXPECT_TRUE(seen[k]) << "restore " << k << " never applied";
        }
    EXPECT_TRUE(seen[RESTORES]);

    descriptor->cleanup(handle);
}

}  // namespace
