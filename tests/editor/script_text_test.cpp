// Texts placed in page scripts: a real script engine must read back exactly
// the text that was sent, whatever it holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "editor/script_text.h"
#include "editor/tesk_ui.h"

namespace {

// Two lowercase digits for each byte, the same form as Buffer.toString('hex') in node, so both
// sides compare as plain ASCII whatever the texts hold.
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type keeps c >> 4 within 0 to 15. With a signed char, 0xc3 would be negative
    // and index before the table.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Takes ownership of a text allocated with malloc: copies it, then frees it. A null pointer
// becomes "(null)", since a std::string must not be built from one.
std::string owned(char* text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

// Runs the scripts in one node process, each in the same global scope, and
// returns the strings Tesk.messageHandler received and the identifiers set,
// as hexadecimal UTF-8.
std::string run_in_node(const std::vector<std::string>& scripts)
{
    // A writable array, because mkstemp replaces the X's in place with the name it picked.
    char path[] = "/tmp/murmel-script-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "mkstemp failed";
    close(fd);
    {
        // The enclosing block closes the stream, so the whole script is on disk before node opens
        // it.
        std::ofstream js(path, std::ios::binary);
        // With window being the global object, an assignment to window.hostBundleIdentifier can be
        // read back as a plain global.
        js << "const seen = [];\nglobalThis.window = globalThis;\nglobalThis.Tesk = { messageHandler: (s) => seen.push(s) };\n";
        // After each script an identifier it set is moved into seen and deleted, so it is reported
        // once and in its place among the messages.
        for (const std::string& script : scripts)
            js << script << "\nif (globalThis.hostBundleIdentifier !== undefined) {"
               << " seen.push(hostBundleIdentifier); delete globalThis.hostBundleIdentifier; }\n";
        js << "process.stdout.write(seen.map((s) => Buffer.from(s, 'utf8').toString('hex')).join(' '));\n";
    }
    std::string output;
    // Standard error is merged into the output, so a syntax error in a script shows up in the
    // failed comparison.
    if (FILE* node = popen(("node --no-warnings " + std::string(path) + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, node)) > 0;) output.append(buffer, n);
        pclose(node);
    }
    unlink(path);
    return output;
}

TEST(ScriptText, HostileTextsReadBackUnchangedInARealScriptEngine)
{
    if (system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
    // Every ASCII character except NUL, which would end the text early when it is passed as a C
    // string.
    const std::string all_bytes = [] {
        std::string s;
        for (int c = 1; c < 128; ++c) s += static_cast<char>(c);
        return s;
    }();
    const std::vector<std::string> texts = {
        "",
        R"(a\b'c)",
        "line one\nline two\r\nline three\rend",
        "\xe2\x80\xa8 separators \xe2\x80\xa9",
        "'); globalThis.owned = 1; ('",
        "\\'\\\\'\\",
        "</script><script>alert(1)</script>",
        "${x} `y` \"z\" %s %@ \xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb8",
        all_bytes,
    };
    std::vector<std::string> scripts;
    std::string expected;
    for (const std::string& text : texts) {
        scripts.push_back(owned(tesk_ui_message_script(text.c_str())));
        scripts.push_back(owned(editor_host_identifier_script(text.c_str())));
        // Each text yields two entries in the order its scripts were added: the message, which
        // carries the prefix "m ", and then the bare identifier.
        expected += (expected.empty() ? "" : " ") + hex("m " + text) + " " + hex(text);
    }
    EXPECT_EQ(run_in_node(scripts), expected);
}

TEST(ScriptText, BytesThatAreNotUtf8ArriveAsTheCodeUnitsOfTheirValues)
{
    if (system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
    // Stray continuation, cut sequence, surrogate, above U+10FFFF, overlong.
    const std::string text = "a\xff" "b\xc3" "c\xed\xa0\x80" "d\xf4\x90\x80\x80" "e\xc0\xaf" "f\xe2\x82";
    // For example 0xff becomes the bytes c3 bf, which is U+00FF: 0xc0 | 3, then 0x80 | 0x3f.
    // Values from 0x80 up always fit this two-byte form.
    std::string shown;  // each stray byte as U+00NN, in UTF-8
    for (unsigned char c : text) {
        if (c < 0x80) {
            shown += static_cast<char>(c);
        } else {
            shown += static_cast<char>(0xc0 | (c >> 6));
            shown += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    EXPECT_EQ(run_in_node({owned(tesk_ui_message_script(text.c_str()))}), hex("m " + shown));
}

TEST(ScriptText, HostIdentifierScriptAndPagePath)
{
    EXPECT_EQ(owned(editor_host_identifier_script("org.example.host")),
              "window.hostBundleIdentifier = 'org.example.host';");
    EXPECT_EQ(owned(editor_host_identifier_script("x';alert(1);'")),
              R"(window.hostBundleIdentifier = 'x\';alert(1);\'';)");

    // Trailing slashes collapse to a single one before index.html, and the root gives
    // "/index.html", not "//index.html". A space stays as it is, because the result is a file path
    // and not a URL.
    const std::pair<const char*, const char*> paths[] = {
        {"/b.lv2", "/b.lv2/index.html"},
        {"/b.lv2/", "/b.lv2/index.html"},
        {"/b.lv2///", "/b.lv2/index.html"},
        {"/", "/index.html"},
        {"/with space/b.lv2/", "/with space/b.lv2/index.html"},
    };
    for (const auto& [dir, page] : paths) EXPECT_EQ(owned(editor_page_path(dir)), page) << dir;
}

}  // namespace
