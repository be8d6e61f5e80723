// A real host's state machinery against the built bundle: a round trip
// (loaded with lilv, run with non-default settings, saved to a state
// directory, loaded back into a fresh instance and run again), and the
// factory presets applied the way hosts apply them.

#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/log/log.h>
#include <lv2/state/state.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "params/presets.h"
#include "shell/plugin_instance.h"
#include "state/plugin_state.h"
#include "tests/state/fake_host.h"

namespace {

// Frames per run and also the length of both audio buffers, so run() never asks for more than they
// hold.
constexpr uint32_t BLOCK = 128;

// Port values as a host would set them, several of which normalisation
// changes (rounding, toggles, clamping, the inverted bypass).
float port_setting(uint32_t id)
{
    switch (id) {
    case PARAM_POSITION: return 31.5f;
    case PARAM_MIX: return 140;  // clamps to 100
    case PARAM_MID_ON: return 0.4f;
    case PARAM_LFO_ON: return 1;
    case PARAM_LFO_WAVEFORM: return 2.5f;
    case PARAM_LFO_SYNC_RATE: return 12.6f;
    case PARAM_ENV_ON: return 0;
    case PARAM_BYPASS: return 0.7f;  // effect on
    default: {
        // Spreads the remaining parameters over their ranges by id, from 10% for id 0 to 87.5% for
        // id 31. Neighbours get different fractions, so values that land under the wrong id are
        // likely to show.
        const ParameterInfo& p = parameter_table[id];
        return p.min + (p.max - p.min) * (0.1f + 0.025f * static_cast<float>(id));
    }
    }
}

// A log:log feature that keeps every message the plugin sends.
class LogRecorder {
public:
    const LV2_Feature* feature() const { return &feature_; }
    const std::vector<std::string>& messages() const { return messages_; }

private:
    static int vprintf_message(LV2_Log_Handle handle, LV2_URID, const char* format, va_list args)
    {
        // Longer messages are cut to 511 characters, while the returned length is that of the full
        // text, as vsnprintf counts it.
        char text[512];
        const int length = vsnprintf(text, sizeof text, format, args);
        static_cast<LogRecorder*>(handle)->messages_.emplace_back(text);
        return length;
    }
    static int printf_message(LV2_Log_Handle handle, LV2_URID type, const char* format, ...)
    {
        // Turns the variable arguments into a va_list, so both entry points record through the
        // same function.
        va_list args;
        va_start(args, format);
        const int length = vprintf_message(handle, type, format, args);
        va_end(args);
        return length;
    }

    std::vector<std::string> messages_;
    // The log struct carries this recorder's address and the feature points at the struct, so a
    // recorder must stay in place and outlive the instance it was given to. The tests declare it
    // before the HostedInstance for that reason.
    LV2_Log_Log log_{this, printf_message, vprintf_message};
    LV2_Feature feature_{LV2_LOG__log, &log_};
};

// One plugin instance with every port connected to its own buffers.
class HostedInstance {
public:
    // When instantiation fails the object still exists but holds a null instance and no connected
    // ports, so callers check instance() before anything else.
    HostedInstance(const LilvPlugin* plugin, UridMap& urids, const LV2_Feature* log = nullptr)
        : in_(BLOCK, 0.25f), out_(BLOCK), controls_(PORT_COUNT, 0.0f),
          float_type_(urids.map(LV2_ATOM__Float)), int_type_(urids.map(LV2_ATOM__Int))
    {
        features_ = {urids.map_feature(), urids.unmap_feature(), log, nullptr};
        // Without a log the third slot is null and would already end the list. Erasing it leaves
        // one terminator behind the two URID features.
        if (!log) features_.erase(features_.begin() + 2);
        // The sample rate ends up in the info part of a saved blob, so states compared with each
        // other must come from instances at the same rate.
        instance_ = lilv_plugin_instantiate(plugin, 48000, features_.data());
        if (!instance_) return;
        // An event input without events: an atom's size leaves out its own header, so only the
        // sequence body is counted.
        sequence_.atom.size = sizeof(LV2_Atom_Sequence_Body);
        sequence_.atom.type = urids.map(LV2_ATOM__Sequence);
        for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
            controls_[parameter_ports[id]] = parameter_table[id].default_value;
        lilv_instance_connect_port(instance_, PORT_AUDIO_IN, in_.data());
        lilv_instance_connect_port(instance_, PORT_AUDIO_OUT, out_.data());
        lilv_instance_connect_port(instance_, PORT_CONTROL_IN, &sequence_);
        // Runs to PORT_COUNT, so output ports get a slot as well. The plugin keeps these
        // addresses, which is why controls_ is never resized.
        for (uint32_t port = FIRST_PARAMETER_PORT; port < PORT_COUNT; ++port)
            lilv_instance_connect_port(instance_, port, &controls_[port]);
    }
    ~HostedInstance()
    {
        if (instance_) lilv_instance_free(instance_);
    }
    // A copy would free the same instance twice, and its ports would still point into the first
    // object's buffers.
    HostedInstance(const HostedInstance&) = delete;
    HostedInstance& operator=(const HostedInstance&) = delete;

