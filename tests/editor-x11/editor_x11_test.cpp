// The whole editor as an LV2 host sees it: the built bundle's library
// through lv2ui_descriptor, a plain X11 parent window, a recording write,
// touch and resize, idle pumped; a test page in a copy of the bundle.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include "editor/linux/helper_protocol.h"
#include "params/parameters.h"
#include "tests/support/ui_host_calls.h"
#include "x11_support.h"

namespace {

constexpr const char* HELPER_NAME = HELPER_EXECUTABLE;
constexpr uint32_t COMMAND_PORT = 38;  // env_offset, id 35: the probe page's commands

// The UI library of a bundle, loaded as hosts load it.
struct UiLibrary {
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;

    explicit UiLibrary(const fs::path& bundle)
    {
        library = dlopen((bundle / "tovik-murmel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return;
        auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
        descriptor = entry ? entry(0) : nullptr;
        if (descriptor)
            idle = static_cast<const LV2UI_Idle_Interface*>(
                descriptor->extension_data(LV2_UI__idleInterface));
    }
    ~UiLibrary()
    {
        if (library)
            dlclose(library);
    }
};

class EditorX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { adopt_orphans(); }

    void SetUp() override
    {
        ASSERT_NE(host_.display, nullptr) << "no X server";
        ASSERT_NE(ui_.descriptor, nullptr) << dlerror();
        ASSERT_NE(ui_.idle, nullptr);
    }

    void TearDown() override { close(); }

    LV2UI_Handle instantiate(const fs::path& bundle, LV2UI_Widget* widget)
    {
        return instantiate(ui_, bundle, widget);
    }
    LV2UI_Handle instantiate(const UiLibrary& ui, const fs::path& bundle, LV2UI_Widget* widget)
    {
        return instantiate(ui, bundle, widget, host_.parent, &log_);
    }
    // An editor in `parent` that tells `log` what it does. The touch and
    // resize features are copied by the editor.
    LV2UI_Handle instantiate(const UiLibrary& ui, const fs::path& bundle, LV2UI_Widget* widget,
                             Window parent, UiHostCalls* log)
    {
        LV2UI_Touch touch{log, &UiHostCalls::touch};
        LV2UI_Resize resize{log, &UiHostCalls::resize};
        features_ = {{LV2_UI__parent, reinterpret_cast<void*>(parent)},
                     {LV2_UI__touch, &touch},
                     {LV2_UI__resize, &resize}};
        const LV2_Feature* list[] = {&features_[0], &features_[1], &features_[2], nullptr};
        return ui.descriptor->instantiate(ui.descriptor, PLUGIN_URI,
                                           (bundle.string() + "/").c_str(), &UiHostCalls::write,
                                           log, widget, list);
    }

    // Opens the editor on the probe page and waits for its first answer.
    void open()
    {
        handle_ = instantiate(bundle_.bundle, &widget_);
        ASSERT_NE(handle_, nullptr);
        ASSERT_TRUE(wait_for_answer("loaded"));
        token_ = answer("loaded").substr(0, answer("loaded").find(' '));
    }

    void close()
    {
        if (handle_)
            ui_.descriptor->cleanup(handle_);
        handle_ = nullptr;
    }

    void pump() { ui_.idle->idle(handle_); }

    void port_event(uint32_t port, float value)
    {
        ui_.descriptor->port_event(handle_, port, sizeof value, 0, &value);
    }

    // Outputs reach the page at the host's idle call, the latest only: a
    // host calls it between two reports, so no command hides another.
    void command(int number)
    {
        port_event(COMMAND_PORT, static_cast<float>(number));
        pump();
    }

    fs::path answer_file(const std::string& name) const
    {
        return home_.home / ".local/share/Tovik" / name / "latest";
    }
    std::string answer(const std::string& name) const { return read_file(answer_file(name)); }
    bool wait_for_answer(const std::string& name)
    {
        return wait_until([&] { return fs::exists(answer_file(name)); }, [&] { pump(); });
    }

    X11Host host_;
    TemporaryHome home_;
    BundleCopy bundle_{{"lv2-probe.html", "index.html"}, {"lv2-probe.js", "lv2-probe.js"}};
    UiLibrary ui_{bundle_.bundle};
    UiHostCalls log_;
    std::vector<LV2_Feature> features_;
    LV2UI_Handle handle_ = nullptr;
    LV2UI_Widget widget_ = nullptr;
    std::string token_;
};

std::string value_message(uint32_t id, float value)
{
    char text[32];
    snprintf(text, sizeof text, "s %08x %08x", id, std::bit_cast<uint32_t>(value));
    return text;
}

TEST_F(EditorX11, PageLoadsInTheHostWindowWithTheHostIdentifier)
{
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(answer("loaded"), token_ + " editor_x11_test");
    const Window view = reinterpret_cast<Window>(widget_);
    EXPECT_EQ(host_.children(host_.parent), std::set<Window>{view});
    EXPECT_TRUE(host_.viewable(view));
    EXPECT_EQ(log_.calls, std::vector<std::string>{"resize 700x677"});
    EXPECT_EQ(host_.size_hints(view), "base 700x677 min 700x677 max -");
    // The page's own background, drawn by the web engine into the host's window.
    EXPECT_TRUE(wait_until([&] { return host_.pixel(view, 350, 600) == 0x5a3d8a; }, [&] { pump(); }));
    EXPECT_TRUE(host_.screenshot("editor-x11-probe.png"));
}

TEST_F(EditorX11, GetSendsAllValuesAsTheHostLastReportedThem)
{
    ASSERT_NO_FATAL_FAILURE(open());
    // Out of range everywhere: parameters arrive normalised, outputs as sent.
    std::string expected;
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) {
        const float raw = parameter_table[id].max + 5;
        port_event(parameter_ports[id], raw);
        expected += value_message(id, normalise_parameter(id, raw)) + "|";
    }
    const float outputs[] = {0.25f, -0.5f, 1e30f, 7};  // the last one asks for the values
    for (uint32_t i = 0; i < OUTPUT_COUNT; ++i) {
        port_event(FIRST_OUTPUT_PORT + i, outputs[i]);
        expected += value_message(PARAMETER_COUNT + i, outputs[i]) + (i + 1 < OUTPUT_COUNT ? "|" : "");
    }
    ASSERT_TRUE(wait_for_answer("values"));
    EXPECT_EQ(answer("values"), expected);
    EXPECT_NE(expected.find("s 0000001f 00000000|"), std::string::npos);  // bypass, inverted
}

// Outputs that moved together go to the page in one script at the idle
// call: the web engine runs it as it is, and the page gets every message in
// order.
TEST_F(EditorX11, OutputsOfOneIdleCallReachThePageTogetherInOrder)
{
    ASSERT_NO_FATAL_FAILURE(open());
    port_event(parameter_ports[PARAM_LFO_ON], 1);  // the phase shows only with the LFO on
    command(9);  // the page collects the next four values
    const float outputs[] = {12.5f, 0.25f, -0.5f, 9.5f};
    std::string expected;
    for (uint32_t i = 0; i < OUTPUT_COUNT; ++i) {
        port_event(FIRST_OUTPUT_PORT + i, outputs[i]);
        if (i > 0)
            expected += '|';
        expected += value_message(PARAMETER_COUNT + i, outputs[i]);
    }
    ASSERT_TRUE(wait_for_answer("outputs"));
    EXPECT_EQ(answer("outputs"), expected);
}

TEST_F(EditorX11, GesturesReachTheHostNormalisedInsideTouchBrackets)
{
    ASSERT_NO_FATAL_FAILURE(open());
    log_.calls.clear();
    command(1);
    ASSERT_TRUE(wait_until([&] { return log_.calls.size() >= 9; }, [&] { pump(); }));
    const std::vector<std::string> expected = {
        "touch 3 grab", "write 3 10", "write 3 100", "write 3 20", "touch 3 release",
        "touch 34 grab", "write 34 0", "write 34 0", "touch 34 release",
    };
    EXPECT_EQ(log_.calls, expected);
}

TEST_F(EditorX11, NewsCommandRoundTripsThroughTheStore)
{
    const fs::path store = home_.home / ".local/share/Tovik";
    fs::create_directories(store / "probe");
    const struct {
        fs::path file;
        std::string text;
    } files[] = {
        {store / "quill-system", "sid-1"},
        {store / "quill-news", "two\nlines, a 'quote', a \\ and \xe2\x80\xa8 too"},
        {store / "probe/latest", "latest text"},
    };
    for (const auto& f : files)
        std::ofstream(f.file, std::ios::binary) << f.text;
    ASSERT_NO_FATAL_FAILURE(open());
    command(2);
    ASSERT_TRUE(wait_for_answer("news"));
    EXPECT_EQ(answer("news"), "quillV1 initSid sid-1|quillV1 initNews " + files[1].text +
                                  "|quillV1 initLatest latest text|quillV1 initDone ");
}

TEST_F(EditorX11, HttpsNavigationGoesToTheDesktopAndThePageStays)
{
    ASSERT_NO_FATAL_FAILURE(open());
    command(3);
    ASSERT_TRUE(wait_until([&] { return !home_.handed().empty(); }, [&] { pump(); }));
    command(4);
    ASSERT_TRUE(wait_for_answer("still"));
    EXPECT_EQ(answer("still"), token_);
    EXPECT_EQ(home_.handed(), "https://example.invalid/lv2?x=1\n");
}

TEST_F(EditorX11, ResizeDragGrowsTheViewAndTellsTheHost)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const auto warp = [&](int x, int y) {
        XWarpPointer(host_.display, None, DefaultRootWindow(host_.display), 0, 0, 0, 0, x, y);
        XSync(host_.display, False);
    };
    warp(400, 300);
    command(5);
    // The drag starts once the start is handled: it answers nothing, so
    // wait for a page answer sent after it.
    command(4);
    ASSERT_TRUE(wait_for_answer("still"));
    warp(450, 320);  // 50 right, 20 down
    command(6);
    ASSERT_TRUE(wait_until([&] { return log_.calls.back() == "resize 750x697"; }, [&] { pump(); }));
    const Window view = reinterpret_cast<Window>(widget_);
    EXPECT_TRUE(wait_until([&] { return host_.size(view) == std::make_pair(750u, 697u); },
                           [&] { pump(); }));
    const std::string hints = "base 750x697 min 750x697 max -";
    EXPECT_TRUE(wait_until([&] { return host_.size_hints(view) == hints; }, [&] { pump(); }))
        << host_.size_hints(view);
}

