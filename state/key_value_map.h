// An ordered map from byte-string keys to byte-string values, and its compact
// byte format. The map never owns key or value bytes: an entry records where
// they are and how long they are, and whoever inserts keeps them alive and
// unchanged while the map is used. A map read from bytes points into them.
//
// State thread only; a map has no locking.
//
// Map format: the entries in key order, each as
//   key_length (u32 LE) | value_length (u32 LE) | key bytes | value bytes
// with no header, count, padding or terminator.
#pragma once

#include <cstddef>
#include <cstdint>

struct MapEntry {
    uint64_t key_length;
    uint64_t value_length;  // may be 0
    const uint8_t* key;     // not terminated
    const uint8_t* value;   // not terminated
};

struct KeyValueMap;

// Called for each entry in key order; a non-zero result stops the walk.
typedef int (*MapVisitor)(const uint8_t* key, uint64_t key_length, const uint8_t* value,
                          uint64_t value_length, void* context);

// Key order: like strcmp over the common length (bytes unsigned, ending early
// at a zero byte both share); when that ties, the shorter key comes first.
int map_compare_keys(const MapEntry* a, const MapEntry* b);

// Null when memory runs out.
KeyValueMap* map_create();
// Frees the map and its nodes, never the bytes the entries point to.
void map_destroy(KeyValueMap* map);
// The failure result of a reader that builds a map: destroys the partial map
// (null is fine), sets errno to `error` and returns null.
KeyValueMap* map_abandon(KeyValueMap* map, int error);
// Adds an entry, also when the key is already present (the new one then comes
// just before the equal ones). 0, or -1 when memory runs out (map unchanged).
int map_insert(KeyValueMap* map, const void* key, uint64_t key_length, const void* value,
               uint64_t value_length);
// The value of an entry with this key and its length; null when there is none
// (value_length is then left alone).
const uint8_t* map_find(const KeyValueMap* map, const void* key, uint64_t key_length,
                        uint64_t* value_length);
void map_for_each(const KeyValueMap* map, MapVisitor visitor, void* context);

// A new heap buffer in the map format (the caller frees it) and its length.
// Null when memory runs out, for an empty map, and for a map the reader would
// refuse (an empty key, or a length beyond 32 bits).
uint8_t* map_write(const KeyValueMap* map, size_t* size);
// A new map pointing into `bytes`; null with errno EINVAL (malformed) or
// ENOMEM. Never a partial map.
KeyValueMap* map_read(const void* bytes, size_t size);
