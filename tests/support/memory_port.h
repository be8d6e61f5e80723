// A web view port that lives in memory: it records what the logic asks of a
// view (set-up, scripts, sizes) and lets a test act as the page (post
// messages, navigate) and as the pointer. One view at a time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "editor/navigation.h"
#include "editor/web_view_port.h"

struct MemoryView {
    PageReceive receive = nullptr;  // as opened
    void* receive_context = nullptr;
    uintptr_t parent = 0;
    uint32_t width = 0, height = 0;  // as opened
    std::string page_dir, page_path;
    std::optional<std::string> user_script;
    std::vector<std::string> scripts;
    double view_width = 0, view_height = 0;  // current size
    double pointer_x = 0, pointer_y = 0;     // screen, y up
    int idle_calls = 0;
    bool open = false;

    // The page posts `body` on `channel`.
    void post(const char* channel, const char* body) const;
    // The page or a frame asks to load `url`; returns the port's decision.
    NavigationDecision navigate(const char* url) const;
};

namespace memory_port {

// The view opened last (and whether it is still open).
MemoryView& view();
// What web_view_host_identifier returns; nullopt = the host has none.
extern std::optional<std::string> host_identifier;
// When set, the next web_view_open fails.
extern bool fail_next_open;
// Resets all of the above.
void reset();

}  // namespace memory_port
