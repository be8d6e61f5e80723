// The news store: small text files in one folder of the user's data folder,
// shared by every instance on the machine.
//
// Everything below the data folder (the store folder, a NAME folder, the
// files) is opened from its parent's descriptor without following symbolic
// links and without blocking; only real folders and regular files of at most
// NEWS_STORE_MAX_TEXT bytes without a NUL byte are accepted. The home folder
// and XDG_DATA_HOME are never created.
//
// A file is replaced by writing a temporary file beside it, syncing it, and
// renaming it over the old one, so a reader sees the old text or the new
// one, never a mix, and a failed write leaves the old text whole. Writers
// take an exclusive flock on the folder that holds the file (which survives
// the rename), waiting at most NEWS_STORE_LOCK_WAIT_MS, so a stuck holder
// costs the UI thread a fraction of a second, never a hang. Readers need no
// lock. Nothing is cached between operations.
//
// A file is named by a list of path components below the store folder,
// ending at the first null entry; the last component is the file name. The
// components are not examined here: the caller passes only accepted names.
//
// Every string returned is a new heap block that the caller frees. UI thread.
#pragma once

#include <cstddef>

// The store folder's name inside the data folder.
constexpr char NEWS_STORE_FOLDER[] = "Tovik";

// A news text is small; anything longer is refused on write and unreadable
// on read.
constexpr size_t NEWS_STORE_MAX_TEXT = 64 * 1024;

// How long a writer waits for another process's lock before giving up.
constexpr int NEWS_STORE_LOCK_WAIT_MS = 250;

enum NewsStoreResult {
    NEWS_STORE_OK,
    NEWS_STORE_UNWRITABLE,  // a folder or the new file could not be made or written
    NEWS_STORE_BUSY,        // another process kept the lock for the whole wait
    NEWS_STORE_UNREADABLE,  // the stored entry is no regular file, too long or holds a NUL
    NEWS_STORE_REFUSED,     // the new text is too long to store
};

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

// The store folder followed by "/" and each component; with `parent_only`,
// the folder that holds the last component (the store folder itself for
// zero or one components). The store folder is "$XDG_DATA_HOME/Tovik" on
// Linux when XDG_DATA_HOME is absolute, else "<home>/.local/share/Tovik";
// "<home>/Library/Application Support/Tovik" on macOS. The home is "HOME"
// when set and not empty, else the password database entry of the real
// user. Null when there is no home (errno ENOENT) or no memory (ENOMEM).
char* news_store_path(bool parent_only, const char* const* components);

// Reads the whole file. 0 with *contents set; 0 with *contents null when the
// file or a folder on its way does not exist; -1 with *contents null when
// the file or a folder on its way is unreadable (see NEWS_STORE_UNREADABLE).
// Creates nothing.
int news_store_read(const char* const* components, char** contents);

// Replaces the whole file with `text`, creating the store's folders when
// missing. A regular file is replaced whatever it holds; anything else in
// its place (a link, a folder, a FIFO) is left alone and reported as
// unwritable. On any failure the file is as it was.
NewsStoreResult news_store_write(const char* text, const char* const* components);

// A file's folder, held under its lock, for a read-decide-replace step.
struct NewsStoreLock {
    int folder;        // descriptor of the locked folder, or -1
    const char* file;  // the file's name in it
};

// Opens (creating when missing) the folders down to the file's and takes
// the folder's lock with the bounded wait. On success the caller ends with
// news_store_unlock; on failure *lock holds nothing to release.
NewsStoreResult news_store_lock(const char* const* components, NewsStoreLock* lock);

// Under the lock: the stored text in *contents, or null when the file is
// missing.
NewsStoreResult news_store_locked_read(const NewsStoreLock* lock, char** contents);

// Under the lock: replaces the file with `text` through a synced temporary
// file renamed over it.
NewsStoreResult news_store_locked_replace(const NewsStoreLock* lock, const char* text);

void news_store_unlock(NewsStoreLock* lock);