// URIDs for the options feature, as a host maps them.
struct UridMap {
    std::vector<std::string> uris;
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& uris = static_cast<UridMap*>(handle)->uris;
        const auto found = std::find(uris.begin(), uris.end(), uri);
        if (found != uris.end())
            return static_cast<LV2_URID>(found - uris.begin() + 1);
        uris.push_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }
};

// On a HiDPI desktop the editor opens that much larger, the page zoomed to
// match: it lays out at its natural size in CSS pixels.
TEST_F(EditorX11, OpensAtTheHostsScaleWithThePageZoomedToMatch)
{
    const struct {
        float option;           // ui:scaleFactor, 0 = not passed
        const char* gdk_scale;  // the host's environment
        unsigned width, height;
    } cases[] = {
        {2, nullptr, 1400, 1354},
        {0, "2", 1400, 1354},
        {1.5f, "2", 1050, 1016},  // the host's option wins
        {0, "x", 700, 677},
    };
    UridMap uris;
    LV2_URID_Map map{&uris, &UridMap::map};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.option) + " " + (c.gdk_scale ? c.gdk_scale : "-"));
        c.gdk_scale ? setenv("GDK_SCALE", c.gdk_scale, 1) : unsetenv("GDK_SCALE");
        const LV2_Options_Option options[] = {
            {LV2_OPTIONS_INSTANCE, 0, UridMap::map(&uris, LV2_UI__scaleFactor), sizeof(float),
             UridMap::map(&uris, LV2_ATOM__Float), &c.option},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        };
        LV2UI_Resize resize{&log_, &UiHostCalls::resize};
        const LV2_Feature features[] = {{LV2_UI__parent, reinterpret_cast<void*>(host_.parent)},
                                        {LV2_UI__resize, &resize},
                                        {LV2_URID__map, &map},
                                        {LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)}};
        const LV2_Feature* list[] = {&features[0], &features[1], &features[2],
                                     c.option ? &features[3] : nullptr, nullptr};
        log_.calls.clear();
        fs::remove(answer_file("loaded"));
        handle_ = ui_.descriptor->instantiate(ui_.descriptor, PLUGIN_URI,
                                              (bundle_.bundle.string() + "/").c_str(),
                                              &UiHostCalls::write, &log_, &widget_, list);
        ASSERT_NE(handle_, nullptr);
        ASSERT_TRUE(wait_for_answer("loaded"));
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(log_.calls, std::vector<std::string>{"resize " + size});
        EXPECT_EQ(host_.size(reinterpret_cast<Window>(widget_)), std::make_pair(c.width, c.height));
        command(8);
        ASSERT_TRUE(wait_for_answer("layout"));
        EXPECT_EQ(answer("layout"), "700x677");
        fs::remove(answer_file("layout"));
        if (c.option == 2)
            EXPECT_TRUE(host_.screenshot("editor-x11-probe-2x.png"));
        close();
    }
    unsetenv("GDK_SCALE");
}

