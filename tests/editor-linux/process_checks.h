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

// Filled by the tests' tesk_ui_receive (page_messages.cpp): (channel, body),
// all views together and by the record each view was opened for.
struct tesk_ui;
using PageMessages = std::vector<std::pair<std::string, std::string>>;
extern PageMessages received;
extern std::map<const tesk_ui*, PageMessages> received_by_view;
