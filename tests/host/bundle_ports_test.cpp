// The built bundle, as a real host reads it, must describe exactly the
// ports of the parameter table.

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/port-props/port-props.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/ui/ui.h>
#include <lv2/units/units.h>

#include "tests/support/lv2_test_host.h"
#include "params/parameters.h"
#include "params/port_descriptions.h"

namespace {

// Loads the bundle anew for each test, as googletest constructs a fixture per test. It owns the
// URI nodes that the helpers create, while nodes returned by other lilv calls are freed in the
// tests.
class BundlePorts : public ::testing::Test {
protected:
    // The fixture keeps the node and frees it at the end, so callers can pass the result straight
    // into a lilv call and must not free it.
    LilvNode* uri(const char* text) { return nodes_.emplace_back(lilv_new_uri(bundle_.world(), text)); }
    // The body runs before the members are destroyed, so the nodes are freed while the lilv world
    // they came from still exists.
    ~BundlePorts() override
    {
        for (LilvNode* n : nodes_) lilv_node_free(n);
    }
    const LilvPort* port(uint32_t index) { return lilv_plugin_get_port_by_index(bundle_.plugin(), index); }
    bool has_property(const LilvPort* p, const char* property)
    {
        return lilv_port_has_property(bundle_.plugin(), p, uri(property));
    }
    bool is_a(const LilvPort* p, const char* klass) { return lilv_port_is_a(bundle_.plugin(), p, uri(klass)); }

