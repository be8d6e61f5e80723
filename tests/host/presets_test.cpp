// The factory presets as a host reads them from the built bundle through
// lilv: the manifest lists each preset of the table, and each, loaded on
// demand, sets every control input exactly once within the port's range.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/presets/presets.h>

#include "tests/support/lv2_test_host.h"
#include "params/presets.h"

namespace {

// PLUGIN_URI and "#preset_" are adjacent literals, joined at compile time. Both tests build their
// preset URIs here, so this form has to match the one in the manifest.
std::string preset_uri(const FactoryPreset& p) { return std::string(PLUGIN_URI "#preset_") + p.symbol; }

// What one preset emits, filled through the callback's void pointer. urids is borrowed and must be
// the map the state was loaded with, or the float type check would compare unrelated numbers.
struct PortValues {
    UridMap* urids;
    std::map<std::string, float> values;
    std::set<std::string> repeated, not_float;
};

// lilv calls this for each stored port value. Type and size are checked before the value is read
// as a float; a rejected one is kept out of values, so the later count falls short too.
void collect_port_value(const char* symbol, void* data, const void* value, uint32_t size, uint32_t type)
{
    auto* seen = static_cast<PortValues*>(data);
    if (type != seen->urids->map(LV2_ATOM__Float) || size != sizeof(float)) {
        seen->not_float.insert(symbol);
        return;
    }
    // emplace keeps the first value and reports false for a symbol already present, which would
    // otherwise vanish in the map.
    if (!seen->values.emplace(symbol, *static_cast<const float*>(value)).second) seen->repeated.insert(symbol);
}

class FactoryPresets : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(bundle_.plugin(), nullptr); }
    // The body of a destructor runs before the members are destroyed, so the nodes are freed while
    // the world inside bundle_ still exists.
    ~FactoryPresets() override
    {
        for (LilvNode* n : nodes_) lilv_node_free(n);
    }
    // The fixture owns the returned node; callers must not free it.
    LilvNode* uri(const std::string& text)
    {
        return nodes_.emplace_back(lilv_new_uri(bundle_.world(), text.c_str()));
    }

    BuiltBundle bundle_;
    UridMap urids_;
    std::vector<LilvNode*> nodes_;
};

TEST_F(FactoryPresets, ManifestListsExactlyThePresetsOfTheTable)
{
    LilvNodes* related = lilv_plugin_get_related(bundle_.plugin(), uri(LV2_PRESETS__Preset));
    std::set<std::string> listed;
    // The set copies each string, because the nodes die with the collection freed below.
    LILV_FOREACH (nodes, i, related) listed.insert(lilv_node_as_uri(lilv_nodes_get(related, i)));
    lilv_nodes_free(related);

    std::set<std::string> expected;
    for (const FactoryPreset& p : factory_presets) expected.insert(preset_uri(p));
    EXPECT_EQ(listed, expected);
}

TEST_F(FactoryPresets, EachSetsEveryControlInputOnceWithinItsRange)
{
    const LilvPlugin* plugin = bundle_.plugin();
    for (const FactoryPreset& preset : factory_presets) {
        SCOPED_TRACE(preset.symbol);
        LilvNode* node = uri(preset_uri(preset));
        // This reads the preset's own data into the world and must precede building the state from
        // it. A negative result is an error.
        ASSERT_GE(lilv_world_load_resource(bundle_.world(), node), 0);
        LilvState* state = lilv_state_new_from_world(bundle_.world(), urids_.lv2_map(), node);
        ASSERT_NE(state, nullptr);
        EXPECT_STREQ(lilv_state_get_label(state), preset.label);
        EXPECT_EQ(lilv_node_as_uri(lilv_state_get_plugin_uri(state)), std::string(PLUGIN_URI));

        PortValues seen{&urids_, {}, {}, {}};
        lilv_state_emit_port_values(state, collect_port_value, &seen);
        lilv_state_free(state);
        EXPECT_TRUE(seen.repeated.empty());
        EXPECT_TRUE(seen.not_float.empty());
        // The count alone would accept a wrong symbol; the loop below ties each distinct symbol to
        // a parameter port.
        EXPECT_EQ(seen.values.size(), PARAMETER_COUNT);

        const auto expected = preset_port_values(preset);
        for (const auto& [symbol, value] : seen.values) {
            SCOPED_TRACE(symbol);
            LilvNode* name = nodes_.emplace_back(lilv_new_string(bundle_.world(), symbol.c_str()));
            const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, name);
            ASSERT_NE(port, nullptr) << "the plugin has no port of that symbol";
            EXPECT_TRUE(lilv_port_is_a(plugin, port, uri(LV2_CORE__InputPort)));
            EXPECT_TRUE(lilv_port_is_a(plugin, port, uri(LV2_CORE__ControlPort)));

            // lilv allocates these nodes for the caller. The default may stay null, which
            // lilv_node_free accepts.
            LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
            lilv_port_get_range(plugin, port, &def, &min, &max);
            ASSERT_TRUE(min && max);
            EXPECT_GE(value, lilv_node_as_float(min));
            EXPECT_LE(value, lilv_node_as_float(max));
            lilv_node_free(def);
            lilv_node_free(min);
            lilv_node_free(max);

            // The subtraction is unsigned: a port just below the first parameter wraps to
            // 4294967295 and fails the check, before expected is indexed.
            const uint32_t id = lilv_port_get_index(plugin, port) - FIRST_PARAMETER_PORT;
            ASSERT_LT(id, PARAMETER_COUNT);
            EXPECT_EQ(value, expected[id]);
        }
    }
}

}  // namespace
