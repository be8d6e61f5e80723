/*
 * Gives the editor tests a parent window on a running X server, throwaway folders to run in, and
 * checks on what an editor leaves behind. X11Host turns server queries into plain values and sends
 * real pointer input. BundleCopy and TemporaryHome build their folders on construction and delete
 * them on destruction. Timed waits go through wait_until, which lets the caller's event loop run
 * between polls. The process checks read /proc directly and follow parent ids, so grandchildren
 * whose parent has gone show up once adopt_orphans has run.
 */
#include "x11_support.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

// A scale below 1, or text that atof reads as 0, counts as 1, so the variable can lengthen waits
// but not shorten them: "4" gives 120 s, "0.5" still 30 s.
double test_deadline()
{
    const char* scale = getenv("MURMEL_TEST_TIME_SCALE");
    const double factor = scale ? atof(scale) : 1;
    return 30 * (factor >= 1 ? factor : 1);
}

// Tests `done` before the clock, so a condition that came true during the last pump or sleep
// succeeds even when the deadline has just passed.
bool wait_until(const std::function<bool()>& done, const std::function<void()>& pump,
                double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

X11Host::X11Host()
{
    display = XOpenDisplay(nullptr);
    // Without an X server `display` stays null and `parent` 0. The destructor allows for this;
    // callers must check `display` before using the other methods.
    if (!display)
        return;
    parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1000, 900, 0, 0,
                                 0x808080);
    XMapWindow(display, parent);
    // Xlib buffers requests. The round trip makes the window exist on the server before its id is
    // handed to code that may use another connection.
    XSync(display, False);
}

X11Host::~X11Host()
{
    if (!display)
        return;
    if (parent)
        XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

// Lists direct children. A window without children and a failed query both give an empty set. The
// current X error handler stays in force here, so the window must exist.
std::set<Window> X11Host::children(Window window) const
{
    Window root, parent_of, *list = nullptr;
    unsigned count = 0;
    std::set<Window> found;
    if (XQueryTree(display, window, &root, &parent_of, &list, &count))
        found.insert(list, list + count);
    if (list)
        XFree(list);
    return found;
}

namespace {

// Xlib's default handler ends the process on a protocol error. A window that vanished before it
// was queried should instead show as a failed return value.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool X11Host::viewable(Window window) const
{
    // The handler is shared by the whole process, so the old one goes back right after the query,
    // which waits for its reply and so has met its error by then.
    XErrorHandler previous = XSetErrorHandler(ignore_x_error);
    XWindowAttributes attributes{};
    const bool found = XGetWindowAttributes(display, window, &attributes);
    XSetErrorHandler(previous);
    // IsViewable also requires mapped ancestors: a mapped window inside an unmapped one gives
    // false.
    return found && attributes.map_state == IsViewable;
}

std::pair<unsigned, unsigned> X11Host::size(Window window) const
{
    XErrorHandler previous = XSetErrorHandler(ignore_x_error);
    Window root;
    int x, y;
    unsigned width = 0, height = 0, border, depth;
    if (!XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth))
        width = height = 0;
    XSetErrorHandler(previous);
    return {width, height};
}

// The flags decide what is present, not the numbers. A window with just a minimum of 700 by 677
// gives "base - min 700x677 max -"; one without the property gives "none".
std::string X11Host::size_hints(Window window) const
{
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(display, window, &hints, &supplied))
        return "none";
    const auto pair = [](bool present, int width, int height) {
        return present ? std::to_string(width) + "x" + std::to_string(height) : std::string("-");
    };
    return "base " + pair(hints.flags & PBaseSize, hints.base_width, hints.base_height) +
           " min " + pair(hints.flags & PMinSize, hints.min_width, hints.min_height) +
           " max " + pair(hints.flags & PMaxSize, hints.max_width, hints.max_height);
}

unsigned long X11Host::pixel(Window window, int x, int y) const
{
    XErrorHandler previous = XSetErrorHandler(ignore_x_error);
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    XSetErrorHandler(previous);
    // Colours are cut to 24 bits below, so ~0ul cannot be mistaken for one, not even for white
    // (0xffffff).
    if (!image)
        return ~0ul;
    const unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return value;
}

