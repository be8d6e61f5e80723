// Frames to and from the helper process over the non-blocking socket
// (plugin side, libc only). Once the helper is gone or breaks the protocol,
// the link is dead and every call returns at once.
#pragma once

#include "editor/linux/frame.h"

struct HelperLink {
    int socket;
    FrameBuffer incoming;
    bool alive;
};

// Sends one frame. A helper that takes no data for HELPER_SEND_TIMEOUT_MS is
// taken as hung. While waiting, what the helper sends is kept for later, so
// two full socket buffers cannot block each other. Never raises SIGPIPE.
bool link_send(HelperLink* link, char type, const FramePart* parts, size_t part_count);

// Reads whatever has arrived, without blocking.
void link_receive(HelperLink* link);

// The next whole frame received (see frame_buffer_take); `broken` also once
// the link is dead.
FrameResult link_take(HelperLink* link, char** payload, size_t* size);
