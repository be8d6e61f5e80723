// Byte-order helpers for the saved formats and the editor's helper link,
// which are little-endian on every platform. Header-only.
#pragma once

#include <bit>
#include <cstdint>

inline void store_u32_le(uint8_t* out, uint32_t v)
{
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v >> 16);
    out[3] = static_cast<uint8_t>(v >> 24);
}

inline uint32_t load_u32_le(const uint8_t* in)
{
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

inline void store_f32_le(uint8_t* out, float v) { store_u32_le(out, std::bit_cast<uint32_t>(v)); }

inline float load_f32_le(const uint8_t* in) { return std::bit_cast<float>(load_u32_le(in)); }
