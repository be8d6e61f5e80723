// The one navigation policy of the editor's web view. The page may move
// between files of its own bundle; everything else is cancelled, and only
// web and mail links are handed to the desktop. UI thread; pure.
#include <cstddef>
#include <cstring>
#include <strings.h>

#include "editor/hex_digit.h"
#include "editor/navigation.h"

namespace {

// Length of the URL's scheme (without the colon), or 0 when there is none.
size_t scheme_length(const char* url)
{
    size_t n = 0;
    while (url[n] && url[n] != ':' && url[n] != '/' && url[n] != '?' && url[n] != '#')
        ++n;
    return (n > 0 && url[n] == ':') ? n : 0;
}

bool is_scheme(const char* url, size_t length, const char* scheme)
{
    return length == strlen(scheme) && strncasecmp(url, scheme, length) == 0;
}

// A URL handed to the desktop must be one token: no white space or control
// characters that a URL handler might split or show differently.
bool is_plain_text(const char* text)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p <= 0x20 || *p == 0x7f)
            return false;
    return true;
}

// Decodes the path part of a file: URL (up to its query or fragment) into
// `out`. Fails on a malformed or NUL escape and when `out` is too small.
bool decode_path(const char* path, char* out, size_t capacity)
{
    size_t n = 0;
    for (const char* p = path; *p && *p != '?' && *p != '#'; ++p) {
        char c = *p;
        if (c == '%') {
            const int high = hex_digit(p[1]);
            const int low = high < 0 ? -1 : hex_digit(p[2]);
            if (low < 0 || (high == 0 && low == 0))
                return false;
            c = static_cast<char>(high * 16 + low);
            p += 2;
        }
        if (n + 1 >= capacity)
            return false;
        out[n++] = c;
    }
    out[n] = '\0';
    return true;
}

bool has_dot_segment(const char* path)
{
    for (const char* segment = path; segment; segment = strchr(segment, '/')) {
        ++segment;  // past the slash
        const size_t length = strcspn(segment, "/");
        if ((length == 1 && segment[0] == '.') || (length == 2 && segment[0] == '.' && segment[1] == '.'))
            return true;
    }
    return false;
}

// The path of a file: URL on this machine, or null for another host.
const char* local_file_path(const char* after_scheme)
{
    if (strncmp(after_scheme, "//", 2) != 0)
        return nullptr;
    const char* authority = after_scheme + 2;
    if (authority[0] == '/')
        return authority;
    if (strncasecmp(authority, "localhost/", 10) == 0)
        return authority + 9;
    return nullptr;
}

// Is the decoded absolute `path` a file strictly inside `dir`? The directory
// is compared with a slash after it, so a sibling "NAME.lv2-other" is not
// inside "NAME.lv2".
bool is_inside(const char* dir, const char* path)
{
    size_t dir_length = strlen(dir);
    while (dir_length > 0 && dir[dir_length - 1] == '/')
        --dir_length;
    return dir_length > 0 && dir[0] == '/' && strncmp(path, dir, dir_length) == 0 &&
           path[dir_length] == '/' && path[dir_length + 1] != '\0';
}

bool is_bundle_file(const char* page_dir, const char* after_scheme)
{
    const char* path = local_file_path(after_scheme);
    if (!path)
        return false;
    char decoded[4096];  // longer paths are refused, not cut
    if (!decode_path(path, decoded, sizeof decoded))
        return false;
    return !has_dot_segment(decoded) && is_inside(page_dir, decoded);
}

}  // namespace

NavigationDecision editor_navigation_decision(const char* page_dir, const char* url)
{
    if (!page_dir || !url)
        return NavigationDecision::cancel;
    const size_t length = scheme_length(url);
    if (is_scheme(url, length, "file"))
        return is_bundle_file(page_dir, url + length + 1) ? NavigationDecision::allow
                                                           : NavigationDecision::cancel;
    const bool outside_link = is_scheme(url, length, "http") || is_scheme(url, length, "https") ||
                              is_scheme(url, length, "mailto");
    return outside_link && is_plain_text(url) ? NavigationDecision::cancel_and_open
                                              : NavigationDecision::cancel;
}
