// The content rules name the bundle directory as a literal, anchored prefix
// with its trailing slash, in valid JSON.
#include <gtest/gtest.h>

#include <string>

#include "editor/linux/helper/content_filter.h"

namespace {

// Returns the pattern of the last rule, still JSON-escaped. rfind skips the blocking rule's ".*",
// and the closing text searched for occurs only in the rule that lets the bundle through.
std::string allowed_pattern(const std::string& json)
{
    const std::string key = R"("url-filter":")";
    const size_t start = json.rfind(key) + key.size();
    return json.substr(start, json.find(R"(","url-filter-is-case)") - start);
}

TEST(ContentFilter, BundlePrefixIsEscapedForTheRegexThenForJson)
{
    // Escaping happens twice: a dot becomes \. for the regex, then \\. in JSON. A quote means
    // nothing to the regex, so it gets one backslash from JSON alone, while a backslash doubles
    // twice into four. The first two cases differ only in the trailing slash, which must come out
    // exactly once.
    const struct {
        std::string dir_uri;
        std::string pattern;  // as it stands inside the JSON string
    } cases[] = {
        {"file:///usr/lib/lv2/tovik-murmel.lv2", R"(^file:///usr/lib/lv2/tovik-murmel\\.lv2/)"},
        {"file:///usr/lib/lv2/tovik-murmel.lv2/", R"(^file:///usr/lib/lv2/tovik-murmel\\.lv2/)"},
        {"file:///a%20b/c+d(1)[2]{3}^$|?*.lv2",
         R"(^file:///a%20b/c\\+d\\(1\\)\\[2\\]\\{3\\}\\^\\$\\|\\?\\*\\.lv2/)"},
        {"file:///q\"uote\\back", R"(^file:///q\"uote\\\\back/)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(allowed_pattern(content_filter_json(c.dir_uri)), c.pattern) << c.dir_uri;
}

TEST(ContentFilter, BlocksEverythingThenLetsTheBundleThrough)
{
    // Order matters here: ignore-previous-rules lifts only the rules before it, so the block has
    // to come first.
    EXPECT_EQ(content_filter_json("file:///b.lv2"),
              R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}},)"
              R"({"trigger":{"url-filter":"^file:///b\\.lv2/","url-filter-is-case-sensitive":true},)"
              R"("action":{"type":"ignore-previous-rules"}}])");
}

}  // namespace
