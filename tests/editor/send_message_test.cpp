// The one text path from native code to the page: every text arrives inside
// a single-quoted script string, escaped so that the string holds it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "editor/tesk_ui.h"

namespace {

// Stands in for the web view. The callback is a plain function pointer, so evaluate is static and
// finds its log through context; storing a std::string copies the script, which therefore need not
// outlive the call.
struct ScriptLog {
    std::vector<std::string> scripts;
    static void evaluate(void* context, const char* script)
    {
        static_cast<ScriptLog*>(context)->scripts.push_back(script);
    }
};

struct EscapeCase {
    std::string text;
    std::string script;
};

TEST(TeskUiSendMessage, EscapesWhatASingleQuotedStringCannotHold)
{
    const std::string long_text(100000, 'x');
    // Each of these 10000 characters needs an escape, so the escaped text is twice as long: 10000
    // backslashes, then 5000 pairs of backslash and quote. Output space counted from the input
    // length alone would not hold it.
    const std::string long_hostile = std::string(5000, '\\') + std::string(5000, '\'');
    const EscapeCase cases[] = {
        {"", "Tesk.messageHandler('m ')"},
        {"quillV1 initDone ", "Tesk.messageHandler('m quillV1 initDone ')"},
        {R"(a\b'c)", R"(Tesk.messageHandler('m a\\b\'c'))"},
        {R"(\')", R"(Tesk.messageHandler('m \\\''))"},
        {R"('\)", R"(Tesk.messageHandler('m \'\\'))"},
        {"'", R"(Tesk.messageHandler('m \''))"},
        {R"(\)", R"(Tesk.messageHandler('m \\'))"},
        {R"(\\'')", R"(Tesk.messageHandler('m \\\\\'\''))"},
        {"');alert(1);('", R"(Tesk.messageHandler('m \');alert(1);(\''))"},
        {R"(\');x=(\')", R"(Tesk.messageHandler('m \\\');x=(\\\''))"},
        // Line breaks and the other characters a string literal cannot hold.
        {"a\nb\r\nc", R"(Tesk.messageHandler('m a\nb\r\nc'))"},
        {"\xe2\x80\xa8\xe2\x80\xa9", R"(Tesk.messageHandler('m \u2028\u2029'))"},
        {"\x01\t\x1f\x7f", R"(Tesk.messageHandler('m \x01\x09\x1f\x7f'))"},
        {"\\\n'", R"(Tesk.messageHandler('m \\\n\''))"},
        // Bytes that are not UTF-8 would make the script text unreadable.
        {"a\xff\xc3(\xed\xa0\x80\xc0\xaf", R"(Tesk.messageHandler('m a\xff\xc3(\xed\xa0\x80\xc0\xaf'))"},
        // Everything else passes through untouched, double quotes and
        // multi-byte UTF-8 included.
        {"\"%@ %s $x `y` \xc3\xa9\xe2\x82\xac", "Tesk.messageHandler('m \"%@ %s $x `y` \xc3\xa9\xe2\x82\xac')"},
        {long_text, "Tesk.messageHandler('m " + long_text + "')"},
        {long_hostile, "Tesk.messageHandler('m " + std::string(10000, '\\') +
                           [] {
                               std::string quotes;
                               for (int i = 0; i < 5000; ++i)
                                   quotes += "\\'";
                               return quotes;
                           }() +
                           "')"},
    };

    ScriptLog log;
    tesk_ui ui{};
    ui.view.context = &log;
    ui.view.evaluate_script = &ScriptLog::evaluate;
    for (const EscapeCase& c : cases) {
        // Emptied for each case, so the size check below proves that one call evaluates exactly
        // one script.
        log.scripts.clear();
        tesk_ui_send_message(&ui, c.text.c_str());
        // ASSERT rather than EXPECT, since the next line reads scripts[0], which does not exist if
        // nothing was sent.
        ASSERT_EQ(log.scripts.size(), 1u);
        EXPECT_EQ(log.scripts[0], c.script) << "text: " << c.text.substr(0, 40);

        // The builder must return the very script that the send path evaluates. Its result belongs
        // to the caller and is released with free.
        char* built = tesk_ui_message_script(c.text.c_str());
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built, c.script);
        free(built);
    }
}

TEST(TeskUiSendMessage, DeliversInCallOrderAndToleratesAViewWithoutScripts)
{
    ScriptLog log;
    tesk_ui ui{};
    ui.view.context = &log;
    ui.view.evaluate_script = &ScriptLog::evaluate;
    tesk_ui_send_message(&ui, "one");
    tesk_ui_send_message(&ui, "two");
    EXPECT_EQ(log.scripts, (std::vector<std::string>{"Tesk.messageHandler('m one')",
                                                      "Tesk.messageHandler('m two')"}));

    // No context or callback is assigned here, so the message has nowhere to go; the test passes
    // if the call simply returns.
    tesk_ui no_view{};
    tesk_ui_send_message(&no_view, "nobody listens");
}

}  // namespace
