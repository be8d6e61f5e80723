// The state interface driven the way a host drives it, on an instance built
// directly (without the plugin's entry points): what save stores, what
// restore hands to the audio thread, and what a refused restore leaves alone.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "shell/state_interface.h"
#include "state/state_document.h"
#include "tests/state/fake_host.h"

// The shell's logger is not linked here; this one records the messages.
std::vector<std::string> logged;

// Text beyond 511 characters is cut in the record, while the return value is the full length, as
// vsnprintf reports it.
int log_error(LV2_Log_Logger*, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    logged.emplace_back(text);
    return n;
}

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// Exactly representable in binary, so it can be compared with EXPECT_EQ, and negative, unlike the
// values the tests expect a restore to hand over.
constexpr float SENTINEL = -7.25f;

// A normalised, non-default value for every parameter.
float sample_value(uint32_t id)
{
    // Toggles and integers get whole numbers because a restore rounds such values; a fraction
    // would not come back with the same bits.
    const ParameterInfo& p = parameter_table[id];
    if (p.flags & (PARAM_FLAG_TOGGLE | PARAM_FLAG_INVERTED)) return 1;
    if (p.flags & PARAM_FLAG_INTEGER) return 13;
    return p.min + (p.max - p.min) * 0.37f;
}

// A failed save is recorded but does not end the test; the caller then gets whatever the fake host
// stored.
Bytes save(PluginInstance* instance)
{
    StoredProperty stored;
    EXPECT_EQ(state_save(instance, StoredProperty::store, &stored, 0, nullptr), LV2_STATE_SUCCESS);
    return stored.value;
}

// Leaves the status to the caller, since both accepted and refused restores go through here.
LV2_State_Status restore(PluginInstance* instance, const Bytes& blob)
{
    RetrievedProperty property{blob};
    return state_restore(instance, RetrievedProperty::retrieve, &property, 0, nullptr);
}

// The size field is the 12 bytes at offset 124 of a tar header. The terminating zero is kept in
// the result, so expected strings must include it.
std::string octal_size_field(const Bytes& blob, size_t header)
{
    return std::string(blob.begin() + header + 124, blob.begin() + header + 136);
}

// Reads up to the first zero byte, so it suits only names that are shorter than their 100-byte
// field.
std::string name_field(const Bytes& blob, size_t header)
{
    return std::string(reinterpret_cast<const char*>(&blob[header]));
}

// Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 are equal as floats but
// differ here.
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

class StateInterface : public ::testing::Test {
protected:
    // The message list is global and would otherwise carry entries from one test into the next.
    void SetUp() override { logged.clear(); }

    // Marks the hand-off area so that any change to it shows.
    void mark_hand_off(PluginInstance* p)
    {
        // Each mark is the opposite of what a successful restore leaves: real values in place of
        // the sentinel, pending_synced 0 and pending_restored 1. A partial hand-off therefore
        // shows too.
        for (float& v : p->pending_values) v = SENTINEL;
        p->pending_synced = 1;
        p->pending_restored = 0;
    }
    void expect_hand_off_untouched(const PluginInstance* p, const std::string& what)
    {
        for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
            EXPECT_EQ(p->pending_values[id], SENTINEL) << what << ": " << parameter_names[id];
        EXPECT_EQ(p->pending_synced, 1) << what;
        EXPECT_EQ(p->pending_restored, 0) << what;
        // A refused restore must also leave the lock free, or the audio thread and later calls
        // could not take it.
        EXPECT_EQ(p->param_lock.load(), 0) << what;
    }

    UridMap urids;
};

TEST_F(StateInterface, InterfaceRecordHoldsSaveAndRestore)
{
    EXPECT_EQ(state_interface.save, &state_save);
    EXPECT_EQ(state_interface.restore, &state_restore);
}

