// The "quillV1 " commands against a real store in a temporary home.
#include "news_test_support.h"

namespace {

using namespace news_test;
using Replies = std::vector<std::string>;

// A fresh fixture object is built for each test, so `page` holds no replies from an earlier one;
// the parameterised sync tests below inherit it too.
class NewsProtocolTest : public NewsTest {
protected:
    ReplyLog page;
};

TEST_F(NewsProtocolTest, InitOnAnEmptyMachineSendsOnlyDoneAndCreatesNothing)
{
    // A missing file gives no reply at all, so only the closing `initDone` is left, with its
    // trailing space. The check on `home` then shows that reading does not make the store folder
    // either.
    EXPECT_EQ(page.send("quillV1 init page"), Replies{"quillV1 initDone "});
    EXPECT_TRUE(fs::is_empty(home));
}

TEST_F(NewsProtocolTest, InitRepliesForEachExistingFileInOrder)
{
    // No store exists yet, so this write also has to make the folder. A successful write is
    // silent, hence the empty reply list.
    EXPECT_EQ(page.send("quillV1 newSid abc"), Replies{});
    // News and latest are still missing and are skipped rather than reported as failed. The
    // parentheses around `Replies{...}` are needed because the preprocessor would split the
    // macro's arguments at a comma inside bare braces.
    EXPECT_EQ(page.send("quillV1 init page"), (Replies{"quillV1 initSid abc", "quillV1 initDone "}));

    // Empty files still give their reply; NAME runs to the end, spaces included.
    write_file(system_path(), "");
    write_file(news_path(), "");
    write_file(latest_path("my page"), "");
    EXPECT_EQ(page.send("quillV1 init my page"),
              (Replies{"quillV1 initSid ", "quillV1 initNews ", "quillV1 initLatest ",
                       "quillV1 initDone "}));

    write_file(system_path(), "sid-1");
    // Quotes and a backslash must come back byte for byte, with no escaping added on the way into
    // the reply.
    write_file(news_path(), "tag00001 news 'quoted' \\ text");
    write_file(latest_path("my page"), "tag00002 latest");
    EXPECT_EQ(page.send("quillV1 init my page"),
              (Replies{"quillV1 initSid sid-1", "quillV1 initNews tag00001 news 'quoted' \\ text",
                       "quillV1 initLatest tag00002 latest", "quillV1 initDone "}));
    // Sid and news are shared by every NAME, while latest belongs to one. `other` has no folder,
    // so just its `initLatest` drops out.
    EXPECT_EQ(page.send("quillV1 init other"),
              (Replies{"quillV1 initSid sid-1", "quillV1 initNews tag00001 news 'quoted' \\ text",
                       "quillV1 initDone "}));
}

TEST_F(NewsProtocolTest, GetNewsRepliesWithTheTextOrTheBarePrefix)
{
    // Unlike init, getNews answers even when the file is missing, so a missing and an empty file
    // look the same to the page.
    EXPECT_EQ(page.send("quillV1 getNews "), Replies{"quillV1 getNews "});
    EXPECT_EQ(page.send("quillV1 getNews anything at all"), Replies{"quillV1 getNews "});
    EXPECT_TRUE(fs::is_empty(home));
    write_file(news_path(), "");
    EXPECT_EQ(page.send("quillV1 getNews "), Replies{"quillV1 getNews "});
    write_file(news_path(), "tag00001 the news");
    EXPECT_EQ(page.send("quillV1 getNews x"), Replies{"quillV1 getNews tag00001 the news"});
}

TEST_F(NewsProtocolTest, TextsThatMatchNoWholePrefixAreIgnored)
{
    // With all three files filled, a text wrongly taken for a command would have something to send
    // back or overwrite.
    write_file(system_path(), "sid");
    write_file(news_path(), "tag00001 news");
    write_file(latest_path("abc"), "tag00002 latest");
    const auto before = snapshot(home);
    // A command counts only with its exact prefix, trailing space included: `quillV1 init` lacks
    // that space. Words that occur only in replies, another letter case, a leading or doubled
    // space and a tab must not match either.
    for (const char* text :
         {"", "quillV1", "quillV1 ", "quillV1 init", "quillV1 getNews", "quillV1 newSid",
          "quillV1 syncNews", "quillV1 syncLatest", "quillV1 syncNewsForce",
          "quillV1 syncLatestForce", "quillV1 initSid abc", "quillV1 initDone ",
          "quillV1 syncNewsConflict tag00001 x", "quillv1 init abc", " quillV1 init abc",
          "quillV2 getNews ", "quillV1  init abc", "quillV1\tinit abc"}) {
        EXPECT_EQ(page.send(text), Replies{}) << '"' << text << '"';
    }
    EXPECT_EQ(snapshot(home), before);
}

// One sync case: what the file holds before (nullopt: missing), the sync
// text, and what the file holds after; a conflict carries the old text.
struct SyncCase {
    const char* what;
    std::optional<std::string> stored;
    // Either `-`, one separator byte and the new text from offset 2, or an 8-byte base tag, one
    // separator byte and the new text from offset 9.
    std::string sync_text;
    std::optional<std::string> after;
    // When set, `stored` must hold a value, because the expected reply dereferences it, and
    // `after` must repeat it, since a conflict leaves the file alone.
    bool conflict;
};

// A missing or empty file accepts either form. Otherwise the first 8 stored bytes must equal the
// base tag: `tag0000` has only 7, so it conflicts even with `tag0000 `. A leading `-` selects the
// create form first, so `-ag00001` conflicts although the bytes agree. 0xe9 and 0x69 differ in the
// top bit alone, which catches a comparison that drops it.
const SyncCase SYNC_CASES[] = {
    {"create into missing", std::nullopt, "- first text", "first text", false},
    {"create into empty", "", "-:first text", "first text", false},
    {"create over text", "tag00001 old", "- new text", "tag00001 old", true},
    {"tagged into missing", std::nullopt, "whatever tag00002 new", "tag00002 new", false},
    {"tagged into empty", "", "whatever tag00002 new", "tag00002 new", false},
    {"tag matches", "tag00001 old", "tag00001 tag00002 new", "tag00002 new", false},
    {"separator not examined", "tag00001 old", "tag00001Xtag00002 new", "tag00002 new", false},
    {"last tag byte differs", "tag00001 old", "tag00002 tag00003 new", "tag00001 old", true},
    {"first tag byte differs", "tag00001 old", "Tag00001 tag00003 new", "tag00001 old", true},
    {"stored shorter than a tag", "tag0000", "tag0000  tag00003 new", "tag0000", true},
    {"stored exactly a tag", "tag00001", "tag00001 tag00003 new", "tag00003 new", false},
    {"high-bit tag matches", "\xe9\x80\xff\xfe\x81\x90\xa0\xc3 old",
     "\xe9\x80\xff\xfe\x81\x90\xa0\xc3 tag00002 new", "tag00002 new", false},
    {"high bit is part of the byte", "\xe9\x80\xff\xfe\x81\x90\xa0\xc3 old",
     "\x69\x80\xff\xfe\x81\x90\xa0\xc3 tag00002 new", "\xe9\x80\xff\xfe\x81\x90\xa0\xc3 old",
     true},
    {"dash tag is the create form", "-ag00001 old", "-ag00001 tag00002 new", "-ag00001 old",
     true},
    {"shorter over longer", "tag00001 a much longer old text than the new one",
     "tag00001 tag00002", "tag00002", false},
    {"empty new text", "tag00001 old", "tag00001 ", "", false},
    {"empty created text", std::nullopt, "- ", "", false},
    {"quotes and backslashes", "tag00001 it's \\ stored", "tag00009 x", "tag00001 it's \\ stored",
     true},
};

// Too short for their form: refused, nothing created.
const char* const SHORT_SYNC_TEXTS[] = {"", "-", "tag00001", "t"};

struct SyncTarget {
    const char* command;      // prefix, NAME and space included
    std::string word;         // the command's word in its replies
    // Starts with a slash, since it is appended directly to the store path.
    const char* below_store;  // the file the command syncs
};

// GoogleTest finds this overload by argument type and prints the command for a parameter instead
// of its raw bytes.
void PrintTo(const SyncTarget& target, std::ostream* out) { *out << target.command; }

class NewsSyncTest : public NewsProtocolTest, public ::testing::WithParamInterface<SyncTarget> {
protected:
    std::string target() const { return store + GetParam().below_store; }
};

TEST_P(NewsSyncTest, ReplacesOrConflictsAsTheTagsDecide)
{
    for (const SyncCase& c : SYNC_CASES) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        // Each case must start without the file, so that a `nullopt` in `stored` really means
        // missing and nothing carries over from the row before.
        fs::remove_all(store, ignored);
        if (c.stored)
            write_file(target(), *c.stored);

        const Replies replies = page.send(GetParam().command + c.sync_text);
        // The file is checked for both outcomes, as a right reply could still hide a wrong write.
        EXPECT_EQ(read_file(target()), c.after);
        if (c.conflict)
            EXPECT_EQ(replies, Replies{"quillV1 " + GetParam().word + "Conflict " + *c.stored});
        else
            EXPECT_EQ(replies, Replies{});
    }
}

