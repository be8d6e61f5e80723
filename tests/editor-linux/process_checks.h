// What the Linux web view's tests share: the descriptors this process holds,
// to prove a view leaves none behind, a whole-file read, and the page
// messages the port delivered, recorded in order.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

std::set<std::string> open_descriptors();
std::string read_file(const std::filesystem::path& path);

// The page messages the views delivered, as (channel, body): all views
// together and by the receive context each view was opened with. The
// receive callback for WebViewSetup (page_messages.cpp).
using PageMessages = std::vector<std::pair<std::string, std::string>>;
extern PageMessages received;
extern std::map<const void*, PageMessages> received_by_view;
void record_page_message(void* view, const char* channel, const char* body);
