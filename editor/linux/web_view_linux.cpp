// The Linux web view: WebKitGTK runs in the bundle's helper process, and this
// side (in the plugin library, libc only) drives it over a socket, one helper
// for every editor in the host process (helper_session.h). The helper makes
// each view a child of its host's parent window and reports that window's id,
// which the host embeds. Each view is called on its host's UI thread.
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "editor/linux/helper_protocol.h"
#include "editor/linux/helper_session.h"
#include "editor/web_view_port.h"

namespace {

// Starting GTK and WebKit and compiling the content filter take well under a
// second; a helper that needs much longer is not going to work.
constexpr int HELPER_START_TIMEOUT_MS = 5000;
// Time to tear the pages down before the helper is killed.
constexpr int HELPER_STOP_GRACE_MS = 2000;
constexpr double X11_MAX_SIZE = 32767;

struct LinuxWebView {
    PageReceive receive;  // may be null
    void* receive_context;
    SessionView session;
    double width, height;          // the view's size as last known
    double pointer_x, pointer_y;   // at the latest "resize" message, y up
};

LinuxWebView* view_of(void* context) { return static_cast<LinuxWebView*>(context); }

void evaluate_script(void* context, const char* script)
{
    const FramePart text = {script, strlen(script)};
    session_send(&view_of(context)->session, FRAME_EVALUATE, &text, 1);
}

void get_size(void* context, double* width, double* height)
{
    *width = view_of(context)->width;
    *height = view_of(context)->height;
}

// X11 window sizes are whole pixels from 1 to 32767.
uint32_t window_extent(double size)
{
    if (!(size >= 1))  // also NaN
        return 1;
    if (size >= X11_MAX_SIZE)
        return static_cast<uint32_t>(X11_MAX_SIZE);
    return static_cast<uint32_t>(size + 0.5);
}

void set_size(void* context, double width, double height)
{
    LinuxWebView* view = view_of(context);
    view->width = window_extent(width);
    view->height = window_extent(height);
    char body[8];
    put_u32(body, view->width);
    put_u32(body + 4, view->height);
    const FramePart size = {body, sizeof body};
    session_send(&view->session, FRAME_SIZE, &size, 1);
}

void pointer_position(void* context, double* x, double* y)
{
    *x = view_of(context)->pointer_x;
    *y = view_of(context)->pointer_y;
}

// The helper reads the pointer in X11 root coordinates, where y grows down;
// the editor's resize rule expects y up.
void take_geometry(LinuxWebView* view, const char* body, size_t size)
{
    if (size < 16)
        return;
    view->pointer_x = static_cast<int32_t>(get_u32(body));
    view->pointer_y = -static_cast<double>(static_cast<int32_t>(get_u32(body + 4)));
    view->width = get_u32(body + 8);
    view->height = get_u32(body + 12);
}

void dispatch(LinuxWebView* view, const char* payload, size_t size)
{
    const char* body = payload + 1 + FRAME_ID_SIZE;
    const size_t body_size = size - 1 - FRAME_ID_SIZE;
    if (payload[0] == FRAME_GEOMETRY) {
        take_geometry(view, body, body_size);
    } else if (payload[0] == FRAME_PAGE) {
        const size_t channel_length = strnlen(body, body_size);
        if (channel_length < body_size && view->receive)
            view->receive(view->receive_context, body, body + channel_length + 1);
    }
}

// The page's messages are handled outside the session's lock: they call
// back into this view (a "g" sends every value).
void idle(void* context)
{
    LinuxWebView* view = view_of(context);
    FrameBuffer frames;
    session_collect(&view->session, &frames);
    char* payload;
    size_t size;
    while (frame_buffer_take(&frames, &payload, &size) == FrameResult::frame) {
        dispatch(view, payload, size);
        free(payload);
    }
    frame_buffer_free(&frames);
}

void release(LinuxWebView* view, int grace_ms)
{
    session_leave(&view->session, grace_ms);
    free(view);
}

void close_view(void* context) { release(view_of(context), HELPER_STOP_GRACE_MS); }

// The page's zoom: one CSS pixel is `scale` window pixels.
uint32_t zoom_percent(double scale)
{
    return scale >= 1 && scale <= 8 ? static_cast<uint32_t>(scale * 100 + 0.5) : 100;
}

bool send_open(LinuxWebView* view, const WebViewSetup* setup)
{
    char numbers[20];
    put_u64(numbers, setup->parent);
    put_u32(numbers + 8, setup->width);
    put_u32(numbers + 12, setup->height);
    put_u32(numbers + 16, zoom_percent(setup->scale));
    const char* script = setup->user_script ? setup->user_script : "";
    const FramePart parts[] = {
        {numbers, sizeof numbers},
        {setup->page_dir, strlen(setup->page_dir) + 1},
        {setup->page_path, strlen(setup->page_path) + 1},
        {script, strlen(script)},
    };
    return session_send(&view->session, FRAME_OPEN, parts, sizeof parts / sizeof parts[0]);
}

// The helper's first frame for a view names its window; anything else is a
// failure.
bool wait_for_window(LinuxWebView* view, uint64_t* window)
{
    char* payload;
    size_t size;
    if (session_wait(&view->session, HELPER_START_TIMEOUT_MS, &payload, &size) != FrameResult::frame)
        return false;
    const bool named = payload[0] == FRAME_WINDOW && size == 1 + FRAME_ID_SIZE + 8;
    if (named)
        *window = get_u64(payload + 1 + FRAME_ID_SIZE);
    free(payload);
    return named && *window != 0;
}

}  // namespace

bool web_view_open(const WebViewSetup* setup, WebViewPort* port)
{
    if (!setup->page_dir || !setup->page_path)
        return false;
    auto* view = static_cast<LinuxWebView*>(calloc(1, sizeof(LinuxWebView)));
    if (!view)
        return false;
    view->receive = setup->receive;
    view->receive_context = setup->receive_context;
    view->width = setup->width;
    view->height = setup->height;
    if (!session_join(setup->page_dir, &view->session)) {
        free(view);
        return false;
    }
    uint64_t window = 0;
    // A helper that failed to set up has nothing to tear down.
    if (!send_open(view, setup) || !wait_for_window(view, &window)) {
        release(view, 0);
        return false;
    }
    *port = WebViewPort{view,      &evaluate_script, &get_size,   &set_size,
                        &pointer_position, &idle,   &close_view, reinterpret_cast<void*>(window)};
    return true;
}

// Linux programs have no bundle identifier; the name of the host's
// executable is the closest thing.
char* web_view_host_identifier(void)
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return nullptr;
    path[length] = '\0';
    const char* slash = strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    return *name ? strdup(name) : nullptr;
}
