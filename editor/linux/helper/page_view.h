// The page in a WebKitGTK view inside the host's window (helper process,
// GTK main thread).
#pragma once

#include <cstdint>
#include <string>

struct PageSetup {
    uint64_t parent;  // X window to live in, 0 = an unembedded plug
    uint32_t width, height;   // window pixels
    uint32_t zoom_percent;    // the page's zoom; a HiDPI desktop's scale
    std::string page_dir;     // only files under it load
    std::string page_path;
    std::string user_script;  // empty = none
};

// What the view reports back.
struct PageEvents {
    void* context;
    // The load has started in `window`, the X window the host embeds.
    void (*ready)(void* context, uint64_t window);
    // One body the page posted on one of its channels.
    void (*message)(void* context, const char* channel, const char* body);
    // The view cannot go on: set-up failed or the web process died.
    void (*failed)(void* context);
    // The host destroyed the window the view lived in, and the view with it.
    // The view is still to be closed, but shows nothing any more.
    void (*gone)(void* context);
};

struct PageView;

// Starts the set-up; `ready` or `failed` follows from the main loop. A
// `related` view (or null) shares its web process with the new one.
PageView* page_view_open(const PageSetup& setup, const PageEvents& events, PageView* related);
// Whether `ready` was reported.
bool page_view_ready(const PageView* view);
void page_view_evaluate(PageView* view, const std::string& script);
void page_view_resize(PageView* view, uint32_t width, uint32_t height);
// The pointer in root window coordinates and the view's current size.
void page_view_geometry(PageView* view, int32_t* x, int32_t* y, uint32_t* width, uint32_t* height);
void page_view_close(PageView* view);
