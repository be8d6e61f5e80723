#include "editor/script_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The length of the well-formed UTF-8 sequence at `p`, or 0 when the byte
// there does not start one (overlong forms, surrogates and values above
// U+10FFFF are not well formed).
size_t utf8_sequence_length(const unsigned char* p)
{
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    size_t length;
    uint32_t min, code;
    if ((c & 0xe0) == 0xc0) length = 2, min = 0x80, code = c & 0x1f;
    else if ((c & 0xf0) == 0xe0) length = 3, min = 0x800, code = c & 0x0f;
    else if ((c & 0xf8) == 0xf0) length = 4, min = 0x10000, code = c & 0x07;
    else return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((p[k] & 0xc0) != 0x80) return 0;
        code = (code << 6) | (p[k] & 0x3f);
    }
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return length;
}

constexpr char HEX[] = "0123456789abcdef";

// Writes the literal form of the character at `p` into `out` (when not null)
// and returns how many bytes of the text it consumed; `*written` gets the
// length of the literal form.
size_t escape_one(const unsigned char* p, char* out, size_t* written)
{
    char buffer[6];
    size_t n = 0;
    size_t consumed = 1;
    const unsigned char c = p[0];
    const size_t sequence = utf8_sequence_length(p);
    if (c == '\\' || c == '\'') {
        buffer[n++] = '\\';
        buffer[n++] = static_cast<char>(c);
    } else if (c == '\n' || c == '\r') {
        buffer[n++] = '\\';
        buffer[n++] = c == '\n' ? 'n' : 'r';
    } else if (c < 0x20 || c == 0x7f || sequence == 0) {
        // A byte that is not part of UTF-8 text reaches the page as the code
        // unit of the same number, so the script text itself stays UTF-8.
        buffer[n++] = '\\';
        buffer[n++] = 'x';
        buffer[n++] = HEX[c >> 4];
        buffer[n++] = HEX[c & 15];
    } else if (sequence == 3 && c == 0xe2 && p[1] == 0x80 && (p[2] == 0xa8 || p[2] == 0xa9)) {
        // U+2028 and U+2029 end a line in older script engines.
        memcpy(buffer, p[2] == 0xa8 ? "\\u2028" : "\\u2029", 6);
        n = 6;
        consumed = 3;
    } else {
        memcpy(buffer, p, sequence);
        n = consumed = sequence;
    }
    if (out) memcpy(out, buffer, n);
    *written = n;
    return consumed;
}

}  // namespace

char* quoted_script(const char* open, const char* text, const char* close)
{
    const size_t open_length = strlen(open);
    const size_t close_length = strlen(close);
    const auto* in = reinterpret_cast<const unsigned char*>(text);

    size_t length = open_length + close_length;
    size_t written;
    for (const unsigned char* p = in; *p;) {
        p += escape_one(p, nullptr, &written);
        length += written;
    }

    char* script = static_cast<char*>(malloc(length + 1));
    if (!script) return nullptr;
    char* out = script;
    memcpy(out, open, open_length);
    out += open_length;
    for (const unsigned char* p = in; *p;) {
        p += escape_one(p, out, &written);
        out += written;
    }
    memcpy(out, close, close_length + 1);  // with the terminator
    return script;
}
