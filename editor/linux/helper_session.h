// The one helper process that serves every editor of this library copy in
// the host process (plugin side, libc only). Each editor is a view with an
// id; frames from the helper go to the view they name, and each view takes
// its own in its host's idle call. The first view starts the helper, the last
// one to leave stops it; a helper that died serves nobody, and the next view
// starts a new one. Callable from any host UI thread: one lock guards the
// shared part, and no view's page messages are handled under it.
#pragma once

#include <cstdint>

#include "editor/linux/frame.h"

struct HelperSession;

struct SessionView {
    uint32_t id;
    HelperSession* session;  // the helper this view lives in, until it leaves
    FrameBuffer inbox;       // whole frames for this view, not yet taken
    SessionView* next;       // the session's other views
};

// Joins the running helper, or starts one from page_dir when none runs or
// the one that ran has died. False, with nothing left open, when no helper
// can start.
bool session_join(const char* page_dir, SessionView* view);

// Sends one frame about this view: the type, the view's id, the body parts.
// False, and at once, once the helper is gone.
bool session_send(SessionView* view, char type, const FramePart* parts, size_t part_count);

// Routes what the helper sent to the views it names, without blocking, then
// hands this view's frames to the caller in `frames` (free it with
// frame_buffer_free). Each payload is the type, the id, the body.
void session_collect(SessionView* view, FrameBuffer* frames);

// Waits up to `timeout_ms` for this view's next frame; `broken` when the
// helper is gone or does not answer in time.
FrameResult session_wait(SessionView* view, int timeout_ms, char** payload, size_t* size);

// Tells the helper this view is gone and leaves; the last view to leave
// tells the helper to quit, gives it `grace_ms` and reaps it.
void session_leave(SessionView* view, int grace_ms);
