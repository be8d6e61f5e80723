// The Linux web view with the real helper and WebKitGTK on an X server: the
// port's operations, seen from a test page in a copy of the bundle.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "editor/linux/helper_protocol.h"
#include "editor/tesk_ui.h"
#include "editor/web_view_port.h"
#include "tests/support/page_messages.h"
#include "x11_support.h"

namespace {

// Drives a WebViewPort directly, with no plugin interface around it, and checks what the page, the
// X server and the process table show afterwards. Scripts go in through evaluate_script; answers
// come back through record_page_message and are read from the shared list `received`. Waiting and
// pumping go together: the conditions on the page are polled while idle is called on the open
// port. Most tests start from open_page, which leaves the page's "loaded" report at the front of
// `received`, and later counts and comparisons build on that.
constexpr const char* HELPER_NAME = HELPER_EXECUTABLE;

class WebViewX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { adopt_orphans(); }

    void SetUp() override
    {
        ASSERT_NE(host_.display, nullptr) << "no X server";
        // The list lives outside the fixture, so messages of an earlier test would otherwise still
        // be in it.
        received.clear();
        char* identifier = web_view_host_identifier();
        ASSERT_NE(identifier, nullptr);
        // Copied into a member and freed here, since the caller owns the returned string. The null
        // check comes first because a std::string must not be built from a null pointer.
        identifier_ = identifier;
        free(identifier);
        char* script = editor_host_identifier_script(identifier_.c_str());
        ASSERT_NE(script, nullptr);
        script_ = script;
        free(script);
    }

    // The strings behind the setup are members, so their pointers outlive this call, while the
    // setup itself is a local. Without a parent the window passed is 0.
    bool open(WebViewPort* port, bool with_parent = true)
    {
        dir_ = bundle_.bundle.string();
        page_ = (bundle_.bundle / "index.html").string();
        const WebViewSetup setup = {with_parent ? host_.parent : 0, 700, 677, dir_.c_str(),
                                    page_.c_str(), script_.c_str(), 0, record_page_message,
                                    nullptr};
        return web_view_open(&setup, port);
    }

    // Opens the view and waits for the probe page's first report and its
    // first frame, which the helper reports on the "host" channel; the
    // report is taken out of `received`.
    void open_page()
    {
        // A failed ASSERT leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop as well.
        ASSERT_TRUE(open(&port_));
        ASSERT_TRUE(wait_for_prefix("m loaded "));
        const std::pair<std::string, std::string> first_frame("host", "first-frame");
        // Searched for in the whole list, because the frame may be reported before or after the
        // page's own message. Removing it below makes front() the "loaded" report in either case.
        ASSERT_TRUE(wait_until([&] { return std::count(received.begin(), received.end(), first_frame); },
                               [&] { pump(); }));
        received.erase(std::find(received.begin(), received.end(), first_frame));
        // "m loaded " is 9 characters long, so the token starts at index 9 and ends before the
        // next space: in "m loaded ab string host" that space is at 11, and 11 - 9 = 2 characters
        // give "ab".
        token_ = received.front().second.substr(9, received.front().second.find(' ', 9) - 9);
    }

    void TearDown() override
    {
        // Null when a test never opened the view or has already closed it and reset the port.
        if (port_.close)
            port_.close(port_.context);
    }

    void pump() { port_.idle(port_.context); }

    // Waits for a page message whose body starts with `prefix`.
    bool wait_for_prefix(const std::string& prefix)
    {
        // Scans from the start of `received` on each poll, so a message that arrived before the
        // call counts too. Use a prefix that has not been seen yet when waiting for something new.
        return wait_until(
            [&] {
                for (const auto& message : received)
                    if (message.second.rfind(prefix, 0) == 0)
                        return true;
                return false;
            },
            [&] { pump(); });
    }

    void evaluate(const std::string& script) { port_.evaluate_script(port_.context, script.c_str()); }
    // The widget pointer carries an X window id, not an address.
    Window widget() const { return reinterpret_cast<Window>(port_.widget); }

