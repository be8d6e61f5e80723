/*
 * Builds a two-rule JSON list in which the first rule blocks every URL and the second lifts that
 * for URLs starting with the directory, so their order matters. The directory is escaped twice,
 * first for the regular expression and then for JSON: a dot becomes \. and then \\. in the text.
 */
#include "editor/linux/helper/content_filter.h"

#include <cstdio>
#include <cstring>

namespace {

// The characters with a meaning in the content rules' regular expressions.
std::string regex_literal(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // strchr also finds the terminating NUL, hence the extra test.
        if (strchr(".*+?^$()[]{}|\\", c) && c != '\0')
            out += '\\';
        out += c;
    }
    return out;
}

std::string json_string(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            // Six characters and the NUL fit.
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

std::string content_filter_json(const std::string& dir_uri)
{
    std::string prefix = dir_uri;
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    return R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}},)"
           R"({"trigger":{"url-filter":)" +
           json_string("^" + regex_literal(prefix)) +
           R"(,"url-filter-is-case-sensitive":true},"action":{"type":"ignore-previous-rules"}}])";
}
