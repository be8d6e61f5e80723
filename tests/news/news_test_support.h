// Shared pieces of the news tests: a temporary home directory, a log of
// the protocol's replies, file helpers, a snapshot of a directory tree, and
// a way to run code in a forked child.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "news/news_protocol.h"
#include "news/news_store.h"

namespace news_test {

namespace fs = std::filesystem;

// Where the store lies below the home when XDG_DATA_HOME is not set.
#ifdef __APPLE__
inline const std::string STORE_SUFFIX = "/Library/Application Support/Tovik";
#else
inline const std::string STORE_SUFFIX = "/.local/share/Tovik";
#endif

// Records every reply the protocol sends, in order.
struct ReplyLog {
    std::vector<std::string> replies;
    const NewsReplies sink{&record, this};

    ReplyLog() = default;
    ReplyLog(const ReplyLog&) = delete;
    ReplyLog& operator=(const ReplyLog&) = delete;

    static void record(void* context, const char* text)
    {
        static_cast<ReplyLog*>(context)->replies.push_back(text);
    }

    // Handles one page message and returns the replies it produced.
    std::vector<std::string> send(const std::string& text)
    {
        replies.clear();
        news_handle_message(&sink, text.c_str());
        return replies;
    }
};

inline std::optional<std::string> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_file(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline mode_t mode_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Every entry below root (root included): type, mode and contents. Two equal
// snapshots mean nothing was created, removed or changed.
inline std::map<std::string, std::string> snapshot(const std::string& root)
{
    std::map<std::string, std::string> entries;
    auto record = [&](const fs::path& path) {
        struct stat st {};
        lstat(path.c_str(), &st);
        std::string entry = std::to_string(st.st_mode);
        if (S_ISREG(st.st_mode))
            entry += ":" + read_file(path).value_or("<unreadable>");
        entries[path.string()] = entry;
    };
    record(root);
    if (fs::is_directory(root))
        for (const auto& item : fs::recursive_directory_iterator(root))
            record(item.path());
    return entries;
}

// Sets an environment variable (or unsets it, for nullopt) for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        if (const char* old = getenv(name))
            saved_ = old;
        set(value);
    }
    ~ScopedEnv() { set(saved_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value)
    {
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> saved_;
};

// A fresh, empty home directory for each test, no XDG_DATA_HOME, and umask
// 022 so that the store's directory modes can be checked exactly.
class NewsTest : public ::testing::Test {
protected:
    std::string home;
    std::string store;
    std::optional<std::string> saved_home;
    ScopedEnv no_data_home{"XDG_DATA_HOME", std::nullopt};
    mode_t saved_umask = 0;

    void SetUp() override
    {
        if (const char* h = getenv("HOME"))
            saved_home = h;
        char pattern[] = "/tmp/murmel-news-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home = pattern;
        store = home + STORE_SUFFIX;
        setenv("HOME", home.c_str(), 1);
        saved_umask = umask(022);
    }

    void TearDown() override
    {
        umask(saved_umask);
        if (saved_home)
            setenv("HOME", saved_home->c_str(), 1);
        else
            unsetenv("HOME");
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    std::string news_path() const { return store + "/quill-news"; }
    std::string system_path() const { return store + "/quill-system"; }
    std::string latest_path(const std::string& name) const
    {
        return store + "/" + name + "/latest";
    }
};

// Far longer than anything a child does; reached only when it hangs.
constexpr unsigned CHILD_DEADLINE_SECONDS = 60;

// Runs `body` in a forked child and returns the string it produced, or
// nullopt when the child did not finish normally (or hung). The child leaves through
// _exit, so nothing of the test runner runs twice.
inline std::optional<std::string> run_in_child(const std::function<std::string()>& body)
{
    int channel[2];
    if (pipe(channel) != 0)
        return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        close(channel[0]);
        alarm(CHILD_DEADLINE_SECONDS);  // a child that hangs fails instead
        const std::string result = body();
        size_t done = 0;
        while (done < result.size()) {
            const ssize_t n = write(channel[1], result.data() + done, result.size() - done);
            if (n <= 0)
                _exit(2);
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(channel[1]);
    std::string result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(channel[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, static_cast<size_t>(n));
    close(channel[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return result;
}

// The prefix a child reports when it cannot take the identity it needs.
inline const std::string CHILD_SKIP = "skip: ";

// Joins texts with newlines, for passing lists out of a child.
inline std::string join(const std::vector<std::string>& texts)
{
    std::string joined;
    for (const std::string& text : texts)
        joined += text + "\n";
    return joined;
}

}  // namespace news_test