    X11Host host_;
    TemporaryHome home_;
    BundleCopy bundle_{{"probe.html", "index.html"}, {"probe.js", "probe.js"}, {"pixel.png", "pixel.png"}};
    std::string identifier_, script_, dir_, page_, token_;
    WebViewPort port_{};
};

TEST_F(WebViewX11, PageLoadsInsideTheParentWithTheHostIdentifier)
{
    ASSERT_NO_FATAL_FAILURE(open_page());
    EXPECT_EQ(identifier_, "web_view_x11_test");
    EXPECT_EQ(received.front(), std::make_pair(std::string("messageHandler"),
                                               "m loaded " + token_ + " string " + identifier_));
    EXPECT_EQ(host_.children(host_.parent), std::set<Window>{widget()});
    EXPECT_TRUE(host_.viewable(widget()));
    EXPECT_EQ(host_.size(widget()), std::make_pair(700u, 677u));
    // Polled, as the first-frame message alone does not prove that the pixels have reached the X
    // window.
    EXPECT_TRUE(wait_until([&] { return host_.pixel(widget(), 350, 600) == 0x1d6f5a; }, [&] { pump(); }));
    EXPECT_TRUE(host_.screenshot("web-view-x11-probe.png"));
    // A web process holding the link would keep the editor from seeing the
    // helper's end.
    EXPECT_EQ(processes_holding_the_helper_socket(HELPER_NAME), "");
}

// A window that covers part of the view and goes away again: what it
// uncovered shows the page at once, with no change in the page to redraw it.
TEST_F(WebViewX11, UncoveredPartsShowThePageAgain)
{
    ASSERT_NO_FATAL_FAILURE(open_page());
    const Window root = DefaultRootWindow(host_.display);
    // Read from the root window, so that the test sees what is on screen, the cover included.
    const auto page_shown = [&] { return host_.pixel(root, 350, 600) == 0x1d6f5a; };
    ASSERT_TRUE(wait_until(page_shown, [&] { pump(); }));
    XSetWindowAttributes attributes{};
    // Keeps a window manager from moving or framing the cover, which has to lie exactly where it
    // is created.
    attributes.override_redirect = True;
    attributes.background_pixel = 0xff0000;
    // Spans x 300 to 499 and y 550 to 649: the tested point 350, 600 is inside, most of the view
    // stays uncovered.
    const Window cover = XCreateWindow(host_.display, root, 300, 550, 200, 100, 0, CopyFromParent,
                                       InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(host_.display, cover);
    XSync(host_.display, False);
    // Red has to be seen first; otherwise the last check could pass without the cover ever having
    // hidden the page.
    EXPECT_TRUE(wait_until([&] { return host_.pixel(root, 350, 600) == 0xff0000; }, [&] { pump(); }));
    XDestroyWindow(host_.display, cover);
    XSync(host_.display, False);
    EXPECT_TRUE(wait_until(page_shown, [&] { pump(); })) << std::hex << host_.pixel(root, 350, 600);
}

TEST_F(WebViewX11, ScriptsRunInOrderAndBodiesKeepLineBreaks)
{
    ASSERT_NO_FATAL_FAILURE(open_page());
    // All 40 go out without an idle call between them, so order has to hold for a whole batch.
    for (int i = 0; i < 40; ++i)
        evaluate("Tesk.messageHandler('n" + std::to_string(i) + "')");
    // The doubled backslash leaves \n for JavaScript to turn into a real line break, which is what
    // the expected body holds.
    evaluate("post('host', 'one\\ntwo'); post('resize', 'no such body')");
    ASSERT_TRUE(wait_for_prefix("m echo " + token_ + " n39"));
    std::vector<std::pair<std::string, std::string>> expected = {received.front()};
    for (int i = 0; i < 40; ++i)
        expected.emplace_back("messageHandler", "m echo " + token_ + " n" + std::to_string(i));
    // 43 is the "loaded" report, 40 echoes and the two posts. The wait for n39 does not cover
    // those posts, which were sent after it.
    ASSERT_TRUE(wait_until([] { return received.size() >= 43; }, [&] { pump(); }));
    expected.emplace_back("host", "one\ntwo");
    expected.emplace_back("resize", "no such body");
    EXPECT_EQ(received, expected);
}

TEST_F(WebViewX11, ResizeReadsThePointerWithYUpAndSetsTheWindowSize)
{
    ASSERT_NO_FATAL_FAILURE(open_page());
    XWarpPointer(host_.display, None, DefaultRootWindow(host_.display), 0, 0, 0, 0, 300, 200);
    XSync(host_.display, False);
    evaluate("post('resize', 'start')");
    // Until the message arrives, back() is the "loaded" report, so the list is not empty here.
    ASSERT_TRUE(wait_until([] { return received.back().first == "resize"; }, [&] { pump(); }));
    double x = 0, y = 0, width = 0, height = 0;
    port_.pointer_position(port_.context, &x, &y);
    port_.get_size(port_.context, &width, &height);
    // X counts y downwards from the top of the root window; the port counts upwards, so 200 below
    // the top reads as -200.
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(300.0, -200.0));
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(700.0, 677.0));

    // Smaller than the opening size, larger than it, and 1 x 1, the smallest window X allows.
    for (const auto& size : {std::make_pair(400u, 300u), std::make_pair(1200u, 950u),
                             std::make_pair(1u, 1u)}) {
        port_.set_size(port_.context, size.first, size.second);
        EXPECT_TRUE(wait_until([&] { return host_.size(widget()) == size; }, [&] { pump(); }))
            << size.first << " x " << size.second;
    }
}

