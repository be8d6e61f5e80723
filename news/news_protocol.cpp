#include "news/news_protocol.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "news/news_store.h"

namespace {

constexpr char SYSTEM_FILE[] = "quill-system";
constexpr char NEWS_FILE[] = "quill-news";
constexpr char LATEST_FILE[] = "latest";

constexpr size_t TAG_LENGTH = 8;
constexpr size_t TAGGED_TEXT_OFFSET = TAG_LENGTH + 1;  // tag, separator
constexpr size_t CREATE_TEXT_OFFSET = 2;               // "-", separator

// The reason words of failure replies, by NewsStoreResult.
const char* const REASONS[] = {"", "unwritable", "busy", "unreadable", "refused"};

// A NAME becomes one path component below the store directory. Refusing a
// slash, "." and ".." keeps every access inside the store directory; the
// empty name is refused too, since it would name the store directory itself.
bool name_accepted(const char* name)
{
    return *name && strchr(name, '/') == nullptr && strcmp(name, ".") != 0 &&
           strcmp(name, "..") != 0;
}

void send_and_free(const NewsReplies* replies, char* reply)
{
    replies->send(replies->context, reply);
    free(reply);
}

// Built without the heap, so that even running out of memory is reported.
void send_failure(const NewsReplies* replies, const char* word, NewsStoreResult result)
{
    char reply[64];
    snprintf(reply, sizeof reply, "quillV1 %sFailed %s", word, REASONS[result]);
    replies->send(replies->context, reply);
}

// "quillV1 <word> <text>", or the failure reply when it cannot be built.
void send_text(const NewsReplies* replies, const char* word, const char* text)
{
    char* reply = str_concat("quillV1 ", word, " ", text);
    if (reply)
        send_and_free(replies, reply);
    else
        send_failure(replies, word, NEWS_STORE_UNREADABLE);
}

void send_result(const NewsReplies* replies, const char* word, NewsStoreResult result)
{
    if (result != NEWS_STORE_OK)
        send_failure(replies, word, result);
}

// Each part is read and answered in turn: its text when the file exists,
// nothing when it does not, a failure when it cannot be read. The page
// always gets "quillV1 initDone " last.
void handle_init(const NewsReplies* replies, const char* name)
{
    const char* const system_file[] = {SYSTEM_FILE, nullptr};
    const char* const news_file[] = {NEWS_FILE, nullptr};
    const char* const latest_file[] = {name, LATEST_FILE, nullptr};
    const char* const* files[] = {system_file, news_file, latest_file};
    const char* const words[] = {"initSid", "initNews", "initLatest"};
    for (size_t i = 0; i < sizeof files / sizeof files[0]; ++i) {
        char* text = nullptr;
        if (files[i] == latest_file && !name_accepted(name))
            send_failure(replies, words[i], NEWS_STORE_REFUSED);
        else if (news_store_read(files[i], &text) != 0)
            send_failure(replies, words[i], NEWS_STORE_UNREADABLE);
        else if (text)
            send_text(replies, words[i], text);
        free(text);
    }
    replies->send(replies->context, "quillV1 initDone ");
}

void handle_get_news(const NewsReplies* replies)
{
    const char* const news_file[] = {NEWS_FILE, nullptr};
    char* text;
    if (news_store_read(news_file, &text) != 0) {
        send_failure(replies, "getNews", NEWS_STORE_UNREADABLE);
        return;
    }
    send_text(replies, "getNews", text ? text : "");
    free(text);
}

// Splits "NAME rest" at the first space into a heap copy of NAME and the
// text after the space. Null when there is no space or no memory.
char* split_name(const char* argument, const char** rest)
{
    const char* space = strchr(argument, ' ');
    if (!space)
        return nullptr;
    const size_t length = static_cast<size_t>(space - argument);
    char* name = static_cast<char*>(malloc(length + 1));
    if (!name)
        return nullptr;
    memcpy(name, argument, length);
    name[length] = '\0';
    *rest = space + 1;
    return name;
}

void handle_sync_latest(const NewsReplies* replies, const char* argument)
{
    const char* sync_text;
    char* name = split_name(argument, &sync_text);
    if (name && name_accepted(name))
        news_sync(replies, name, LATEST_FILE, sync_text, "syncLatest");
    else
        send_failure(replies, "syncLatest", NEWS_STORE_REFUSED);
    free(name);
}

void handle_sync_latest_force(const NewsReplies* replies, const char* argument)
{
    const char* text;
    char* name = split_name(argument, &text);
    if (name && name_accepted(name)) {
        const char* const latest_file[] = {name, LATEST_FILE, nullptr};
        send_result(replies, "syncLatestForce", news_store_write(text, latest_file));
    } else {
        send_failure(replies, "syncLatestForce", NEWS_STORE_REFUSED);
    }
    free(name);
}

// Does the stored text take the sync? An empty or missing file takes any;
// otherwise only a base tag equal to its first 8 bytes (as unsigned bytes),
// never the create form. A text shorter than the tag never matches.
bool sync_replaces(const char* stored, const char* sync_text, bool create_form)
{
    if (!stored || !*stored)
        return true;
    if (create_form)
        return false;
    for (size_t i = 0; i < TAG_LENGTH; ++i)
        if (stored[i] == '\0' || static_cast<unsigned char>(stored[i]) !=
                                     static_cast<unsigned char>(sync_text[i]))
            return false;
    return true;
}

const struct Command {
    const char* prefix;
    size_t length;
} COMMANDS[] = {
#define COMMAND(text) {text, sizeof text - 1}
    COMMAND("quillV1 init "),       COMMAND("quillV1 getNews "),
    COMMAND("quillV1 newSid "),     COMMAND("quillV1 syncNews "),
    COMMAND("quillV1 syncLatest "), COMMAND("quillV1 syncNewsForce "),
    COMMAND("quillV1 syncLatestForce "),
#undef COMMAND
};

enum CommandIndex {
    COMMAND_INIT,
    COMMAND_GET_NEWS,
    COMMAND_NEW_SID,
    COMMAND_SYNC_NEWS,
    COMMAND_SYNC_LATEST,
    COMMAND_SYNC_NEWS_FORCE,
    COMMAND_SYNC_LATEST_FORCE,
    COMMAND_NONE,
};

// Each prefix is compared over its whole length, final space included, so
// no prefix is the start of another; strncmp stops at the text's end.
CommandIndex find_command(const char* text)
{
    for (size_t i = 0; i < COMMAND_NONE; ++i)
        if (strncmp(text, COMMANDS[i].prefix, COMMANDS[i].length) == 0)
            return static_cast<CommandIndex>(i);
    return COMMAND_NONE;
}

}  // namespace

