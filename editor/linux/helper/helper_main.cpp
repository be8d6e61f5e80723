// tovik-murmel-webview: the editors' web views, in a process of their own so
// that the host never loads GTK or WebKit. Started by the first editor of a
// host process with the socket as descriptor 3 (helper_protocol.h), it shows
// every editor of that process; exits when told to or when the editors' end
// of the socket closes.
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <glib-unix.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "editor/linux/frame.h"
#include "editor/linux/helper/page_view.h"
#include "editor/linux/helper_protocol.h"

namespace {

struct Helper;

// One editor's view and where its events go.
struct Editor {
    Helper* helper;
    uint32_t id;
    PageView* view;
};

struct Helper {
    std::map<uint32_t, std::unique_ptr<Editor>> editors;
    FrameBuffer incoming{};
    int exit_status = 0;
};

void stop(Helper* helper, int status)
{
    helper->exit_status = status;
    gtk_main_quit();
}

// Blocking, whole frames. A failed send means the editor side is gone.
bool send_frame(Helper* helper, char type, uint32_t id, const FramePart* parts, size_t count)
{
    char id_bytes[FRAME_ID_SIZE];
    put_u32(id_bytes, id);
    FramePart framed[3] = {{id_bytes, sizeof id_bytes}};
    for (size_t i = 0; i < count && i < 2; ++i)
        framed[i + 1] = parts[i];
    size_t size = 0;
    char* frame = frame_build(type, framed, count + 1, &size);
    if (!frame)
        return false;
    size_t sent = 0;
    while (sent < size) {
        const ssize_t done = send(HELPER_SOCKET_FD, frame + sent, size - sent, MSG_NOSIGNAL);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            break;
        sent += static_cast<size_t>(done);
    }
    free(frame);
    if (sent < size)
        stop(helper, 0);
    return sent == size;
}

void send_window(Helper* helper, uint32_t id, uint64_t window)
{
    char body[8];
    put_u64(body, window);
    const FramePart part = {body, sizeof body};
    send_frame(helper, FRAME_WINDOW, id, &part, 1);
}

void on_ready(void* context, uint64_t window)
{
    auto* editor = static_cast<Editor*>(context);
    send_window(editor->helper, editor->id, window);
}

// The editor reads the pointer and the size as of each resize message.
void send_geometry(Editor* editor)
{
    int32_t x, y;
    uint32_t width, height;
    page_view_geometry(editor->view, &x, &y, &width, &height);
    char body[16];
    put_u32(body, static_cast<uint32_t>(x));
    put_u32(body + 4, static_cast<uint32_t>(y));
    put_u32(body + 8, width);
    put_u32(body + 12, height);
    const FramePart part = {body, sizeof body};
    send_frame(editor->helper, FRAME_GEOMETRY, editor->id, &part, 1);
}

void on_message(void* context, const char* channel, const char* body)
{
    auto* editor = static_cast<Editor*>(context);
    if (strcmp(channel, "resize") == 0)
        send_geometry(editor);
    const FramePart parts[] = {{channel, strlen(channel) + 1}, {body, strlen(body)}};
    send_frame(editor->helper, FRAME_PAGE, editor->id, parts, 2);
}

// Before it is ready, a view that fails only fails its own editor. Once the
// web process that every view shares is gone, nobody can be served.
void on_failed(void* context)
{
    auto* editor = static_cast<Editor*>(context);
    Helper* helper = editor->helper;
    if (page_view_ready(editor->view)) {
        stop(helper, 1);
        return;
    }
    const uint32_t id = editor->id;
    page_view_close(editor->view);
    helper->editors.erase(id);
    send_window(helper, id, 0);
}

// GTK ends the program at an X error that nobody expected. Once a host has
// destroyed a window a view lived in, requests already on their way to that
// window fail, harmlessly: those errors are dropped, every other goes to GTK.
XErrorHandler gtk_error_handler = nullptr;
bool windows_lost = false;
int render_bad_picture = -1;

int on_x_error(Display* display, XErrorEvent* error)
{
    const bool lost_window = error->error_code == BadWindow || error->error_code == BadDrawable ||
                             error->error_code == render_bad_picture;
    if (windows_lost && lost_window)
        return 0;
    return gtk_error_handler ? gtk_error_handler(display, error) : 0;
}

void watch_x_errors()
{
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    int opcode, event, error;
    if (XQueryExtension(display, "RENDER", &opcode, &event, &error))
        render_bad_picture = error;  // BadPicture is Render's first error
    gtk_error_handler = XSetErrorHandler(on_x_error);
}

// The host destroyed the window this view lived in. With no other view,
// nothing is left to show or to save: leave at once, and the editor sees
// the socket close. Otherwise the view goes, the others stay.
void on_gone(void* context)
{
    auto* editor = static_cast<Editor*>(context);
    Helper* helper = editor->helper;
    if (helper->editors.size() <= 1)
        _exit(0);
    windows_lost = true;
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    page_view_close(editor->view);
    gdk_display_sync(display);
    gdk_x11_display_error_trap_pop_ignored(display);
    helper->editors.erase(editor->id);
}

// Any view that is still open: new views share its web process.
PageView* some_view(Helper* helper)
{
    return helper->editors.empty() ? nullptr : helper->editors.begin()->second->view;
}

bool read_open(const char* body, size_t size, PageSetup* setup)
{
    if (size <= 20)
        return false;
    setup->parent = get_u64(body);
    setup->width = get_u32(body + 8);
    setup->height = get_u32(body + 12);
    setup->zoom_percent = get_u32(body + 16);
    const char* strings = body + 20;
    const char* end = body + size;
    setup->page_dir = std::string(strings, strnlen(strings, end - strings));
    strings += setup->page_dir.size() + 1;
    setup->page_path = strings < end ? std::string(strings, strnlen(strings, end - strings)) : "";
    strings += setup->page_path.size() + 1;
    setup->user_script = strings < end ? std::string(strings, end) : "";
    return !setup->page_dir.empty() && !setup->page_path.empty();
}

void open_editor(Helper* helper, uint32_t id, const char* body, size_t size)
{
    PageSetup setup;
    if (helper->editors.count(id) || !read_open(body, size, &setup)) {
        send_window(helper, id, 0);
        return;
    }
    auto editor = std::make_unique<Editor>(Editor{helper, id, nullptr});
    const PageEvents events = {editor.get(), on_ready, on_message, on_failed, on_gone};
    editor->view = page_view_open(setup, events, some_view(helper));
    if (!editor->view) {
        send_window(helper, id, 0);
        return;
    }
    helper->editors[id] = std::move(editor);
}

void handle_frame(Helper* helper, const char* payload, size_t size)
{
    if (size < 1 + FRAME_ID_SIZE)
        return;
    const uint32_t id = get_u32(payload + 1);
    const char* body = payload + 1 + FRAME_ID_SIZE;
    const size_t body_size = size - 1 - FRAME_ID_SIZE;
    if (payload[0] == FRAME_QUIT) {
        stop(helper, 0);
        return;
    }
    if (payload[0] == FRAME_OPEN) {
        open_editor(helper, id, body, body_size);
        return;
    }
    const auto found = helper->editors.find(id);
    if (found == helper->editors.end())
        return;  // a view the host's window took with it
    PageView* view = found->second->view;
    if (payload[0] == FRAME_EVALUATE) {
        page_view_evaluate(view, std::string(body, body_size));
    } else if (payload[0] == FRAME_SIZE && body_size == 8) {
        page_view_resize(view, get_u32(body), get_u32(body + 4));
    } else if (payload[0] == FRAME_CLOSE) {
        page_view_close(view);
        helper->editors.erase(found);
    }
}

gboolean on_socket(gint fd, GIOCondition, gpointer data)
{
    auto* helper = static_cast<Helper*>(data);
    char chunk[16384];
    const ssize_t got = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return G_SOURCE_CONTINUE;
    if (got <= 0 || !frame_buffer_append(&helper->incoming, chunk, static_cast<size_t>(got))) {
        stop(helper, 0);
        return G_SOURCE_REMOVE;
    }
    char* payload;
    size_t size;
    FrameResult result;
    while ((result = frame_buffer_take(&helper->incoming, &payload, &size)) == FrameResult::frame) {
        handle_frame(helper, payload, size);
        free(payload);
    }
    if (result == FrameResult::broken) {
        stop(helper, 1);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

bool started_by_editor()
{
    struct stat status;
    return fstat(HELPER_SOCKET_FD, &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

int main()
{
    if (!started_by_editor()) {
        fprintf(stderr, "%s: only the tovik-murmel editor starts this program\n",
                HELPER_EXECUTABLE);
        return 2;
    }
    if (!claim_helper_socket())
        return 1;
    Helper helper;
    // Sizes and pointer positions cross the socket in X pixels, and each
    // editor's zoom comes with its view: GTK must not scale on its own (nor
    // the web engine's processes, which inherit this environment).
    unsetenv("GDK_SCALE");
    unsetenv("GDK_DPI_SCALE");
    // The page is painted on the CPU and handed over in shared memory (see
    // page_view.cpp): the GPU buffer path would only set up a GL display in
    // this process for nothing, about 6 MB. Left as the user set it.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    // For the same reason the web process needs no GPU device. Left to find
    // one, the web engine sets up a GL display in this process, loading the
    // GL driver (about 24 MB of this process's memory), only to name the
    // device to the web process; naming none (a path that is no device)
    // skips that. Left as the user set it.
    setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", 0);
    // The page's scripts are a few short handlers a frame: the optimising
    // compiler tiers cost the web process about 4 MB and bought no measurable
    // CPU there. The interpreter and the baseline compiler stay.
    setenv("JSC_useDFGJIT", "false", 0);
    // The editor embeds an X window: the helper must not pick Wayland.
    gdk_set_allowed_backends("x11");
    g_set_prgname(HELPER_EXECUTABLE);
    if (!gtk_init_check(nullptr, nullptr))
        return 1;

    watch_x_errors();
    g_unix_fd_add(HELPER_SOCKET_FD, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                  on_socket, &helper);
    gtk_main();
    for (auto& [id, editor] : helper.editors)
        page_view_close(editor->view);
    helper.editors.clear();
    frame_buffer_free(&helper.incoming);
    return helper.exit_status;
}
