// The store's path rules, directory creation and whole-file read and write.
#include "news_test_support.h"

#include <pwd.h>

namespace {

using namespace news_test;

// Takes over a malloc'ed string: copies it, frees it and returns the copy, so the caller's pointer
// is dangling afterwards. Null comes back as "<null>", which keeps an absent result apart from an
// empty one.
std::string take(char* text)
{
    std::string copy = text ? text : "<null>";
    free(text);
    return copy;
}

TEST(StrConcat, JoinsUntilTheFirstAbsentString)
{
    const char* absent = nullptr;
    EXPECT_EQ(take(str_concat("abc")), "abc");
    EXPECT_EQ(take(str_concat("", "")), "");
    EXPECT_EQ(take(str_concat("quillV1 ", "syncNewsConflict", " ", "stored")),
              "quillV1 syncNewsConflict stored");
    EXPECT_EQ(take(str_concat("quillV1 getNews ", absent)), "quillV1 getNews ");
    EXPECT_EQ(take(str_concat("a", "b", absent, "c")), "ab");
    // 1 << 20 is 1,048,576 characters, so the joined text is 1,048,578 long and no small fixed
    // buffer would hold it.
    const std::string big(1 << 20, 'z');
    EXPECT_EQ(take(str_concat("<", big.c_str(), ">")), "<" + big + ">");
}

struct PathCase {
    // True drops the last component: "my name", "latest" gives "/my name", and a single component
    // gives the store folder itself.
    bool parent_only;
    std::vector<const char*> components;
    std::string below_store;
};

TEST_F(NewsTest, PathNamesTheFileOrItsDirectoryBelowTheStore)
{
    const PathCase cases[] = {
        {false, {}, ""},
        {true, {}, ""},
        {true, {"quill-news"}, ""},
        {false, {"quill-news"}, "/quill-news"},
        {true, {"my name", "latest"}, "/my name"},
        {false, {"my name", "latest"}, "/my name/latest"},
    };
    for (const PathCase& c : cases) {
        std::vector<const char*> list = c.components;
        // news_store_path gets no count, so the null pointer marks the end of the list; the cases
        // leave it out and the copy adds it.
        list.push_back(nullptr);
        EXPECT_EQ(take(news_store_path(c.parent_only, list.data())), store + c.below_store)
            << c.parent_only << " " << c.below_store;
    }

    // No normalisation: a home ending in a slash gives a doubled slash.
    setenv("HOME", "/some/home/", 1);
    // TearDown puts HOME back, so the change above does not reach the next test.
    const char* const none[] = {nullptr};
    EXPECT_EQ(take(news_store_path(false, none)), "/some/home/" + STORE_SUFFIX);
}

#ifndef __APPLE__
// On Linux the store is in the XDG data folder: XDG_DATA_HOME when it is an
// absolute path, else ~/.local/share.
TEST_F(NewsTest, LinuxStoreLivesInTheXdgDataFolder)
{
    const struct {
        // nullopt leaves the variable unset, a separate case from setting it to an empty string,
        // though both fall back to the home.
        std::optional<std::string> data_home;
        std::string store;
    } cases[] = {
        {"/data/home", "/data/home/Tovik"},
        {"/data/home/", "/data/home//Tovik"},
        {std::nullopt, home + "/.local/share/Tovik"},
        {"", home + "/.local/share/Tovik"},
        {"relative/data", home + "/.local/share/Tovik"},
        {"~/data", home + "/.local/share/Tovik"},
    };
    const char* const file[] = {"quill-news", nullptr};
    for (const auto& c : cases) {
        ScopedEnv data_home("XDG_DATA_HOME", c.data_home);
        EXPECT_EQ(take(news_store_path(false, file)), c.store + "/quill-news")
            << c.data_home.value_or("<unset>");
    }
}
#endif

TEST_F(NewsTest, EmptyOrMissingHomeFallsBackToThePasswordDatabase)
{
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->pw_dir, nullptr);
    const std::string expected = std::string(entry->pw_dir) + STORE_SUFFIX + "/quill-news";
    const char* const file[] = {"quill-news", nullptr};

    // Empty and unset are distinct to getenv, which returns "" for one and null for the other, so
    // both are tried. Only paths are built here; the test reads and writes no file in the real
    // account's home.
    setenv("HOME", "", 1);
    EXPECT_EQ(take(news_store_path(false, file)), expected);
    unsetenv("HOME");
    EXPECT_EQ(take(news_store_path(false, file)), expected);
}

