// Failures end quietly: nothing is sent, and every file stays as it was.
#include "news_test_support.h"

#include <fcntl.h>

namespace {

using namespace news_test;
using Replies = std::vector<std::string>;

constexpr uid_t NOBODY = 65534;

// The replies of all commands together, each tagged with its command.
Replies run_commands(CaptureUi& ui, const std::vector<std::string>& commands)
{
    Replies all;
    for (const std::string& text : commands)
        for (const std::string& reply : ui.send(text))
            all.push_back(text + " -> " + reply);
    return all;
}

struct LockedCase {
    std::string file;  // below the store directory
    std::vector<std::string> commands;  // every command that needs that file
};

// Root ignores permission bits, so the unreadable file is tried by a child
// that has dropped to the unprivileged user, in a home that user owns.
TEST_F(NewsTest, AnUnreadableFileStopsEveryCommandThatNeedsIt)
{
    const LockedCase cases[] = {
        {"quill-system", {"quillV1 init abc", "quillV1 newSid sid-2"}},
        {"quill-news",
         {"quillV1 init abc", "quillV1 getNews ", "quillV1 syncNews tag00001 tag00003 synced",
          "quillV1 syncNews - created", "quillV1 syncNews tag00009 tag00003 conflict",
          "quillV1 syncNewsForce tag00004 forced"}},
        {"abc/latest",
         {"quillV1 init abc", "quillV1 syncLatest abc tag00002 tag00005 synced",
          "quillV1 syncLatest abc - created", "quillV1 syncLatest abc tag00009 tag00005 x",
          "quillV1 syncLatestForce abc tag00006 forced"}},
    };
    for (const LockedCase& c : cases) {
        SCOPED_TRACE(c.file);
        std::error_code ignored;
        fs::remove_all(home + "/Library", ignored);
        write_file(system_path(), "sid-1");
        write_file(news_path(), "tag00001 news");
        write_file(latest_path("abc"), "tag00002 latest");
        for (const auto& item : fs::recursive_directory_iterator(home))
            ASSERT_EQ(lchown(item.path().c_str(), NOBODY, NOBODY), 0);
        ASSERT_EQ(chown(home.c_str(), NOBODY, NOBODY), 0);
        const std::string locked = store + "/" + c.file;
        ASSERT_EQ(chmod(locked.c_str(), 0), 0);
        const auto before = snapshot(home);

        const auto result = run_in_child([&]() -> std::string {
            if (setgid(NOBODY) != 0 || setuid(NOBODY) != 0)
                return CHILD_SKIP + "cannot drop to uid 65534";
            if (open(locked.c_str(), O_RDONLY) >= 0)
                return CHILD_SKIP + "permission bits are not enforced here";
            CaptureUi ui;
            Replies replies = run_commands(ui, c.commands);
            const char* const news[] = {"quill-news", nullptr};
            char* text = nullptr;
            if (c.file == "quill-news" && news_store_read(news, &text) != -1)
                replies.push_back("news_store_read did not fail");
            if (text)
                replies.push_back("news_store_read gave a text");
            return join(replies);
        });
        ASSERT_TRUE(result.has_value());
        if (result->rfind(CHILD_SKIP, 0) == 0)
            GTEST_SKIP() << *result;
        EXPECT_EQ(*result, "");
        EXPECT_EQ(snapshot(home), before);
    }
}

// A store directory that cannot be made: the home is a regular file, or a
// regular file sits where "Library" should be. Reads fail (the path leads
// through a file), writes and syncs stop before they open anything.
TEST_F(NewsTest, AStoreDirectoryThatCannotBeMadeStopsEverything)
{
    const std::vector<std::string> every_command = {
        "quillV1 init abc", "quillV1 getNews ", "quillV1 newSid sid-2",
        "quillV1 syncNews tag00001 tag00003 synced", "quillV1 syncNews - created",
        "quillV1 syncNewsForce tag00004 forced", "quillV1 syncLatest abc - created",
        "quillV1 syncLatestForce abc tag00006 forced"};
    const std::string file_home = home + "/home-is-a-file";
    write_file(file_home, "a file");
    write_file(home + "/Library", "a file where the directory belongs");

    for (const std::string& blocked_home : {file_home, home}) {
        SCOPED_TRACE(blocked_home);
        setenv("HOME", blocked_home.c_str(), 1);
        const auto before = snapshot(home);
        CaptureUi ui;
        EXPECT_EQ(run_commands(ui, every_command), Replies{});

        const char* const news[] = {"quill-news", nullptr};
        char* text = nullptr;
        EXPECT_EQ(news_store_read(news, &text), -1);
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(news_store_make_dirs(true, news), -1);
        EXPECT_EQ(news_store_open_update(news), nullptr);
        EXPECT_EQ(snapshot(home), before);
    }
}

}  // namespace
