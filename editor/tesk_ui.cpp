#include "editor/tesk_ui.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr char MESSAGE_OPEN[] = "Tesk.messageHandler('m ";
constexpr char MESSAGE_CLOSE[] = "')";

}  // namespace

// The page receives the text inside a single-quoted script string, so the two
// characters that could end or bend that string are escaped. Doing both in
// one pass is the same as doubling every backslash first and then putting a
// backslash before every quote: the backslashes added for quotes are never
// doubled. Line breaks are not escaped; callers send texts without them.
char* tesk_ui_message_script(const char* text)
{
    size_t length = sizeof MESSAGE_OPEN - 1 + sizeof MESSAGE_CLOSE - 1;
    for (const char* p = text; *p; ++p)
        length += (*p == '\\' || *p == '\'') ? 2 : 1;

    char* script = static_cast<char*>(malloc(length + 1));
    if (!script)
        return nullptr;
    char* out = script;
    memcpy(out, MESSAGE_OPEN, sizeof MESSAGE_OPEN - 1);
    out += sizeof MESSAGE_OPEN - 1;
    for (const char* p = text; *p; ++p) {
        if (*p == '\\' || *p == '\'')
            *out++ = '\\';
        *out++ = *p;
    }
    memcpy(out, MESSAGE_CLOSE, sizeof MESSAGE_CLOSE);  // with the terminator
    return script;
}

void tesk_ui_send_message(tesk_ui* ui, const char* text)
{
    if (!ui || !text || !ui->view.evaluate_script)
        return;
    char* script = tesk_ui_message_script(text);
    if (!script)
        return;
    ui->view.evaluate_script(ui->view.context, script);
    free(script);
}
