#include "news/news_store.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t DIRECTORY_MODE = 0755;

// "HOME" when it is set and not empty, else the password database entry of
// the real user. Null when neither gives one; an empty database field counts.
const char* home_directory()
{
    const char* home = getenv("HOME");
    if (home && *home)
        return home;
    const passwd* entry = getpwuid(getuid());
    return entry ? entry->pw_dir : nullptr;
}

size_t component_count(const char* const* components)
{
    size_t count = 0;
    while (components[count])
        ++count;
    return count;
}

// Opens the file named by the components with `mode`, keeping the open's
// error code across the path's release.
FILE* open_store_file(const char* const* components, const char* mode)
{
    char* path = news_store_path(false, components);
    if (!path)
        return nullptr;
    FILE* stream = fopen(path, mode);
    const int saved = errno;
    free(path);
    errno = saved;
    return stream;
}

// The descriptor of a stream, locked exclusively (blocking); -1 on failure.
int lock_stream(FILE* stream)
{
    const int fd = fileno(stream);
    if (fd < 0 || flock(fd, LOCK_EX) != 0)
        return -1;
    return fd;
}

}  // namespace

char* str_concat_list(const char* first, const char* const* rest)
{
    size_t length = strlen(first);
    for (const char* const* p = rest; *p; ++p) {
        const size_t part = strlen(*p);
        if (part > SIZE_MAX - 1 - length) {
            errno = ENOMEM;
            return nullptr;
        }
        length += part;
    }
    char* result = static_cast<char*>(malloc(length + 1));
    if (!result)
        return nullptr;
    char* out = result;
    const size_t first_length = strlen(first);
    memcpy(out, first, first_length);
    out += first_length;
    for (const char* const* p = rest; *p; ++p) {
        const size_t part = strlen(*p);
        memcpy(out, *p, part);
        out += part;
    }
    *out = '\0';
    return result;
}

char* news_store_path(bool parent_only, const char* const* components)
{
    const char* home = home_directory();
    if (!home) {
        // No home, so no store: callers treat this like a missing file.
        errno = ENOENT;
        return nullptr;
    }
    char* store = str_concat(home, NEWS_STORE_SUFFIX);
    if (!store)
        return nullptr;

    size_t count = component_count(components);
    if (parent_only && count > 0)
        --count;
    const size_t store_length = strlen(store);
    size_t length = store_length;
    for (size_t i = 0; i < count; ++i)
        length += 1 + strlen(components[i]);

    char* path = static_cast<char*>(malloc(length + 1));
    if (!path) {
        free(store);
        return nullptr;
    }
    memcpy(path, store, store_length);
    free(store);
    char* out = path + store_length;
    for (size_t i = 0; i < count; ++i) {
        const size_t part = strlen(components[i]);
        *out++ = '/';
        memcpy(out, components[i], part);
        out += part;
    }
    *out = '\0';
    return path;
}

// Creates each prefix of the path in turn, from the top of the file system
// down; ancestors that exist (the home directory among them) report EEXIST.
int news_store_make_dirs(bool parent_only, const char* const* components)
{
    char* path = news_store_path(parent_only, components);
    if (!path)
        return -1;
    char* p = path;
    while (*p == '/')
        ++p;
    while (*p) {
        while (*p && *p != '/')
            ++p;
        const char cut = *p;
        *p = '\0';
        const int result = mkdir(path, DIRECTORY_MODE);
        *p = cut;
        if (result != 0 && errno != EEXIST) {
            free(path);
            return -1;
        }
        while (*p == '/')
            ++p;
    }
    free(path);
    return 0;
}

char* news_store_read_stream(FILE* stream)
{
    if (fseek(stream, 0, SEEK_END) != 0)
        return nullptr;
    const long size = ftell(stream);
    if (size < 0 || fseek(stream, 0, SEEK_SET) != 0)
        return nullptr;
    char* text = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
    if (!text)
        return nullptr;
    // A short read gives a shorter text, not an error.
    const size_t got = fread(text, 1, static_cast<size_t>(size), stream);
    text[got] = '\0';
    return text;
}

int news_store_read(const char* const* components, char** contents)
{
    *contents = nullptr;
    FILE* stream = open_store_file(components, "r");
    if (!stream)
        return errno == ENOENT ? 0 : -1;
    const int fd = lock_stream(stream);
    if (fd < 0) {
        fclose(stream);
        return -1;
    }
    *contents = news_store_read_stream(stream);
    flock(fd, LOCK_UN);
    fclose(stream);
    return *contents ? 0 : -1;
}

void news_store_write(const char* text, const char* const* components)
{
    if (news_store_make_dirs(true, components) != 0)
        return;
    FILE* stream = news_store_open_update(components);
    if (!stream)
        return;
    const int fd = lock_stream(stream);
    if (fd < 0) {
        fclose(stream);
        return;
    }
    // The stream appends, so after the truncation the text lands at offset 0.
    // The flush happens before the unlock: the next holder sees the whole text.
    (void)ftruncate(fd, 0);
    fputs(text, stream);
    fflush(stream);
    flock(fd, LOCK_UN);
    fclose(stream);
}

FILE* news_store_open_update(const char* const* components)
{
    return open_store_file(components, "a+");
}
