// Small helpers shared by the state tests: maps built from and turned into
// standard containers.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "state/key_value_map.h"
#include "state/tar.h"

using Bytes = std::vector<uint8_t>;
using Keys = std::vector<std::string>;
using Entries = std::vector<std::pair<std::string, std::string>>;

// The map entry for key "mix" holding the float 100.
inline Bytes mix_entry_bytes()
{
    return {0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x6D, 0x69, 0x78, 0x00, 0x00, 0xC8, 0x42};
}

inline Entries entries_of(const KeyValueMap* map)
{
    Entries out;
    map_for_each(
        map,
        [](const uint8_t* key, uint64_t key_length, const uint8_t* value, uint64_t value_length,
           void* context) {
            static_cast<Entries*>(context)->emplace_back(
                std::string(reinterpret_cast<const char*>(key), key_length),
                std::string(reinterpret_cast<const char*>(value), value_length));
            return 0;
        },
        &out);
    return out;
}

inline Keys keys_of(KeyValueMap* map)
{
    Keys out;
    for (const auto& entry : entries_of(map)) out.push_back(entry.first);
    map_destroy(map);
    return out;
}

// A map whose keys (and empty values) point into `keys`, which must outlive it.
inline KeyValueMap* map_of(const Keys& keys)
{
    KeyValueMap* map = map_create();
    for (const std::string& key : keys) map_insert(map, key.data(), key.size(), "", 0);
    return map;
}

// A map whose entries point into `entries`, which must outlive it.
inline KeyValueMap* map_of_entries(const Entries& entries)
{
    KeyValueMap* map = map_create();
    for (const auto& [key, value] : entries)
        map_insert(map, key.data(), key.size(), value.data(), value.size());
    return map;
}

// The archive of `entries`, written through a map; empty when refused.
inline Bytes archive_of(const Entries& entries)
{
    KeyValueMap* map = map_of_entries(entries);
    size_t size = 0;
    uint8_t* out = tar_write(map, &size);
    map_destroy(map);
    if (!out) return {};
    Bytes bytes(out, out + size);
    free(out);
    return bytes;
}

inline std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
