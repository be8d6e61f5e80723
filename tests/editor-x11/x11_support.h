// What the tests of the real editor under Xvfb share: a parent window as a
// host gives one, a copy of the built bundle with test pages, a temporary
// home with a desktop handler that records the URLs it is given, and the
// checks that nothing of an editor is left behind.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <filesystem>

#include "tests/support/process_checks.h"

namespace fs = std::filesystem;

// How long any one awaited event may take: 30 s, times
// MURMEL_TEST_TIME_SCALE for slow machines (sanitizers, emulators, a cold
// first start). Every wait of the suite uses it.
double test_deadline();

// Calls `pump` every 10 ms until `done` holds or `seconds` have passed.
bool wait_until(const std::function<bool()>& done, const std::function<void()>& pump,
                double seconds = test_deadline());

struct X11Host {
    Display* display = nullptr;
    Window parent = 0;
    X11Host();
    ~X11Host();
    std::set<Window> children(Window window) const;
    bool viewable(Window window) const;
    // The window's size, or 0 x 0 when it does not exist.
    std::pair<unsigned, unsigned> size(Window window) const;
    // The window's size hints as "base WxH min WxH max WxH" ("-" when absent):
    // what suil's X11 wrappers size the host's part of the window by.
    std::string size_hints(Window window) const;
    // The colour shown at (x, y) of the window, as 0xRRGGBB.
    unsigned long pixel(Window window, int x, int y) const;
    // Presses the first button at (x0, y0) of the window, moves the pointer
    // to (x1, y1) and releases it there, calling `pump` while it waits.
    void drag(Window window, int x0, int y0, int x1, int y1, const std::function<void()>& pump) const;
    // Saves the whole screen under the build directory.
    bool screenshot(const char* name) const;
};

// A copy of the built bundle in a folder whose name needs escaping in URLs
// and regular expressions, with files of tests/editor-x11/pages added under
// the names given (over the bundle's own). Removed with everything beside it.
struct BundleCopy {
    fs::path root;    // holds the bundle and its neighbours
    fs::path bundle;
    explicit BundleCopy(std::initializer_list<std::pair<const char*, const char*>> pages);
    // Makes `script` (a file of tests/editor-x11/pages) the first script of
    // the bundle's index.html. False when the page has no <head>.
    bool put_first_in_page(const char* script);
    ~BundleCopy();
};

// HOME, XDG_CONFIG_HOME and XDG_DATA_HOME in a temporary folder, whose
// desktop handler for http, https and mailto appends each URL to handed();
// XDG_CACHE_HOME in the build tree, kept from run to run.
struct TemporaryHome {
    fs::path home;
    TemporaryHome();
    ~TemporaryHome();
    std::string handed() const;
};

// Orphaned grandchildren (the web engine's processes) come back to this
// process, so the checks below see everything an editor started.
void adopt_orphans();
// Waits until no child process is left, reaping finished grandchildren. A
// helper process still there, even finished but not reaped, is a failure:
// the editor must have reaped it. Returns what is left, empty when clean.
std::string leftover_processes(const char* helper_name, double seconds = test_deadline());
// This process's children named `name` (as the kernel keeps it, 15
// characters), and whether one of them has ended (a zombie).
std::vector<pid_t> children_named(const char* name);
bool has_ended(pid_t pid);
// The names of the processes below this process's helper (the web
// engine's), as the kernel keeps them.
std::multiset<std::string> processes_below_the_helper(const char* helper_name);
// The processes below the helper (the web engine's) that hold the helper's
// socket, by name; empty when none does or no helper runs.
std::string processes_holding_the_helper_socket(const char* helper_name);