// A user id without a password entry and no HOME: there is no store, which
// reads as "nothing stored" and makes every write a no-op.
TEST_F(NewsTest, NoHomeAtAllMeansNoPathAndNothingStored)
{
    // Giving up the user id is permanent for the process, so it happens in a child. Expectations
    // failing there would not reach the parent, so the child describes each outcome in one string.
    const auto result = run_in_child([]() -> std::string {
        uid_t uid = 54321;
        while (getpwuid(uid) && uid < 64000)
            ++uid;
        // The search can stop at 64000 with that id taken as well, so it is looked up once more.
        // setuid fails without the privilege to change users, and the test is then skipped.
        if (getpwuid(uid) || setuid(uid) != 0)
            return CHILD_SKIP + "cannot become a user without a password entry";
        unsetenv("HOME");
        const char* const file[] = {"quill-news", nullptr};
        std::string out;
        char* path = news_store_path(false, file);
        out += path ? "path " : "no path ";
        free(path);
        // A non-null start value shows that the read itself sets the pointer to null; the test
        // never dereferences it.
        char* text = reinterpret_cast<char*>(1);
        out += "read " + std::to_string(news_store_read(file, &text));
        out += text ? " text" : " none";
        out += news_store_write("x", file) == NEWS_STORE_UNWRITABLE ? " unwritable" : " written";
        ReplyLog page;
        out += " | " + join(page.send("quillV1 init a"));
        return out;
    });
    ASSERT_TRUE(result.has_value());
    if (result->rfind(CHILD_SKIP, 0) == 0)
        GTEST_SKIP() << *result;
    EXPECT_EQ(*result, "no path read 0 none unwritable | quillV1 initDone \n");
}

// A write makes the store's folders (and the data folder's, below the
// home) but never the home or XDG_DATA_HOME itself.
TEST_F(NewsTest, WriteCreatesFoldersBelowAnExistingHomeOnly)
{
    const char* const latest[] = {"abc", "latest", nullptr};
    ASSERT_EQ(news_store_write("text", latest), NEWS_STORE_OK);
    EXPECT_EQ(read_file(latest_path("abc")), "text");
#ifndef __APPLE__
    for (const std::string& dir : {home + "/.local", home + "/.local/share"})
        EXPECT_EQ(mode_of(dir), 0700u) << dir;
#endif
    for (const std::string& dir : {store, store + "/abc"})
        EXPECT_EQ(mode_of(dir), 0755u) << dir;
    // The folders exist by now, so the second write shows that finding them already there is no
    // error.
    EXPECT_EQ(news_store_write("again", latest), NEWS_STORE_OK);
    EXPECT_EQ(read_file(latest_path("abc")), "again");

    // Its parent exists, so a write that created every absent folder on the way would succeed
    // here.
    const std::string missing = home + "/missing";
    for (const char* variable : {"HOME", "XDG_DATA_HOME"}) {
        SCOPED_TRACE(variable);
        ScopedEnv gone(variable, missing);
        EXPECT_EQ(news_store_write("text", latest), NEWS_STORE_UNWRITABLE);
        EXPECT_FALSE(fs::exists(missing));
    }
}

TEST_F(NewsTest, ReadTellsMissingFromEmptyAndCreatesNothing)
{
    const char* const news[] = {"quill-news", nullptr};
    const char* const latest[] = {"abc", "latest", nullptr};
    char* text = nullptr;

    EXPECT_EQ(news_store_read(news, &text), 0);
    // A missing file and an empty one both return 0; only the pointer tells them apart, null here
    // and "" below.
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(news_store_read(latest, &text), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_TRUE(fs::is_empty(home)) << "reading created something";

    write_file(news_path(), "");
    EXPECT_EQ(news_store_read(news, &text), 0);
    EXPECT_EQ(take(text), "");

    // The byte 0xff never occurs in valid UTF-8, so this passes only if the bytes come back
    // unconverted.
    write_file(news_path(), "stored\xff text");
    EXPECT_EQ(news_store_read(news, &text), 0);
    EXPECT_EQ(take(text), "stored\xff text");
}

TEST_F(NewsTest, WriteReplacesTheWholeFileAndLeavesNothingElse)
{
    const char* const latest[] = {"abc", "latest", nullptr};
    EXPECT_EQ(news_store_write("a rather long first text", latest), NEWS_STORE_OK);
    EXPECT_EQ(read_file(latest_path("abc")), "a rather long first text");
    // The new text is 5 characters against the old 24; overwriting without truncation would leave
    // 19 old ones behind.
    EXPECT_EQ(news_store_write("short", latest), NEWS_STORE_OK);
    EXPECT_EQ(read_file(latest_path("abc")), "short");

    EXPECT_EQ(news_store_write("", latest), NEWS_STORE_OK);
    EXPECT_EQ(fs::file_size(latest_path("abc")), 0u);
    char* text = nullptr;
    EXPECT_EQ(news_store_read(latest, &text), 0);
    EXPECT_EQ(take(text), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(store + "/abc"), fs::directory_iterator()), 1)
        << "a temporary file was left behind";

    // A text the store could not read back is not stored.
    const std::string longest(NEWS_STORE_MAX_TEXT, 'x');
    EXPECT_EQ(news_store_write(longest.c_str(), latest), NEWS_STORE_OK);
    EXPECT_EQ(news_store_read(latest, &text), 0);
    EXPECT_EQ(take(text), longest);
    // The limit itself is accepted and one character more is refused, with the earlier contents
    // left in place.
    EXPECT_EQ(news_store_write((longest + "x").c_str(), latest), NEWS_STORE_REFUSED);
    EXPECT_EQ(read_file(latest_path("abc")), longest);
}

}  // namespace
