/*
 * Shares one helper process among several views by tagging each outgoing frame with a view's id
 * and sorting incoming frames into inboxes by the id they carry. Whichever view calls does the
 * reading, so its call may fill another view's inbox. Joining comes first, as it sets the session
 * pointer that the other calls follow. A dead helper is replaced at the next join, but its record
 * lives until its last view leaves.
 */
#include "editor/linux/helper_session.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <poll.h>
#include <pthread.h>

#include "editor/linux/helper_link.h"
#include "editor/linux/helper_launcher.h"
#include "editor/linux/helper_protocol.h"

struct HelperSession {
    HelperProcess process;
    HelperLink link;
    // Zeroed by calloc and raised before use, so the first view gets id 1 and 0 can stand for no
    // view.
    uint32_t last_id;
    SessionView* views;  // every view that has not left, dead helper or not
};

namespace {

// The session helpers below rely on their caller holding this lock, so they must not call the
// public functions, which take it again.
pthread_mutex_t session_lock = PTHREAD_MUTEX_INITIALIZER;
// The helper new views join; null when none runs or it died.
HelperSession* current = nullptr;

struct Locked {
    Locked() { pthread_mutex_lock(&session_lock); }
    ~Locked() { pthread_mutex_unlock(&session_lock); }
};

long long now_ms()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

HelperSession* start_session(const char* page_dir)
{
    auto* session = static_cast<HelperSession*>(calloc(1, sizeof(HelperSession)));
    if (!session)
        return nullptr;
    if (!helper_start(page_dir, &session->process)) {
        free(session);
        return nullptr;
    }
    session->link = HelperLink{session->process.socket, FrameBuffer{}, true};
    return session;
}

bool send_about(HelperSession* session, uint32_t view_id, char type, const FramePart* parts,
                size_t part_count)
{
    char id[FRAME_ID_SIZE];
    put_u32(id, view_id);
    FramePart framed[8] = {{id, sizeof id}};
    // The id fills one of the eight slots, so seven parts fit; eight would need nine slots and are
    // refused before anything is sent.
    if (part_count + 1 > sizeof framed / sizeof framed[0])
        return false;
    for (size_t i = 0; i < part_count; ++i)
        framed[i + 1] = parts[i];
    return link_send(&session->link, type, framed, part_count + 1);
}

void end_session(HelperSession* session, int grace_ms)
{
    // A dead session can end after a newer one became current, and that one must stay.
    if (session == current)
        current = nullptr;
    send_about(session, 0, FRAME_QUIT, nullptr, 0);
    helper_stop(&session->process, grace_ms);
    frame_buffer_free(&session->link.incoming);
    free(session);
}

SessionView* view_with_id(HelperSession* session, uint32_t id)
{
    for (SessionView* view = session->views; view; view = view->next)
        if (view->id == id)
            return view;
    return nullptr;
}

// A frame for a view that has left, or for no view, is dropped.
void route(HelperSession* session, const char* payload, size_t size)
{
    if (size < 1 + FRAME_ID_SIZE)
        return;
    SessionView* view = view_with_id(session, get_u32(payload + 1));
    if (!view)
        return;
    // The payload comes without its length, which is put back so that frame_buffer_take can split
    // the inbox into frames again.
    char header[FRAME_HEADER_SIZE];
    put_u32(header, static_cast<uint32_t>(size));
    // A failed append can leave a header without its payload, so the link counts as dead from then
    // on.
    if (!frame_buffer_append(&view->inbox, header, sizeof header) ||
        !frame_buffer_append(&view->inbox, payload, size))
        session->link.alive = false;
}

void route_all(HelperSession* session)
{
    char* payload;
    size_t size;
    while (link_take(&session->link, &payload, &size) == FrameResult::frame) {
        route(session, payload, size);
        free(payload);
    }
}

void pump(HelperSession* session)
{
    link_receive(&session->link);
    route_all(session);
}

}  // namespace

bool session_join(const char* page_dir, SessionView* view)
{
    Locked lock;
    if (current) {
        pump(current);
        if (!current->link.alive)
            current = nullptr;  // its views keep it until they leave
    }
    HelperSession* session = current ? current : start_session(page_dir);
    if (!session)
        return false;
    current = session;
    *view = SessionView{++session->last_id, session, FrameBuffer{}, session->views};
    // The list holds the caller's own record, which must stay at this address until session_leave
    // unlinks it.
    session->views = view;
    return true;
}

bool session_send(SessionView* view, char type, const FramePart* parts, size_t part_count)
{
    Locked lock;
    return send_about(view->session, view->id, type, parts, part_count);
}

void session_collect(SessionView* view, FrameBuffer* frames)
{
    Locked lock;
    pump(view->session);
    *frames = view->inbox;
    view->inbox = FrameBuffer{};
}

FrameResult session_wait(SessionView* view, int timeout_ms, char** payload, size_t* size)
{
    Locked lock;
    HelperLink* link = &view->session->link;
    const long long deadline = now_ms() + timeout_ms;
    for (;;) {
        // Frames may already be buffered from an earlier read, and poll would not wake for those.
        route_all(view->session);
        const FrameResult mine = frame_buffer_take(&view->inbox, payload, size);
        if (mine != FrameResult::incomplete)
            return mine;
        // Tested after the inbox, so frames that came before the helper died are still delivered.
        if (!link->alive)
            return FrameResult::broken;
        const long long left = deadline - now_ms();
        pollfd socket = {link->socket, POLLIN, 0};
        // A negative timeout would make poll wait forever, so a passed deadline counts as no
        // answer. An interrupted poll goes round again with only the time left.
        const int ready = left > 0 ? poll(&socket, 1, static_cast<int>(left)) : 0;
        if (ready == 0 || (ready < 0 && errno != EINTR)) {
            link->alive = false;  // a helper that does not answer is no use to anyone
            return FrameResult::broken;
        }
        link_receive(link);
    }
}

void session_leave(SessionView* view, int grace_ms)
{
    Locked lock;
    HelperSession* session = view->session;
    for (SessionView** at = &session->views; *at; at = &(*at)->next) {
        if (*at == view) {
            *at = view->next;
            break;
        }
    }
    frame_buffer_free(&view->inbox);
    view->session = nullptr;
    if (session->views)
        send_about(session, view->id, FRAME_CLOSE, nullptr, 0);
    else
        end_session(session, grace_ms);
}