TEST_F(WebViewX11, NavigationsAwayAreCancelledAndOnlyWebAndMailGoToTheDesktop)
{
    ASSERT_NO_FATAL_FAILURE(open_page());
    const auto handed = [&](const std::string& url) {
        return wait_until([&] { return home_.handed().find(url) != std::string::npos; },
                          [&] { pump(); });
    };
    // Frames, so that no navigation replaces another before it is decided.
    const std::string sibling = "file://" + bundle_.root.string() + "/other.html";
    // Only the last of the three is waited for. That the file and ftp addresses were not handed
    // over follows from the exact comparison at the end of the test.
    for (const std::string& url : {sibling, std::string("ftp://example.invalid/"),
                                  std::string("http://example.invalid/frame")})
        evaluate("probe.frame('" + url + "')");
    ASSERT_TRUE(handed("http://example.invalid/frame"));
    // Navigations of the page itself can replace one another, so each is waited for before the
    // next starts.
    evaluate("location.href = 'https://example.invalid/p?q=1'");
    ASSERT_TRUE(handed("https://example.invalid/p?q=1"));
    evaluate("location.href = 'mailto:someone@example.invalid'");
    ASSERT_TRUE(handed("mailto:someone@example.invalid"));

    // The echo carries the token of the first load, which shows that the same page is still
    // running.
    evaluate("Tesk.messageHandler('still here')");
    EXPECT_TRUE(wait_for_prefix("m echo " + token_ + " still here"));
    EXPECT_EQ(home_.handed(), "http://example.invalid/frame\nhttps://example.invalid/p?q=1\n"
                              "mailto:someone@example.invalid\n");
}

