// The web view tests' receive callback for WebViewSetup: the page messages
// the views delivered, as (channel, body), in order, all views together and
// by the receive context each view was opened with.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

using PageMessages = std::vector<std::pair<std::string, std::string>>;
extern PageMessages received;
extern std::map<const void*, PageMessages> received_by_view;

void record_page_message(void* view, const char* channel, const char* body);
