/*
 * Converts between an array of parameter values and the heap or file bytes of a saved state.
 * Writing encodes the numbers into stack buffers, enters pointers to them in the two maps of a
 * StateDocument and has state_document_write turn the maps into one blob. Reading runs the other
 * way: it parses the blob into a document, checks the plugin identifier and decodes the values by
 * name. The maps hold pointers, not copies, so the buffers must outlive the document's use.
 */
#include "state/plugin_state.h"

#include <cstring>

#include "state/little_endian.h"
#include "state/state_document.h"

namespace {

#if defined(__APPLE__)
constexpr char PLATFORM[] = "macos";
#else
constexpr char PLATFORM[] = "linux";  // as long as "macos": the blob keeps its size
#endif
static_assert(sizeof PLATFORM == sizeof "macos");

constexpr char FORMAT[] = "lv2";
constexpr char IDENTIFIER[] = PLUGIN_ID;
// The version that saved a state: the project's, given by the build. Restore
// reads none of it, so states of every version load alike. The build number
// has no counterpart there and stays 1.
constexpr uint32_t VERSION_MAJOR = PLUGIN_VERSION_MAJOR, VERSION_MINOR = PLUGIN_VERSION_MINOR,
                   VERSION_REVISION = PLUGIN_VERSION_PATCH, VERSION_BUILD = 1;

// Without the terminating zero: keys and texts go into the maps by length, so "lv2" takes 3 bytes.
constexpr size_t text_length(const char* text) { return __builtin_strlen(text); }

bool insert_text(KeyValueMap* map, const char* key, const char* text)
{
    return map_insert(map, key, text_length(key), text, text_length(text)) == 0;
}

bool insert_bytes(KeyValueMap* map, const char* key, const uint8_t* bytes, size_t length)
{
    return map_insert(map, key, text_length(key), bytes, length) == 0;
}

// The bytes the info entries point to; they must live until the blob is built.
struct InfoValues {
    uint8_t version_major[4], version_minor[4], version_revision[4], version_build[4];
    uint8_t sample_rate[4];
};

bool fill_info(KeyValueMap* info, InfoValues* v, float sample_rate)
{
    store_u32_le(v->version_major, VERSION_MAJOR);
    store_u32_le(v->version_minor, VERSION_MINOR);
    store_u32_le(v->version_revision, VERSION_REVISION);
    store_u32_le(v->version_build, VERSION_BUILD);
    store_f32_le(v->sample_rate, sample_rate);
    // The order of these calls does not show in the blob, since the map sorts by key: "format" is
    // written first and "version_revision" last. The chain stops at the first insert that fails.
    return insert_text(info, "id", IDENTIFIER) &&
           insert_bytes(info, "version_major", v->version_major, 4) &&
           insert_bytes(info, "version_minor", v->version_minor, 4) &&
           insert_bytes(info, "version_revision", v->version_revision, 4) &&
           insert_bytes(info, "version_build", v->version_build, 4) &&
           insert_text(info, "format", FORMAT) && insert_text(info, "platform", PLATFORM) &&
           insert_bytes(info, "sample_rate", v->sample_rate, 4);
}

// Each value needs its own slot in `bytes`. With one shared buffer, all entries would point to the
// last value stored.
bool fill_parameters(KeyValueMap* parameters, uint8_t (*bytes)[4], const float* values)
{
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) {
        // For example, 1.0f has the bits 0x3F800000 and is stored as 00 00 80 3F.
        store_f32_le(bytes[id], values[id]);
        if (!insert_bytes(parameters, parameter_names[id], bytes[id], 4)) return false;
    }
    return true;
}

// Looks up what it needs by name, so additional entries are ignored, as are the saved platform and
// sample rate. May leave `values` partly filled when it returns false.
bool read_values(const StateDocument* document, float* values)
{
    uint64_t length = 0;
    const uint8_t* id = map_find(document->info, "id", 2, &length);
    // Comparing lengths first keeps memcmp inside the entry and refuses an identifier that merely
    // starts the same.
    if (!id || length != text_length(IDENTIFIER) || memcmp(id, IDENTIFIER, length) != 0)
        return false;
    for (uint32_t i = 0; i < PARAMETER_COUNT; ++i) {
        const char* name = parameter_names[i];
        const uint8_t* bytes = map_find(document->parameters, name, text_length(name), &length);
        if (!bytes || length != 4) return false;
        values[i] = load_f32_le(bytes);
        if (values[i] != values[i]) return false;  // NaN
    }
    return true;
}

}  // namespace

uint8_t* plugin_state_write(const float (&values)[PARAMETER_COUNT], float sample_rate,
                            size_t* size)
{
    StateDocument document;
    if (state_document_init(&document) != 0) return nullptr;
    InfoValues info_values;
    uint8_t parameter_bytes[PARAMETER_COUNT][4];
    uint8_t* blob = nullptr;
    if (fill_info(document.info, &info_values, sample_rate) &&
        fill_parameters(document.parameters, parameter_bytes, values))
        blob = state_document_write(&document, size);
    // Runs on success and failure alike. It frees the maps' nodes, while the blob is a separate
    // buffer that goes to the caller.
    state_document_free(&document);
    return blob;
}

bool plugin_state_read(const void* blob, size_t size, float (&values)[PARAMETER_COUNT])
{
    StateDocument document;
    if (state_document_read(&document, blob, size) != 0) return false;
    // Decoded into a local array first: if id 5 were missing, ids 0 to 4 would already have been
    // overwritten in the caller's array.
    float read[PARAMETER_COUNT];
    const bool good = read_values(&document, read);
    state_document_free(&document);
    if (good) memcpy(values, read, sizeof read);
    return good;
}
