// libFuzzer target: page texts, one per line, handed to the news handler
// against a real store in a temporary folder. Before each input the store is
// seeded with regular files, links out of it (to a file, a folder and
// nowhere), a FIFO, a folder and a text too long to read in the places the
// commands name. Whatever the page sends, nothing outside the store may
// change (a folder of sentinel files beside it, the home, the data folder),
// every reply must be a protocol reply, and init must end with initDone. A
// blocking open or lock wait shows as a libFuzzer time-out.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "news/news_protocol.h"
#include "news/news_store.h"

namespace {

constexpr size_t MAX_COMMANDS = 64;  // keeps one input well inside the time-out

std::string root, data, store, outside, home;
std::map<std::string, std::string> outside_before;  // entry -> type, size, mtime, contents
std::string last_reply;
bool replies_ok = true;

void fail(const char* what)
{
    fprintf(stderr, "news_commands_fuzz: %s\n", what);
    abort();
}

void write_text(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        fail(("cannot seed " + path).c_str());
    close(fd);
}

void make_folder(const std::string& path)
{
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        fail(("cannot make " + path).c_str());
}

void make_link(const std::string& target, const std::string& path)
{
    if (symlink(target.c_str(), path.c_str()) != 0)
        fail(("cannot link " + path).c_str());
}

int remove_entry(const char* path, const struct stat*, int, FTW*)
{
    return remove(path);
}

// Every entry below `folder` (recursively, links not followed) with what
// would show a change to it.
std::map<std::string, std::string> survey(const std::string& folder)
{
    std::map<std::string, std::string> entries;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return entries;
    while (const dirent* item = readdir(dir)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        lstat(path.c_str(), &st);
        std::string entry = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                            std::to_string(st.st_mtim.tv_sec) + "." +
                            std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode)) {
            const int fd = open(path.c_str(), O_RDONLY);
            char buffer[256];
            const ssize_t n = fd >= 0 ? read(fd, buffer, sizeof buffer) : -1;
            if (n > 0)
                entry.append(buffer, static_cast<size_t>(n));
            if (fd >= 0)
                close(fd);
        }
        entries[path] = entry;
        if (S_ISDIR(st.st_mode))
            for (const auto& inner : survey(path))
                entries.insert(inner);
    }
    closedir(dir);
    return entries;
}

void seed_store()
{
    nftw(store.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    make_folder(store);
    write_text(store + "/quill-system", "sid-1");
    write_text(store + "/quill-news", "tag00001 news");
    make_folder(store + "/murmel");
    write_text(store + "/murmel/latest", "tag00002 latest");
    make_folder(store + "/linked");
    make_link(outside + "/target", store + "/linked/latest");
    make_folder(store + "/dangling");
    make_link(outside + "/made-through-a-link", store + "/dangling/latest");
    make_link(outside, store + "/out");
    make_folder(store + "/fifo");
    if (mkfifo((store + "/fifo/latest").c_str(), 0644) != 0)
        fail("cannot make the FIFO");
    make_folder(store + "/folder");
    make_folder(store + "/folder/latest");
    make_folder(store + "/long");
    write_text(store + "/long/latest", "tag00003 ");
    if (truncate((store + "/long/latest").c_str(), 4 * NEWS_STORE_MAX_TEXT) != 0)
        fail("cannot grow the long text");
}

void set_up()
{
    // A RAM-backed folder when there is one: every write syncs.
    std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    pattern += "/murmel-news-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data()))
        fail("cannot make the temporary folder");
    root = pattern;
    data = root + "/data";
    store = data + "/" + NEWS_STORE_FOLDER;
    outside = root + "/outside";
    home = root + "/home";
    for (const std::string& folder : {data, outside, outside + "/folder", home})
        make_folder(folder);
    write_text(outside + "/target", "tag00001 outside");
    write_text(outside + "/latest", "tag00001 outside latest");
    write_text(outside + "/folder/latest", "tag00001 outside folder");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    outside_before = survey(outside);
    atexit([] { nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); });
}

void capture(void*, const char* reply)
{
    static const char prefix[] = "quillV1 ";
    if (strncmp(reply, prefix, sizeof prefix - 1) != 0)
        replies_ok = false;
    last_reply = reply;
}

void check_outside()
{
    if (survey(outside) != outside_before)
        fail("something outside the store changed");
    const auto around = survey(root);
    for (const auto& [path, entry] : around) {
        const bool known = path == data || path == home || path == outside || path == store ||
                           path.rfind(store + "/", 0) == 0 || path.rfind(outside + "/", 0) == 0;
        if (!known)
            fail(("written outside the store: " + path).c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (root.empty())
        set_up();
    seed_store();

    const NewsReplies replies{capture, nullptr};
    const std::string input(reinterpret_cast<const char*>(bytes), size);
    size_t start = 0;
    for (size_t count = 0; count < MAX_COMMANDS && start <= input.size(); ++count) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        // A NUL ends the page text, as it would in a C string from the bridge.
        const std::string text = input.substr(start, end - start);
        replies_ok = true;
        last_reply.clear();
        news_handle_message(&replies, text.c_str());
        if (!replies_ok)
            fail("a reply that is not a protocol reply");
        if (strncmp(text.c_str(), "quillV1 init ", 13) == 0 &&
            last_reply != "quillV1 initDone ")
            fail("init did not end with initDone");
        start = end + 1;
    }
    check_outside();
    return 0;
}
