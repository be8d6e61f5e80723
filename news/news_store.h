// The news store: small text files in one directory below the user's home
// directory, shared by every instance on the machine.
//
// Every file operation opens its file, takes one exclusive blocking flock on
// that stream's descriptor, works, flushes, unlocks and closes; nothing is
// cached. Readers lock exclusively too, so a reader never sees a text that
// another process is still writing. An operation never holds two locks.
//
// A file is named by a list of path components below the store directory,
// ending at the first null entry; the last component is the file name. The
// components are not examined here: the caller passes only accepted names.
//
// Every string returned is a new heap block that the caller frees. UI thread.
#pragma once

#include <cstdio>

// Appended to the home directory to give the store directory.
constexpr char NEWS_STORE_SUFFIX[] = "/Library/Application Support/Tovik";

// `first` followed by each string of `rest` up to its first null entry, in
// one new heap block, or null when memory runs out. `rest` must end with a
// null entry.
char* str_concat_list(const char* first, const char* const* rest);

// str_concat("a", b, c): the list ends at its first null argument, so a text
// that may be absent can be passed as the first further string.
template <typename... Rest>
inline char* str_concat(const char* first, Rest... rest)
{
    const char* const list[] = {rest..., nullptr};
    return str_concat_list(first, list);
}

// The store directory followed by "/" and each component; with
// `parent_only`, the directory that holds the last component (the store
// directory itself for zero or one components). Null when there is no home
// directory (errno ENOENT) or memory runs out (errno ENOMEM).
char* news_store_path(bool parent_only, const char* const* components);

// Creates every directory along news_store_path(parent_only, components),
// mode 0755; directories that exist already are fine. 0, or -1 on failure.
int news_store_make_dirs(bool parent_only, const char* const* components);

// Reads the whole file under the lock. 0 with *contents set; 0 with
// *contents null when the file does not exist; -1 with *contents null on any
// other failure. Creates nothing.
int news_store_read(const char* const* components, char** contents);

// Replaces the whole file with `text` under the lock, creating the
// directories and the file when missing. Failures leave the file as it was
// (before the lock) and are not reported.
void news_store_write(const char* text, const char* const* components);

// Opens the file for reading and appending ("a+"), creating the file but not
// its directories. Null on failure, with errno from the open. The caller
// locks the stream itself.
FILE* news_store_open_update(const char* const* components);

// Reads the whole of a locked stream from its start: size by seeking to the
// end, then one block of size + 1, terminated after the bytes actually read.
// Null when the seek fails or memory runs out. The lock is left to the caller.
char* news_store_read_stream(FILE* stream);
