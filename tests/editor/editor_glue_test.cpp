// The LV2 side of the editor, driven as a host drives it.
#include "editor_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "editor/lv2_ui.h"
#include "editor/tesk_ui.h"
#include "params/parameters.h"

namespace {

// A host asks for descriptors by rising index until it gets null, so index 1 has to end the list.
TEST_F(EditorTest, DescriptorIsTheOneUiOfThePlugin)
{
    const LV2UI_Descriptor* first = lv2ui_descriptor(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(lv2ui_descriptor(0), first);
    EXPECT_EQ(lv2ui_descriptor(1), nullptr);
    EXPECT_STREQ(first->URI, PLUGIN_URI "#ui");

    const auto* idle = static_cast<const LV2UI_Idle_Interface*>(first->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(first->extension_data(LV2_UI__resize), nullptr);
    EXPECT_EQ(first->extension_data(LV2_UI__showInterface), nullptr);

    ASSERT_TRUE(open());
    // Zero tells the host to keep calling; any other result would mean that the editor has closed.
    EXPECT_EQ(idle->idle(handle), 0);
    EXPECT_EQ(idle->idle(handle), 0);
    EXPECT_EQ(view().idle_calls, 2);
}

TEST_F(EditorTest, InstantiateOpensTheBundlePageInTheHostsParent)
{
    // Set before open(), because the user script that carries the identifier is handed over while
    // the view is being created.
    memory_port::host_identifier = "jalv.gtk3";
    ASSERT_TRUE(open());
    // open() presets the widget to 0x1, so a match shows that instantiate stored the view there.
    EXPECT_EQ(widget, reinterpret_cast<LV2UI_Widget>(&view()));
    EXPECT_EQ(view().parent, 0x2a00001u);
    EXPECT_EQ(view().width, EDITOR_WIDTH);
    EXPECT_EQ(view().height, EDITOR_HEIGHT);
    EXPECT_EQ(view().page_dir, BUNDLE);
    // The bundle path already ends in a slash, and the page path must not gain a second one.
    EXPECT_EQ(view().page_path, "/opt/lv2/tovik-murmel.lv2/index.html");
    EXPECT_EQ(view().user_script, "window.hostBundleIdentifier = 'jalv.gtk3';");
    // Closes early to look at the view afterwards; TearDown then finds a null handle and does
    // nothing.
    close();
    EXPECT_FALSE(view().open);
}

TEST_F(EditorTest, WorksWithoutAnyOptionalFeature)
{
    ASSERT_TRUE(open({.touch = false, .resize = false, .parent = false}));
    EXPECT_EQ(widget, reinterpret_cast<LV2UI_Widget>(&view()));
    EXPECT_EQ(view().parent, 0u);
    EXPECT_EQ(view().user_script, std::nullopt);  // the host has no identifier

    // 3ecccccd is 0.4, which a toggle turns into 1. Without the touch feature the writes still go
    // out and just the grab and release around them are missing.
    view().post("messageHandler", "b 7 3ecccccd");
    view().post("messageHandler", "e 7 0");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"write 10 1",
                                                     "write 10 0"}));
    // The drag starts from the view's current width, not from the size it was opened with, and
    // works without a host to report to: 100 + 10 = 110.
    view().view_width = 100;
    view().post("resize", "start");
    view().pointer_x = 10;
    view().post("resize", "drag");
    EXPECT_EQ(view().view_width, 110);
}

// A failed start must also overwrite the widget, which open() had set to 0x1, and must not have
// called the host.
TEST_F(EditorTest, FailedViewLeavesNoHandleAndANullWidget)
{
    memory_port::fail_next_open = true;
    EXPECT_FALSE(open());
    EXPECT_EQ(widget, nullptr);
    EXPECT_TRUE(startup_calls.empty());

    // Without a bundle there is no page to show.
    for (const char* bundle : {"", static_cast<const char*>(nullptr)}) {
        // Set to a non-null value on each pass, so that a null afterwards can only come from
        // instantiate.
        LV2UI_Widget w = reinterpret_cast<LV2UI_Widget>(0x1);
        EXPECT_EQ(descriptor->instantiate(descriptor, PLUGIN_URI, bundle, &UiHostCalls::write, &host, &w,
                                          nullptr),
                  nullptr);
        EXPECT_EQ(w, nullptr);
        EXPECT_FALSE(view().open);
    }
}

