// The seam between the editor's logic and a platform web view.
//
// Everything above this line (the LV2 glue, the tesk_ui record and its value
// mirror, the script bridge, the navigation decision, the page address and the
// injected host-identifier script) is plain C++ built and tested everywhere.
// Below it sits one implementation per platform: WebKitGTK in a helper
// process on Linux (editor/linux/), WKWebView on macOS (editor/macos/), and an
// in-memory port for the tests. UI thread only.
#pragma once

#include <cstdint>

// Where a view delivers what the page posts: one body on one of the page's
// channels ("messageHandler", "resize", "host"), on the UI thread. Both
// texts are only valid during the call.
using PageReceive = void (*)(void* context, const char* channel, const char* body);

// What web_view_open needs to put the page on screen.
struct WebViewSetup {
    uintptr_t parent;         // the host's parent window (X window id, NSView*), 0 = none
    uint32_t width;           // initial view size, in points
    uint32_t height;
    const char* page_dir;     // the bundle directory: only files under it may load
    const char* page_path;    // the page to load, a file under page_dir
    const char* user_script;  // run at document start in the main frame, or null
    // The page's zoom on a HiDPI desktop: window units per CSS pixel. The
    // size above already includes it. 0 counts as 1.
    double scale;
    PageReceive receive;      // called with receive_context; null drops every message
    void* receive_context;
};

// An open web view. The operations after `context` may be null where a port
// cannot do them; callers check.
struct WebViewPort {
    void* context;
    // Evaluates one script text in the page's main frame, in the order given,
    // without waiting for it to run. The text is only valid during the call.
    void (*evaluate_script)(void* context, const char* script);
    // The view's current size, and a new size with the origin kept, in points.
    void (*get_size)(void* context, double* width, double* height);
    void (*set_size)(void* context, double width, double height);
    // The pointer's position in screen coordinates with y growing upward (a
    // port whose platform grows y downward negates it).
    void (*pointer_position)(void* context, double* x, double* y);
    // Handles pending platform events without blocking (the host's idle call).
    void (*idle)(void* context);
    // Tears the view down: after it returns, no page message reaches the
    // receive callback, and the port's resources (windows, processes, descriptors) are
    // gone.
    void (*close)(void* context);
    // What the host embeds: an X window id on X11, an NSView* on macOS.
    void* widget;
};

// Opens a web view as `setup` says and fills `port`. The page's messages go
// to setup->receive until the port's close, and every navigation goes
// through editor_navigation_decision (editor/navigation.h). Returns false,
// with nothing left open, when the view cannot be made or the load cannot
// start.
bool web_view_open(const WebViewSetup* setup, WebViewPort* port);

// The host program's identifier for window.hostBundleIdentifier: the
// application bundle's identifier on macOS, the program's name on Linux. A
// new heap string (free it), or null when there is none.
char* web_view_host_identifier(void);
