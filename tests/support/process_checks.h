// What the Linux web view's and editor's tests share: the descriptors this
// process holds, to prove a view leaves none behind, and a whole-file read.
#pragma once

#include <filesystem>
#include <set>
#include <string>

std::set<std::string> open_descriptors();
std::string read_file(const std::filesystem::path& path);