// The page the bundle ships, whatever it draws: it loads, asks for the
// values, gets all 36 and turns a pointer drag into a gesture, through the
// real path.
TEST_F(EditorX11, ShippedPageLoadsAnswersGetAndSendsAPedalGesture)
{
    if (!fs::exists(fs::path(MURMEL_BUNDLE_DIR) / "index.html"))
        GTEST_SKIP() << "the bundle has no index.html";
    BundleCopy shipped{};
    ASSERT_TRUE(shipped.put_first_in_page("real-page-probe.js"));
    UiLibrary ui{shipped.bundle};
    ASSERT_NE(ui.descriptor, nullptr);
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle handle = instantiate(ui, shipped.bundle, &widget);
    ASSERT_NE(handle, nullptr);
    const auto pump_shipped = [&] { ui.idle->idle(handle); };
    std::string ids;
    for (int id = 0; id < 36; ++id)
        ids += (id ? " " : "") + std::to_string(id);
    EXPECT_TRUE(wait_until([&] { return fs::exists(answer_file("real-page")); }, pump_shipped));
    EXPECT_EQ(answer("real-page"), ids);
    // Not a blank view: once the page has drawn its first frame, the view
    // shows more than one colour.
    ASSERT_TRUE(wait_until([&] { return fs::exists(answer_file("real-page-painted")); }, pump_shipped));
    const Window view = reinterpret_cast<Window>(widget);
    EXPECT_TRUE(wait_until([&] { return host_.pixel(view, 2, 2) != host_.pixel(view, 350, 300); },
                           pump_shipped));
    EXPECT_TRUE(host_.screenshot("editor-x11-shipped-page.png"));

    // A hand on the pedal (position, port 3) pushes it toward the toe: one
    // gesture inside touch brackets, every write a position above the default.
    log_.calls.clear();
    host_.drag(view, 82, 260, 82, 170, pump_shipped);
    EXPECT_TRUE(wait_until([&] { return !log_.calls.empty() && log_.calls.back() == "touch 3 release"; },
                           pump_shipped));
    ASSERT_GE(log_.calls.size(), 3u);
    EXPECT_EQ(log_.calls.front(), "touch 3 grab");
    for (size_t k = 1; k + 1 < log_.calls.size(); ++k) {
        float value = 0;
        ASSERT_EQ(sscanf(log_.calls[k].c_str(), "write 3 %f", &value), 1) << log_.calls[k];
        EXPECT_GE(value, 50.0f) << log_.calls[k];
        EXPECT_LE(value, 100.0f) << log_.calls[k];
    }
    ui.descriptor->cleanup(handle);
}

