// ustar archives of a KeyValueMap: one member per entry, member name = key,
// member contents = value. State thread only.
//
// The writer emits one fixed, minimal header form; the reader accepts any
// header whose size field has that form and ignores the rest of the header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state/key_value_map.h"

constexpr size_t TAR_BLOCK_SIZE = 512;
constexpr size_t TAR_END_SIZE = 2 * TAR_BLOCK_SIZE;  // the two zero blocks
constexpr size_t TAR_MAX_NAME_LENGTH = 99;
constexpr uint64_t TAR_MAX_DATA_LENGTH = (uint64_t{1} << 31) - 1;

// Header fields: offset and size in bytes.
constexpr size_t TAR_NAME_OFFSET = 0, TAR_NAME_SIZE = 100;
constexpr size_t TAR_MODE_OFFSET = 100, TAR_MODE_SIZE = 8;
constexpr size_t TAR_UID_OFFSET = 108, TAR_UID_SIZE = 8;
constexpr size_t TAR_GID_OFFSET = 116, TAR_GID_SIZE = 8;
constexpr size_t TAR_SIZE_OFFSET = 124, TAR_SIZE_SIZE = 12;
constexpr size_t TAR_MTIME_OFFSET = 136, TAR_MTIME_SIZE = 12;
constexpr size_t TAR_CHKSUM_OFFSET = 148, TAR_CHKSUM_SIZE = 8;
constexpr size_t TAR_TYPEFLAG_OFFSET = 156;
constexpr size_t TAR_MAGIC_OFFSET = 257, TAR_MAGIC_SIZE = 6;
constexpr size_t TAR_VERSION_OFFSET = 263, TAR_VERSION_SIZE = 2;
constexpr size_t TAR_SIZE_DIGITS = 11;  // then a zero byte

// The archive being built by tar_append_member.
struct TarWriter {
    uint8_t* buffer;
    size_t length;
    int error;  // 0, or EINVAL / ENOMEM once a member failed (buffer then freed)
};

// A new heap archive of the map's entries in key order (the caller frees it)
// and its length. Null when a name is empty or longer than 99 bytes, when
// data is 2^31 bytes or more, or when memory runs out.
uint8_t* tar_write(const KeyValueMap* map, size_t* size);

// A new map with one entry per member, pointing into `bytes` (keep them alive
// while the map is used). Null with errno EINVAL (malformed) or ENOMEM.
KeyValueMap* tar_read(const void* bytes, size_t size);

// map_for_each visitor that appends one member to the TarWriter in `context`:
// 0 to go on, -1 to stop.
int tar_append_member(const uint8_t* name, uint64_t name_length, const uint8_t* data,
                      uint64_t data_length, void* context);