TEST_F(EditorTest, AbsentFeatureListCountsAsEmpty)
{
    descriptor = lv2ui_descriptor(0);
    // Called directly because open() passes a list even when no feature is offered. Storing the
    // handle lets TearDown clean up.
    handle = descriptor->instantiate(descriptor, PLUGIN_URI, BUNDLE, &UiHostCalls::write, &host, &widget,
                                     nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(view().parent, 0u);
    view().post("messageHandler", "b 0 0");
    // The log was not cleared after instantiate, so this also shows that nothing was reported to
    // the host at startup.
    EXPECT_EQ(host.calls, std::vector<std::string>{"write 3 0"});
}

// The page's free text goes to the news service, which answers on the page.
TEST_F(EditorTest, NewsCommandsRoundTripThroughTheNewsStore)
{
    namespace fs = std::filesystem;
    // An array rather than a pointer to a literal, because mkdtemp writes the final name into it.
    char dir[] = "/tmp/murmel-editor-home-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const char* saved = getenv("HOME");
    // Copied, since the setenv below may invalidate the pointer from getenv. The optional keeps an
    // unset variable apart from an empty one, so that it can be unset again afterwards.
    const std::optional<std::string> home = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("HOME", dir, 1);
    // The store follows XDG_DATA_HOME first: keep it inside the temporary home.
    const char* saved_data = getenv("XDG_DATA_HOME");
    const std::optional<std::string> data = saved_data ? std::optional<std::string>(saved_data) : std::nullopt;
    setenv("XDG_DATA_HOME", dir, 1);

    // Opened after both variables are in place, so that the news store lands in the temporary
    // folder.
    ASSERT_TRUE(open());
    view().post("messageHandler", "m quillV1 newSid abc");
    view().post("messageHandler", "m quillV1 init page");
    EXPECT_EQ(view().scripts, (std::vector<std::string>{"Tesk.messageHandler('m quillV1 initSid abc')",
                                                         "Tesk.messageHandler('m quillV1 initDone ')"}));

    if (home) setenv("HOME", home->c_str(), 1);
    else unsetenv("HOME");
    if (data) setenv("XDG_DATA_HOME", data->c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    fs::remove_all(dir);
}

// open() moves what was logged during instantiate into `startup_calls`, so `host.calls` holds just
// the reports caused by the drags.
TEST_F(EditorTest, ReportsItsSizeToTheHostAtStartAndAfterEachDrag)
{
    ASSERT_TRUE(open());
    EXPECT_EQ(startup_calls, std::vector<std::string>{"resize 700x677"});
    view().post("resize", "start");
    // 700 + 50.4 is reported as the whole number 750, and a pointer 20 lower makes the height 697.
    // The second drag leaves y alone, so its height stays 697 while the width stops at 1.
    view().pointer_x = 50.4;
    view().pointer_y = -20;
    view().post("resize", "drag");
    view().pointer_x = -1e9;
    view().post("resize", "drag");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"resize 750x697", "resize 1x697"}));
}

struct PortEventCase {
    uint32_t port;
    float value;
    uint32_t id;  // VALUE_COUNT: nothing reaches the page
    float shown;
};

// Parameters are fitted to their kind before the page sees them: 0.3 on a toggle becomes 1, 7.5 on
// a stepped one 8, and 150 is held to 100. Outputs go through as they are, even 1e30.
TEST_F(EditorTest, PortEventsReachThePageNormalisedOutputsUnchanged)
{
    // Ports 0 to 2 lie below the first parameter and 39 is one past the last output. The largest
    // port number makes sure that port arithmetic does not wrap round to a valid id.
    const PortEventCase cases[] = {
        {34, 1.0f, PARAM_BYPASS, 0.0f},  // the host's on switch is the engine's 0
        {34, 0.0f, PARAM_BYPASS, 1.0f},
        {10, 0.3f, PARAM_MID_ON, 1.0f},
        {28, 7.5f, PARAM_LFO_SYNC_RATE, 8.0f},
        {28, 30.0f, PARAM_LFO_SYNC_RATE, 24.0f},
        {3, 150.0f, PARAM_POSITION, 100.0f},
        {3, -1e30f, PARAM_POSITION, 0.0f},
        {35, 0.25f, OUTPUT_MODULATED_POSITION, 0.25f},
        {38, -0.5f, OUTPUT_ENV_OFFSET, -0.5f},
        {36, 1e30f, OUTPUT_LFO_PHASE, 1e30f},
        {0, 5.0f, VALUE_COUNT, 0},
        {1, 5.0f, VALUE_COUNT, 0},
        {2, 5.0f, VALUE_COUNT, 0},
        {39, 5.0f, VALUE_COUNT, 0},
        {0xffffffff, 5.0f, VALUE_COUNT, 0},
    };
    ASSERT_TRUE(open());
    port_event(FIRST_PARAMETER_PORT + PARAM_LFO_ON, 1);  // the phase shows only with the LFO on
    for (const PortEventCase& c : cases) {
        // Drops the scripts of the previous case, and on the first pass that of the LFO switch.
        view().scripts.clear();
        port_event(c.port, c.value);
        // Output values wait for the idle call, so without it the output cases would show no
        // script.
        idle();
        if (c.id == VALUE_COUNT) {
            EXPECT_TRUE(view().scripts.empty()) << "port " << c.port;
        } else {
            EXPECT_EQ(view().scripts, std::vector<std::string>{s_script(c.id, c.shown)}) << "port " << c.port;
        }
    }
    EXPECT_TRUE(host.calls.empty()) << "the mirror is never sent back to the host";
}