void news_sync(const NewsReplies* replies, const char* name, const char* file,
               const char* sync_text, const char* word)
{
    const bool create_form = sync_text[0] == '-';
    const size_t text_offset = create_form ? CREATE_TEXT_OFFSET : TAGGED_TEXT_OFFSET;
    if (strnlen(sync_text, text_offset) < text_offset) {
        send_failure(replies, word, NEWS_STORE_REFUSED);
        return;
    }
    const char* const named_file[] = {name, file, nullptr};
    const char* const plain_file[] = {file, nullptr};

    // From the read to the rename everything happens under one lock, so the
    // sync is one step for every instance on the machine.
    NewsStoreLock lock;
    NewsStoreResult result = news_store_lock(name ? named_file : plain_file, &lock);
    char* stored = nullptr;
    if (result == NEWS_STORE_OK)
        result = news_store_locked_read(&lock, &stored);
    const bool replace = result == NEWS_STORE_OK && sync_replaces(stored, sync_text, create_form);
    if (replace)
        result = news_store_locked_replace(&lock, sync_text + text_offset);
    news_store_unlock(&lock);

    if (result != NEWS_STORE_OK) {
        send_failure(replies, word, result);
    } else if (!replace) {
        char* conflict_word = str_concat(word, "Conflict");
        if (conflict_word)
            send_text(replies, conflict_word, stored);
        else
            send_failure(replies, word, NEWS_STORE_UNREADABLE);
        free(conflict_word);
    }
    free(stored);
}

void news_handle_message(const NewsReplies* replies, const char* text)
{
    if (!replies || !replies->send || !text)
        return;
    const CommandIndex command = find_command(text);
    if (command == COMMAND_NONE)
        return;
    const char* argument = text + COMMANDS[command].length;
    const char* const system_file[] = {SYSTEM_FILE, nullptr};
    const char* const news_file[] = {NEWS_FILE, nullptr};
    switch (command) {
    case COMMAND_INIT: handle_init(replies, argument); break;
    case COMMAND_GET_NEWS: handle_get_news(replies); break;
    case COMMAND_NEW_SID: send_result(replies, "newSid", news_store_write(argument, system_file)); break;
    case COMMAND_SYNC_NEWS: news_sync(replies, nullptr, NEWS_FILE, argument, "syncNews"); break;
    case COMMAND_SYNC_LATEST: handle_sync_latest(replies, argument); break;
    case COMMAND_SYNC_NEWS_FORCE:
        send_result(replies, "syncNewsForce", news_store_write(argument, news_file));
        break;
    case COMMAND_SYNC_LATEST_FORCE: handle_sync_latest_force(replies, argument); break;
    case COMMAND_NONE: break;
    }
}