TEST_F(StateInterface, SaveStoresOneChunkWithTheDocumentedLayout)
{
    // A sample rate other than the 48000 used elsewhere shows that the saved info carries the
    // instance's own rate; the last comparison expects 44100.
    Instance instance = make_instance(urids, 44100);
    Entries parameters;
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) {
        // No block runs in this test, so the values are put straight into the engine, where a save
        // takes them from when no restore is pending.
        instance->engine.applied_values[id] = sample_value(id);
        parameters.emplace_back(parameter_names[id], f32_le(sample_value(id)));
    }
    // Set beforehand so that the check further down can see the save clear it.
    instance->pending_synced = 1;

    StoredProperty stored;
    ASSERT_EQ(state_save(instance.get(), StoredProperty::store, &stored, 0, nullptr),
              LV2_STATE_SUCCESS);
    EXPECT_EQ(stored.calls, 1);
    EXPECT_EQ(stored.key, urids.map(PLUGIN_URI "#state_data"));
    EXPECT_EQ(stored.type, urids.map(LV2_ATOM__Chunk));
    EXPECT_EQ(stored.flags, uint32_t{LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE});
    EXPECT_EQ(instance->pending_synced, 0);  // the audio thread reconciles next block
    EXPECT_EQ(instance->param_lock.load(), 0);

    const Bytes& blob = stored.value;
    // The inner archive is 1024 + 1536 + 1024 bytes of members plus 1024 of end blocks, 4608 in
    // all. With the outer header (512) and the outer end blocks (1024) that makes 6144.
    ASSERT_EQ(blob.size(), 6144u);
    EXPECT_EQ(name_field(blob, 0), "dsp.tar");
    // Octal 11000 is 4608, the size of the inner archive. It is a multiple of 512, so no padding
    // follows it.
    EXPECT_EQ(octal_size_field(blob, 0), std::string("00000011000\0", 12));
    // Inner members in key order: info.map (186 bytes, one block),
    // parameters.map (661 bytes, two blocks), version (one block).
    EXPECT_EQ(name_field(blob, 512), "info.map");
    // Octal 272 is 186. The data begins at 1024 and fills one block, which puts the next header at
    // 1536.
    EXPECT_EQ(octal_size_field(blob, 512), std::string("00000000272\0", 12));
    EXPECT_EQ(name_field(blob, 1536), "parameters.map");
    // Octal 1225 is 661, so the data takes two blocks from 2048 and the version header follows at
    // 3072.
    EXPECT_EQ(octal_size_field(blob, 1536), std::string("00000001225\0", 12));
    EXPECT_EQ(name_field(blob, 3072), "version");
    EXPECT_EQ(octal_size_field(blob, 3072), std::string("00000000003\0", 12));
    EXPECT_EQ(std::string(blob.begin() + 3584, blob.begin() + 3587), "1.0");
    // Two pairs of end blocks close the blob: the inner archive's from 4096 and the outer one's
    // from 5120.
    EXPECT_TRUE(std::all_of(blob.begin() + 4096, blob.end(), [](uint8_t b) { return b == 0; }));

    // Every byte, against a blob assembled from the expected entries.
    EXPECT_EQ(blob, blob_from(saved_info(44100), parameters));
}

TEST_F(StateInterface, TwoSavesOfTheSameValuesAreByteIdentical)
{
    Instance a = make_instance(urids);
    Instance b = make_instance(urids);
    // The flag must not influence the bytes, and neither may an earlier save of the same instance,
    // which the second comparison covers.
    b->pending_synced = 1;
    EXPECT_EQ(save(a.get()), save(b.get()));
    EXPECT_EQ(save(a.get()), save(a.get()));
}

TEST_F(StateInterface, RestoreHandsOverWhatWasSaved)
{
    // sample_value gives only one value per parameter, so bypass is run through both of its
    // states.
    for (float bypass : {0.0f, 1.0f}) {
        Instance source = make_instance(urids);
        for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
            source->engine.applied_values[id] = sample_value(id);
        source->engine.applied_values[PARAM_BYPASS] = bypass;
        const Bytes blob = save(source.get());

        Instance target = make_instance(urids);
        // With the sentinel in place, a parameter the restore skipped cannot pass by already
        // holding the right value.
        mark_hand_off(target.get());
        ASSERT_EQ(restore(target.get(), blob), LV2_STATE_SUCCESS);
        for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
            EXPECT_EQ(bits(target->pending_values[id]), bits(source->engine.applied_values[id]))
                << parameter_names[id] << " with bypass " << bypass;
        // The two flags go together: pending_restored announces new values, and pending_synced at
        // 0 says the hand-off area and the engine no longer agree.
        EXPECT_EQ(target->pending_restored, 1);
        EXPECT_EQ(target->pending_synced, 0);
        EXPECT_EQ(target->param_lock.load(), 0);
    }
}

// Restored values wait for the audio thread; a save in between must store
// them, not the values from before the restore.
TEST_F(StateInterface, SaveBeforeTheAudioThreadPicksUpKeepsTheRestoredValues)
{
    Instance source = make_instance(urids);
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
        source->engine.applied_values[id] = sample_value(id);
    const Bytes blob = save(source.get());

    Instance target = make_instance(urids);
    ASSERT_EQ(restore(target.get(), blob), LV2_STATE_SUCCESS);
    // No block has run, so the target's engine still has its old values. Equality with the blob
    // shows that the save took the pending ones.
    EXPECT_EQ(save(target.get()), blob);
}

// A name that matches no entry changes nothing and gives no error, so a misspelt name would turn a
// refusal case into a valid blob.
Entries with_parameter(const char* name, const std::string& value)
{
    Entries entries = default_parameters();
    for (auto& entry : entries)
        if (entry.first == name) entry.second = value;
    return entries;
}