    LilvInstance* instance() const { return instance_; }
    PluginInstance* plugin_record() const
    {
        // Looks at the plugin's own record through the opaque handle. This works only while the
        // test and the bundle are built with the same PluginInstance layout.
        return static_cast<PluginInstance*>(lilv_instance_get_handle(instance_));
    }
    float& control(uint32_t id) { return controls_[parameter_ports[id]]; }
    void run() { lilv_instance_run(instance_, BLOCK); }

    // The host's port callbacks, by port symbol.
    static const void* get_value(const char* symbol, void* user, uint32_t* size, uint32_t* type)
    {
        auto* self = static_cast<HostedInstance*>(user);
        const int port = self->port_index(symbol);
        // An unknown symbol gives null and leaves size and type unset.
        if (port < 0) return nullptr;
        *size = sizeof(float);
        *type = self->float_type_;
        return &self->controls_[static_cast<size_t>(port)];
    }
    // A value may come as an integer (a port's lv2:default written as one).
    static void set_value(const char* symbol, void* user, const void* value, uint32_t size,
                          uint32_t type)
    {
        auto* self = static_cast<HostedInstance*>(user);
        const int port = self->port_index(symbol);
        // The casts keep the comparison signed, so the -1 for an unknown symbol falls below the
        // first parameter port. Output ports are refused too, and the size check protects the
        // 4-byte reads below.
        if (port < static_cast<int>(FIRST_PARAMETER_PORT) || port >= static_cast<int>(FIRST_OUTPUT_PORT) ||
            size != sizeof(float))
            return;
        float& control = self->controls_[static_cast<size_t>(port)];
        if (type == self->float_type_) memcpy(&control, value, sizeof(float));
        // An integer has to be converted, not copied: the bytes of int 1 read as a float would be
        // about 1.4e-45. A value of any other type leaves the port as it was.
        if (type == self->int_type_) control = static_cast<float>(*static_cast<const int32_t*>(value));
    }
    const LV2_Feature* const* features() const { return features_.data(); }

private:
    int port_index(const char* symbol) const
    {
        // Relies on the parameter ports being numbered in id order and on their symbols being the
        // parameter names.
        for (uint32_t port = FIRST_PARAMETER_PORT; port < FIRST_OUTPUT_PORT; ++port)
            if (strcmp(parameter_names[port - FIRST_PARAMETER_PORT], symbol) == 0)
                return static_cast<int>(port);
        return -1;
    }

    std::vector<const LV2_Feature*> features_;
    LilvInstance* instance_ = nullptr;
    std::vector<float> in_, out_;
    // Indexed by port number, not by parameter id; control() translates through parameter_ports.
    std::vector<float> controls_;
    LV2_Atom_Sequence sequence_{};
    LV2_URID float_type_, int_type_;
};

// The fixture shares its name with lilv's own state type, so the code below writes ::LilvState for
// the library's. Each test gets a fresh world, URID map and temporary directory.
class LilvState : public ::testing::Test {
protected:
    void SetUp() override
    {
        world_ = lilv_world_new();
        lilv_world_load_specifications(world_);
        lilv_world_load_plugin_classes(world_);
        // Only this bundle is loaded, so plugins installed on the machine play no part. The slash
        // at the end is required, since lilv expects a bundle URI to name a directory.
        LilvNode* bundle = lilv_new_file_uri(world_, nullptr, MURMEL_BUNDLE_DIR "/");
        lilv_world_load_bundle(world_, bundle);
        lilv_node_free(bundle);
        LilvNode* uri = lilv_new_uri(world_, PLUGIN_URI);
        // Belongs to the world and is null when the bundle was not found, which each test checks
        // first.
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
        lilv_node_free(uri);
        // mkdtemp replaces the X characters in place, so this has to be a writable array.
        char pattern[] = "/tmp/murmel-state-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // By now the test body has returned and its HostedInstance objects are gone, so none
        // outlives the world that its plugin came from.
        lilv_world_free(world_);
        std::filesystem::remove_all(dir_);
    }

