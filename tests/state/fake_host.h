// A stand-in for the host's side of the state interface: a URID map, a store
// function that keeps what it is given and a retrieve function that hands
// back one blob. Also builds blobs by hand, field by field.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "params/parameters.h"
#include "shell/plugin_instance.h"
#include "state/little_endian.h"
#include "state/state_document.h"
#include "tests/support/lv2_events.h"
#include "tests/state/state_test_util.h"

// What the host's store function was called with.
struct StoredProperty {
    int calls = 0;
    LV2_URID key = 0;
    Bytes value;
    LV2_URID type = 0;
    uint32_t flags = 0;
    LV2_State_Status result = LV2_STATE_SUCCESS;  // what store returns

    static LV2_State_Status store(LV2_State_Handle handle, uint32_t key, const void* value,
                                  size_t size, uint32_t type, uint32_t flags)
    {
        auto* self = static_cast<StoredProperty*>(handle);
        ++self->calls;
        self->key = key;
        self->value.assign(static_cast<const uint8_t*>(value),
                           static_cast<const uint8_t*>(value) + size);
        self->type = type;
        self->flags = flags;
        return self->result;
    }
};

// The one property a retrieve function hands back (none when `present` is false).
struct RetrievedProperty {
    Bytes value;
    bool present = true;
    LV2_URID asked_key = 0;

    static const void* retrieve(LV2_State_Handle handle, uint32_t key, size_t* size,
                                uint32_t* type, uint32_t* flags)
    {
        auto* self = static_cast<RetrievedProperty*>(handle);
        self->asked_key = key;
        if (!self->present) return nullptr;
        *size = self->value.size();
        *type = 0;
        *flags = 0;
        return self->value.data();
    }
};

struct InstanceDeleter {
    void operator()(PluginInstance* p) const { delete p; }
};
using Instance = std::unique_ptr<PluginInstance, InstanceDeleter>;

// An instance as instantiate leaves it (URIDs mapped, lock free, flags
// clear), with the table defaults as applied values, not activated.
inline Instance make_instance(UridMap& urids, float sample_rate = 48000)
{
    Instance instance(new PluginInstance{});
    instance->map = urids.lv2_map();
    instance->uris.atom_Chunk = urids.map(LV2_ATOM__Chunk);
    instance->uris.state_key = urids.map(STATE_KEY_URI);
    instance->engine.sample_rate = sample_rate;
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
        instance->engine.applied_values[id] = parameter_table[id].default_value;
    return instance;
}

inline std::string u32_le(uint32_t v)
{
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}

inline std::string f32_le(float v) { return u32_le(std::bit_cast<uint32_t>(v)); }

// The bytes of a map holding `entries`.
inline std::string map_bytes(const Entries& entries)
{
    KeyValueMap* map = map_of_entries(entries);
    size_t size = 0;
    uint8_t* out = map_write(map, &size);
    map_destroy(map);
    std::string bytes = out ? std::string(reinterpret_cast<char*>(out), size) : std::string();
    free(out);
    return bytes;
}

// The info entries a save writes; the version is the project's.
inline Entries saved_info(float sample_rate = 48000)
{
    return {{"id", PLUGIN_ID},
            {"version_major", u32_le(PLUGIN_VERSION_MAJOR)},
            {"version_minor", u32_le(PLUGIN_VERSION_MINOR)},
            {"version_revision", u32_le(PLUGIN_VERSION_PATCH)},
            {"version_build", u32_le(1)},
            {"format", "lv2"},
            {"platform", "linux"},
            {"sample_rate", f32_le(sample_rate)}};
}

// One entry per parameter, holding the table defaults.
inline Entries default_parameters()
{
    Entries entries;
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
        entries.emplace_back(parameter_names[id], f32_le(parameter_table[id].default_value));
    return entries;
}

// A state blob assembled from its parts.
inline Bytes blob_from(const Entries& info, const Entries& parameters,
                       const std::string& version = "1.0")
{
    const Bytes inner = archive_of(
        {{"version", version}, {"info.map", map_bytes(info)}, {"parameters.map", map_bytes(parameters)}});
    return archive_of({{"dsp.tar", text_of(inner)}});
}

// The 32 parameter values a blob holds, by id; false when it does not read.
inline bool parameters_of(const Bytes& blob, float* values)
{
    StateDocument document;
    if (state_document_read(&document, blob.data(), blob.size()) != 0) return false;
    bool complete = true;
    for (uint32_t id = 0; id < PARAMETER_COUNT && complete; ++id) {
        uint64_t length = 0;
        const uint8_t* bytes =
            map_find(document.parameters, parameter_names[id], strlen(parameter_names[id]), &length);
        complete = bytes && length == 4;
        if (complete) values[id] = load_f32_le(bytes);
    }
    state_document_free(&document);
    return complete;
}
