// The editor side of the Linux web view against a stand-in helper process:
// how the helper is started and shared, what crosses the socket, and that
// nothing of it outlives the views, whatever the helper does.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "editor/linux/helper_protocol.h"
#include "editor/web_view_port.h"
#include "tests/support/page_messages.h"
#include "tests/support/process_checks.h"

namespace fs = std::filesystem;

namespace {

bool has_children() { return waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD; }

// Stand-ins for the records the views deliver their page messages to.
void* record(int n) { return reinterpret_cast<void*>(static_cast<uintptr_t>(n)); }

// Waits for a child process to end, without reaping it: the view does that.
bool wait_for_exit(pid_t pid)
{
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pollfd ended = {process, POLLIN, 0};
    const bool exited = process >= 0 && poll(&ended, 1, 10000) == 1;
    close(process);
    return exited;
}

// Calls `pump` until `done` holds, waiting on the clock between rounds only.
bool pump_until(const std::function<bool()>& done, const std::function<void()>& pump)
{
    for (int round = 0; round < 1000 && !done(); ++round) {
        pump();
        poll(nullptr, 0, 10);
    }
    return done();
}

// A page directory whose helper is the stand-in, in the given mode.
class FakeHelper : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/web-view-process-XXXXXX";
        dir_ = mkdtemp(name);
        fs::create_symlink(FAKE_HELPER, dir_ / HELPER_EXECUTABLE);
        page_ = (dir_ / "index.html").string();
        descriptors_ = open_descriptors();
        received.clear();
        received_by_view.clear();
    }
    void TearDown() override
    {
        EXPECT_FALSE(has_children());
        EXPECT_EQ(open_descriptors(), descriptors_);
        fs::remove_all(dir_);
    }

    bool open(const char* mode, WebViewPort* port, const char* dir = nullptr, void* ui = nullptr)
    {
        setenv("FAKE_HELPER_MODE", mode, 1);
        const std::string page_dir = dir ? dir : dir_.string();
        const WebViewSetup setup = {0x2a, 700, 677, page_dir.c_str(), page_.c_str(),
                                    "window.hostBundleIdentifier = 'x';", 0,
                                    record_page_message, ui};
        return web_view_open(&setup, port);
    }

    pid_t helper_pid() { return std::stoi(read_file(dir_ / "report").substr(4)); }
    std::string report() { return read_file(dir_ / "report"); }

    fs::path dir_;
    std::string page_;
    std::set<std::string> descriptors_;
};

TEST_F(FakeHelper, OpenFailsCleanlyWhenTheHelperCannotServe)
{
    // "silent" never answers: the open gives up after its bound.
    for (const char* mode : {"exit", "wrong-first-frame", "silent"}) {
        WebViewPort port{};
        EXPECT_FALSE(open(mode, &port)) << mode;
        EXPECT_FALSE(has_children()) << mode;
    }
    WebViewPort port{};
    EXPECT_FALSE(open("serve", &port, "/nonexistent-bundle.lv2"));
    EXPECT_FALSE(open("serve", &port, "relative/bundle.lv2"));
}

TEST_F(FakeHelper, HelperGetsOnlyItsSocketKeepsItFromItsChildrenAndHasNoPreload)
{
    const int inheritable = ::open("/dev/null", O_RDONLY);  // not close-on-exec
    setenv("LD_PRELOAD", "/nonexistent/libpreload.so", 1);
    WebViewPort port{};
    ASSERT_TRUE(open("serve", &port));
    unsetenv("LD_PRELOAD");
    EXPECT_NE(report().find("preload -\n"), std::string::npos) << report();
    EXPECT_NE(report().find("\nfds 0 1 2 3\n"), std::string::npos) << report();
    // popen's shell holds its pipe as standard output, and not the socket.
    EXPECT_NE(report().find("\nchild fds 0 1 2 \n"), std::string::npos) << report();
    port.close(port.context);
    close(inheritable);
}