    // A state described in the bundle, as hosts load a preset.
    ::LilvState* load_state(const std::string& uri)
    {
        // A negative result means loading failed, while zero only means that no file was parsed.
        // The caller frees the returned state.
        LilvNode* node = lilv_new_uri(world_, uri.c_str());
        ::LilvState* state = lilv_world_load_resource(world_, node) >= 0
                                 ? lilv_state_new_from_world(world_, urids_.lv2_map(), node)
                                 : nullptr;
        lilv_node_free(node);
        return state;
    }

    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
    std::string dir_;
    // Shared by all instances and states of a test, so a URID means the same URI on both sides of
    // a save and restore.
    UridMap urids_;
};

TEST_F(LilvState, EveryParameterSurvivesSaveAndRestore)
{
    ASSERT_NE(plugin_, nullptr) << "bundle not found at " MURMEL_BUNDLE_DIR;

    HostedInstance first(plugin_, urids_);
    ASSERT_NE(first.instance(), nullptr);
    float expected[PARAMETER_COUNT];
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) {
        // The port keeps the raw setting while the plugin is expected to hold the normalised one,
        // for example 140 against 100 for the mix.
        first.control(id) = port_setting(id);
        expected[id] = normalise_parameter(id, port_setting(id));
    }
    lilv_instance_activate(first.instance());
    first.run();

    ASSERT_NE(lilv_instance_get_extension_data(first.instance(), LV2_STATE__interface), nullptr)
        << "the plugin offers no state interface";
    ::LilvState* saved = lilv_state_new_from_instance(
        plugin_, first.instance(), urids_.lv2_map(), nullptr, nullptr, nullptr, nullptr,
        HostedInstance::get_value, &first, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
        first.features());
    ASSERT_NE(saved, nullptr);
    // All parameters travel in one blob under one key; the port values are kept beside it and are
    // not counted here.
    EXPECT_EQ(lilv_state_get_num_properties(saved), 1u);
    ASSERT_EQ(lilv_state_save(world_, urids_.lv2_map(), urids_.lv2_unmap(), saved, nullptr,
                              dir_.c_str(), "state.ttl"),
              0);
    lilv_instance_deactivate(first.instance());

    ::LilvState* loaded =
        lilv_state_new_from_file(world_, urids_.lv2_map(), nullptr, (dir_ + "/state.ttl").c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(lilv_state_equals(saved, loaded));

    HostedInstance second(plugin_, urids_);
    ASSERT_NE(second.instance(), nullptr);
    lilv_instance_activate(second.instance());
    // One block at the default settings first, so the restore has to replace values already
    // applied.
    second.run();
    lilv_state_restore(loaded, second.instance(), HostedInstance::set_value, &second, 0,
                       second.features());

    // The blob itself arrived: the restored values wait for the next block.
    PluginInstance* record = second.plugin_record();
    EXPECT_EQ(record->pending_restored, 1);
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
        EXPECT_EQ(record->pending_values[id], expected[id]) << "pending " << parameter_names[id];
    // Ports come back raw, as the host had set them, unlike the pending values above.
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
        EXPECT_EQ(second.control(id), port_setting(id)) << "port " << parameter_names[id];

    // From here ports and blob describe the same settings, so the applied values alone could not
    // show that the blob was used. That is why the pending values were checked before this block.
    second.run();
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
        EXPECT_EQ(record->engine.applied_values[id], expected[id])
            << "applied " << parameter_names[id];

    // And the restored instance saves the same state again.
    ::LilvState* again = lilv_state_new_from_instance(
        plugin_, second.instance(), urids_.lv2_map(), nullptr, nullptr, nullptr, nullptr,
        HostedInstance::get_value, &second, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
        second.features());
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(lilv_state_equals(saved, again));

    lilv_state_free(again);
    lilv_state_free(loaded);
    lilv_state_free(saved);
}

// A host may save right after activate, before any block has run: the blob
// must hold the settings the ports mean, the on switch included.
TEST_F(LilvState, SaveBeforeTheFirstBlockStoresWhatThePortsMean)
{
    ASSERT_NE(plugin_, nullptr) << "bundle not found at " MURMEL_BUNDLE_DIR;
    HostedInstance first(plugin_, urids_);
    ASSERT_NE(first.instance(), nullptr);
    // Set after the constructor wrote the defaults and before activate. This test never calls
    // run(), so no block can have carried the ports into the engine before the save.
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) first.control(id) = port_setting(id);
    lilv_instance_activate(first.instance());
    ::LilvState* saved = lilv_state_new_from_instance(
        plugin_, first.instance(), urids_.lv2_map(), nullptr, nullptr, nullptr, nullptr,
        HostedInstance::get_value, &first, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
        first.features());
    ASSERT_NE(saved, nullptr);

    HostedInstance second(plugin_, urids_);
    ASSERT_NE(second.instance(), nullptr);
    lilv_instance_activate(second.instance());
    // Without a set_value callback the second instance's ports stay at their defaults, so the
    // pending values can only come from the blob.
    lilv_state_restore(saved, second.instance(), nullptr, nullptr, 0, second.features());
    const PluginInstance* record = second.plugin_record();
    ASSERT_EQ(record->pending_restored, 1);
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
        EXPECT_EQ(record->pending_values[id], normalise_parameter(id, port_setting(id)))
            << parameter_names[id];
    lilv_state_free(saved);
}

