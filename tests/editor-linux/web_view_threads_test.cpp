// Hosts whose editors run on more than one UI thread: views opened, used
// and closed at the same time from several threads share one helper, and
// each gets only its own page messages.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor/linux/helper_protocol.h"
#include "editor/web_view_port.h"
#include "tests/support/page_messages.h"
#include "tests/support/process_checks.h"

namespace fs = std::filesystem;

namespace {

std::mutex received_lock;  // the recorder is shared by the threads

TEST(WebViewThreads, ViewsFromSeveralThreadsEachGetTheirOwnMessages)
{
    // An array, not a literal: mkdtemp overwrites the six X's in place.
    char name[] = "/tmp/web-view-threads-XXXXXX";
    const fs::path dir = mkdtemp(name);
    fs::create_symlink(FAKE_HELPER, dir / HELPER_EXECUTABLE);
    const std::string page = (dir / "index.html").string();
    // Set before any thread starts, as changing the environment while others read it is a race.
    setenv("FAKE_HELPER_MODE", "serve", 1);
    constexpr int THREADS = 4, ROUNDS = 5;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < ROUNDS; ++round) {
                // Thread number plus one keeps the key non-null for thread 0; it stays the same in
                // each round, so messages of earlier rounds remain under it.
                void* ui = reinterpret_cast<void*>(static_cast<uintptr_t>(1 + t));
                const WebViewSetup setup = {0,       700, 677, dir.c_str(), page.c_str(),
                                            nullptr, 0,   record_page_message, ui};
                WebViewPort port{};
                if (!web_view_open(&setup, &port)) {
                    ++failures;
                    continue;
                }
                // The round makes the text unique, so an older echo under the same key cannot end
                // this wait.
                const std::string script = "from " + std::to_string(t) + " " + std::to_string(round);
                port.evaluate_script(port.context, script.c_str());
                bool echoed = false;
                for (int wait = 0; wait < 1000 && !echoed; ++wait) {
                    {
                        // Held across idle as well as the search: operator[] may insert into the
                        // shared map.
                        std::lock_guard<std::mutex> lock(received_lock);
                        port.idle(port.context);
                        for (const auto& message : received_by_view[ui])
                            echoed = echoed || message.second == script;
                    }
                    // With no descriptors this is a plain 5 ms sleep, taken after the lock is
                    // released so other threads get their turn; 1000 rounds give about 5 s.
                    poll(nullptr, 0, 5);
                }
                failures += !echoed;
                port.close(port.context);
            }
        });
    }
    // After the joins the map can be read without the lock.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Every script came back to the thread's own view, and only there.
    for (int t = 0; t < THREADS; ++t)
        for (const auto& message : received_by_view[reinterpret_cast<void*>(static_cast<uintptr_t>(1 + t))])
            if (message.second.rfind("from ", 0) == 0) {
                // In "from 2 3" the next space is at 6, so one character from 5 gives "2".
                EXPECT_EQ(message.second.substr(5, message.second.find(' ', 5) - 5), std::to_string(t));
            }
    // ECHILD means no child is left, neither running nor waiting to be reaped.
    EXPECT_TRUE(waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD);
    fs::remove_all(dir);
}

}  // namespace