// A plain float has format 0, a size of 4 and a buffer. Each call breaks one of these conditions.
TEST_F(EditorTest, PortEventsThatAreNotPlainFloatsAreIgnored)
{
    ASSERT_TRUE(open());
    const float value = 42;
    descriptor->port_event(handle, 3, 4, 7, &value);  // an atom transfer, not a float
    descriptor->port_event(handle, 3, 2, 0, &value);
    descriptor->port_event(handle, 3, 4, 0, nullptr);
    EXPECT_TRUE(view().scripts.empty());
    view().post("messageHandler", "g");
    // Still the default of 50; had one of the calls been accepted, this would be 42.
    EXPECT_EQ(view().scripts[0], s_script(0, 50.0f));
}

// Begin, set and end each carry a value, so a gesture makes three writes. The grab comes before
// the first and the release after the last, which lets a host treat them as one movement. A lone
// "s" gets no brackets.
TEST_F(EditorTest, GestureReachesTheHostInsideTouchBrackets)
{
    ASSERT_TRUE(open());
    view().post("messageHandler", "b 7 3ecccccd");  // 0.4 on a toggle
    view().post("messageHandler", "s 7 0");
    view().post("messageHandler", "e 7 3f800000");
    view().post("messageHandler", "b 1f 3f800000");  // bypass: the page's 1 is the port's 0
    view().post("messageHandler", "e 1f 0");
    view().post("messageHandler", "s 0 43160000");  // 150, held to 100
    EXPECT_EQ(host.calls, (std::vector<std::string>{
                              "touch 10 grab",
                              "write 10 1",
                              "write 10 0",
                              "write 10 1",
                              "touch 10 release",
                              "touch 34 grab",
                              "write 34 0",
                              "write 34 1",
                              "touch 34 release",
                              "write 3 100",
                          }));
}

TEST_F(EditorTest, GetBeforeAnyPortEventSendsDefaultsThenHostValues)
{
    ASSERT_TRUE(open());
    view().post("messageHandler", "g");
    ASSERT_EQ(view().scripts.size(), VALUE_COUNT);
    for (uint32_t id = 0; id < VALUE_COUNT; ++id) {
        // Outputs have no entry in the parameter table and start at 0.
        const float expected = id < PARAMETER_COUNT ? parameter_table[id].default_value : 0.0f;
        EXPECT_EQ(view().scripts[id], s_script(id, expected)) << "id " << id;
    }

    port_event(35, 0.75f);
    port_event(34, 0.0f);
    // The host is sent 1 for this toggle, but the stored value remains the page's 0.4, and that is
    // what a later "g" returns.
    view().post("messageHandler", "b 7 3ecccccd");
    view().scripts.clear();
    // No idle() has run since port 35 changed, so this also shows that "g" reads the stored output
    // instead of waiting for the next idle call.
    view().post("messageHandler", "g");
    ASSERT_EQ(view().scripts.size(), VALUE_COUNT);
    EXPECT_EQ(view().scripts[PARAM_MID_ON], s_script(PARAM_MID_ON, 0.4f)) << "the page's value as sent";
    EXPECT_EQ(view().scripts[PARAM_BYPASS], s_script(PARAM_BYPASS, 1.0f));
    EXPECT_EQ(view().scripts[OUTPUT_MODULATED_POSITION], s_script(OUTPUT_MODULATED_POSITION, 0.75f));
}

}  // namespace