// The values a save of the instance stores, read back from its blob.
std::vector<float> saved_values(HostedInstance& host, UridMap& urids)
{
    // Calls the plugin's save directly instead of through lilv. The store callback copies the
    // bytes, so they can be read after save returns. Any failure gives an empty vector, which
    // cannot equal a full set of expected values.
    const auto* state = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(host.instance(), LV2_STATE__interface));
    StoredProperty stored;
    if (state->save(lilv_instance_get_handle(host.instance()), StoredProperty::store, &stored, 0,
                    host.features()) != LV2_STATE_SUCCESS ||
        stored.key != urids.map(STATE_KEY_URI) || stored.type != urids.map(LV2_ATOM__Chunk))
        return {};
    float values[PARAMETER_COUNT];
    if (!plugin_state_read(stored.value.data(), stored.value.size(), values)) return {};
    return {values, values + PARAMETER_COUNT};
}

// Each factory preset, loaded from the bundle and applied to a running
// instance as hosts apply one: its state restores without a word in the
// log, the ports and the saved state then hold exactly the preset's
// settings, and the preset as a whole (ports and state bytes) is what the
// instance itself saves at 48 kHz.
TEST_F(LilvState, EveryFactoryPresetRestoresCleanlyAndIsWhatASaveStores)
{
    ASSERT_NE(plugin_, nullptr) << "bundle not found at " MURMEL_BUNDLE_DIR;
    for (const FactoryPreset& preset : factory_presets) {
        SCOPED_TRACE(preset.symbol);
        // A new log and instance for each preset, so neither settings nor messages carry over from
        // the one before.
        LogRecorder log;
        HostedInstance host(plugin_, urids_, log.feature());
        ASSERT_NE(host.instance(), nullptr);
        lilv_instance_activate(host.instance());
        host.run();

        ::LilvState* loaded = load_state(std::string(PLUGIN_URI "#preset_") + preset.symbol);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(lilv_state_get_num_properties(loaded), 1u);
        lilv_state_restore(loaded, host.instance(), HostedInstance::set_value, &host, 0,
                           host.features());
        // Takes over the restored values before the log is checked, so a complaint made while
        // applying them would be caught too.
        host.run();
        EXPECT_EQ(log.messages(), std::vector<std::string>{});

        const auto ports = preset_port_values(preset);
        std::vector<float> expected;
        for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) {
            EXPECT_EQ(host.control(id), ports[id]) << "port " << parameter_names[id];
            // The preset gives port values, but the blob holds normalised ones, hence two
            // different expectations.
            expected.push_back(normalise_parameter(id, ports[id]));
        }
        EXPECT_EQ(saved_values(host, urids_), expected);

        ::LilvState* saved = lilv_state_new_from_instance(
            plugin_, host.instance(), urids_.lv2_map(), nullptr, nullptr, nullptr, nullptr,
            HostedInstance::get_value, &host, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
            host.features());
        ASSERT_NE(saved, nullptr);
        // The label is part of what lilv_state_equals compares, and a state taken from an instance
        // has none until it is set here.
        lilv_state_set_label(saved, preset.label);
        EXPECT_TRUE(lilv_state_equals(loaded, saved));
        lilv_state_free(saved);
        lilv_state_free(loaded);
    }
}

// Some hosts restore the plugin's own description as its default state
// after instantiating it: that too restores without a word, and hands over
// the port defaults.
TEST_F(LilvState, TheDefaultStateRestoresCleanlyToThePortDefaults)
{
    ASSERT_NE(plugin_, nullptr) << "bundle not found at " MURMEL_BUNDLE_DIR;
    LogRecorder log;
    HostedInstance host(plugin_, urids_, log.feature());
    ASSERT_NE(host.instance(), nullptr);
    lilv_instance_activate(host.instance());
    host.run();
    ::LilvState* loaded = load_state(PLUGIN_URI);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(lilv_state_get_num_properties(loaded), 1u);
    lilv_state_restore(loaded, host.instance(), HostedInstance::set_value, &host, 0,
                       host.features());
    // The state can go before the checks because the restored values are already in the plugin's
    // record.
    lilv_state_free(loaded);
    EXPECT_EQ(log.messages(), std::vector<std::string>{});

    const PluginInstance* record = host.plugin_record();
    // No block has run since the restore, so the values must still be waiting. The flag matters
    // here: the ports held defaults all along, so matching values alone would prove little.
    ASSERT_EQ(record->pending_restored, 1);
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
        EXPECT_EQ(record->pending_values[id], normalise_parameter(id, port_default(id)))
            << parameter_names[id];
}

}  // namespace