Entries without_parameter(const char* name)
{
    Entries entries;
    for (const auto& entry : default_parameters())
        if (entry.first != name) entries.push_back(entry);
    return entries;
}

// Replaces the value of an existing key only; like with_parameter, it does not add a missing one.
Entries with_info(const char* key, const std::string& value)
{
    Entries entries = saved_info();
    for (auto& entry : entries)
        if (entry.first == key) entry.second = value;
    return entries;
}

TEST_F(StateInterface, RefusedBlobsHandOverNothing)
{
    const Entries info = saved_info();
    const Entries parameters = default_parameters();
    // As long as a real save, so it cannot be refused for its length alone.
    Bytes garbage(6144, 0x5a);
    // Each case has one defect in otherwise good input, apart from the last two. The "no id" case
    // relies on id being the first entry of saved_info. Bytes(1024, 0) is a well-formed archive
    // without members, which is refused because dsp.tar is absent.
    const std::pair<const char*, Bytes> cases[] = {
        {"no mix", blob_from(info, without_parameter("mix"))},
        {"8-byte mix", blob_from(info, with_parameter("mix", f32_le(50) + f32_le(50)))},
        {"3-byte mix", blob_from(info, with_parameter("mix", std::string(3, '\0')))},
        {"NaN bypass", blob_from(info, with_parameter("bypass", f32_le(nan)))},
        {"another plugin", blob_from(with_info("id", "tovik-murmex"), parameters)},
        {"id one byte longer", blob_from(with_info("id", PLUGIN_ID "x"), parameters)},
        {"id one byte shorter", blob_from(with_info("id", "tovik-murme"), parameters)},
        {"no id", blob_from(Entries(info.begin() + 1, info.end()), parameters)},
        {"version 1.1", blob_from(info, parameters, "1.1")},
        {"version 1.0x", blob_from(info, parameters, "1.0x")},
        {"version 1.0 x", blob_from(info, parameters, "1.0 x")},
        {"version 1.", blob_from(info, parameters, "1.")},
        {"version 1.05", blob_from(info, parameters, "1.05")},
        {"not an archive", garbage},
        {"only the end blocks", Bytes(1024, 0)},
    };
    for (const auto& [what, blob] : cases) {
        // A new instance per case keeps a change made by one blob from being blamed on the next.
        Instance instance = make_instance(urids);
        mark_hand_off(instance.get());
        EXPECT_EQ(restore(instance.get(), blob), LV2_STATE_ERR_UNKNOWN) << what;
        expect_hand_off_untouched(instance.get(), what);
    }
    // Refusing a blob is reported through the status alone; no message is logged.
    EXPECT_TRUE(logged.empty());
}

TEST_F(StateInterface, AcceptedBlobs)
{
    struct Case {
        const char* what;
        Bytes blob;
        uint32_t id;   // a parameter to check
        float value;   // as handed over
    };
    Entries extra_key = default_parameters();
    extra_key.emplace_back("future_knob", f32_le(3));
    // The first cases expect the parameter's default, 100 for mix and 50 for position, which
    // proves a hand-over because the area held -7.25 before. The last three show normalising:
    // infinities are clamped to the ends of the range and 7.6 is rounded to 8. NaN, by contrast,
    // is refused.
    const Case cases[] = {
        {"version 1.0 and a line feed", blob_from(saved_info(), default_parameters(), "1.0\n"),
         PARAM_MIX, 100},
        {"version 1.0, space, tab", blob_from(saved_info(), default_parameters(), "1.0 \t"),
         PARAM_MIX, 100},
        {"extra key", blob_from(saved_info(), extra_key), PARAM_POSITION, 50},
        {"version_major 7", blob_from(with_info("version_major", u32_le(7)), default_parameters()),
         PARAM_POSITION, 50},
        {"saved by 1.1.0", blob_from(with_info("version_minor", u32_le(1)), default_parameters()),
         PARAM_POSITION, 50},
        {"other sample rate and platform",
         blob_from(with_info("platform", "macos"), default_parameters()), PARAM_POSITION, 50},
        {"position +inf", blob_from(saved_info(), with_parameter("position", f32_le(inf))),
         PARAM_POSITION, 100},
        {"mix -inf", blob_from(saved_info(), with_parameter("mix", f32_le(-inf))), PARAM_MIX, 0},
        {"sync rate 7.6", blob_from(saved_info(), with_parameter("lfo_sync_rate", f32_le(7.6f))),
         PARAM_LFO_SYNC_RATE, 8},
    };
    for (const Case& c : cases) {
        Instance instance = make_instance(urids);
        mark_hand_off(instance.get());
        ASSERT_EQ(restore(instance.get(), c.blob), LV2_STATE_SUCCESS) << c.what;
        EXPECT_EQ(instance->pending_values[c.id], c.value) << c.what;
        EXPECT_EQ(instance->pending_restored, 1) << c.what;
    }
}

