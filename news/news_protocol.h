// The "quillV1 " news protocol: the editor page's commands on the news store
// and the replies to them, which go wherever the caller sends them (the
// editor's LV2 glue hands them to the page).
//
// No state is kept between messages; the store files are the only state.
// A command that fails says so: "quillV1 <word>Failed <reason>", where
// <word> is the command's own word (for init, the part that failed:
// initSid, initNews, initLatest) and <reason> one of unwritable, busy,
// unreadable, refused. init always ends with "quillV1 initDone ". UI thread.
#pragma once

// Where the replies go: send(context, text) once per reply, in order. The
// text is only valid during the call.
struct NewsReplies {
    void (*send)(void* context, const char* text);
    void* context;
};

// Handles one page message (the text after the bridge's "m" and separator).
// Texts that match no command are ignored.
void news_handle_message(const NewsReplies* replies, const char* text);

// Compare-and-swap of one file: [file] when `name` is null, else
// [name, file]. A sync text is either "-" + separator + new text (stored only
// into an empty or missing file) or an 8-byte base tag + separator + new
// text (stored when the file is empty or its first 8 bytes equal the tag).
// On conflict the page gets "quillV1 <word>Conflict <stored text>"; on
// failure "quillV1 <word>Failed <reason>" (a sync text too short for its
// form is refused).
void news_sync(const NewsReplies* replies, const char* name, const char* file,
               const char* sync_text, const char* word);