    BuiltBundle bundle_;
    std::vector<LilvNode*> nodes_;
};

// Null stands for a port without a unit, for which the bundle must hold no unit statement at all.
const char* expected_unit(PortUnit unit)
{
    switch (unit) {
    case PortUnit::percent: return LV2_UNITS__pc;
    case PortUnit::hertz: return LV2_UNITS__hz;
    case PortUnit::milliseconds: return LV2_UNITS__ms;
    case PortUnit::degrees: return LV2_UNITS__degree;
    case PortUnit::none: break;
    }
    return nullptr;
}

TEST_F(BundlePorts, PluginIsFoundWithAllPortsAndFeatures)
{
    // Fatal, because the calls below need a plugin to work on.
    ASSERT_NE(bundle_.plugin(), nullptr) << "plugin not found in " MURMEL_BUNDLE_DIR;
    EXPECT_EQ(lilv_plugin_get_num_ports(bundle_.plugin()), PORT_COUNT);
    EXPECT_TRUE(lilv_plugin_verify(bundle_.plugin()));

    // Exactly one feature may be required: a host that lacks a required feature must not load the
    // plugin, so each further one would shut out hosts.
    LilvNodes* required = lilv_plugin_get_required_features(bundle_.plugin());
    ASSERT_EQ(lilv_nodes_size(required), 1u);
    EXPECT_STREQ(lilv_node_as_uri(lilv_nodes_get_first(required)), LV2_URID__map);
    lilv_nodes_free(required);
    EXPECT_TRUE(lilv_plugin_has_extension_data(bundle_.plugin(), uri(LV2_STATE__interface)));
    // The description carries a default state: it says so, so that hosts load it.
    LilvNodes* states = lilv_world_find_nodes(bundle_.world(), lilv_plugin_get_uri(bundle_.plugin()),
                                              uri(LV2_STATE__state), nullptr);
    // The null object in the query is a wildcard, so this counts the state statements whatever
    // they contain.
    EXPECT_EQ(lilv_nodes_size(states), 1u);
    lilv_nodes_free(states);
    LilvNodes* optional = lilv_plugin_get_optional_features(bundle_.plugin());
    EXPECT_TRUE(lilv_nodes_contains(optional, uri(LV2_STATE__loadDefaultState)));
    lilv_nodes_free(optional);

    const LilvPort* events = port(PORT_CONTROL_IN);
    EXPECT_TRUE(is_a(events, LV2_CORE__InputPort));
    EXPECT_TRUE(is_a(events, LV2_ATOM__AtomPort));
    EXPECT_TRUE(lilv_port_supports_event(bundle_.plugin(), events, uri(LV2_TIME__Position)));
    // Lets a host leave the event port unconnected, so one that sends no transport can still run
    // the plugin.
    EXPECT_TRUE(has_property(events, LV2_CORE__connectionOptional));
    EXPECT_TRUE(is_a(port(PORT_AUDIO_IN), LV2_CORE__AudioPort));
    EXPECT_TRUE(is_a(port(PORT_AUDIO_OUT), LV2_CORE__AudioPort));
    EXPECT_TRUE(is_a(port(PORT_AUDIO_OUT), LV2_CORE__OutputPort));
}

TEST_F(BundlePorts, ParameterPortsMatchTheTable)
{
    ASSERT_NE(bundle_.plugin(), nullptr);
    // Ports are looked up through parameter_ports, since a parameter id is not itself a port
    // index. The trace names the parameter in each failure.
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) {
        SCOPED_TRACE(parameter_names[id]);
        const ParameterInfo& info = parameter_table[id];
        const PortDescription& d = parameter_descriptions[id];
        const LilvPort* p = port(parameter_ports[id]);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(bundle_.plugin(), p)), parameter_names[id]);
        EXPECT_TRUE(is_a(p, LV2_CORE__InputPort));
        EXPECT_TRUE(is_a(p, LV2_CORE__ControlPort));

        // lilv creates a new node for each value it finds and leaves the others null. The three
        // belong to the caller and are freed after the type checks.
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(bundle_.plugin(), p, &def, &min, &max);
        ASSERT_TRUE(def && min && max);
        // The engine counts 0 as active while the port counts 1 as on, so this port's default
        // differs from the table's.
        const bool inverted = info.flags & PARAM_FLAG_INVERTED;
        // The on switch's port default is the engine's 0 (active) seen through the inversion.
        EXPECT_EQ(lilv_node_as_float(def), inverted ? 1.0f : info.default_value);
        EXPECT_EQ(lilv_node_as_float(min), info.min);
        EXPECT_EQ(lilv_node_as_float(max), info.max);
        // Hosts and linters expect an integer port's numbers written as integers.
        const bool integer = id == PARAM_LFO_SYNC_RATE;
        EXPECT_EQ(lilv_node_is_int(def), integer);
        EXPECT_EQ(lilv_node_is_int(min), integer);
        EXPECT_EQ(lilv_node_is_int(max), integer);
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);

        // An inverted parameter is a switch too, so either flag is enough to expect a toggled
        // port.
        const bool toggle = info.flags & (PARAM_FLAG_TOGGLE | PARAM_FLAG_INVERTED);
        EXPECT_EQ(has_property(p, LV2_CORE__toggled), toggle);
        EXPECT_EQ(has_property(p, LV2_CORE__integer), id == PARAM_LFO_SYNC_RATE);
        EXPECT_EQ(has_property(p, LV2_CORE__enumeration), id == PARAM_LFO_SYNC_RATE);
        // The comparison with 0 turns the hint bit into a bool. Without it, a bit with a value
        // such as 4 would be compared with true and fail.
        EXPECT_EQ(has_property(p, LV2_PORT_PROPS__logarithmic), (d.hints & HINT_LOGARITHMIC) != 0);

        LilvNodes* units = lilv_port_get_value(bundle_.plugin(), p, uri(LV2_UNITS__unit));
        // A port with a unit must state exactly one, so that a host has no choice to make.
        if (const char* unit = expected_unit(d.unit)) {
            ASSERT_EQ(lilv_nodes_size(units), 1u);
            EXPECT_STREQ(lilv_node_as_uri(lilv_nodes_get_first(units)), unit);
        } else {
            EXPECT_EQ(lilv_nodes_size(units), 0u);
        }
        lilv_nodes_free(units);

        LilvNodes* designation = lilv_port_get_value(bundle_.plugin(), p, uri(LV2_CORE__designation));
        // The lv2:enabled designation marks the port that a host may use as its own bypass
        // control. It fits only the inverted switch, where 1 means processing, as the designation
        // demands.
        EXPECT_EQ(lilv_nodes_size(designation), inverted ? 1u : 0u);
        if (inverted) {
            EXPECT_STREQ(lilv_node_as_uri(lilv_nodes_get_first(designation)), LV2_CORE__enabled);
        }
        lilv_nodes_free(designation);

        LilvScalePoints* points = lilv_port_get_scale_points(bundle_.plugin(), p);
        // The sync rate has a point for each of its 24 note values and the waveform one for each
        // of 4 shapes. Other ports must have none, and lilv may then return null, which the next
        // line counts as 0.
        const unsigned expected_points = id == PARAM_LFO_SYNC_RATE ? 24 : id == PARAM_LFO_WAVEFORM ? 4 : 0;
        EXPECT_EQ(points ? lilv_scale_points_size(points) : 0u, expected_points);
        lilv_scale_points_free(points);
    }
}