// A second editor of the same library in the host process, in a window of
// its own, with its own host log: it shares the first one's helper.
class TwoEditorsX11 : public EditorX11 {
protected:
    void SetUp() override
    {
        EditorX11::SetUp();
        parent_ = XCreateSimpleWindow(host_.display, DefaultRootWindow(host_.display), 0, 0, 800,
                                      700, 0, 0, 0x404040);
        XMapWindow(host_.display, parent_);
        XSync(host_.display, False);
    }
    void TearDown() override
    {
        close_other();
        EditorX11::TearDown();
        if (parent_)
            XDestroyWindow(host_.display, parent_);
    }

    // Opens both editors on the probe page, each waited for in turn.
    void open_both()
    {
        ASSERT_NO_FATAL_FAILURE(open());
        fs::remove(answer_file("loaded"));
        other_ = instantiate(ui_, bundle_.bundle, &other_widget_, parent_, &other_log_);
        ASSERT_NE(other_, nullptr);
        ASSERT_TRUE(wait_until([&] { return fs::exists(answer_file("loaded")); }, [&] { pump_both(); }));
        other_token_ = answer("loaded").substr(0, answer("loaded").find(' '));
        ASSERT_NE(other_token_, token_);
    }
    void close_other()
    {
        if (other_)
            ui_.descriptor->cleanup(other_);
        other_ = nullptr;
    }
    void pump_both()
    {
        if (handle_)
            pump();
        if (other_)
            ui_.idle->idle(other_);
    }
    void port_event_to(LV2UI_Handle handle, uint32_t port, float value)
    {
        ui_.descriptor->port_event(handle, port, sizeof value, 0, &value);
        pump_both();  // a command is one value: let it go out before the next
    }
    // Runs a probe command in one editor and waits for its answer.
    std::string ask(LV2UI_Handle handle, int command_number, const std::string& name)
    {
        fs::remove(answer_file(name));
        port_event_to(handle, COMMAND_PORT, static_cast<float>(command_number));
        EXPECT_TRUE(wait_until([&] { return fs::exists(answer_file(name)); }, [&] { pump_both(); }))
            << name;
        return answer(name);
    }

