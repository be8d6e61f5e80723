// The "quillV1 " news protocol: the editor page's commands on the news store
// and the replies sent back through tesk_ui_send_message.
//
// No state is kept between messages; the store files are the only state.
// Failures are not reported to the page, except a sync conflict. UI thread.
#pragma once

#include "editor/tesk_ui.h"

// Handles one page message (the text after the bridge's "m" and separator).
// Texts that match no command are ignored. This is the editor's on_message.
void news_handle_message(tesk_ui* ui, const char* text);

// Compare-and-swap of one file: [file] when `name` is null, else
// [name, file]. A sync text is either "-" + separator + new text (stored only
// into an empty or missing file) or an 8-byte base tag + separator + new
// text (stored when the file is empty or its first 8 bytes equal the tag).
// On conflict the page gets "quillV1 <conflict_word> <stored text>". A sync
// text too short for its form is ignored.
void news_sync(tesk_ui* ui, const char* name, const char* file, const char* sync_text,
               const char* conflict_word);