TEST_F(StateInterface, HostWithoutUridMap)
{
    Instance instance = make_instance(urids);
    instance->map = nullptr;
    mark_hand_off(instance.get());
    StoredProperty stored;
    EXPECT_EQ(state_save(instance.get(), StoredProperty::store, &stored, 0, nullptr),
              LV2_STATE_ERR_UNKNOWN);
    EXPECT_EQ(stored.calls, 0);
    // The blob comes from a second, working instance, so the missing map is the only reason for
    // the restore to fail.
    RetrievedProperty property{save(make_instance(urids).get())};
    // The fake host records the key it is asked for here. If 12345 survives, the restore gave up
    // before calling retrieve.
    property.asked_key = 12345;
    EXPECT_EQ(state_restore(instance.get(), RetrievedProperty::retrieve, &property, 0, nullptr),
              LV2_STATE_ERR_UNKNOWN);
    EXPECT_EQ(property.asked_key, 12345u);
    expect_hand_off_untouched(instance.get(), "no map");
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "Host is trying to store state but didn't provide URID map\n",
                          "Host is trying to restore state but didn't provide URID map\n"}));
}

TEST_F(StateInterface, MissingPropertyNamesTheStateKey)
{
    Instance instance = make_instance(urids);
    mark_hand_off(instance.get());
    RetrievedProperty property;
    property.present = false;
    // A missing property has its own status, different from the LV2_STATE_ERR_UNKNOWN given for a
    // blob that was found but refused.
    EXPECT_EQ(state_restore(instance.get(), RetrievedProperty::retrieve, &property, 0, nullptr),
              LV2_STATE_ERR_NO_PROPERTY);
    EXPECT_EQ(property.asked_key, urids.map(PLUGIN_URI "#state_data"));
    expect_hand_off_untouched(instance.get(), "no property");
    EXPECT_EQ(logged, (std::vector<std::string>{"Cannot restore state since property <" PLUGIN_URI
                                                "#state_data> could not be retrieved\n"}));
}

TEST_F(StateInterface, FailedStoreIsReported)
{
    Instance instance = make_instance(urids);
    StoredProperty stored;
    // The host's own error code is not passed on: NO_SPACE comes out of state_save as
    // LV2_STATE_ERR_UNKNOWN, after a single store call.
    stored.result = LV2_STATE_ERR_NO_SPACE;
    EXPECT_EQ(state_save(instance.get(), StoredProperty::store, &stored, 0, nullptr),
              LV2_STATE_ERR_UNKNOWN);
    EXPECT_EQ(stored.calls, 1);
}

// The audio thread holds the lock only briefly, but while it does a restore
// must wait rather than write into the hand-off area.
TEST_F(StateInterface, RestoreWaitsForTheLock)
{
    Instance instance = make_instance(urids);
    // Must come before the marks and before the lock is taken: a save clears pending_synced and
    // needs the lock itself.
    const Bytes blob = save(instance.get());
    mark_hand_off(instance.get());
    // Held (bit 0) with a mark of the test's own: a try by the restore
    // exchanges it for a plain 1. Two tries seen, each against the lock held,
    // show the restore waiting; one that went on after its first try would
    // finish instead of trying again.
    constexpr uint8_t HELD_BY_TEST = 3;
    // Stored before the thread starts, so the restore cannot find the lock free on its first try.
    instance->param_lock.store(HELD_BY_TEST);

    std::atomic<bool> done{false};
    std::thread state_thread([&] {
        EXPECT_EQ(restore(instance.get(), blob), LV2_STATE_SUCCESS);
        done = true;
    });
    // Each round puts the mark back and waits until a try replaces it. A try made before the mark
    // is put back goes uncounted, which does no harm as the restore keeps trying. Checking done
    // ends both loops if the restore finishes early, so the test fails below instead of hanging.
    for (int tries_seen = 0; tries_seen < 2 && !done; ++tries_seen) {
        instance->param_lock.store(HELD_BY_TEST);
        while (instance->param_lock.load(std::memory_order_acquire) == HELD_BY_TEST && !done)
            std::this_thread::yield();
    }
    // Checked while the test still holds the lock; after the release below the restore may finish
    // at any moment.
    EXPECT_FALSE(done.load());
    EXPECT_EQ(instance->pending_values[PARAM_MIX], SENTINEL);
    EXPECT_EQ(instance->pending_restored, 0);
    instance->param_lock.store(0, std::memory_order_release);
    // Joining orders the restore's writes before the reads that follow, so the pending values can
    // be read here without the lock.
    state_thread.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(instance->pending_restored, 1);
    EXPECT_EQ(instance->pending_values[PARAM_MIX], 100);
}

}  // namespace