TEST_F(BundlePorts, NoteValueScalePointsRunFromDottedWholeToTriplet128th)
{
    ASSERT_NE(bundle_.plugin(), nullptr);
    LilvScalePoints* points = lilv_port_get_scale_points(bundle_.plugin(), port(parameter_ports[PARAM_LFO_SYNC_RATE]));
    // Keyed by value, so the order in which lilv returns the points does not matter. A value
    // without a point gives an empty label below and fails the comparison.
    std::map<int, std::string> labels;
    LILV_FOREACH (scale_points, i, points) {
        const LilvScalePoint* sp = lilv_scale_points_get(points, i);
        // The strings belong to the scale points, so they are copied before the points are freed.
        labels[lilv_node_as_int(lilv_scale_point_get_value(sp))] = lilv_node_as_string(lilv_scale_point_get_label(sp));
    }
    lilv_scale_points_free(points);
    EXPECT_EQ(labels[1], "dotted 1/1");
    // The engine tests rely on the same number: rate 8 runs one LFO cycle per quarter note.
    EXPECT_EQ(labels[8], "1/4");
    EXPECT_EQ(labels[24], "triplet 1/128");
}

// A host that orders labels naturally (digits as numbers) can take a label
// and one that continues it past its last number ("1/4", "1/4 dotted") for
// the same label and keep only one: Ardour 7 then shows no label for the
// other's value. A longer number ("1/1", "1/16") orders apart.
TEST_F(BundlePorts, NoScalePointLabelIsContinuedByAnother)
{
    ASSERT_NE(bundle_.plugin(), nullptr);
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) {
        SCOPED_TRACE(parameter_names[id]);
        LilvScalePoints* points = lilv_port_get_scale_points(bundle_.plugin(), port(parameter_ports[id]));
        std::vector<std::string> labels;
        LILV_FOREACH (scale_points, i, points)
            labels.push_back(lilv_node_as_string(lilv_scale_point_get_label(lilv_scale_points_get(points, i))));
        lilv_scale_points_free(points);
        // Compares each ordered pair. A label never fails against itself or an equal one, because
        // b must be longer, which also keeps the index b[a.size()] inside the string. For "1/4"
        // and "1/4 dotted" the next character is a space, so the pair fails; for "1/1" and "1/16"
        // it is the digit 6, so it passes.
        for (const std::string& a : labels)
            for (const std::string& b : labels)
                EXPECT_FALSE(b.size() > a.size() && b.starts_with(a) && !isdigit(static_cast<unsigned char>(b[a.size()])))
                    << '"' << b << "\" continues \"" << a << '"';
    }
}

// Hosts title the controls of a group with the group's lv2:name.
TEST_F(BundlePorts, EveryControlSitsInANamedGroup)
{
    ASSERT_NE(bundle_.plugin(), nullptr);
    // The group is a node of its own in the bundle's data: the port points to it, and its symbol
    // and name are then read from the world. A fatal assertion here leaves only the lambda, so the
    // remaining ports are still checked.
    auto expect_group = [&](uint32_t index, PortGroup group) {
        SCOPED_TRACE(index);
        LilvNodes* groups = lilv_port_get_value(bundle_.plugin(), port(index), uri(LV2_PORT_GROUPS__group));
        // A port in two groups would leave its place to the host, so exactly one is demanded.
        ASSERT_EQ(groups ? lilv_nodes_size(groups) : 0u, 1u);
        // Borrowed from the collection, so groups is freed only after the last use of g.
        const LilvNode* g = lilv_nodes_get_first(groups);
        LilvNode* symbol = lilv_world_get(bundle_.world(), g, uri(LV2_CORE__symbol), nullptr);
        LilvNode* name = lilv_world_get(bundle_.world(), g, uri(LV2_CORE__name), nullptr);
        ASSERT_TRUE(symbol && name);
        EXPECT_STREQ(lilv_node_as_string(symbol), group_descriptions[group].symbol);
        EXPECT_STREQ(lilv_node_as_string(name), group_descriptions[group].label);
        lilv_node_free(symbol);
        lilv_node_free(name);
        lilv_nodes_free(groups);
    };
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
        expect_group(parameter_ports[id], parameter_descriptions[id].group);
    // The outputs have no entry in the parameter table, so their group is given here directly.
    for (uint32_t k = 0; k < OUTPUT_COUNT; ++k) expect_group(FIRST_OUTPUT_PORT + k, GROUP_MONITORS);
}

