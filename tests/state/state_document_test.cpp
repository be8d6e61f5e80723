/*
 * Checks the two-level archive that holds a saved state: an outer tar whose member dsp.tar is
 * itself a tar of info.map, parameters.map and version. blob_of builds such blobs by hand from
 * chosen inner members, so the reader can be fed input the writer would not produce. One test goes
 * the other way, taking the writer's output apart with tar_read before reading it back as a
 * document. The refusal tests change one thing at a time in a good blob and expect -1 with errno
 * set to EINVAL.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "state/state_document.h"
#include "tests/state/state_test_util.h"

namespace {

// The bytes of a "mix" entry serve as info.map here, since reading a document checks the form of a
// map and not which keys it has.
const std::string info_map = text_of(mix_entry_bytes());
// Two little-endian lengths, 1 and 2, then key "k" and value "vv": 4 + 4 + 1 + 2 = 11 bytes. The
// length is passed because the text contains zero bytes.
const std::string parameters_map = std::string("\x01\0\0\0\x02\0\0\0kvv", 11);

// A blob with the given inner members (and optional outer extras).
Bytes blob_of(const Entries& inner, Entries outer = {})
{
    // Being appended last does not place dsp.tar last in the archive: archive_of goes through a
    // map, which puts members in key order.
    outer.emplace_back("dsp.tar", text_of(archive_of(inner)));
    return archive_of(outer);
}

Entries good_inner(const std::string& version = "1.0")
{
    return {{"version", version}, {"info.map", info_map}, {"parameters.map", parameters_map}};
}

// Frees the maps on every way out of a test, including after a refused read, when both are still
// null.
struct Document {
    StateDocument d = {};
    ~Document() { state_document_free(&d); }
};

// Returns an empty vector when the writer refuses. The writer's buffer belongs to the caller and
// is released with free after copying.
Bytes write(const StateDocument& d)
{
    size_t size = 0;
    uint8_t* out = state_document_write(&d, &size);
    if (!out) return {};
    Bytes bytes(out, out + size);
    free(out);
    return bytes;
}

TEST(StateDocument, WritesNestedArchivesAndReadsThemBack)
{
    Document doc;
    ASSERT_EQ(state_document_init(&doc.d), 0);
    map_insert(doc.d.info, "id", 2, "me", 2);
    map_insert(doc.d.parameters, "mix", 3, "\0\0\xc8\x42", 4);
    const Bytes blob = write(doc.d);
    ASSERT_FALSE(blob.empty());

    // Outer archive: one member "dsp.tar" holding info.map, parameters.map
    // and version, in that order.
    KeyValueMap* outer = tar_read(blob.data(), blob.size());
    ASSERT_NE(outer, nullptr);
    const Entries outer_entries = entries_of(outer);
    ASSERT_EQ(outer_entries.size(), 1u);
    EXPECT_EQ(outer_entries[0].first, "dsp.tar");
    KeyValueMap* inner = tar_read(outer_entries[0].second.data(), outer_entries[0].second.size());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(entries_of(inner),
              (Entries{{"info.map", std::string("\x02\0\0\0\x02\0\0\0idme", 12)},
                       {"parameters.map", text_of(mix_entry_bytes())},
                       {"version", "1.0"}}));
    map_destroy(inner);
    map_destroy(outer);

    Document back;
    ASSERT_EQ(state_document_read(&back.d, blob.data(), blob.size()), 0);
    EXPECT_EQ(entries_of(back.d.info), (Entries{{"id", "me"}}));
    EXPECT_EQ(entries_of(back.d.parameters), (Entries{{"mix", std::string("\0\0\xc8\x42", 4)}}));
}

// Members a later version may add are read past, and not written again.
TEST(StateDocument, ExtraMembersAreIgnored)
{
    Entries inner = good_inner();
    inner.emplace_back("aaa", "inner extra");
    const Bytes blob = blob_of(inner, {{"zz", "outer extra"}, {"a", ""}});
    Document doc;
    ASSERT_EQ(state_document_read(&doc.d, blob.data(), blob.size()), 0);
    EXPECT_EQ(entries_of(doc.d.info), (Entries{{"mix", std::string("\0\0\xc8\x42", 4)}}));
    EXPECT_EQ(entries_of(doc.d.parameters), (Entries{{"k", "vv"}}));

    // The extras are gone and the result equals a blob built without them, byte for byte, with the
    // version written as plain "1.0".
    EXPECT_EQ(write(doc.d), blob_of(good_inner()));
}

TEST(StateDocument, VersionMustBeOnePointZero)
{
    // White space is allowed after 1.0 but not before it. The last case needs its explicit length
    // of 4, or the string would end at the zero byte and equal the accepted "1.0".
    const std::pair<std::string, bool> cases[] = {
        {"1.0", true},    {"1.0\n", true},  {"1.0 \t", true}, {"1.0\r\v\f", true},
        {"1.1", false},   {"1.", false},    {"1.05", false},  {"1.0x", false},
        {"1.0 x", false}, {"", false},      {" 1.0", false},  {std::string("1.0\0", 4), false},
    };
    for (const auto& [version, accepted] : cases) {
        const Bytes blob = blob_of(good_inner(version));
        Document doc;
        errno = 0;
        const int result = state_document_read(&doc.d, blob.data(), blob.size());
        EXPECT_EQ(result, accepted ? 0 : -1) << '"' << version << '"';
        if (!accepted) {
            EXPECT_EQ(errno, EINVAL) << '"' << version << '"';
        }
    }
}

TEST(StateDocument, RefusesIncompleteOrMalformedBlobs)
{
    const Entries good = good_inner();
    auto without = [&](const char* name) {
        Entries e;
        for (const auto& entry : good)
            if (entry.first != name) e.push_back(entry);
        return blob_of(e);
    };
    Entries bad_info = good;
    // Indexes 1 and 2 follow the order in good_inner: version, info.map, parameters.map.
    bad_info[1].second += "x";  // a trailing byte
    Entries bad_parameters = good;
    bad_parameters[2].second = std::string("\0\0\0\0\0\0\0\0", 8);  // empty key
    Bytes truncated = blob_of(good);
    // The outer header takes 512 bytes, which leaves 188 of the 4096 bytes its size field
    // announces for dsp.tar.
    truncated.resize(700);

    const std::pair<const char*, Bytes> cases[] = {
        {"no dsp.tar", archive_of({{"other.tar", text_of(archive_of(good))}})},
        {"no version", without("version")},
        {"no info.map", without("info.map")},
        {"no parameters.map", without("parameters.map")},
        {"malformed info.map", blob_of(bad_info)},
        {"malformed parameters.map", blob_of(bad_parameters)},
        {"dsp.tar not an archive", archive_of({{"dsp.tar", "1.0"}})},
        {"outer archive cut short", truncated},
    };
    for (const auto& [what, blob] : cases) {
        // A failed read leaves the caller's document as it was.
        StateDocument doc = {};
        errno = 0;
        EXPECT_EQ(state_document_read(&doc, blob.data(), blob.size()), -1) << what;
        EXPECT_EQ(errno, EINVAL) << what;
        EXPECT_EQ(doc.info, nullptr);
        EXPECT_EQ(doc.parameters, nullptr);
    }
}

TEST(StateDocument, WriteNeedsBothMaps)
{
    Document doc;
    ASSERT_EQ(state_document_init(&doc.d), 0);
    // After init the maps exist but are empty, and that is refused as well: each needs at least
    // one entry before a blob is written.
    EXPECT_TRUE(write(doc.d).empty());
    map_insert(doc.d.info, "id", 2, "me", 2);
    EXPECT_TRUE(write(doc.d).empty());
    map_insert(doc.d.parameters, "mix", 3, "\0\0\xc8\x42", 4);
    EXPECT_FALSE(write(doc.d).empty());
}

}  // namespace
