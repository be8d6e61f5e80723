#include "news/news_store.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t STORE_FOLDER_MODE = 0755;
constexpr mode_t FILE_MODE = 0666;  // less the umask, as for any file the user makes
constexpr char TEMPORARY_SUFFIX[] = ".new";

// The data folder is the home followed by these; they are the user's own
// folders, so links among them are followed, and they are made when missing
// (the home itself never is).
#ifdef __APPLE__
const char* const DATA_BELOW_HOME[] = {"Library", "Application Support", nullptr};
constexpr mode_t DATA_FOLDER_MODE = 0755;
#else
const char* const DATA_BELOW_HOME[] = {".local", "share", nullptr};
constexpr mode_t DATA_FOLDER_MODE = 0700;  // as the XDG base directory rules ask
#endif
const char* const NOTHING_BELOW[] = {nullptr};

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

// The data folder as an existing base folder and the folders below it.
// False when there is no home.
bool data_folder(const char** base, const char* const** below)
{
#ifndef __APPLE__
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        *base = xdg;
        *below = NOTHING_BELOW;
        return true;
    }
#endif
    *base = home_directory();
    *below = DATA_BELOW_HOME;
    return *base != nullptr;
}

size_t component_count(const char* const* components)
{
    size_t count = 0;
    while (components[count])
        ++count;
    return count;
}

// Opens the folder `name` below `parent`; with `create_mode` not 0, makes it
// first when missing. Without `follow`, a link in its place fails (ELOOP or
// ENOTDIR). -1 with errno on failure; a non-folder gives ENOTDIR.
int open_folder_at(int parent, const char* name, bool follow, mode_t create_mode)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW);
    int fd = openat(parent, name, flags);
    if (fd < 0 && errno == ENOENT && create_mode != 0) {
        if (mkdirat(parent, name, create_mode) != 0 && errno != EEXIST)
            return -1;
        fd = openat(parent, name, flags);
    }
    return fd;
}

// Steps from `folder` into its sub-folder `name` and closes `folder`; -1
// (errno kept) when `folder` is -1 already or the step fails.
int step_into(int folder, const char* name, bool follow, mode_t create_mode)
{
    if (folder < 0)
        return -1;
    const int next = open_folder_at(folder, name, follow, create_mode);
    const int saved = errno;
    close(folder);
    errno = saved;
    return next;
}

// Opens the folder that holds the last component: the data folder, then the
// store folder and every component but the last, none of them followed
// through a link. With `create`, the missing ones below the base are made.
// -1 with errno on failure (ENOENT: something on the way is missing).
int open_file_folder(const char* const* components, bool create)
{
    const char* base;
    const char* const* below;
    if (!data_folder(&base, &below)) {
        errno = ENOENT;
        return -1;
    }
    int folder = open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    for (const char* const* step = below; *step; ++step)
        folder = step_into(folder, *step, true, create ? DATA_FOLDER_MODE : 0);
    const mode_t store_mode = create ? STORE_FOLDER_MODE : 0;
    folder = step_into(folder, NEWS_STORE_FOLDER, false, store_mode);
    const size_t count = component_count(components);
    for (size_t i = 0; i + 1 < count; ++i)
        folder = step_into(folder, components[i], false, store_mode);
    return folder;
}

const char* last_component(const char* const* components)
{
    const size_t count = component_count(components);
    return count ? components[count - 1] : "";
}

// Reads the entry `file` of `folder`: OK with the text, OK with null when it
// is missing, UNREADABLE otherwise.
NewsStoreResult read_entry(int folder, const char* file, char** contents)
{
    *contents = nullptr;
    const int fd = openat(folder, file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? NEWS_STORE_OK : NEWS_STORE_UNREADABLE;
    struct stat st {};
    char* text = nullptr;
    size_t got = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
        static_cast<uintmax_t>(st.st_size) <= NEWS_STORE_MAX_TEXT) {
        const size_t size = static_cast<size_t>(st.st_size);
        text = static_cast<char*>(malloc(size + 1));
        while (text && got < size) {
            const ssize_t n = read(fd, text + got, size - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                free(text);
                text = nullptr;
            } else if (n == 0) {
                break;  // shrank since the fstat: what is there is the text
            } else {
                got += static_cast<size_t>(n);
            }
        }
    }
    close(fd);
    if (!text)
        return NEWS_STORE_UNREADABLE;
    // A NUL would cut the text short for every user of it.
    if (memchr(text, '\0', got)) {
        free(text);
        return NEWS_STORE_UNREADABLE;
    }
    text[got] = '\0';
    *contents = text;
    return NEWS_STORE_OK;
}