TEST_F(FakeHelper, FramesCarryMessagesScriptsAndSizes)
{
    WebViewPort port{};
    ASSERT_TRUE(open("serve", &port));
    EXPECT_EQ(port.widget, reinterpret_cast<void*>(0x1001));
    double width = 0, height = 0, x = 0, y = 0;
    port.get_size(port.context, &width, &height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(700.0, 677.0));

    ASSERT_TRUE(pump_until([] { return received.size() >= 2; }, [&] { port.idle(port.context); }));
    const PageMessages expected = {{"messageHandler", "m a\nb"}, {"resize", "start"}};
    EXPECT_EQ(received, expected);
    // The pointer as of the resize message, y negated from X11's downward axis.
    port.pointer_position(port.context, &x, &y);
    port.get_size(port.context, &width, &height);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(100.0, -200.0));
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(640.0, 480.0));

    port.evaluate_script(port.context, "Tesk.messageHandler('m a\\nb')\n//");
    port.set_size(port.context, 1000.4, 0.2);
    port.get_size(port.context, &width, &height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(1000.0, 1.0));
    port.close(port.context);

    // Window, size and zoom (100 %), then the strings.
    const std::string numbers("\x2a\0\0\0\0\0\0\0" "\xbc\x02\0\0" "\xa5\x02\0\0" "\x64\0\0\0", 20);
    const std::string open_frame = "O 1:" + numbers + dir_.string() + '\0' + page_ + '\0' +
                                   "window.hostBundleIdentifier = 'x';\n";
    const std::string frames = open_frame + "E 1:Tesk.messageHandler('m a\\nb')\n//\n" +
                               "Z 1:" + std::string("\xe8\x03\0\0\x01\0\0\0", 8) + "\nQ 0:\n";
    EXPECT_EQ(read_file(dir_ / "received"), frames);
}

TEST_F(FakeHelper, EditorsShareOneHelperAndEachGetsOnlyItsOwnFrames)
{
    WebViewPort first{}, second{};
    ASSERT_TRUE(open("serve", &first, nullptr, record(1)));
    ASSERT_TRUE(open("serve", &second, nullptr, record(2)));
    EXPECT_EQ(first.widget, reinterpret_cast<void*>(0x1001));
    EXPECT_EQ(second.widget, reinterpret_cast<void*>(0x1002));
    const pid_t helper = helper_pid();

    first.evaluate_script(first.context, "to first");
    second.evaluate_script(second.context, "to second");
    const auto both = [&] {
        first.idle(first.context);
        second.idle(second.context);
    };
    ASSERT_TRUE(pump_until([] { return received.size() >= 6; }, both));
    const auto served = [](const char* script) {
        return PageMessages{{"messageHandler", "m a\nb"}, {"resize", "start"},
                            {"messageHandler", script}};
    };
    EXPECT_EQ(received_by_view[record(1)], served("to first"));
    EXPECT_EQ(received_by_view[record(2)], served("to second"));

    // The helper stays for the editor still open.
    first.close(first.context);
    second.evaluate_script(second.context, "still here");
    ASSERT_TRUE(pump_until([] { return received.size() >= 7; }, [&] { second.idle(second.context); }));
    EXPECT_EQ(received.back(), std::make_pair(std::string("messageHandler"), std::string("still here")));
    EXPECT_EQ(kill(helper, 0), 0);
    second.close(second.context);
    const std::string log = read_file(dir_ / "received");
    EXPECT_NE(log.find("\nC 1:\n"), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - 5), "Q 0:\n");
}

TEST_F(FakeHelper, AfterTheHelperDiedEveryCallIsHarmlessAndTheNextEditorStartsANewOne)
{
    WebViewPort first{}, second{};
    ASSERT_TRUE(open("serve", &first));
    ASSERT_TRUE(open("serve", &second));
    const pid_t helper = helper_pid();
    kill(helper, SIGKILL);
    ASSERT_TRUE(wait_for_exit(helper));
    // More than a socket buffer holds: the send must fail, not block or
    // raise SIGPIPE.
    const std::string script(4 << 20, ' ');
    for (WebViewPort* port : {&first, &second}) {
        port->evaluate_script(port->context, script.c_str());
        port->set_size(port->context, 10, 10);
        port->idle(port->context);
    }
    WebViewPort third{};
    ASSERT_TRUE(open("serve", &third));
    EXPECT_NE(helper_pid(), helper);
    EXPECT_EQ(third.widget, reinterpret_cast<void*>(0x1001));
    for (WebViewPort* port : {&first, &second, &third})
        port->close(port->context);
}

TEST_F(FakeHelper, CloseKillsAHelperThatWillNotExit)
{
    WebViewPort port{};
    ASSERT_TRUE(open("stubborn", &port));
    const pid_t pid = helper_pid();
    port.close(port.context);
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

}  // namespace