TEST_F(BundlePorts, OutputPortsCarryTheFourMonitorValues)
{
    ASSERT_NE(bundle_.plugin(), nullptr);
    // Output ports follow one another from FIRST_OUTPUT_PORT, in the order of output_names. A port
    // inserted between them would shift the symbols that hosts see.
    for (uint32_t k = 0; k < OUTPUT_COUNT; ++k) {
        const LilvPort* p = port(FIRST_OUTPUT_PORT + k);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(bundle_.plugin(), p)), output_names[k]);
        EXPECT_TRUE(is_a(p, LV2_CORE__OutputPort));
        EXPECT_TRUE(is_a(p, LV2_CORE__ControlPort));
    }
}

// The editor is an X11 UI in the plugin library itself, and asks the host
// for nothing it must have.
TEST_F(BundlePorts, EditorIsDeclaredWhenBuilt)
{
    ASSERT_NE(bundle_.plugin(), nullptr);
    LilvUIs* uis = lilv_plugin_get_uis(bundle_.plugin());
    // A plain if keeps both branches compiled in either configuration. A build without the editor
    // must not announce one, or hosts would offer a UI that cannot be opened.
    if (!MURMEL_HAS_EDITOR) {
        EXPECT_EQ(lilv_uis_size(uis), 0u);
        lilv_uis_free(uis);
        return;
    }
    ASSERT_EQ(lilv_uis_size(uis), 1u);
    // Borrowed from uis, which therefore has to live until the last check.
    const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
    EXPECT_STREQ(lilv_node_as_uri(lilv_ui_get_uri(ui)), PLUGIN_URI "#ui");
#ifdef __APPLE__
    // The UI class tells a host which kind of native parent and widget to expect, so it has to
    // match the platform's window system.
    EXPECT_TRUE(lilv_ui_is_a(ui, uri(LV2_UI__CocoaUI)));
#else
    EXPECT_TRUE(lilv_ui_is_a(ui, uri(LV2_UI__X11UI)));
#endif
    // Both URIs must name the same file, because the UI's entry point is in the plugin library and
    // no separate UI binary is expected.
    EXPECT_STREQ(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)),
                 lilv_node_as_uri(lilv_plugin_get_library_uri(bundle_.plugin())));

    LilvNode* optional = uri(LV2_CORE__optionalFeature);
    LilvNodes* features = lilv_world_find_nodes(bundle_.world(), lilv_ui_get_uri(ui), optional, nullptr);
    // Comparing whole sets catches a feature too many as well as a missing one, and ignores the
    // order of the statements.
    std::set<std::string> offered;
    LILV_FOREACH (nodes, i, features) offered.insert(lilv_node_as_uri(lilv_nodes_get(features, i)));
    lilv_nodes_free(features);
    // ui:resize is deprecated: the editor sizes itself through its window's
    // hints and uses ui:resize only where a host passes it anyway.
    EXPECT_EQ(offered, (std::set<std::string>{LV2_UI__parent, LV2_UI__touch, LV2_UI__idleInterface,
                                              LV2_OPTIONS__options}));
    // The host's scale factor sizes and zooms the editor on a HiDPI desktop.
    EXPECT_TRUE(lilv_world_ask(bundle_.world(), lilv_ui_get_uri(ui), uri(LV2_OPTIONS__supportedOption),
                               uri(LV2_UI__scaleFactor)));
    LilvNodes* required = lilv_world_find_nodes(bundle_.world(), lilv_ui_get_uri(ui),
                                                uri(LV2_CORE__requiredFeature), nullptr);
    // With no matching statement the query may give null instead of an empty collection, so both
    // count as 0.
    EXPECT_EQ(required ? lilv_nodes_size(required) : 0u, 0u);
    lilv_nodes_free(required);
    // The idle interface has two sides: the optional feature says that the UI can use a host that
    // calls idle, and this statement says that the UI provides the function to call.
    EXPECT_TRUE(lilv_world_ask(bundle_.world(), lilv_ui_get_uri(ui), uri(LV2_CORE__extensionData),
                               uri(LV2_UI__idleInterface)));
    lilv_uis_free(uis);
}

}  // namespace
