// The content rules that keep the page to the bundle: every load is blocked
// except file: URLs under the bundle directory.
#pragma once

#include <string>

// `dir_uri` is the bundle directory as a file: URI. The rules match it with a
// trailing slash, so a sibling directory whose name merely starts the same
// stays blocked, and case-sensitively, as file paths are.
std::string content_filter_json(const std::string& dir_uri);