// Both syncs name tag00001, but after the first the file begins with tag00002. The second
// therefore conflicts and receives the complete winning text, whose tag it can use as its next
// base.
TEST_P(NewsSyncTest, SecondSyncOnTheSameBaseGetsTheFirstOnesText)
{
    write_file(target(), "tag00001 base");
    const std::string command = GetParam().command;
    EXPECT_EQ(page.send(command + "tag00001 tag00002 first"), Replies{});
    EXPECT_EQ(page.send(command + "tag00001 tag00003 second"),
              Replies{"quillV1 " + GetParam().word + "Conflict tag00002 first"});
    EXPECT_EQ(read_file(target()), "tag00002 first");
}

TEST_P(NewsSyncTest, SyncTextsTooShortForTheirFormAreRefused)
{
    const Replies refused{"quillV1 " + GetParam().word + "Failed refused"};
    for (const char* text : SHORT_SYNC_TEXTS) {
        // An 8-byte `tag00001` is one byte short of the tagged form, and `-` lacks its separator.
        // The `std::string` is needed because two `const char*` values cannot be added.
        EXPECT_EQ(page.send(GetParam().command + std::string(text)), refused) << text;
        EXPECT_TRUE(fs::is_empty(home)) << text;
    }
    // Now the short text `tag00001` equals the stored tag, yet it must still be refused rather
    // than replace the file with an empty text.
    write_file(target(), "tag00001 old");
    const auto before = snapshot(home);
    for (const char* text : SHORT_SYNC_TEXTS)
        EXPECT_EQ(page.send(GetParam().command + std::string(text)), refused) << text;
    EXPECT_EQ(snapshot(home), before);
}

