/*
 * Packs typed payloads into length-prefixed frames and cuts a received byte stream back into them.
 * Received bytes are appended at the buffer's end and whole frames are taken from its start, so a
 * frame may arrive in several pieces or share a read with others. After each append, the caller
 * takes frames until the result is no longer a frame.
 */
#include "editor/linux/frame.h"

#include <cstdlib>
#include <cstring>

#include "state/little_endian.h"

// The frames' numbers are little-endian, as the saved formats' are; the
// helpers are header-only, so neither side of the link links state/.
void put_u32(char* out, uint32_t value) { store_u32_le(reinterpret_cast<uint8_t*>(out), value); }

uint32_t get_u32(const char* in) { return load_u32_le(reinterpret_cast<const uint8_t*>(in)); }

void put_u64(char* out, uint64_t value)
{
    // Low half first, so all eight bytes are little-endian.
    put_u32(out, static_cast<uint32_t>(value));
    put_u32(out + 4, static_cast<uint32_t>(value >> 32));
}

uint64_t get_u64(const char* in)
{
    return get_u32(in) | static_cast<uint64_t>(get_u32(in + 4)) << 32;
}

char* frame_build(char type, const FramePart* parts, size_t part_count, size_t* size)
{
    // Starts at 1 for the type byte.
    size_t payload = 1;
    for (size_t i = 0; i < part_count; ++i) {
        // Subtracting from the limit avoids overflow in the sum; payload never passes the limit,
        // so the difference cannot wrap.
        if (parts[i].size > FRAME_MAX_PAYLOAD - payload)
            return nullptr;
        payload += parts[i].size;
    }
    char* frame = static_cast<char*>(malloc(FRAME_HEADER_SIZE + payload));
    if (!frame)
        return nullptr;
    put_u32(frame, static_cast<uint32_t>(payload));
    char* out = frame + FRAME_HEADER_SIZE;
    *out++ = type;
    for (size_t i = 0; i < part_count; ++i) {
        if (parts[i].size)
            memcpy(out, parts[i].data, parts[i].size);
        out += parts[i].size;
    }
    *size = FRAME_HEADER_SIZE + payload;
    return frame;
}

bool frame_buffer_append(FrameBuffer* buffer, const void* bytes, size_t size)
{
    if (buffer->start == buffer->end)
        buffer->start = buffer->end = 0;
    // Reuses the space of taken frames before growing the block.
    if (size > buffer->capacity - buffer->end && buffer->start > 0) {
        memmove(buffer->data, buffer->data + buffer->start, buffer->end - buffer->start);
        buffer->end -= buffer->start;
        buffer->start = 0;
    }
    if (size > buffer->capacity - buffer->end) {
        // Doubles until the bytes fit: with capacity 4096, end 3000 and 6000 new bytes, 8192
        // leaves 5192, so it grows to 16384.
        size_t capacity = buffer->capacity ? buffer->capacity : 4096;
        while (capacity - buffer->end < size)
            capacity *= 2;
        // On failure the old block stays in the buffer, still valid and still to be freed.
        char* grown = static_cast<char*>(realloc(buffer->data, capacity));
        if (!grown)
            return false;
        buffer->data = grown;
        buffer->capacity = capacity;
    }
    memcpy(buffer->data + buffer->end, bytes, size);
    buffer->end += size;
    return true;
}

FrameResult frame_buffer_take(FrameBuffer* buffer, char** payload, size_t* size)
{
    const size_t available = buffer->end - buffer->start;
    if (available < FRAME_HEADER_SIZE)
        return FrameResult::incomplete;
    // The length is checked before waiting for the body, so a bad prefix fails at once instead of
    // buffering up to it.
    const uint32_t length = get_u32(buffer->data + buffer->start);
    if (length == 0 || length > FRAME_MAX_PAYLOAD)
        return FrameResult::broken;
    if (available - FRAME_HEADER_SIZE < length)
        return FrameResult::incomplete;
    char* copy = static_cast<char*>(malloc(length + 1));
    if (!copy)
        return FrameResult::broken;
    memcpy(copy, buffer->data + buffer->start + FRAME_HEADER_SIZE, length);
    copy[length] = '\0';
    // Moves on only after the copy succeeded; other results leave the buffer unchanged.
    buffer->start += FRAME_HEADER_SIZE + length;
    *payload = copy;
    *size = length;
    return FrameResult::frame;
}

// Leaves an empty buffer that can be appended to again.
void frame_buffer_free(FrameBuffer* buffer)
{
    free(buffer->data);
    *buffer = FrameBuffer{};
}
