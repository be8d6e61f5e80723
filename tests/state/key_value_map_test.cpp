/*
 * Pins down the key-value map from outside: the order of its walk, its byte form, its lookups and
 * the input it turns away. Tests fill a map, then compare what a walk yields, or what map_write
 * returns, with expected values written out by hand or built separately. Both directions of the
 * byte form are covered, because state written by one side has to be readable by the other. A test
 * that keeps a map in a variable ends it with map_destroy, and a buffer from map_write goes to
 * free.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "params/parameters.h"
#include "state/key_value_map.h"
#include "tests/state/state_test_util.h"

namespace {

TEST(KeyValueMap, MixEntryHasTheDocumentedBytes)
{
    // The float goes in as its bytes in memory. 100 is 0x42C80000, so on a little-endian machine
    // the value is 00 00 C8 42, as the second half spells out.
    const float hundred = 100;
    KeyValueMap* map = map_create();
    ASSERT_EQ(map_insert(map, "mix", 3, &hundred, 4), 0);
    size_t size = 0;
    uint8_t* out = map_write(map, &size);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Bytes(out, out + size), mix_entry_bytes());
    free(out);
    map_destroy(map);

    // Reading starts from the fixed bytes, not from the output above, so a mistake shared by
    // writer and reader cannot cancel itself out.
    const Bytes in = mix_entry_bytes();
    map = map_read(in.data(), in.size());
    ASSERT_NE(map, nullptr);
    // The explicit length 4 is needed because the value starts with zero bytes, which would end a
    // plain literal at once.
    EXPECT_EQ(entries_of(map), (Entries{{"mix", std::string("\x00\x00\xC8\x42", 4)}}));
    map_destroy(map);
}

TEST(KeyValueMap, VisitsInKeyOrder)
{
    EXPECT_EQ(keys_of(map_of({"b", "a", "c"})), (Keys{"a", "b", "c"}));
    // "a" is a prefix of "ab": the shared bytes tie, and the shorter key goes first.
    EXPECT_EQ(keys_of(map_of({"ab", "a"})), (Keys{"a", "ab"}));
    EXPECT_EQ(keys_of(map_of({"lfo_sync_rate", "lfo_sync", "lfo_sync_phase"})),
              (Keys{"lfo_sync", "lfo_sync_phase", "lfo_sync_rate"}));
    // Bytes compare unsigned, and a zero byte both keys share ends the
    // comparison, leaving the length to decide.
    EXPECT_EQ(keys_of(map_of({std::string("\xff"), std::string("a")})),
              (Keys{"a", "\xff"}));
    // Comparing past the zero byte would put "b" before "z" and so the second key first. Here the
    // lengths decide, 3 before 4.
    EXPECT_EQ(keys_of(map_of({std::string("a\0z", 3), std::string("a\0b!", 4)})),
              (Keys{std::string("a\0z", 3), std::string("a\0b!", 4)}));

    // All parameter names, written out in key order. Adding or renaming a parameter means updating
    // this list.
    Keys names(parameter_names, parameter_names + PARAMETER_COUNT);
    EXPECT_EQ(keys_of(map_of(names)),
              (Keys{"bypass",        "env_amount",    "env_attack",     "env_on",
                    "env_release",   "heel_age",      "heel_color",     "heel_jaw",
                    "heel_sex",      "heel_tongue",   "lfo_amount",     "lfo_bias",
                    "lfo_free_rate", "lfo_on",        "lfo_skew",       "lfo_sync",
                    "lfo_sync_phase", "lfo_sync_rate", "lfo_waveform",  "mid_age",
                    "mid_color",     "mid_jaw",       "mid_on",         "mid_sex",
                    "mid_tongue",    "mix",           "position",       "toe_age",
                    "toe_color",     "toe_jaw",       "toe_sex",        "toe_tongue"}));
}

// Many insertions in sorted, reversed and shuffled order exercise every
// rotation; the walk must match a reference ordering, with a repeated key's
// newest entry first, and every key must still be found.
TEST(KeyValueMap, StaysOrderedThroughManyInsertions)
{
    std::vector<std::string> keys;
    // With i % 400, k0 to k199 occur twice and k200 to k399 once, so repeated and single keys are
    // mixed.
    for (int i = 0; i < 600; ++i) keys.push_back("k" + std::to_string(i % 400));
    std::vector<std::vector<std::string>> orders = {keys, keys, keys};
    std::sort(orders[0].begin(), orders[0].end());
    std::sort(orders[1].rbegin(), orders[1].rend());
    // The fixed seed makes a failing order repeatable.
    std::shuffle(orders[2].begin(), orders[2].end(), std::mt19937(7));

    for (const auto& order : orders) {
        std::vector<std::pair<std::string, std::string>> inserted;  // key, value
        KeyValueMap* map = map_create();
        // Sized before the loop, so the addresses handed to map_insert stay valid for as long as
        // the map is used. Growing the vector would move the strings.
        std::vector<std::string> values(order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            values[i] = std::to_string(i);
            ASSERT_EQ(map_insert(map, order[i].data(), order[i].size(), values[i].data(),
                                 values[i].size()),
                      0);
            inserted.emplace_back(order[i], values[i]);
        }
        // Reversing puts the newest insertion first, and the stable sort by key alone keeps that
        // order among equals. In the unsorted order, k5 is inserted with values "5" and "405", and
        // "405" is expected first.
        std::vector<std::pair<std::string, std::string>> expected(inserted.rbegin(),
                                                                  inserted.rend());
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        EXPECT_EQ(entries_of(map), expected);
        for (const auto& [key, value] : inserted) {
            uint64_t length = 0;
            EXPECT_NE(map_find(map, key.data(), key.size(), &length), nullptr) << key;
        }
        map_destroy(map);
    }
}

TEST(KeyValueMap, FindAndEmptyValues)
{
    KeyValueMap* map = map_create();
    ASSERT_EQ(map_insert(map, "a", 1, "", 0), 0);
    ASSERT_EQ(map_insert(map, "b", 1, "xyz", 3), 0);
    // 99 is a marker: a miss must leave the caller's length untouched.
    uint64_t length = 99;
    EXPECT_EQ(map_find(map, "c", 1, &length), nullptr);
    EXPECT_EQ(length, 99u);
    EXPECT_EQ(map_find(map, "b", 0, &length), nullptr);
    // An empty value still gives a non-null pointer, which is how a caller tells it from a missing
    // key.
    EXPECT_NE(map_find(map, "a", 1, &length), nullptr);
    EXPECT_EQ(length, 0u);
    const uint8_t* b = map_find(map, "b", 1, &length);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), length), "xyz");

    size_t size = 0;
    uint8_t* out = map_write(map, &size);
    ASSERT_NE(out, nullptr);
    KeyValueMap* back = map_read(out, size);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(entries_of(back), (Entries{{"a", ""}, {"b", "xyz"}}));
    map_destroy(back);
    free(out);
    map_destroy(map);
}

TEST(KeyValueMap, RepeatedKeysAreSeparateEntries)
{
    KeyValueMap* map = map_create();
    ASSERT_EQ(map_insert(map, "k", 1, "1", 1), 0);
    ASSERT_EQ(map_insert(map, "j", 1, "0", 1), 0);
    ASSERT_EQ(map_insert(map, "k", 1, "2", 1), 0);
    EXPECT_EQ(entries_of(map), (Entries{{"j", "0"}, {"k", "2"}, {"k", "1"}}));
    map_destroy(map);
}

TEST(KeyValueMap, VisitorStopsTheWalk)
{
    KeyValueMap* map = map_of({"a", "b", "c"});
    int calls = 0;
    map_for_each(
        map,
        [](const uint8_t*, uint64_t, const uint8_t*, uint64_t, void* context) {
            // The count travels through the context pointer. Returning 1 on the second call must
            // end the walk; otherwise "c" would bring the count to 3.
            return ++*static_cast<int*>(context) == 2 ? 1 : 0;
        },
        &calls);
    EXPECT_EQ(calls, 2);
    map_destroy(map);
}

TEST(KeyValueMap, EmptyMap)
{
    KeyValueMap* map = map_create();
    EXPECT_TRUE(entries_of(map).empty());
    size_t size = 7;
    // Null from map_write also means that there was nothing to write, so a caller cannot take it
    // as a failure without knowing that the map has entries.
    EXPECT_EQ(map_write(map, &size), nullptr);
    map_destroy(map);

    // The counterpart: zero bytes, even from a null pointer, read as a valid empty map.
    map = map_read(nullptr, 0);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(entries_of(map).empty());
    map_destroy(map);
}

TEST(KeyValueMap, WriteRefusesWhatCannotBeReadBack)
{
    KeyValueMap* map = map_create();
    // Inserting an empty key succeeds; only writing refuses it, since map_read rejects a key
    // length of 0.
    ASSERT_EQ(map_insert(map, "", 0, "v", 1), 0);
    size_t size = 0;
    EXPECT_EQ(map_write(map, &size), nullptr);
    map_destroy(map);

    // A length beyond 32 bits is refused, not truncated; the value is never
    // read, so it need not exist.
    map = map_create();
    // Cut to 32 bits, this length would become 0 and the entry would pass for one with an empty
    // value.
    ASSERT_EQ(map_insert(map, "k", 1, "v", uint64_t{1} << 32), 0);
    EXPECT_EQ(map_write(map, &size), nullptr);
    map_destroy(map);
}

TEST(KeyValueMap, ReadRefusesMalformedBytes)
{
    const Bytes mix = mix_entry_bytes();
    // Puts the bad bytes behind a sound entry, so the reader has to fail on the second entry after
    // accepting the first.
    auto with = [&](std::initializer_list<uint8_t> tail) {
        Bytes b = mix;
        b.insert(b.end(), tail);
        return b;
    };
    // An entry is an 8-byte head, key length then value length, followed by key and value. Near
    // 2^32 the danger is wrap-around: 8 + 1 + 0xffffffff is 8 in 32 bits and would seem to fit.
    // Fewer than 8 trailing bytes cannot hold another head.
    const std::pair<const char*, Bytes> cases[] = {
        {"head cut short", {0x03, 0x00, 0x00, 0x00, 0x04}},
        {"key length 0", {0, 0, 0, 0, 1, 0, 0, 0, 'x'}},
        {"key past the end", {9, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'}},
        {"value past the end", Bytes(mix.begin(), mix.end() - 1)},
        {"value length near 2^32", with({1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 'k'})},
        {"key length near 2^32", with({0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 'k'})},
        {"1 trailing byte", with({0})},
        {"4 trailing bytes", with({1, 0, 0, 0})},
        {"7 trailing bytes", with({1, 0, 0, 0, 0, 0, 0})},
    };
    for (const auto& [what, bytes] : cases) {
        // Cleared for each case, so an EINVAL left by the one before cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(map_read(bytes.data(), bytes.size()), nullptr) << what;
        EXPECT_EQ(errno, EINVAL) << what;
    }
}

}  // namespace