    Window parent_ = 0;
    UiHostCalls other_log_;
    LV2UI_Handle other_ = nullptr;
    LV2UI_Widget other_widget_ = nullptr;
    std::string other_token_;
};

TEST_F(TwoEditorsX11, ShareOneHelperAndEachKeepsItsOwnValuesAndGestures)
{
    ASSERT_NO_FATAL_FAILURE(open_both());
    EXPECT_EQ(children_named(HELPER_NAME).size(), 1u);
    const std::multiset<std::string> one_each = {"WebKitNetworkPr", "WebKitWebProces"};
    EXPECT_EQ(processes_below_the_helper(HELPER_NAME), one_each);
    EXPECT_EQ(host_.children(parent_), std::set<Window>{reinterpret_cast<Window>(other_widget_)});
    EXPECT_EQ(other_log_.calls, std::vector<std::string>{"resize 700x677"});

    port_event_to(handle_, parameter_ports[0], 10);
    port_event_to(other_, parameter_ports[0], 90);
    EXPECT_EQ(ask(handle_, 7, "values").substr(0, 20), value_message(0, 10) + "|");
    EXPECT_EQ(ask(other_, 7, "values").substr(0, 20), value_message(0, 90) + "|");

    log_.calls.clear();
    other_log_.calls.clear();
    port_event_to(other_, COMMAND_PORT, 1);
    ASSERT_TRUE(wait_until([&] { return other_log_.calls.size() >= 9; }, [&] { pump_both(); }));
    EXPECT_EQ(other_log_.calls.front(), "touch 3 grab");
    EXPECT_EQ(log_.calls, std::vector<std::string>{});

    // Closing one leaves the other working; closing both ends the helper.
    close();
    EXPECT_EQ(children_named(HELPER_NAME).size(), 1u);
    EXPECT_EQ(ask(other_, 4, "still"), other_token_);
    close_other();
    EXPECT_EQ(leftover_processes(HELPER_NAME), "");
}

// Some hosts destroy their window before they close the editor; the
// other editor's page goes on.
TEST_F(TwoEditorsX11, AHostWindowDestroyedUnderOneEditorLeavesTheOtherWorking)
{
    ASSERT_NO_FATAL_FAILURE(open_both());
    XDestroyWindow(host_.display, parent_);
    parent_ = 0;
    XSync(host_.display, False);
    for (int i = 0; i < 30; ++i)  // values streaming into both meanwhile
        port_event_to(i % 2 ? other_ : handle_, parameter_ports[0], static_cast<float>(i));
    EXPECT_EQ(ask(handle_, 4, "still"), token_);
    close_other();
    EXPECT_EQ(ask(handle_, 7, "values").substr(0, 20), value_message(0, 28) + "|");
    close();
    EXPECT_EQ(leftover_processes(HELPER_NAME), "");
}

TEST_F(TwoEditorsX11, AHelperThatDiesLeavesBothEditorsHarmlessAndAReopenWorks)
{
    ASSERT_NO_FATAL_FAILURE(open_both());
    const std::vector<pid_t> helpers = children_named(HELPER_NAME);
    ASSERT_EQ(helpers.size(), 1u);
    kill(helpers[0], SIGKILL);
    ASSERT_TRUE(wait_until([&] { return has_ended(helpers[0]); }, [] {}));
    // Every call returns at once: the test would time out otherwise.
    for (int round = 0; round < 3; ++round) {
        port_event_to(handle_, COMMAND_PORT, 4);
        port_event_to(other_, COMMAND_PORT, 7);
    }
    close();
    close_other();
    EXPECT_EQ(leftover_processes(HELPER_NAME), "");
    fs::remove(answer_file("loaded"));
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(ask(handle_, 4, "still"), token_);
}

TEST_F(EditorX11, TwentyEditorsOpenedAndClosedLeaveNothingBehind)
{
    ASSERT_EQ(leftover_processes(HELPER_NAME), "");
    const Window root = DefaultRootWindow(host_.display);
    const std::set<Window> windows = host_.children(root);
    const std::set<std::string> descriptors = open_descriptors();
    for (int cycle = 0; cycle < 20; ++cycle) {
        LV2UI_Widget widget = nullptr;
        handle_ = instantiate(bundle_.bundle, &widget);
        ASSERT_NE(handle_, nullptr) << cycle;
        pump();
        close();
        EXPECT_EQ(host_.children(host_.parent), std::set<Window>{}) << cycle;
    }
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(leftover_processes(HELPER_NAME), "");
    EXPECT_TRUE(wait_until([&] { return host_.children(root) == windows; }, [] {}));
}

}  // namespace
