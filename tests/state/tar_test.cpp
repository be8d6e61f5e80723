/*
 * Pins down the tar format from both sides: the exact header bytes the writer produces, and how
 * much of a header the reader relies on. Most archives come from archive_of, which inserts entries
 * into a map and writes that, so members appear in key order whatever order a test lists them in.
 * An empty result from it means the writer refused. The reader tests then cut or overwrite bytes
 * in such archives, and a refusal must give a null map and EINVAL.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "state/tar.h"
#include "tests/state/state_test_util.h"

namespace {

// Checks `expected` at `offset` and then zeroes it, so that a final all-zero
// check catches any byte nobody accounted for.
void expect_field(Bytes& block, size_t offset, const std::string& expected)
{
    // Stops this helper before it reads or clears past the block; the calling test carries on.
    ASSERT_LE(offset + expected.size(), block.size());
    EXPECT_EQ(std::string(block.begin() + offset, block.begin() + offset + expected.size()),
              expected)
        << "field at " << offset;
    std::fill(block.begin() + offset, block.begin() + offset + expected.size(), 0);
}

bool all_zero(const Bytes& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

TEST(Tar, VersionMemberHeaderByteForByte)
{
    Bytes archive = archive_of({{"version", "1.0"}});
    // One header, one data block for the three bytes, and two end blocks.
    ASSERT_EQ(archive.size(), 4 * TAR_BLOCK_SIZE);
    Bytes header(archive.begin(), archive.begin() + TAR_BLOCK_SIZE);
    expect_field(header, 0, "version");
    expect_field(header, 100, std::string("0000644\0", 8));
    expect_field(header, 108, std::string("0000000\0", 8));
    expect_field(header, 116, std::string("0000000\0", 8));
    expect_field(header, 124, std::string("00000000003\0", 12));
    // The modification time is always zero, so equal entries give equal archives whenever they are
    // written.
    expect_field(header, 136, std::string("00000000000\0", 12));
    // Octal 7346 is 3814, the sum of the header bytes with the eight checksum bytes counted as
    // spaces (8 x 32 = 256). The name alone contributes 774.
    expect_field(header, 148, "07346");
    EXPECT_EQ(header[153], 0);
    EXPECT_EQ(header[154], 0);
    expect_field(header, 155, " ");
    expect_field(header, 156, "0");
    expect_field(header, 257, std::string("ustar\0", 6));
    expect_field(header, 263, "00");
    EXPECT_TRUE(all_zero(header));

    Bytes rest(archive.begin() + TAR_BLOCK_SIZE, archive.end());
    expect_field(rest, 0, "1.0");
    EXPECT_TRUE(all_zero(rest));  // data padding and the two end blocks
}

// The checksum sums bytes as signed values: a name byte 0xFF counts -1.
TEST(Tar, ChecksumTakesBytesAsSigned)
{
    const Bytes ascii = archive_of({{"a", ""}});
    const Bytes high = archive_of({{"\xff", ""}});
    ASSERT_FALSE(ascii.empty());
    ASSERT_FALSE(high.empty());
    auto checksum = [](const Bytes& a) { return strtol(reinterpret_cast<const char*>(&a[148]), nullptr, 8); };
    // The archives differ only in the name byte: 97 for 'a' against -1, so the sum drops by 98.
    // Unsigned bytes would raise it by 158 instead.
    EXPECT_EQ(checksum(high), checksum(ascii) - 'a' - 1);
}

TEST(Tar, MemberSizesAndNameLimits)
{
    struct Case {
        size_t name_length;
        size_t data_length;
        size_t archive_size;  // 0: refused
    };
    // Data is padded to whole blocks: 513 bytes need two, giving 512 + 1024 before the end blocks.
    // Names must have 1 to 99 bytes, as the 100-byte field keeps room for a terminator.
    const Case cases[] = {
        {1, 0, 512 + 1024},   {1, 512, 1024 + 1024}, {1, 513, 1536 + 1024},
        {99, 1, 1024 + 1024}, {100, 1, 0},           {0, 1, 0},
    };
    for (const Case& c : cases) {
        const std::string name(c.name_length, 'n');
        const Bytes archive = archive_of({{name, std::string(c.data_length, 'd')}});
        EXPECT_EQ(archive.size(), c.archive_size) << c.name_length << " " << c.data_length;
    }
    EXPECT_EQ(archive_of({}), Bytes(TAR_END_SIZE, 0));

    // Data of 2^31 bytes would be refused by the reader (and from 2^33 on
    // would overflow the size field): refused before a byte is read.
    const uint8_t byte = 0;
    // Only one byte really exists behind the pointer, so the size must be checked before any
    // copying. The buffer staying null shows that nothing was allocated either.
    TarWriter writer = {nullptr, 0, 0};
    EXPECT_EQ(tar_append_member(reinterpret_cast<const uint8_t*>("big"), 3, &byte,
                                uint64_t{1} << 31, &writer),
              -1);
    EXPECT_EQ(writer.error, EINVAL);
    EXPECT_EQ(writer.buffer, nullptr);
}

TEST(Tar, ReadsBackWhatWasWritten)
{
    const Entries entries = {
        {"b", std::string("\0\x01\xff", 3)}, {"a", ""}, {std::string(99, 'z'), std::string(700, 'x')},
        {"ab", std::string(512, '\x80')},
    };
    // Keys are ordered bytewise with a prefix first: "a", "ab", "b", then the z's. The values
    // cover zero and high bytes, an exact block of 512 and one that spans two blocks.
    Entries sorted = {entries[1], entries[3], entries[0], entries[2]};
    const Bytes archive = archive_of(entries);
    KeyValueMap* map = tar_read(archive.data(), archive.size());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(entries_of(map), sorted);
    map_destroy(map);

    // Zero bytes of input read as an empty map, which is distinct from the null returned for an
    // error.
    map = tar_read(archive.data(), 0);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(entries_of(map).empty());
    map_destroy(map);
}

// Only name and size matter to the reader: an archive cut off right after a
// member's data, or with other header fields mangled, still reads.
TEST(Tar, ReaderLooksOnlyAtNameAndSize)
{
    Bytes archive = archive_of({{"one", "1"}, {"two", "22"}});
    const size_t second = 2 * TAR_BLOCK_SIZE;
    // Leaves 1024 + 512 + 2 = 1538 bytes: the second member's data is complete, but its padding
    // and the end blocks are gone.
    archive.resize(second + TAR_BLOCK_SIZE + 2);
    archive[148] = 'x';          // checksum
    archive[second + 257] = 'y'; // magic
    archive[second + 156] = '5'; // type flag
    KeyValueMap* map = tar_read(archive.data(), archive.size());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(entries_of(map), (Entries{{"one", "1"}, {"two", "22"}}));
    map_destroy(map);

    // A name filling all 100 bytes has no terminator.
    Bytes full = archive_of({{std::string(99, 'n'), "d"}});
    // Overwrites the terminator after 99 characters. The reader takes the 100-byte name although
    // the writer refuses to make one.
    full[99] = 'n';
    map = tar_read(full.data(), full.size());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(entries_of(map), (Entries{{std::string(100, 'n'), "d"}}));
    map_destroy(map);
}

TEST(Tar, ReaderRefusesMalformedArchives)
{
    const Bytes good = archive_of({{"version", "1.0"}});
    ASSERT_EQ(good.size(), 2048u);
    auto cut = [&](size_t length) { return Bytes(good.begin(), good.begin() + length); };
    auto with_size_field = [&](const char* field) {
        Bytes b = good;
        // Copies exactly 12 bytes, so each field below spells out 11 characters and a zero, or 12
        // characters where the terminator is meant to be missing.
        std::copy(field, field + 12, b.begin() + 124);
        return b;
    };
    // A cut at 514 leaves two of the three data bytes. Octal 20000000000 is 2^31, just over the
    // limit, and octal 10000 is 4096 where only 1536 bytes follow the header.
    const std::pair<const char*, Bytes> cases[] = {
        {"cut inside the header", cut(300)},
        {"cut one byte short of the header", cut(511)},
        {"cut inside the data", cut(514)},
        {"space after the digits", with_size_field("00000000003 ")},
        {"leading space", with_size_field(" 0000000003\0")},
        {"digit 8", with_size_field("00000000008\0")},
        {"digit 9", with_size_field("00000000090\0")},
        {"twelve digits", with_size_field("000000000003")},
        {"sign", with_size_field("+0000000003\0")},
        {"first digit 2 (2^31)", with_size_field("20000000000\0")},
        {"first digit 7", with_size_field("70000000000\0")},
        {"size past the end", with_size_field("00000010000\0")},
    };
    for (const auto& [what, bytes] : cases) {
        // Cleared for each case, so that EINVAL must come from this call and not from the one
        // before.
        errno = 0;
        EXPECT_EQ(tar_read(bytes.data(), bytes.size()), nullptr) << what;
        EXPECT_EQ(errno, EINVAL) << what;
    }
}

}  // namespace