// The name function calls every index but 0 `Latest`. A third target needs its own name there,
// because GoogleTest requires unique names within a suite.
INSTANTIATE_TEST_SUITE_P(
    Files, NewsSyncTest,
    ::testing::Values(
        SyncTarget{"quillV1 syncNews ", "syncNews", "/quill-news"},
        SyncTarget{"quillV1 syncLatest abc ", "syncLatest", "/abc/latest"}),
    [](const auto& info) { return info.index == 0 ? "News" : "Latest"; });

TEST_F(NewsProtocolTest, SyncLatestCreatesTheNamedDirectoryWithMode755)
{
    // NAME ends at the first space here, whereas init takes the rest of the line, spaces included.
    EXPECT_EQ(page.send("quillV1 syncLatest abc - hello"), Replies{});
    EXPECT_EQ(read_file(latest_path("abc")), "hello");
    EXPECT_EQ(mode_of(store), 0755u);
    EXPECT_EQ(mode_of(store + "/abc"), 0755u);
    EXPECT_FALSE(fs::exists(news_path()));

    // Names the refusal does not cover are ordinary names.
    EXPECT_EQ(page.send("quillV1 syncLatest ... - dots"), Replies{});
    EXPECT_EQ(page.send("quillV1 syncLatest .hidden - dot"), Replies{});
    EXPECT_EQ(read_file(latest_path("...")), "dots");
    EXPECT_EQ(read_file(latest_path(".hidden")), "dot");
}