bool write_all(int fd, const char* bytes, size_t length)
{
    while (length > 0) {
        const ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

long milliseconds_now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// flock has no time-out of its own: try without blocking, one millisecond
// apart, until the wait is over.
NewsStoreResult lock_folder(int folder)
{
    const long deadline = milliseconds_now() + NEWS_STORE_LOCK_WAIT_MS;
    for (;;) {
        if (flock(folder, LOCK_EX | LOCK_NB) == 0)
            return NEWS_STORE_OK;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return NEWS_STORE_UNWRITABLE;
        if (milliseconds_now() >= deadline)
            return NEWS_STORE_BUSY;
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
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
    const char* base;
    const char* const* below;
    if (!data_folder(&base, &below)) {
        // No home, so no store: callers treat this like a missing file.
        errno = ENOENT;
        return nullptr;
    }
    size_t count = component_count(components);
    if (parent_only && count > 0)
        --count;
    size_t length = strlen(base) + 1 + strlen(NEWS_STORE_FOLDER);
    for (const char* const* step = below; *step; ++step)
        length += 1 + strlen(*step);
    for (size_t i = 0; i < count; ++i)
        length += 1 + strlen(components[i]);

    char* path = static_cast<char*>(malloc(length + 1));
    if (!path) {
        errno = ENOMEM;
        return nullptr;
    }
    char* out = path;
    auto append = [&out](const char* part) {
        const size_t n = strlen(part);
        memcpy(out, part, n);
        out += n;
    };
    append(base);
    for (const char* const* step = below; *step; ++step) {
        append("/");
        append(*step);
    }
    append("/");
    append(NEWS_STORE_FOLDER);
    for (size_t i = 0; i < count; ++i) {
        append("/");
        append(components[i]);
    }
    *out = '\0';
    return path;
}

int news_store_read(const char* const* components, char** contents)
{
    *contents = nullptr;
    const int folder = open_file_folder(components, false);
    if (folder < 0)
        return errno == ENOENT ? 0 : -1;
    const NewsStoreResult result = read_entry(folder, last_component(components), contents);
    close(folder);
    return result == NEWS_STORE_OK ? 0 : -1;
}

NewsStoreResult news_store_lock(const char* const* components, NewsStoreLock* lock)
{
    lock->folder = -1;
    lock->file = last_component(components);
    const int folder = open_file_folder(components, true);
    if (folder < 0)
        return NEWS_STORE_UNWRITABLE;
    const NewsStoreResult result = lock_folder(folder);
    if (result != NEWS_STORE_OK) {
        close(folder);
        return result;
    }
    lock->folder = folder;
    return NEWS_STORE_OK;
}

NewsStoreResult news_store_locked_read(const NewsStoreLock* lock, char** contents)
{
    return read_entry(lock->folder, lock->file, contents);
}

NewsStoreResult news_store_locked_replace(const NewsStoreLock* lock, const char* text)
{
    const size_t length = strlen(text);
    if (length > NEWS_STORE_MAX_TEXT)
        return NEWS_STORE_REFUSED;
    // Only a regular file (or nothing) is ours to replace.
    struct stat st {};
    if (fstatat(lock->folder, lock->file, &st, AT_SYMLINK_NOFOLLOW) == 0 ? !S_ISREG(st.st_mode)
                                                                        : errno != ENOENT)
        return NEWS_STORE_UNWRITABLE;

    char* temporary = str_concat(lock->file, TEMPORARY_SUFFIX);
    if (!temporary)
        return NEWS_STORE_UNWRITABLE;
    // Under the lock nobody else writes here: a temporary file left over is
    // from a writer that died, and goes.
    unlinkat(lock->folder, temporary, 0);
    const int fd = openat(lock->folder, temporary,
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, FILE_MODE);
    bool written = fd >= 0 && write_all(fd, text, length) && fsync(fd) == 0;
    if (fd >= 0 && close(fd) != 0)
        written = false;
    if (written && renameat(lock->folder, temporary, lock->folder, lock->file) != 0)
        written = false;
    if (!written && fd >= 0)
        unlinkat(lock->folder, temporary, 0);
    free(temporary);
    if (!written)
        return NEWS_STORE_UNWRITABLE;
    // The rename reaches the disk with the folder.
    fsync(lock->folder);
    return NEWS_STORE_OK;
}

void news_store_unlock(NewsStoreLock* lock)
{
    if (lock->folder >= 0) {
        flock(lock->folder, LOCK_UN);
        close(lock->folder);
    }
    lock->folder = -1;
}

NewsStoreResult news_store_write(const char* text, const char* const* components)
{
    if (strlen(text) > NEWS_STORE_MAX_TEXT)
        return NEWS_STORE_REFUSED;
    NewsStoreLock lock;
    NewsStoreResult result = news_store_lock(components, &lock);
    if (result != NEWS_STORE_OK)
        return result;
    result = news_store_locked_replace(&lock, text);
    news_store_unlock(&lock);
    return result;
}
