/*
 * Replaces a native web view with one process-wide record. Opening a view refills that record from
 * the set-up and returns a port whose context points to it; the port's functions then read or
 * change it, while tests inspect the same record or act through it. The record is overwritten in
 * place, so a port from an earlier open sees the state of the latest one.
 */
#include "tests/support/memory_port.h"

#include <cstdlib>
#include <cstring>

namespace memory_port {

std::optional<std::string> host_identifier;
bool fail_next_open = false;

MemoryView& view()
{
    static MemoryView current;
    return current;
}

void reset()
{
    view() = MemoryView{};
    host_identifier.reset();
    fail_next_open = false;
}

}  // namespace memory_port

namespace {

MemoryView& from(void* context) { return *static_cast<MemoryView*>(context); }

void evaluate(void* context, const char* script) { from(context).scripts.push_back(script); }

void get_size(void* context, double* width, double* height)
{
    *width = from(context).view_width;
    *height = from(context).view_height;
}

void set_size(void* context, double width, double height)
{
    from(context).view_width = width;
    from(context).view_height = height;
}

void pointer_position(void* context, double* x, double* y)
{
    *x = from(context).pointer_x;
    *y = from(context).pointer_y;
}

void idle(void* context) { ++from(context).idle_calls; }

void close(void* context) { from(context).open = false; }

}  // namespace

void MemoryView::post(const char* channel, const char* body) const
{
    // Messages posted before an open or after close are dropped.
    if (open && receive) receive(receive_context, channel, body);
}

NavigationDecision MemoryView::navigate(const char* url) const
{
    return editor_navigation_decision(page_dir.c_str(), url);
}

bool web_view_open(const WebViewSetup* setup, WebViewPort* port)
{
    if (memory_port::fail_next_open) {
        // The flag works once: the open after the failed one succeeds again.
        memory_port::fail_next_open = false;
        return false;
    }
    MemoryView& v = memory_port::view();
    v = MemoryView{};
    v.receive = setup->receive;
    v.receive_context = setup->receive_context;
    v.parent = setup->parent;
    v.width = setup->width;
    v.height = setup->height;
    v.page_dir = setup->page_dir;
    v.page_path = setup->page_path;
    // A null script leaves the optional empty, which tests can tell from an empty script.
    if (setup->user_script) v.user_script = setup->user_script;
    v.view_width = setup->width;
    v.view_height = setup->height;
    v.open = true;
    *port = WebViewPort{&v, evaluate, get_size, set_size, pointer_position, idle, close,
                        reinterpret_cast<void*>(&v)};
    return true;
}

char* web_view_host_identifier(void)
{
    // The copy comes from malloc, so whoever receives it has to free it.
    return memory_port::host_identifier ? strdup(memory_port::host_identifier->c_str()) : nullptr;
}
