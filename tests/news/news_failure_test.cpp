// Failures say so and lose nothing: every failing command gets its failure
// reply, init still ends with initDone, and every file stays as it was.
#include "news_test_support.h"

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>

namespace {

using namespace news_test;
using Replies = std::vector<std::string>;

constexpr uid_t NOBODY = 65534;
const std::string INIT_DONE = "quillV1 initDone ";

// The replies of all commands together, each tagged with its command.
Replies run_commands(ReplyLog& page, const std::vector<std::string>& commands)
{
    Replies all;
    for (const std::string& text : commands)
        for (const std::string& reply : page.send(text))
            all.push_back(text + " -> " + reply);
    return all;
}

// Turns a hang (a blocking open of a FIFO, a lock wait without end) into a
// failure of the test rather than of the whole run.
struct HangGuard {
    HangGuard() { alarm(CHILD_DEADLINE_SECONDS); }
    ~HangGuard() { alarm(0); }
};

// One store file, the commands that read or sync it and the one that
// replaces it whatever it holds. Each command is paired with its word.
struct StoreFile {
    std::string below_store;
    std::string init_word;
    std::vector<std::pair<std::string, std::string>> reads_and_syncs;
    std::pair<std::string, std::string> force;
    std::string forced_text;
};

const StoreFile STORE_FILES[] = {
    {"quill-system", "initSid", {}, {"quillV1 newSid sid-2", "newSid"}, "sid-2"},
    {"quill-news",
     "initNews",
     {{"quillV1 getNews ", "getNews"},
      {"quillV1 syncNews tag00001 tag00002 synced", "syncNews"},
      {"quillV1 syncNews - created", "syncNews"}},
     {"quillV1 syncNewsForce tag00003 forced", "syncNewsForce"},
     "tag00003 forced"},
    {"abc/latest",
     "initLatest",
     {{"quillV1 syncLatest abc tag00001 tag00002 synced", "syncLatest"},
      {"quillV1 syncLatest abc - created", "syncLatest"}},
     {"quillV1 syncLatestForce abc tag00003 forced", "syncLatestForce"},
     "tag00003 forced"},
};

// What may sit where a store file belongs, made at `path`; `outside` is a
// folder beside the store whose contents must never change.
struct HostileEntry {
    const char* what;
    bool regular;  // a regular file is ours to replace, whatever it holds
    std::function<void(const std::string& path, const std::string& outside)> make;
};

const HostileEntry HOSTILE_ENTRIES[] = {
    {"link to a file outside", false,
     [](const std::string& path, const std::string& outside) {
         ASSERT_EQ(symlink((outside + "/target").c_str(), path.c_str()), 0);
     }},
    {"dangling link", false,
     [](const std::string& path, const std::string& outside) {
         ASSERT_EQ(symlink((outside + "/made-through-the-link").c_str(), path.c_str()), 0);
     }},
    {"FIFO", false, [](const std::string& path, const std::string&) {
         ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
     }},
    {"folder", false, [](const std::string& path, const std::string&) {
         write_file(path + "/inside", "tag00001 inside");
     }},
    {"text one byte too long", true, [](const std::string& path, const std::string&) {
         write_file(path, "tag00001 " + std::string(NEWS_STORE_MAX_TEXT - 8, 'x'));
     }},
    {"NUL byte", true, [](const std::string& path, const std::string&) {
         write_file(path, std::string("tag00001 cut\0here", 17));
     }},
};

TEST_F(NewsTest, HostileEntriesAreNeitherFollowedNorWaitedOn)
{
    const HangGuard guard;
    const std::string outside = home + "/outside";
    for (const StoreFile& file : STORE_FILES) {
        for (const HostileEntry& entry : HOSTILE_ENTRIES) {
            SCOPED_TRACE(file.below_store + ": " + entry.what);
            std::error_code ignored;
            fs::remove_all(home, ignored);
            write_file(outside + "/target", "tag00001 outside");
            const std::string path = store + "/" + file.below_store;
            fs::create_directories(fs::path(path).parent_path());
            entry.make(path, outside);
            const auto before = snapshot(home);
            ReplyLog page;

            EXPECT_EQ(page.send("quillV1 init abc"),
                      (Replies{"quillV1 " + file.init_word + "Failed unreadable", INIT_DONE}));
            for (const auto& [command, word] : file.reads_and_syncs)
                EXPECT_EQ(page.send(command), Replies{"quillV1 " + word + "Failed unreadable"})
                    << command;
            EXPECT_EQ(snapshot(home), before);

            const auto& [force, force_word] = file.force;
            if (entry.regular) {
                EXPECT_EQ(page.send(force), Replies{});
                EXPECT_EQ(read_file(path), file.forced_text);
            } else {
                EXPECT_EQ(page.send(force), Replies{"quillV1 " + force_word + "Failed unwritable"});
                EXPECT_EQ(snapshot(home), before);
            }
        }
    }
}

// The same for the folders on the way: the store folder and a NAME folder.
TEST_F(NewsTest, HostileFoldersAreNeitherFollowedNorWaitedOn)
{
    const HangGuard guard;
    const std::string outside = home + "/outside";
    const Replies latest_unreadable{"quillV1 initLatestFailed unreadable", INIT_DONE};
    const Replies all_unreadable{"quillV1 initSidFailed unreadable", "quillV1 initNewsFailed unreadable",
                                 "quillV1 initLatestFailed unreadable", INIT_DONE};
    const struct {
        const char* what;
        std::string path;
        std::function<void(const std::string&)> make;
        Replies init;
    } cases[] = {
        {"NAME links outside", store + "/abc",
         [&](const std::string& p) { ASSERT_EQ(symlink(outside.c_str(), p.c_str()), 0); },
         latest_unreadable},
        {"NAME is a file", store + "/abc", [](const std::string& p) { write_file(p, "x"); },
         latest_unreadable},
        {"NAME is a FIFO", store + "/abc",
         [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, latest_unreadable},
        {"store links outside", store,
         [&](const std::string& p) { ASSERT_EQ(symlink(outside.c_str(), p.c_str()), 0); },
         all_unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove_all(home, ignored);
        for (const char* name : {"quill-system", "quill-news", "latest", "abc/latest"})
            write_file(outside + "/" + name, "tag00001 outside");
        fs::create_directories(fs::path(c.path).parent_path());
        c.make(c.path);
        const auto before = snapshot(home);
        ReplyLog page;

        EXPECT_EQ(page.send("quillV1 init abc"), c.init);
        for (const std::string word : {"syncLatest", "syncLatestForce"})
            EXPECT_EQ(page.send("quillV1 " + word + " abc tag00001 tag00002 new"),
                      Replies{"quillV1 " + word + "Failed unwritable"});
        EXPECT_EQ(snapshot(home), before);
    }
}

// Root ignores permission bits, so the unreadable file is tried by a child
// that has dropped to the unprivileged user, in a home that user owns.
TEST_F(NewsTest, AnUnreadableFileFailsEveryReadAndSyncOfIt)
{
    for (const StoreFile& file : STORE_FILES) {
        SCOPED_TRACE(file.below_store);
        std::error_code ignored;
        fs::remove_all(store, ignored);
        write_file(system_path(), "sid-1");
        write_file(news_path(), "tag00001 news");
        write_file(latest_path("abc"), "tag00001 latest");
        for (const auto& item : fs::recursive_directory_iterator(home))
            ASSERT_EQ(lchown(item.path().c_str(), NOBODY, NOBODY), 0);
        ASSERT_EQ(chown(home.c_str(), NOBODY, NOBODY), 0);
        const std::string locked = store + "/" + file.below_store;
        ASSERT_EQ(chmod(locked.c_str(), 0), 0);
        const auto before = snapshot(home);

        std::vector<std::string> commands;
        Replies expected;
        for (const auto& [command, word] : file.reads_and_syncs) {
            commands.push_back(command);
            expected.push_back(command + " -> quillV1 " + word + "Failed unreadable");
        }
        const auto result = run_in_child([&]() -> std::string {
            if (setgid(NOBODY) != 0 || setuid(NOBODY) != 0)
                return CHILD_SKIP + "cannot drop to uid 65534";
            if (open(locked.c_str(), O_RDONLY) >= 0)
                return CHILD_SKIP + "permission bits are not enforced here";
            ReplyLog page;
            Replies replies = page.send("quillV1 init abc");
            replies.push_back("--");
            for (const std::string& reply : run_commands(page, commands))
                replies.push_back(reply);
            return join(replies);
        });
        ASSERT_TRUE(result.has_value());
        if (result->rfind(CHILD_SKIP, 0) == 0)
            GTEST_SKIP() << *result;
        const std::string failed = "quillV1 " + file.init_word + "Failed unreadable\n";
        EXPECT_NE(result->find(failed), std::string::npos) << *result;
        EXPECT_NE(result->find(INIT_DONE + "\n--\n"), std::string::npos) << *result;
        EXPECT_EQ(result->substr(result->find("--\n") + 3), join(expected));
        EXPECT_EQ(snapshot(home), before);
    }
}

// A store folder that cannot be made: the home is a regular file, or a
// regular file sits where the first folder below the home belongs. Every
// command fails and says so; nothing changes.
TEST_F(NewsTest, AStoreFolderThatCannotBeMadeFailsEveryCommand)
{
    const std::vector<std::pair<std::string, std::string>> commands = {
        {"quillV1 getNews ", "getNewsFailed unreadable"},
        {"quillV1 newSid sid-2", "newSidFailed unwritable"},
        {"quillV1 syncNews tag00001 tag00003 synced", "syncNewsFailed unwritable"},
        {"quillV1 syncNews - created", "syncNewsFailed unwritable"},
        {"quillV1 syncNewsForce tag00004 forced", "syncNewsForceFailed unwritable"},
        {"quillV1 syncLatest abc - created", "syncLatestFailed unwritable"},
        {"quillV1 syncLatestForce abc tag00006 forced", "syncLatestForceFailed unwritable"},
    };
    const std::string file_home = home + "/home-is-a-file";
    write_file(file_home, "a file");
    const std::string first_below_home = STORE_SUFFIX.substr(0, STORE_SUFFIX.find('/', 1));
    write_file(home + first_below_home, "a file where the folder belongs");

    for (const std::string& blocked_home : {file_home, home}) {
        SCOPED_TRACE(blocked_home);
        setenv("HOME", blocked_home.c_str(), 1);
        const auto before = snapshot(home);
        ReplyLog page;
        EXPECT_EQ(page.send("quillV1 init abc"),
                  (Replies{"quillV1 initSidFailed unreadable", "quillV1 initNewsFailed unreadable",
                           "quillV1 initLatestFailed unreadable", INIT_DONE}));
        for (const auto& [command, reply] : commands)
            EXPECT_EQ(page.send(command), Replies{"quillV1 " + reply});

        const char* const news[] = {"quill-news", nullptr};
        char* text = nullptr;
        EXPECT_EQ(news_store_read(news, &text), -1);
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(snapshot(home), before);
    }
}

// A write cut short (here by a file size limit, as a full disk would) fails
// before anything replaces the old text.
TEST_F(NewsTest, AWriteCutShortLeavesTheOldText)
{
    constexpr rlim_t LIMIT = 32;
    write_file(system_path(), "sid-1");
    write_file(news_path(), "tag00001 news");
    write_file(latest_path("abc"), "tag00002 latest");
    const auto before = snapshot(home);
    const std::string text = "tag00009 " + std::string(2 * LIMIT, 'x');
    const std::vector<std::pair<std::string, std::string>> commands = {
        {"quillV1 newSid " + text, "newSid"},
        {"quillV1 syncNews tag00001 " + text, "syncNews"},
        {"quillV1 syncNewsForce " + text, "syncNewsForce"},
        {"quillV1 syncLatest abc tag00002 " + text, "syncLatest"},
        {"quillV1 syncLatestForce abc " + text, "syncLatestForce"},
    };
    const auto result = run_in_child([&]() -> std::string {
        // Past the limit a write fails with EFBIG instead of a signal.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{LIMIT, LIMIT};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return CHILD_SKIP + "cannot limit the file size";
        ReplyLog page;
        Replies replies;
        for (const auto& [command, word] : commands)
            for (const std::string& reply : page.send(command))
                replies.push_back(word + " -> " + reply);
        return join(replies);
    });
    ASSERT_TRUE(result.has_value());
    if (result->rfind(CHILD_SKIP, 0) == 0)
        GTEST_SKIP() << *result;
    Replies expected;
    for (const auto& [command, word] : commands)
        expected.push_back(word + " -> quillV1 " + word + "Failed unwritable");
    EXPECT_EQ(*result, join(expected));
    EXPECT_EQ(snapshot(home), before);
}

}  // namespace
