// The web view tests' receive callback: every page message a port delivers
// is recorded instead of handled.
#include "tests/support/page_messages.h"

PageMessages received;
std::map<const void*, PageMessages> received_by_view;

void record_page_message(void* view, const char* channel, const char* body)
{
    received.emplace_back(channel, body);
    received_by_view[view].emplace_back(channel, body);
}
