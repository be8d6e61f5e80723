#include "state/tar.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct HeaderTemplate {
    uint8_t bytes[TAR_BLOCK_SIZE];
};

// Everything a written header holds apart from name, size and checksum.
constexpr HeaderTemplate make_header_template()
{
    HeaderTemplate t{};
    auto put = [&t](size_t offset, const char* text) {
        for (size_t i = 0; text[i]; ++i) t.bytes[offset + i] = static_cast<uint8_t>(text[i]);
    };
    put(TAR_MODE_OFFSET, "0000644");
    put(TAR_UID_OFFSET, "0000000");
    put(TAR_GID_OFFSET, "0000000");
    put(TAR_MTIME_OFFSET, "00000000000");
    put(TAR_CHKSUM_OFFSET, "        ");  // counted as spaces while summing
    put(TAR_TYPEFLAG_OFFSET, "0");
    put(TAR_MAGIC_OFFSET, "ustar");
    put(TAR_VERSION_OFFSET, "00");
    return t;
}

constexpr HeaderTemplate header_template = make_header_template();

size_t padded_length(uint64_t length)
{
    return static_cast<size_t>((length + TAR_BLOCK_SIZE - 1) / TAR_BLOCK_SIZE * TAR_BLOCK_SIZE);
}

// Sum of the header bytes taken as signed, kept to its low 18 bits; the
// checksum field must hold spaces when this is called.
unsigned long long header_checksum(const uint8_t* header)
{
    long long sum = 0;
    for (size_t i = 0; i < TAR_BLOCK_SIZE; ++i) sum += static_cast<int8_t>(header[i]);
    return static_cast<unsigned long long>(sum) & 0x3FFFF;
}

// Fills a zeroed block with the header of one member; false when the size
// does not come out as exactly 11 digits.
bool write_header(uint8_t* header, const uint8_t* name, size_t name_length, uint64_t data_length)
{
    memcpy(header, header_template.bytes, TAR_BLOCK_SIZE);
    memcpy(header + TAR_NAME_OFFSET, name, name_length);

    char digits[TAR_SIZE_SIZE + 4];
    const int size_digits = snprintf(digits, sizeof digits, "%011llo",
                                     static_cast<unsigned long long>(data_length));
    if (size_digits != static_cast<int>(TAR_SIZE_DIGITS)) return false;
    memcpy(header + TAR_SIZE_OFFSET, digits, TAR_SIZE_DIGITS + 1);  // with its zero byte

    // At most six octal digits (the sum is below 2^18) and a zero byte; the
    // seventh byte is zeroed too and the eighth keeps its space.
    char checksum[TAR_CHKSUM_SIZE];
    const int checksum_digits =
        snprintf(checksum, sizeof checksum, "%05llo", header_checksum(header));
    if (checksum_digits < 5 || checksum_digits > 6) return false;
    memcpy(header + TAR_CHKSUM_OFFSET, checksum, static_cast<size_t>(checksum_digits) + 1);
    header[TAR_CHKSUM_OFFSET + 6] = 0;
    return true;
}

bool grow(TarWriter* w, size_t extra)
{
    uint8_t* grown = w->length <= SIZE_MAX - extra
                         ? static_cast<uint8_t*>(realloc(w->buffer, w->length + extra))
                         : nullptr;
    if (!grown) return false;
    memset(grown + w->length, 0, extra);
    w->buffer = grown;
    w->length += extra;
    return true;
}

int stop(TarWriter* w, int error)
{
    free(w->buffer);
    w->buffer = nullptr;
    w->length = 0;
    w->error = error;
    return -1;
}

// Digits '0'..'7' only, exactly 11 of them, then a zero byte; the value must
// stay below 2^31, so the first digit is 0 or 1.
bool parse_size(const uint8_t* field, uint64_t* size)
{
    if (field[TAR_SIZE_DIGITS] != 0) return false;
    if (field[0] != '0' && field[0] != '1') return false;
    uint64_t value = 0;
    for (size_t i = 0; i < TAR_SIZE_DIGITS; ++i) {
        if (field[i] < '0' || field[i] > '7') return false;
        value = value * 8 + static_cast<uint64_t>(field[i] - '0');
    }
    *size = value;
    return true;
}

}  // namespace

int tar_append_member(const uint8_t* name, uint64_t name_length, const uint8_t* data,
                      uint64_t data_length, void* context)
{
    TarWriter* w = static_cast<TarWriter*>(context);
    // An empty name would read back as the end of the archive, and longer
    // data would not fit the size field or would be refused by the reader.
    if (name_length == 0 || name_length > TAR_MAX_NAME_LENGTH ||
        data_length > TAR_MAX_DATA_LENGTH)
        return stop(w, EINVAL);
    const size_t start = w->length;
    if (!grow(w, TAR_BLOCK_SIZE + padded_length(data_length))) return stop(w, ENOMEM);
    uint8_t* header = w->buffer + start;
    if (!write_header(header, name, static_cast<size_t>(name_length), data_length))
        return stop(w, EINVAL);
    if (data_length) memcpy(header + TAR_BLOCK_SIZE, data, static_cast<size_t>(data_length));
    return 0;
}

uint8_t* tar_write(const KeyValueMap* map, size_t* size)
{
    TarWriter w = {nullptr, 0, 0};
    map_for_each(map, tar_append_member, &w);
    if (w.error) return nullptr;
    if (!grow(&w, TAR_END_SIZE)) {
        free(w.buffer);
        return nullptr;
    }
    *size = w.length;
    return w.buffer;
}

KeyValueMap* tar_read(const void* bytes, size_t size)
{
    KeyValueMap* map = map_create();
    if (!map) return map_abandon(nullptr, ENOMEM);
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    size_t o = 0;
    while (o < size) {
        const uint8_t* header = in + o;
        if (header[0] == 0) break;  // the zero blocks that end the archive
        if (size - o < TAR_BLOCK_SIZE) return map_abandon(map, EINVAL);
        const void* zero = memchr(header + TAR_NAME_OFFSET, 0, TAR_NAME_SIZE);
        const size_t name_length =
            zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - header) : TAR_NAME_SIZE;
        uint64_t data_length = 0;
        if (!parse_size(header + TAR_SIZE_OFFSET, &data_length)) return map_abandon(map, EINVAL);
        if (data_length > size - o - TAR_BLOCK_SIZE) return map_abandon(map, EINVAL);
        if (map_insert(map, header + TAR_NAME_OFFSET, name_length, header + TAR_BLOCK_SIZE,
                       data_length) != 0)
            return map_abandon(map, ENOMEM);
        const size_t advance = TAR_BLOCK_SIZE + padded_length(data_length);
        if (advance >= size - o) break;
        o += advance;
    }
    return map;
}
