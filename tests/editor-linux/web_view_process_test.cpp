// The editor side of the Linux web view against a stand-in helper process:
// how the helper is started, what crosses the socket, and that nothing of it
// outlives the view, whatever the helper does.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "editor/linux/helper_protocol.h"
#include "editor/web_view_port.h"
#include "process_checks.h"

namespace fs = std::filesystem;

namespace {

bool has_children() { return waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD; }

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
    }
    void TearDown() override
    {
        EXPECT_FALSE(has_children());
        EXPECT_EQ(open_descriptors(), descriptors_);
        fs::remove_all(dir_);
    }

    bool open(const char* mode, WebViewPort* port, const char* dir = nullptr)
    {
        setenv("FAKE_HELPER_MODE", mode, 1);
        const std::string page_dir = dir ? dir : dir_.string();
        const WebViewSetup setup = {0x2a, 700, 677, page_dir.c_str(), page_.c_str(),
                                    "window.hostBundleIdentifier = 'x';"};
        return web_view_open(nullptr, &setup, port);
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
    EXPECT_EQ(port.widget, reinterpret_cast<void*>(0x1234));
    double width = 0, height = 0, x = 0, y = 0;
    port.get_size(port.context, &width, &height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(700.0, 677.0));

    port.idle(port.context);
    for (int i = 0; i < 200 && received.size() < 2; ++i) {
        usleep(10000);
        port.idle(port.context);
    }
    const decltype(received) expected = {{"messageHandler", "m a\nb"}, {"resize", "start"}};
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

    const std::string numbers("\x2a\0\0\0\0\0\0\0" "\xbc\x02\0\0" "\xa5\x02\0\0", 16);
    const std::string open_frame = "O:" + numbers + dir_.string() + '\0' + page_ + '\0' +
                                   "window.hostBundleIdentifier = 'x';\n";
    const std::string frames = open_frame + "E:Tesk.messageHandler('m a\\nb')\n//\n" +
                               "Z:" + std::string("\xe8\x03\0\0\x01\0\0\0", 8) + "\nQ:\n";
    EXPECT_EQ(read_file(dir_ / "received"), frames);
}

TEST_F(FakeHelper, EveryCallIsHarmlessAfterTheHelperDied)
{
    WebViewPort port{};
    ASSERT_TRUE(open("serve", &port));
    kill(helper_pid(), SIGKILL);
    usleep(100000);
    // More than a socket buffer holds: the send must fail, not block or
    // raise SIGPIPE.
    const std::string script(4 << 20, ' ');
    for (int i = 0; i < 3; ++i) {
        port.evaluate_script(port.context, script.c_str());
        port.set_size(port.context, 10, 10);
        port.idle(port.context);
    }
    port.close(port.context);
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
