// The launcher of the web-view helper process: starts and stops it (plugin
// side, libc only; the helper itself is editor/linux/helper/).
#pragma once

#include <sys/types.h>

struct HelperProcess {
    pid_t pid;
    int pidfd;   // follows exactly this child, even if a host reaps it first
    int socket;  // our end of the socketpair, non-blocking, close-on-exec
};

// Starts `<page_dir>/tovik-murmel-webview` (page_dir must be absolute)
// without a shell, with the caller's environment minus LD_PRELOAD, default
// signal handling, and only the standard streams and the socket open. False,
// with nothing left open or running, when it cannot start.
bool helper_start(const char* page_dir, HelperProcess* helper);

// Closes the socket, gives the helper `grace_ms` to exit, kills it after
// that, and reaps it. Safe when the helper has already died.
void helper_stop(HelperProcess* helper, int grace_ms);
