#include "news/news_protocol.h"

#include <cstdlib>
#include <cstring>

#include <sys/file.h>
#include <unistd.h>

#include "news/news_store.h"

namespace {

constexpr char SYSTEM_FILE[] = "quill-system";
constexpr char NEWS_FILE[] = "quill-news";
constexpr char LATEST_FILE[] = "latest";

constexpr size_t TAG_LENGTH = 8;
constexpr size_t TAGGED_TEXT_OFFSET = TAG_LENGTH + 1;  // tag, separator
constexpr size_t CREATE_TEXT_OFFSET = 2;               // "-", separator

// A NAME becomes one path component below the store directory. Refusing a
// slash, "." and ".." keeps every access inside the store directory; the
// empty name is refused too, since it would name the store directory itself.
bool name_accepted(const char* name)
{
    return *name && strchr(name, '/') == nullptr && strcmp(name, ".") != 0 &&
           strcmp(name, "..") != 0;
}

void send_and_free(tesk_ui* ui, char* reply)
{
    tesk_ui_send_message(ui, reply);
    free(reply);
}

// The three reads come first; any failed read stops the command before
// anything is sent, and so does a reply that cannot be built.
void handle_init(tesk_ui* ui, const char* name)
{
    if (!name_accepted(name))
        return;
    const char* const system_file[] = {SYSTEM_FILE, nullptr};
    const char* const news_file[] = {NEWS_FILE, nullptr};
    const char* const latest_file[] = {name, LATEST_FILE, nullptr};
    const char* const* files[] = {system_file, news_file, latest_file};
    const char* const prefixes[] = {"quillV1 initSid ", "quillV1 initNews ",
                                    "quillV1 initLatest "};
    constexpr size_t FILE_COUNT = sizeof files / sizeof files[0];

    char* texts[FILE_COUNT] = {};
    size_t read = 0;
    for (; read < FILE_COUNT; ++read)
        if (news_store_read(files[read], &texts[read]) != 0)
            break;

    bool sending = read == FILE_COUNT;
    for (size_t i = 0; i < FILE_COUNT; ++i) {
        if (sending && texts[i]) {
            char* reply = str_concat(prefixes[i], texts[i]);
            if (reply)
                send_and_free(ui, reply);
            else
                sending = false;
        }
        free(texts[i]);
    }
    if (sending)
        tesk_ui_send_message(ui, "quillV1 initDone ");
}

void handle_get_news(tesk_ui* ui)
{
    const char* const news_file[] = {NEWS_FILE, nullptr};
    char* text;
    if (news_store_read(news_file, &text) != 0)
        return;
    char* reply = str_concat("quillV1 getNews ", text);
    free(text);
    if (reply)
        send_and_free(ui, reply);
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

void handle_sync_latest(tesk_ui* ui, const char* argument)
{
    const char* sync_text;
    char* name = split_name(argument, &sync_text);
    if (!name)
        return;
    if (name_accepted(name))
        news_sync(ui, name, LATEST_FILE, sync_text, "syncLatestConflict");
    free(name);
}

void handle_sync_latest_force(const char* argument)
{
    const char* text;
    char* name = split_name(argument, &text);
    if (!name)
        return;
    if (name_accepted(name)) {
        const char* const latest_file[] = {name, LATEST_FILE, nullptr};
        news_store_write(text, latest_file);
    }
    free(name);
}

// Under the lock, with the stream at its start: do the first 8 stored bytes
// equal the tag? A file shorter than the tag never matches. Leaves the
// stream at its start again.
bool stored_tag_matches(FILE* stream, const char* tag)
{
    bool equal = true;
    for (size_t i = 0; i < TAG_LENGTH && equal; ++i) {
        const int byte = fgetc(stream);
        equal = byte != EOF && byte == static_cast<unsigned char>(tag[i]);
    }
    fseek(stream, 0, SEEK_SET);
    return equal;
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

void news_sync(tesk_ui* ui, const char* name, const char* file, const char* sync_text,
               const char* conflict_word)
{
    const bool create_form = sync_text[0] == '-';
    const size_t text_offset = create_form ? CREATE_TEXT_OFFSET : TAGGED_TEXT_OFFSET;
    if (strnlen(sync_text, text_offset) < text_offset)
        return;

    const char* const directory[] = {name, nullptr};
    const char* const named_file[] = {name, file, nullptr};
    const char* const plain_file[] = {file, nullptr};
    if (news_store_make_dirs(false, directory) != 0)
        return;
    FILE* stream = news_store_open_update(name ? named_file : plain_file);
    if (!stream)
        return;
    const int fd = fileno(stream);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) {
        fclose(stream);
        return;
    }

    // Everything from the size check to the flush happens under one lock, so
    // the sync is one step for every instance on the machine.
    long size = -1;
    if (fseek(stream, 0, SEEK_END) == 0)
        size = ftell(stream);
    fseek(stream, 0, SEEK_SET);

    bool replace = false;
    if (size == 0)
        replace = true;
    else if (size > 0 && !create_form)
        replace = stored_tag_matches(stream, sync_text);

    if (replace) {
        // The stream appends, so after the truncation the text lands at 0.
        (void)ftruncate(fd, 0);
        fputs(sync_text + text_offset, stream);
        fflush(stream);
        flock(fd, LOCK_UN);
        fclose(stream);
        return;
    }
    char* stored = size < 0 ? nullptr : news_store_read_stream(stream);
    flock(fd, LOCK_UN);
    fclose(stream);
    if (!stored)
        return;
    char* reply = str_concat("quillV1 ", conflict_word, " ", stored);
    free(stored);
    if (reply)
        send_and_free(ui, reply);
}

void news_handle_message(tesk_ui* ui, const char* text)
{
    if (!ui || !text)
        return;
    const CommandIndex command = find_command(text);
    if (command == COMMAND_NONE)
        return;
    const char* argument = text + COMMANDS[command].length;
    const char* const system_file[] = {SYSTEM_FILE, nullptr};
    const char* const news_file[] = {NEWS_FILE, nullptr};
    switch (command) {
    case COMMAND_INIT: handle_init(ui, argument); break;
    case COMMAND_GET_NEWS: handle_get_news(ui); break;
    case COMMAND_NEW_SID: news_store_write(argument, system_file); break;
    case COMMAND_SYNC_NEWS: news_sync(ui, nullptr, NEWS_FILE, argument, "syncNewsConflict"); break;
    case COMMAND_SYNC_LATEST: handle_sync_latest(ui, argument); break;
    case COMMAND_SYNC_NEWS_FORCE: news_store_write(argument, news_file); break;
    case COMMAND_SYNC_LATEST_FORCE: handle_sync_latest_force(argument); break;
    case COMMAND_NONE: break;
    }
}
