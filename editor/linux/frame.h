// Length-prefixed frames between the editor and its web-view helper process.
//
// A frame is a 4-byte little-endian payload length, then the payload: one
// type byte (helper_protocol.h) and a body of any bytes, line breaks and NULs
// included. Shared by the plugin side (libc only: malloc, no exceptions) and
// the helper.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t FRAME_HEADER_SIZE = 4;
// Larger frames mean the peer is broken; nothing the page exchanges comes
// near it.
constexpr uint32_t FRAME_MAX_PAYLOAD = 64u << 20;

// One piece of a frame body; a frame is the type and the pieces in order.
struct FramePart {
    const void* data;
    size_t size;
};

// A new heap block holding the whole frame (free it), its size in *size; null
// when the payload would exceed FRAME_MAX_PAYLOAD or memory runs out.
char* frame_build(char type, const FramePart* parts, size_t part_count, size_t* size);

// Bytes received and not yet taken as frames.
struct FrameBuffer {
    char* data;
    size_t start;  // first byte not yet taken
    size_t end;    // one past the last byte received
    size_t capacity;
};

// Appends received bytes. False when memory runs out.
bool frame_buffer_append(FrameBuffer* buffer, const void* bytes, size_t size);

enum class FrameResult { frame, incomplete, broken };

// Takes the next whole frame: its payload as a new heap block with a NUL after
// it (free it), the payload size without that NUL in *size. `broken` for an
// empty or oversized payload, or when memory runs out.
FrameResult frame_buffer_take(FrameBuffer* buffer, char** payload, size_t* size);

void frame_buffer_free(FrameBuffer* buffer);

void put_u32(char* out, uint32_t value);
uint32_t get_u32(const char* in);
void put_u64(char* out, uint64_t value);
uint64_t get_u64(const char* in);
