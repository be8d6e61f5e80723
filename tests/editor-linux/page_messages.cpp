// The bridge's entry point as the web view's tests see it: every page
// message the port delivers is recorded instead of handled.
#include "editor/web_view_port.h"
#include "process_checks.h"

std::vector<std::pair<std::string, std::string>> received;
std::map<const tesk_ui*, std::vector<std::pair<std::string, std::string>>> received_by_view;

void tesk_ui_receive(tesk_ui* ui, const char* channel, const char* body)
{
    received.emplace_back(channel, body);
    received_by_view[ui].emplace_back(channel, body);
}