// The condition in `settle` never holds, so each call pumps for the full 0.15 s. With eleven calls
// a drag takes at least 1.65 s.
void X11Host::drag(Window window, int x0, int y0, int x1, int y1, const std::function<void()>& pump) const
{
    // Real pointer input through the X server, as a user's hand would give it:
    // the web view sees X events, not script-made DOM events.
    const auto settle = [&] { wait_until([] { return false; }, pump, 0.15); };
    XWarpPointer(display, None, window, 0, 0, 0, 0, x0, y0);
    XSync(display, False);
    settle();
    // The fake button event carries no position and acts where the pointer is, hence the warp and
    // settle before it.
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    settle();
    const int steps = 8;
    // Multiplying before dividing keeps rounding from adding up: from 0 to 100 the first step
    // lands on 12 and the eighth exactly on 100.
    for (int k = 1; k <= steps; ++k) {
        XWarpPointer(display, None, window, 0, 0, 0, 0, x0 + (x1 - x0) * k / steps,
                     y0 + (y1 - y0) * k / steps);
        XSync(display, False);
        settle();
    }
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    settle();
}

bool X11Host::screenshot(const char* name) const
{
    // `import` finds the screen through the DISPLAY variable, not through this connection. The
    // name goes inside single quotes, so it must not contain one.
    const std::string command =
        std::string("import -window root '") + MURMEL_BUILD_DIR + "/" + name + "'";
    return system(command.c_str()) == 0;
}

namespace {

fs::path make_temporary_dir(const char* pattern)
{
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable copy of the pattern.
    std::string name = (fs::temp_directory_path() / pattern).string();
    return mkdtemp(name.data());
}

void write_file(const fs::path& path, const std::string& text)
{
    // The unnamed stream closes at the end of the statement, so the text is written out before the
    // next step reads or runs the file.
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

BundleCopy::BundleCopy(std::initializer_list<std::pair<const char*, const char*>> pages)
{
    root = make_temporary_dir("editor-x11-XXXXXX");
    bundle = root / "tovik murmel+(copy).lv2";
    fs::copy(MURMEL_BUNDLE_DIR, bundle, fs::copy_options::recursive);
    for (const auto& [source, name] : pages)
        fs::copy_file(fs::path(PAGES_DIR) / source, bundle / name,
                      fs::copy_options::overwrite_existing);
}

bool BundleCopy::put_first_in_page(const char* script)
{
    std::string page = read_file(bundle / "index.html");
    const size_t head = page.find("<head>");
    // Checked before anything is copied, so a false result leaves the bundle unchanged.
    if (head == std::string::npos)
        return false;
    fs::copy_file(fs::path(PAGES_DIR) / script, bundle / script);
    // 6 is the length of "<head>": the tag lands directly behind it, ahead of the scripts already
    // in the page.
    page.insert(head + 6, std::string("<script src=\"") + script + "\"></script>");
    write_file(bundle / "index.html", page);
    return true;
}

BundleCopy::~BundleCopy() { fs::remove_all(root); }

// Must be constructed before the editor starts its processes, since they inherit the environment
// as it is at that moment.
TemporaryHome::TemporaryHome()
{
    home = make_temporary_dir("editor-x11-home-XXXXXX");
    fs::create_directories(home / ".config");
    fs::create_directories(home / ".local/share/applications");
    const fs::path recorder = home / "record-url";
    // printf with '%s\n' writes the URL as it is, one per line; percent signs and backslashes in
    // it are not interpreted.
    write_file(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (home / "handed").string() + "'\n");
    fs::permissions(recorder, fs::perms::owner_all);
    write_file(home / ".local/share/applications/record-url.desktop",
               "[Desktop Entry]\nType=Application\nName=Record URL\nNoDisplay=true\n"
               "Exec='" + recorder.string() + "' %u\n"
               "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n");
    write_file(home / ".config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/http=record-url.desktop\n"
               "x-scheme-handler/https=record-url.desktop\n"
               "x-scheme-handler/mailto=record-url.desktop\n");
    setenv("HOME", home.c_str(), 1);
    // These take precedence over HOME, so values inherited from the user's session would otherwise
    // lead lookups out of the temporary folder.
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    // Caches (the web engine's, Mesa's) persist in the build tree: a fresh
    // machine's first run is then not a different, slower test.
    setenv("XDG_CACHE_HOME", MURMEL_BUILD_DIR "/test-cache", 1);
}

TemporaryHome::~TemporaryHome() { fs::remove_all(home); }

std::string TemporaryHome::handed() const { return read_file(home / "handed"); }

// Without this, orphans would go to init or an outer subreaper, and child_processes() would not
// list them under this process.
void adopt_orphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

namespace {

struct Process {
    pid_t pid;
    std::string name;
    char state;
};

std::vector<Process> child_processes(pid_t parent = getpid())
{
    std::vector<Process> found;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = atoi(entry->d_name);
        const std::string stat = pid > 0 ? read_file(fs::path("/proc") / entry->d_name / "stat") : "";
        // A process name may itself hold spaces and parentheses, so it runs from the first '(' to
        // the last ')'. Text lacking either, as for a process that ended during the scan, is
        // skipped.
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        // Skips ") " to reach the state letter and the parent's id.
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t ppid;
        rest >> state >> ppid;
        if (ppid == parent)
            found.push_back({pid, stat.substr(open + 1, close - open - 1), state});
    }
    closedir(proc);
    return found;
}

}  // namespace

std::string leftover_processes(const char* helper_name, double seconds)
{
    // The kernel keeps 15 characters of a process name.
    const std::string helper = std::string(helper_name).substr(0, 15);
    std::string left;
    wait_until(
        [&] {
            left.clear();
            for (const Process& p : child_processes()) {
                // Waiting just for zombies means waitpid has no reason to block. A reaped process
                // is not added to `left`, so the round that clears the last one succeeds at once.
                if (p.name != helper && p.state == 'Z')
                    waitpid(p.pid, nullptr, 0);
                else
                    left += p.name + " (" + p.state + ") ";
            }
            return left.empty();
        },
        [] {}, seconds);
    return left;
}

namespace {

std::set<std::string> descriptor_targets(pid_t pid)
{
    std::set<std::string> targets;
    const fs::path dir = fs::path("/proc") / std::to_string(pid) / "fd";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        // A descriptor may be closed during the walk; its link then fails to read and is left out.
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error)
            targets.insert(target.string());
    }
    return targets;
}

}  // namespace

