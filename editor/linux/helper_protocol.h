// What the editor and its web-view helper process say to each other.
//
// The editor starts the helper executable from the bundle directory with one
// end of a socketpair as descriptor HELPER_SOCKET_FD and nothing else open but
// the standard streams. Both sides then exchange frames (frame.h). Integers
// are little-endian; texts end at the frame's end unless said otherwise.
#pragma once

#include <cstddef>

#include <fcntl.h>

constexpr char HELPER_EXECUTABLE[] = "tovik-murmel-webview";
constexpr int HELPER_SOCKET_FD = 3;

// The helper's first step. The socket came through exec, so it is
// inheritable; the processes the helper starts (the web engine's) must not
// hold it, or the editor would see no end of file when the helper dies.
inline bool claim_helper_socket()
{
    return fcntl(HELPER_SOCKET_FD, F_SETFD, FD_CLOEXEC) == 0;
}

// One helper serves every editor that the host process opens (one library
// copy), so the views share one web process and one network process. Each
// frame's payload is the type byte, the u32 id of the editor it is about
// (0 = the helper itself), then the body.
constexpr size_t FRAME_ID_SIZE = 4;

// Editor to helper.
//   OPEN      u64 parent X window (0 = none), u32 width, u32 height, u32 zoom
//             in percent, then page_dir NUL page_path NUL user_script
//             (empty = none). The first frame for an id.
//   EVALUATE  a script text for the page's main frame.
//   SIZE      u32 width, u32 height: the view's new size, in pixels.
//   CLOSE     no body: tear this editor's view down.
//   QUIT      id 0, no body: the last editor closed; exit.
constexpr char FRAME_OPEN = 'O';
constexpr char FRAME_EVALUATE = 'E';
constexpr char FRAME_SIZE = 'Z';
constexpr char FRAME_CLOSE = 'C';
constexpr char FRAME_QUIT = 'Q';

// Helper to editor.
//   WINDOW    u64 X window id of the view: the load has started; 0 when the
//             view could not be set up. Always the first frame for an id.
//   GEOMETRY  i32 pointer x, i32 pointer y (root window, y down), u32 view
//             width, u32 view height: sent right before each "resize" page
//             message, so the editor reads both as of that message.
//   PAGE      channel NUL body: one message the page posted.
// A helper that cannot go on at all (the web process died) exits.
constexpr char FRAME_WINDOW = 'W';
constexpr char FRAME_GEOMETRY = 'G';
constexpr char FRAME_PAGE = 'P';
