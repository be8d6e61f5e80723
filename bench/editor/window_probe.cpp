// The editor benchmark's eye on the X server: waits until a process's
// windows show something, and says when and where.
//
//   window_probe paint PID START TIMEOUT [COUNT] [TOP]
//   window_probe frames WINDOW SECONDS
//
// Polls every 5 ms for COUNT (default 1) viewable top-level windows whose
// _NET_WM_PID is PID and whose area below the top TOP pixels (default 0: a
// host's menu bar) shows at least MIN_COLOURS colours. START is the launch
// time in CLOCK_MONOTONIC seconds (Python's time.monotonic()). Prints, per
// window as it first paints, "paint SECONDS WINDOW X Y WIDTH HEIGHT" (root
// coordinates, seconds after START). Exit status 1 at TIMEOUT seconds after
// START or when PID has ended, 2 without an X server.
//
// "frames" reads the window's pixels every 2 ms for SECONDS and prints
// "frames PER_SECOND": how often what it shows changed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

// An empty client area is one colour (a toolkit's background, a blank X
// window); any real drawing has edges, text or gradients.
constexpr size_t MIN_COLOURS = 16;
constexpr int SAMPLE_STEP = 3;  // pixels between samples, both ways

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long window_pid(Display* display, Window window, Atom pid_atom)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && count == 1 && format == 32)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// Client windows of `pid` anywhere in the tree (a window manager puts them
// inside its frames).
void find_windows(Display* display, Window window, Atom pid_atom, long pid, std::vector<Window>* out)
{
    if (window_pid(display, window, pid_atom) == pid) {
        out->push_back(window);
        return;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned i = 0; i < count; ++i)
        find_windows(display, children[i], pid_atom, pid, out);
    if (children)
        XFree(children);
}

bool painted(Display* display, Window window, int top, XWindowAttributes* attributes)
{
    if (!XGetWindowAttributes(display, window, attributes) || attributes->map_state != IsViewable ||
        attributes->width <= top + SAMPLE_STEP || attributes->height <= top + SAMPLE_STEP)
        return false;
    XImage* image = XGetImage(display, window, 0, top, static_cast<unsigned>(attributes->width),
                              static_cast<unsigned>(attributes->height - top), AllPlanes, ZPixmap);
    if (!image)
        return false;
    std::set<unsigned long> colours;
    for (int y = 0; y < image->height && colours.size() < MIN_COLOURS; y += SAMPLE_STEP)
        for (int x = 0; x < image->width && colours.size() < MIN_COLOURS; x += SAMPLE_STEP)
            colours.insert(XGetPixel(image, x, y));
    XDestroyImage(image);
    return colours.size() >= MIN_COLOURS;
}

// False once the process has ended, also while it waits to be reaped.
bool running(long pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* file = fopen(path, "r");
    if (!file)
        return false;
    char line[512];
    const bool read = fgets(line, sizeof line, file) != nullptr;
    fclose(file);
    const char* end = read ? strrchr(line, ')') : nullptr;
    return end && end[1] == ' ' && end[2] != 'Z' && end[2] != 'X';
}

// Errors from windows that vanish between the tree walk and the read.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

// FNV-1a over the pixels, a word at a time: equal pictures, equal hashes.
uint64_t picture_hash(Display* display, Window window, const XWindowAttributes& attributes)
{
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return 0;
    uint64_t hash = 14695981039346656037ull;
    const size_t size = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(image->height);
    for (size_t i = 0; i + sizeof(uint64_t) <= size; i += sizeof(uint64_t)) {
        uint64_t word;
        memcpy(&word, image->data + i, sizeof word);
        hash = (hash ^ word) * 1099511628211ull;
    }
    XDestroyImage(image);
    return hash;
}

int count_frames(Window window, double seconds)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 2;
    XSetErrorHandler(ignore_errors);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return 1;
    const double start = now();
    uint64_t last = picture_hash(display, window, attributes);
    long changes = 0;
    while (now() - start < seconds) {
        usleep(2000);
        const uint64_t hash = picture_hash(display, window, attributes);
        changes += hash != last;
        last = hash;
    }
    printf("frames %.1f\n", static_cast<double>(changes) / (now() - start));
    XCloseDisplay(display);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string_view(argv[1]) == "frames")
        return count_frames(static_cast<Window>(strtoul(argv[2], nullptr, 0)), atof(argv[3]));
    if (argc < 5 || std::string_view(argv[1]) != "paint") {
        fprintf(stderr, "usage: %s paint PID START TIMEOUT [COUNT] [TOP]\n       %s frames WINDOW SECONDS\n",
                argv[0], argv[0]);
        return 2;
    }
    const long pid = atol(argv[2]);
    const double start = atof(argv[3]), deadline = start + atof(argv[4]);
    const size_t count = argc > 5 ? static_cast<size_t>(atol(argv[5])) : 1;
    const int top = argc > 6 ? atoi(argv[6]) : 0;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 2;
    XSetErrorHandler(ignore_errors);
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    std::set<Window> done;
    while (done.size() < count) {
        if (now() > deadline || !running(pid))
            return 1;
        std::vector<Window> windows;
        find_windows(display, DefaultRootWindow(display), pid_atom, pid, &windows);
        for (Window window : windows) {
            XWindowAttributes attributes;
            if (done.count(window) || !painted(display, window, top, &attributes))
                continue;
            int x = 0, y = 0;
            Window child;
            XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
            printf("paint %.3f 0x%lx %d %d %d %d\n", now() - start, window, x, y, attributes.width,
                   attributes.height);
            fflush(stdout);
            done.insert(window);
        }
        usleep(5000);
    }
    XCloseDisplay(display);
    return 0;
}