std::vector<pid_t> children_named(const char* name)
{
    const std::string wanted = std::string(name).substr(0, 15);
    std::vector<pid_t> found;
    for (const Process& p : child_processes())
        if (p.name == wanted)
            found.push_back(p.pid);
    return found;
}

// True for a zombie and also when no stat line can be read, as after the process was reaped.
bool has_ended(pid_t pid)
{
    const std::string stat = read_file(fs::path("/proc") / std::to_string(pid) / "stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

namespace {

// Every process below this process's helper, with the helper's socket.
std::vector<Process> below_the_helper(const char* helper_name, std::string* socket)
{
    const std::string helper = std::string(helper_name).substr(0, 15);
    std::vector<Process> below;
    for (const Process& p : child_processes()) {
        if (p.name != helper)
            continue;
        std::error_code error;
        *socket = fs::read_symlink(fs::path("/proc") / std::to_string(p.pid) / "fd/3", error).string();
        below = child_processes(p.pid);
        // The list grows while it is walked, which reaches descendants at every depth. An index is
        // used because push_back may move the elements.
        for (size_t i = 0; i < below.size(); ++i)
            for (const Process& q : child_processes(below[i].pid))
                below.push_back(q);
    }
    return below;
}

}  // namespace

std::multiset<std::string> processes_below_the_helper(const char* helper_name)
{
    std::string socket;
    std::multiset<std::string> names;
    for (const Process& p : below_the_helper(helper_name, &socket))
        names.insert(p.name);
    return names;
}

std::string processes_holding_the_helper_socket(const char* helper_name)
{
    std::string socket, holders;
    // A socket's link text holds its inode number, so a match means the same socket was inherited,
    // not that the process holds the other end.
    for (const Process& p : below_the_helper(helper_name, &socket))
        if (descriptor_targets(p.pid).count(socket))
            holders += p.name + " ";
    return holders;
}