TEST_F(WebViewX11, OnlyFilesUnderTheBundleLoad)
{
    // A sibling folder whose name starts with the bundle's must stay out too.
    const fs::path sibling = bundle_.bundle.string() + "-other";
    fs::create_directories(sibling);
    // The refused paths need real, readable images behind them; an error for a missing file would
    // prove nothing.
    fs::copy_file(bundle_.bundle / "pixel.png", sibling / "pixel.png");
    fs::copy_file(bundle_.bundle / "pixel.png", bundle_.root / "pixel.png");
    ASSERT_NO_FATAL_FAILURE(open_page());
    const std::string bundle = bundle_.bundle.string(), root = bundle_.root.string();
    const struct {
        const char* kind;
        std::string path;
        const char* result;
    } reads[] = {
        {"image", bundle + "/pixel.png", "load"},
        {"image", bundle + "/../pixel.png", "error"},
        {"image", sibling.string() + "/pixel.png", "error"},
        {"image", root + "/pixel.png", "error"},
        {"fetch", root + "/pixel.png", "error"},
        {"fetch", "/etc/passwd", "error"},
    };
    // Loads may finish in any order, and equal results must be counted: one "image load", three
    // "image error" and two "fetch error".
    std::multiset<std::string> expected;
    for (const auto& read : reads) {
        evaluate(std::string("probe.") + read.kind + "(encodeURI('file://" + read.path + "'))");
        expected.insert(std::string(read.kind) + " " + read.result);
    }
    // More than six, because the "loaded" report sits at index 0; the loop below skips it for the
    // same reason.
    ASSERT_TRUE(wait_until([&] { return received.size() > std::size(reads); }, [&] { pump(); }));
    std::multiset<std::string> results;
    for (size_t i = 1; i < received.size(); ++i) {
        const std::string& body = received[i].second;  // "m KIND URL RESULT"
        results.insert(body.substr(2, body.find(' ', 2) - 2) + body.substr(body.rfind(' ')));
    }
    EXPECT_EQ(results, expected);
}

// Hosts that embed the widget themselves (XEmbed) give no parent.
TEST_F(WebViewX11, WithoutAParentThePageLoadsInAWindowOfItsOwn)
{
    // Opened directly, since open_page always passes the parent.
    ASSERT_TRUE(open(&port_, false));
    EXPECT_TRUE(wait_for_prefix("m loaded "));
    EXPECT_EQ(host_.size(widget()), std::make_pair(700u, 677u));
    EXPECT_EQ(host_.children(host_.parent), std::set<Window>{});
}

// Some hosts destroy their window before they close the editor.
TEST_F(WebViewX11, ClosingAfterTheHostDestroyedItsWindowLeavesNothingBehind)
{
    ASSERT_NO_FATAL_FAILURE(open_page());
    const std::vector<pid_t> helpers = children_named(HELPER_NAME);
    ASSERT_EQ(helpers.size(), 1u);
    XDestroyWindow(host_.display, host_.parent);
    // The window is gone, so its id must not be used through host_ again.
    host_.parent = 0;
    XSync(host_.display, False);
    // With no other view to serve, the helper leaves at once.
    EXPECT_TRUE(wait_until([&] { return has_ended(helpers[0]); }, [&] { pump(); }));
    // The helper has ended but the port is still open: a script sent now and the close after it
    // must both return normally.
    evaluate("Tesk.messageHandler('after')");
    port_.close(port_.context);
    // Clears the close pointer, so that TearDown does not close the view a second time.
    port_ = WebViewPort{};
    EXPECT_EQ(leftover_processes(HELPER_NAME), "");
}

TEST_F(WebViewX11, OpenAndCloseLeaveNothingBehind)
{
    // What earlier tests started has gone before the count starts.
    ASSERT_EQ(leftover_processes(HELPER_NAME), "");
    const Window root = DefaultRootWindow(host_.display);
    // Windows and descriptors are recorded before the first cycle, with the test's own display
    // connection already among them.
    const std::set<Window> windows = host_.children(root);
    const std::set<std::string> descriptors = open_descriptors();
    for (int cycle = 0; cycle < 20; ++cycle) {
        // A local port, closed within the cycle after a single idle call, so the view is closed
        // without waiting for the page to load.
        WebViewPort port{};
        ASSERT_TRUE(open(&port)) << cycle;
        port.idle(port.context);
        port.close(port.context);
        // Checked without waiting: the view's window must have left the parent by the time close
        // returns.
        EXPECT_EQ(host_.children(host_.parent), std::set<Window>{}) << cycle;
    }
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(leftover_processes(HELPER_NAME), "");
    // Other top-level windows may take a moment longer to go, so this is polled; no view is open,
    // so there is nothing to pump.
    EXPECT_TRUE(wait_until([&] { return host_.children(root) == windows; }, [] {}));
}

}  // namespace
