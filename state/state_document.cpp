/*
 * Packs a document's two maps into nested tar archives and unpacks them again. Writing works from
 * the inside out: the maps become byte buffers, these and a version text become the inner archive,
 * and that becomes the one member of the outer archive. Reading peels the layers in the opposite
 * order and stops at the first one that is missing or malformed. Archives are handled as
 * KeyValueMaps from member name to contents, which borrow their bytes, so a buffer is freed only
 * after the layer around it is built.
 */
#include "state/state_document.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "state/tar.h"

namespace {

// A member name or text with its length, not counting the terminating zero. The lengths below are
// written by hand and must match their texts.
struct Name {
    const char* text;
    size_t length;
};

constexpr Name DSP_TAR = {"dsp.tar", 7};
constexpr Name VERSION = {"version", 7};
constexpr Name INFO_MAP = {"info.map", 8};
constexpr Name PARAMETERS_MAP = {"parameters.map", 14};
constexpr Name FORMAT_VERSION = {"1.0", 3};

const uint8_t* find(const KeyValueMap* map, Name name, uint64_t* length)
{
    return map_find(map, name.text, name.length, length);
}

// The six characters isspace accepts in the C locale, listed here so that the host's locale has no
// influence.
bool is_white_space(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// "1.0", then nothing but white space.
bool is_known_version(const uint8_t* text, uint64_t length)
{
    // The length test comes first so that memcmp cannot run past a short text. "1.0\n" is
    // accepted; "1.01" fails at its last character.
    if (length < FORMAT_VERSION.length || memcmp(text, FORMAT_VERSION.text, FORMAT_VERSION.length))
        return false;
    for (uint64_t i = FORMAT_VERSION.length; i < length; ++i)
        if (!is_white_space(text[i])) return false;
    return true;
}

bool insert(KeyValueMap* map, Name name, const void* value, size_t value_length)
{
    return map_insert(map, name.text, name.length, value, value_length) == 0;
}

// The inner archive: "version" and the two maps.
uint8_t* write_inner(const StateDocument* document, size_t* size)
{
    size_t info_length = 0, parameters_length = 0;
    uint8_t* info = map_write(document->info, &info_length);
    uint8_t* parameters = map_write(document->parameters, &parameters_length);
    KeyValueMap* members = map_create();
    uint8_t* archive = nullptr;
    // map_write gives null for an empty map, so a document with no info or no parameters cannot be
    // written.
    if (info && parameters && members &&
        insert(members, VERSION, FORMAT_VERSION.text, FORMAT_VERSION.length) &&
        insert(members, INFO_MAP, info, info_length) &&
        insert(members, PARAMETERS_MAP, parameters, parameters_length))
        archive = tar_write(members, size);
    // `members` points into both buffers, so they are freed only now that the archive is built.
    // Null is fine for all three calls.
    map_destroy(members);
    free(parameters);
    free(info);
    return archive;
}

int fail_read(KeyValueMap* outer, KeyValueMap* inner, StateDocument* partial, int error)
{
    map_destroy(outer);
    map_destroy(inner);
    state_document_free(partial);
    // Set last, because the cleanup above could change errno.
    errno = error;
    return -1;
}

}  // namespace

int state_document_init(StateDocument* document)
{
    StateDocument d = {map_create(), map_create()};
    // If just one map was created, state_document_free releases it and skips the null one. The
    // caller's document is not touched.
    if (!d.info || !d.parameters) {
        state_document_free(&d);
        return -1;
    }
    *document = d;
    return 0;
}

// Leaves both pointers null, so a second call does nothing.
void state_document_free(StateDocument* document)
{
    map_destroy(document->info);
    map_destroy(document->parameters);
    *document = {};
}

uint8_t* state_document_write(const StateDocument* document, size_t* size)
{
    size_t inner_length = 0;
    uint8_t* inner = write_inner(document, &inner_length);
    if (!inner) return nullptr;
    KeyValueMap* members = map_create();
    uint8_t* blob = nullptr;
    if (members && insert(members, DSP_TAR, inner, inner_length))
        blob = tar_write(members, size);
    map_destroy(members);
    free(inner);
    return blob;
}

int state_document_read(StateDocument* document, const void* bytes, size_t size)
{
    // Filled layer by layer and copied to the caller only at the end, so a failed read leaves
    // `*document` as it was.
    StateDocument d = {};
    KeyValueMap* outer = tar_read(bytes, size);
    if (!outer) return -1;  // tar_read's errno stands

    uint64_t length = 0;
    const uint8_t* data = find(outer, DSP_TAR, &length);
    if (!data) return fail_read(outer, nullptr, &d, EINVAL);
    KeyValueMap* inner = tar_read(data, static_cast<size_t>(length));
    // errno is passed by value, which saves tar_read's error before fail_read starts freeing.
    if (!inner) return fail_read(outer, nullptr, &d, errno);

    data = find(inner, VERSION, &length);
    // The version is checked before either map is parsed, so an unknown format is refused without
    // interpreting its contents.
    if (!data || !is_known_version(data, length)) return fail_read(outer, inner, &d, EINVAL);

    data = find(inner, INFO_MAP, &length);
    if (!data) return fail_read(outer, inner, &d, EINVAL);
    d.info = map_read(data, static_cast<size_t>(length));
    if (!d.info) return fail_read(outer, inner, &d, errno);

    data = find(inner, PARAMETERS_MAP, &length);
    if (!data) return fail_read(outer, inner, &d, EINVAL);
    d.parameters = map_read(data, static_cast<size_t>(length));
    if (!d.parameters) return fail_read(outer, inner, &d, errno);

    // Destroying the archive maps frees their nodes but not the bytes they refer to, so the
    // entries of d.info and d.parameters stay usable.
    map_destroy(inner);
    map_destroy(outer);
    *document = d;
    return 0;
}
