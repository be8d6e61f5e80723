/*
 * Carries whole frames over a stream socket without letting a stuck peer hold the caller for long.
 * Sending builds a frame and pushes it out piece by piece; whenever the socket is full, it waits
 * and meanwhile drains input into the same buffer that link_receive fills and link_take empties. A
 * failure on the socket clears `alive`, which is not set again here.
 */
#include "editor/linux/helper_link.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <poll.h>
#include <sys/socket.h>

namespace {

constexpr int HELPER_SEND_TIMEOUT_MS = 3000;

long long now_ms()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Clamped at 0 because poll takes a negative timeout as "wait forever".
int remaining_ms(long long deadline)
{
    const long long left = deadline - now_ms();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Moves what the socket holds into the buffer. False when the helper has
// closed its end or the socket failed.
bool read_available(HelperLink* link)
{
    char chunk[16384];
    for (;;) {
        const ssize_t got = recv(link->socket, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got > 0) {
            if (!frame_buffer_append(&link->incoming, chunk, static_cast<size_t>(got)))
                return false;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // An empty socket is the normal way out; end of file (`got` is 0) and other errors return
        // false.
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Waits for the socket to take data, keeping incoming data moving.
bool wait_writable(HelperLink* link, long long deadline)
{
    pollfd socket = {link->socket, POLLOUT | POLLIN, 0};
    const int ready = poll(&socket, 1, remaining_ms(deadline));
    // An interrupted wait counts as success: send_all tries again, and the fixed deadline keeps
    // the total wait from growing.
    if (ready < 0)
        return errno == EINTR;
    if (ready == 0 || (socket.revents & (POLLERR | POLLNVAL)))
        return false;
    // True here does not promise room to write, only that send_all may retry.
    if (socket.revents & (POLLIN | POLLHUP))
        return read_available(link);
    return true;
}

bool send_all(HelperLink* link, const char* frame, size_t size)
{
    // One deadline covers the whole frame; partial progress does not extend it.
    const long long deadline = now_ms() + HELPER_SEND_TIMEOUT_MS;
    size_t sent = 0;
    while (sent < size) {
        const ssize_t done = send(link->socket, frame + sent, size - sent,
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
        if (done >= 0) {
            sent += static_cast<size_t>(done);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        if (!wait_writable(link, deadline))
            return false;
    }
    return true;
}

}  // namespace

bool link_send(HelperLink* link, char type, const FramePart* parts, size_t part_count)
{
    if (!link->alive)
        return false;
    size_t size = 0;
    char* frame = frame_build(type, parts, part_count, &size);
    if (!frame)
        return false;  // too large or no memory: this frame only, the link stays
    // A failure may leave half a frame in the stream, so nothing could follow it intelligibly.
    link->alive = send_all(link, frame, size);
    free(frame);
    return link->alive;
}

void link_receive(HelperLink* link)
{
    if (link->alive && !read_available(link))
        link->alive = false;
}

FrameResult link_take(HelperLink* link, char** payload, size_t* size)
{
    if (!link->alive)
        return FrameResult::broken;
    const FrameResult result = frame_buffer_take(&link->incoming, payload, size);
    if (result == FrameResult::broken)
        link->alive = false;
    return result;
}