TEST_F(NewsProtocolTest, ForceWritesReplaceWhateverIsStored)
{
    // The three states are missing, empty and longer than the new text; the last would show
    // leftover bytes if the old content were not fully replaced.
    for (const std::optional<std::string>& stored :
         {std::optional<std::string>{}, std::optional<std::string>{""},
          std::optional<std::string>{"tag00001 a long text that is longer than the new one"}}) {
        std::error_code ignored;
        fs::remove_all(store, ignored);
        if (stored) {
            write_file(news_path(), *stored);
            write_file(latest_path("abc"), *stored);
        }
        EXPECT_EQ(page.send("quillV1 syncNewsForce tag00002 forced"), Replies{});
        EXPECT_EQ(page.send("quillV1 syncLatestForce abc tag00003 forced latest"), Replies{});
        EXPECT_EQ(read_file(news_path()), "tag00002 forced");
        EXPECT_EQ(read_file(latest_path("abc")), "tag00003 forced latest");
    }
    // A force write has no form to satisfy, so an empty argument is a valid text and leaves an
    // empty file, where a sync would be refused.
    EXPECT_EQ(page.send("quillV1 syncNewsForce "), Replies{});
    EXPECT_EQ(read_file(news_path()), "");
    EXPECT_EQ(page.send("quillV1 newSid "), Replies{});
    EXPECT_EQ(read_file(system_path()), "");
}

TEST_F(NewsProtocolTest, NameWithoutItsSpaceIsRefused)
{
    // The command prefix matches here, so the answer is a refusal, not the silence given to
    // `quillV1 syncLatest` without its trailing space. Without a space after NAME nothing marks
    // where the text begins.
    for (const std::string word : {"syncLatest", "syncLatestForce"})
        for (const std::string argument : {"abc", ""})
            EXPECT_EQ(page.send("quillV1 " + word + " " + argument),
                      Replies{"quillV1 " + word + "Failed refused"})
                << word << " " << argument;
    EXPECT_TRUE(fs::is_empty(home));
}

// Every way a NAME could leave its one directory below the store, with a
// bait file wherever such a path would land: nothing may be read, created
// or changed, and each command says it was refused.
TEST_F(NewsProtocolTest, RefusedNamesTouchNothing)
{
    const std::string bait = "tag00001 bait";
    // Joined to the store path, `..` and `a/../..` lead to `latest` in this folder, `../..` to the
    // one above it, and `.` or an empty NAME to `latest` in the store itself.
    const fs::path data = fs::path(store).parent_path();
    for (const std::string& path :
         {store + "/latest", (data / "latest").string(), (data.parent_path() / "latest").string(),
          home + "/latest", store + "/a/b/latest"})
        write_file(path, bait);
    // Bait for `a/`, which would otherwise reach the folder of the ordinary name `a`.
    write_file(store + "/a/latest", bait);
    const auto before = snapshot(home);

    for (const char* name : {"..", ".", "", "a/../..", "/etc", "a/b", "../..", "a/", "/"}) {
        SCOPED_TRACE(std::string("NAME \"") + name + "\"");
        const std::string n = name;
        const Replies sync_refused{"quillV1 syncLatestFailed refused"};
        // Only the latest step is refused; init still ends with `initDone`. No sid or news file
        // was written, so those give no reply.
        EXPECT_EQ(page.send("quillV1 init " + n),
                  (Replies{"quillV1 initLatestFailed refused", "quillV1 initDone "}));
        // The bait carries tag00001, so this sync would overwrite it if the path were followed.
        // The tag00009 one below would instead reveal the bait in a conflict reply, and the force
        // write needs no tag at all.
        EXPECT_EQ(page.send("quillV1 syncLatest " + n + " tag00001 tag00002 overwritten"), sync_refused);
        EXPECT_EQ(page.send("quillV1 syncLatest " + n + " tag00009 tag00002 conflict"), sync_refused);
        EXPECT_EQ(page.send("quillV1 syncLatest " + n + " - created"), sync_refused);
        EXPECT_EQ(page.send("quillV1 syncLatestForce " + n + " forced"),
                  Replies{"quillV1 syncLatestForceFailed refused"});
    }
    EXPECT_EQ(snapshot(home), before);
    // The snapshot covers `home` alone, so the absolute name `/etc` needs its own check.
    EXPECT_FALSE(fs::exists("/etc/latest"));
}

}  // namespace
