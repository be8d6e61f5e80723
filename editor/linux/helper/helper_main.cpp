// tovik-murmel-webview: the editor's web view, in a process of its own so
// that the host never loads GTK or WebKit. Started by the editor with the
// socket as descriptor 3 (helper_protocol.h); exits when told to or when the
// editor's end of the socket closes.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "editor/linux/frame.h"
#include "editor/linux/helper/page_view.h"
#include "editor/linux/helper_protocol.h"

namespace {

constexpr int OPEN_TIMEOUT_MS = 5000;

struct Helper {
    PageView* view = nullptr;
    FrameBuffer incoming{};
    int exit_status = 0;
};

void stop(Helper* helper, int status)
{
    helper->exit_status = status;
    gtk_main_quit();
}

// Blocking, whole frames. A failed send means the editor is gone.
bool send_frame(Helper* helper, char type, const FramePart* parts, size_t count)
{
    size_t size = 0;
    char* frame = frame_build(type, parts, count, &size);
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

void on_ready(void* context, uint64_t window)
{
    char body[8];
    put_u64(body, window);
    const FramePart part = {body, sizeof body};
    send_frame(static_cast<Helper*>(context), FRAME_WINDOW, &part, 1);
}

// The editor reads the pointer and the size as of each resize message.
void send_geometry(Helper* helper)
{
    int32_t x, y;
    uint32_t width, height;
    page_view_geometry(helper->view, &x, &y, &width, &height);
    char body[16];
    put_u32(body, static_cast<uint32_t>(x));
    put_u32(body + 4, static_cast<uint32_t>(y));
    put_u32(body + 8, width);
    put_u32(body + 12, height);
    const FramePart part = {body, sizeof body};
    send_frame(helper, FRAME_GEOMETRY, &part, 1);
}

void on_message(void* context, const char* channel, const char* body)
{
    auto* helper = static_cast<Helper*>(context);
    if (strcmp(channel, "resize") == 0)
        send_geometry(helper);
    const FramePart parts[] = {{channel, strlen(channel) + 1}, {body, strlen(body)}};
    send_frame(helper, FRAME_PAGE, parts, 2);
}

void on_failed(void* context) { stop(static_cast<Helper*>(context), 1); }

void handle_frame(Helper* helper, const char* payload, size_t size)
{
    if (payload[0] == FRAME_EVALUATE) {
        page_view_evaluate(helper->view, std::string(payload + 1, size - 1));
    } else if (payload[0] == FRAME_SIZE && size == 9) {
        page_view_resize(helper->view, get_u32(payload + 1), get_u32(payload + 5));
    } else if (payload[0] == FRAME_QUIT) {
        stop(helper, 0);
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

// The OPEN frame comes first, before GTK starts; whatever follows it stays
// in `buffer`.
bool read_open(FrameBuffer* buffer, PageSetup* setup)
{
    char* payload = nullptr;
    size_t size = 0;
    FrameResult result = FrameResult::incomplete;
    while (result == FrameResult::incomplete) {
        pollfd socket = {HELPER_SOCKET_FD, POLLIN, 0};
        char chunk[16384];
        const ssize_t got = poll(&socket, 1, OPEN_TIMEOUT_MS) == 1
                                ? recv(HELPER_SOCKET_FD, chunk, sizeof chunk, 0) : -1;
        if (got <= 0 || !frame_buffer_append(buffer, chunk, static_cast<size_t>(got)))
            break;
        result = frame_buffer_take(buffer, &payload, &size);
    }
    const bool opened = result == FrameResult::frame && payload[0] == FRAME_OPEN && size > 17;
    if (opened) {
        setup->parent = get_u64(payload + 1);
        setup->width = get_u32(payload + 9);
        setup->height = get_u32(payload + 13);
        const char* strings = payload + 17;
        const char* end = payload + size;
        setup->page_dir = std::string(strings, strnlen(strings, end - strings));
        strings += setup->page_dir.size() + 1;
        setup->page_path = strings < end ? std::string(strings, strnlen(strings, end - strings)) : "";
        strings += setup->page_path.size() + 1;
        setup->user_script = strings < end ? std::string(strings, end) : "";
    }
    free(payload);
    return opened && !setup->page_dir.empty() && !setup->page_path.empty();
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
    PageSetup setup;
    if (!read_open(&helper.incoming, &setup))
        return 1;
    // The editor embeds an X window: the helper must not pick Wayland.
    gdk_set_allowed_backends("x11");
    g_set_prgname(HELPER_EXECUTABLE);
    if (!gtk_init_check(nullptr, nullptr))
        return 1;

    const PageEvents events = {&helper, on_ready, on_message, on_failed};
    helper.view = page_view_open(setup, events);
    if (!helper.view)
        return 1;
    g_unix_fd_add(HELPER_SOCKET_FD, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                  on_socket, &helper);
    gtk_main();
    page_view_close(helper.view);
    frame_buffer_free(&helper.incoming);
    return helper.exit_status;
}
