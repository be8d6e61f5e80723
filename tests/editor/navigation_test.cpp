// The web view may only show files of its own bundle; web and mail links go
// to the desktop, everything else is cancelled.
#include <gtest/gtest.h>

#include "editor/navigation.h"

namespace {

constexpr auto allow = NavigationDecision::allow;
constexpr auto cancel = NavigationDecision::cancel;
constexpr auto open = NavigationDecision::cancel_and_open;

struct NavigationCase {
    const char* url;
    NavigationDecision decision;
};

// Gives the decision as a word, so that a failed EXPECT_STREQ prints readable text. A value that
// is neither allow nor cancel reads as cancel_and_open.
const char* name(NavigationDecision d)
{
    return d == allow ? "allow" : d == cancel ? "cancel" : "cancel_and_open";
}

TEST(NavigationDecision, OnlyFilesInsideTheBundleLoad)
{
    // The file cases turn on the decoded path: it has to begin with the bundle folder and a slash
    // and name something after it. So murmel%2elv2 matches murmel.lv2, while murmel.lv2-other
    // shares the prefix but lacks the slash. Dot segments are refused even where they would stay
    // inside, as in /./index.html, and so are an encoded NUL, a malformed escape such as %zz, and
    // a host other than localhost. Schemes match in upper or lower case.
    const NavigationCase cases[] = {
        {"file:///opt/lv2/murmel.lv2/index.html", allow},
        {"file:///opt/lv2/murmel.lv2/help/page.html#top", allow},
        {"file:///opt/lv2/murmel.lv2/index.html?x=1", allow},
        {"file://localhost/opt/lv2/murmel.lv2/index.html", allow},
        {"file:///opt/lv2/murmel.lv2/my%20page.html", allow},
        {"FILE:///opt/lv2/murmel.lv2/index.html", allow},
        {"file:///opt/lv2/murmel.lv2/", cancel},  // the folder itself, not a file in it
        {"file:///opt/lv2/murmel.lv2", cancel},
        {"file:///opt/lv2/murmel.lv2-other/index.html", cancel},
        {"file:///opt/lv2/murmel.lv2x", cancel},
        {"file:///opt/lv2/murmel.lv2/../secret.html", cancel},
        {"file:///opt/lv2/murmel.lv2/help/../../secret.html", cancel},
        {"file:///opt/lv2/murmel.lv2/./index.html", cancel},
        {"file:///opt/lv2/murmel.lv2/%2e%2e/secret.html", cancel},
        {"file:///opt/lv2/murmel.lv2/%2E%2E%2Fsecret.html", cancel},
        {"file:///opt/lv2/murmel.lv2/..", cancel},
        {"file:///opt/lv2/murmel%2elv2/index.html", allow},  // decoded before comparing
        {"file:///opt/lv2/murmel.lv2%2Findex.html", allow},
        {"file:///opt/lv2/murmel.lv2/index.html%00.png", cancel},
        {"file:///opt/lv2/murmel.lv2/bad%zz", cancel},
        {"file:///opt/lv2/murmel.lv2/bad%", cancel},
        {"file:///etc/passwd", cancel},
        {"file://evil.example/opt/lv2/murmel.lv2/index.html", cancel},
        {"file:/opt/lv2/murmel.lv2/index.html", cancel},
        {"file:////opt/lv2/murmel.lv2/index.html", cancel},
        {"http://example.com/", open},
        {"https://example.com/manual?lang=en#x", open},
        {"HTTPS://example.com/", open},
        {"mailto:someone@example.com", open},
        {"https://example.com/a b", cancel},  // never hand over split-able text
        {"https://example.com/\nfile:///etc/passwd", cancel},
        {"javascript:alert(1)", cancel},
        {"data:text/html,<script>alert(1)</script>", cancel},
        {"about:blank", cancel},
        {"about:srcdoc", cancel},
        {"blob:file:///opt/lv2/murmel.lv2/x", cancel},
        {"ftp://example.com/", cancel},
        {"httpx://example.com/", cancel},
        {"/opt/lv2/murmel.lv2/index.html", cancel},
        {"index.html", cancel},
        {"", cancel},
    };
    // The same folder with one, no and two trailing slashes. Each URL must get the same decision
    // for all three, so the spelling of the directory must not matter.
    for (const char* dir : {"/opt/lv2/murmel.lv2/", "/opt/lv2/murmel.lv2", "/opt/lv2/murmel.lv2//"})
        for (const NavigationCase& c : cases)
            EXPECT_STREQ(name(editor_navigation_decision(dir, c.url)), name(c.decision))
                << c.url << " with page_dir " << dir;
}

TEST(NavigationDecision, ABundleDirectoryThatIsNotAnAbsolutePathAllowsNothing)
{
    const char* dirs[] = {"", "/", "relative.lv2/", nullptr};
    for (const char* dir : dirs) {
        // With "/" as the bundle this URL would lie inside it, as would every other absolute path,
        // so the root counts as no bundle at all.
        EXPECT_EQ(editor_navigation_decision(dir, "file:///index.html"), cancel);
        // A slash put before relative.lv2/ would make this URL match; a relative directory must
        // not be completed that way.
        EXPECT_EQ(editor_navigation_decision(dir, "file:///relative.lv2/index.html"), cancel);
    }
    EXPECT_EQ(editor_navigation_decision("/opt/lv2/murmel.lv2/", nullptr), cancel);
}

TEST(NavigationDecision, LongPathsAreRefusedNotCut)
{
    const std::string dir = "/opt/lv2/murmel.lv2/";
    // With the 20 bytes of the directory this makes a path of 5020 bytes, which must be cancelled.
    // The 3020-byte path below is still allowed, so the length limit has to lie between the two.
    const std::string long_name(5000, 'a');
    EXPECT_EQ(editor_navigation_decision(dir.c_str(), ("file://" + dir + long_name).c_str()), cancel);
    EXPECT_EQ(editor_navigation_decision(dir.c_str(), ("file://" + dir + std::string(3000, 'a')).c_str()),
              allow);
}

}  // namespace
