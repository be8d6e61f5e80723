// The time-event reader against itself: whatever a sequence holds, reading it
// with the plan the previous blocks left must give what a fresh walk gives,
// bit for bit. A word the walk depends on that the plan does not test would
// show as a difference when that word alone changes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "shell/time_events.h"

namespace {

constexpr LV2_URID SEQUENCE = 1, OTHER = 12, FLOAT = 13, DOUBLE = 14, INT = 15, LONG = 16;
constexpr TimeUris U = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr LV2_URID KEYS[] = {U.time_speed,       U.time_beatsPerMinute, U.time_beat,
                             U.time_beatsPerBar, U.time_beatUnit,       U.time_bar,
                             U.time_barBeat};
constexpr size_t CAPACITY = 2048;

// A sequence written word by word, so that any size or type can be stated.
class Sequence {
public:
    Sequence() : storage_(CAPACITY / 8) { clear(); }

    void clear()
    {
        std::fill(storage_.begin(), storage_.end(), 0);
        at_ = sizeof(LV2_Atom_Sequence);
        set_word(4, SEQUENCE);
        set_size();
    }
    void begin_event(LV2_URID type, LV2_URID otype, int64_t frames = 0)
    {
        event_ = at_;
        memcpy(bytes() + at_, &frames, 8);
        set_word(at_ + 12, type);
        set_word(at_ + 16, 7);  // object id
        set_word(at_ + 20, otype);
        at_ += 24;
    }
    // A property whose value states `size` bytes, filled from `value`.
    void property(LV2_URID key, uint32_t size, LV2_URID type, const void* value, size_t value_bytes)
    {
        set_word(at_, key);
        set_word(at_ + 8, size);
        set_word(at_ + 12, type);
        memcpy(bytes() + at_ + 16, value, std::min<size_t>(size, value_bytes));
        at_ += 16 + ((size + 7u) & ~7u);
    }
    void end_event()
    {
        set_word(event_ + 8, static_cast<uint32_t>(at_ - event_ - 16));
        set_size();
    }
    void position(const TimeInfo& t)
    {
        begin_event(U.atom_Object, U.time_Position, 0);
        if (t.has_speed) property(U.time_speed, 4, FLOAT, &t.speed, 4);
        if (t.has_tempo) property(U.time_beatsPerMinute, 4, FLOAT, &t.tempo, 4);
        if (t.has_beat) property(U.time_beat, 8, DOUBLE, &t.beat, 8);
        if (t.has_beats_per_bar) property(U.time_beatsPerBar, 4, FLOAT, &t.beats_per_bar, 4);
        if (t.has_beat_unit) property(U.time_beatUnit, 4, INT, &t.beat_unit, 4);
        if (t.has_bar) property(U.time_bar, 8, LONG, &t.bar, 8);
        if (t.has_bar_beat) property(U.time_barBeat, 4, FLOAT, &t.bar_beat, 4);
        end_event();
    }

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(storage_.data()); }
    const LV2_Atom_Sequence* get() const
    {
        return reinterpret_cast<const LV2_Atom_Sequence*>(storage_.data());
    }
    size_t total() const { return sizeof(LV2_Atom) + get()->atom.size; }
    uint32_t word(size_t offset) const
    {
        uint32_t w;
        memcpy(&w, reinterpret_cast<const uint8_t*>(storage_.data()) + offset, 4);
        return w;
    }
    void set_word(size_t offset, uint32_t w) { memcpy(bytes() + offset, &w, 4); }

private:
    void set_size() { set_word(0, static_cast<uint32_t>(at_ - sizeof(LV2_Atom))); }

    std::vector<uint64_t> storage_;
    size_t at_ = 0, event_ = 0;
};

// The plan's comparison as every processor does it, and 32 bytes at a time
// where this one can.
std::vector<bool> widths()
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) return {false, true};
#endif
    return {false};
}

TimeInfo read(const Sequence& s, TimeEventPlan* plan)
{
    TimeInfo t;
    read_time_events(U, s.get(), plan, t);
    return t;
}

template <typename T>
bool same_bits(const T& a, const T& b)
{
    return memcmp(&a, &b, sizeof(T)) == 0;
}

// Empty when equal, else what differs.
std::string difference(const TimeInfo& a, const TimeInfo& b)
{
    std::string d;
    auto field = [&](const char* name, bool ha, bool hb, const auto& va, const auto& vb) {
        if (ha != hb || !same_bits(va, vb)) d += std::string(" ") + name;
    };
    field("speed", a.has_speed, b.has_speed, a.speed, b.speed);
    field("tempo", a.has_tempo, b.has_tempo, a.tempo, b.tempo);
    field("beat", a.has_beat, b.has_beat, a.beat, b.beat);
    field("beats_per_bar", a.has_beats_per_bar, b.has_beats_per_bar, a.beats_per_bar,
          b.beats_per_bar);
    field("beat_unit", a.has_beat_unit, b.has_beat_unit, a.beat_unit, b.beat_unit);
    field("bar", a.has_bar, b.has_bar, a.bar, b.bar);
    field("bar_beat", a.has_bar_beat, b.has_bar_beat, a.bar_beat, b.bar_beat);
    return d;
}

TimeInfo rolling(double beat)
{
    TimeInfo t;
    t.has_speed = t.has_tempo = t.has_beat = t.has_beats_per_bar = t.has_beat_unit = true;
    t.has_bar = t.has_bar_beat = true;
    t.speed = 1;
    t.tempo = 120;
    t.beat = beat;
    t.beats_per_bar = 4;
    t.beat_unit = 4;
    t.bar = static_cast<int64_t>(beat / 4);
    t.bar_beat = static_cast<float>(beat - 4.0 * static_cast<double>(t.bar));
    return t;
}

// The layouts hosts send, and some they should not.
std::vector<Sequence> layouts()
{
    std::vector<Sequence> all(6);
    all[0].position(rolling(9.5));
    // Fewer fields, as an object typed atom:Blank.
    TimeInfo some;
    some.has_speed = some.has_bar_beat = true;
    some.speed = 0;
    some.bar_beat = 1.5f;
    all[1].begin_event(U.atom_Blank, U.time_Position);
    all[1].property(U.time_barBeat, 4, FLOAT, &some.bar_beat, 4);
    all[1].property(U.time_speed, 4, FLOAT, &some.speed, 4);
    all[1].end_event();
    // Another object first, then a position, then a second position that
    // overrides the tempo.
    const float tempo = 90, speed = 1;
    all[2].begin_event(U.atom_Object, OTHER);
    all[2].property(U.time_beatsPerMinute, 4, FLOAT, &tempo, 4);
    all[2].end_event();
    all[2].position(rolling(3.25));
    all[2].begin_event(U.atom_Object, U.time_Position, 5);
    all[2].property(U.time_beatsPerMinute, 4, FLOAT, &tempo, 4);
    all[2].end_event();
    // A key twice, the first value too small for its field; an unknown key;
    // an oversized value.
    const double beat = 17.0;
    const int16_t small = 3;
    all[3].begin_event(U.atom_Object, U.time_Position);
    all[3].property(U.time_beat, 2, INT, &small, 2);
    all[3].property(OTHER, 8, DOUBLE, &beat, 8);
    all[3].property(U.time_beat, 8, DOUBLE, &beat, 8);
    all[3].property(U.time_beatsPerMinute, 12, FLOAT, &beat, 8);
    all[3].property(U.time_speed, 4, FLOAT, &speed, 4);
    all[3].end_event();
    // A non-object event between two positions.
    all[4].position(rolling(1.0));
    all[4].begin_event(OTHER, 0);
    all[4].end_event();
    all[4].position(rolling(2.0));
    // The last property's value runs to the end of the sequence, unpadded.
    all[5].begin_event(U.atom_Object, U.time_Position);
    all[5].property(U.time_speed, 4, FLOAT, &speed, 4);
    all[5].end_event();
    all[5].set_word(0, all[5].word(0) - 4);
    // Short sequences: an empty position object, and an event whose atom
    // has no body at all.
    all.resize(8);
    all[6].begin_event(U.atom_Object, U.time_Position);
    all[6].end_event();
    all[7].set_word(0, sizeof(LV2_Atom_Sequence_Body) + sizeof(LV2_Atom_Event));
    all[7].set_word(28, U.atom_Object);
    return all;
}

TEST(TimeEvents, PlannedReadsMatchAWalkWhenAnyOneWordChanges)
{
    for (bool wide : widths())
        for (const Sequence& original : layouts()) {
            for (size_t offset = 0; offset + 4 <= original.total(); offset += 4) {
                const uint32_t was = original.word(offset);
                std::vector<uint32_t> replacements = {
                    0, 1, 2, 4, 7, 8, 16, 24, 0xFFFFFFFFu, was ^ 1, was + 8, was - 8, OTHER};
                for (LV2_URID k : KEYS) replacements.push_back(k);
                for (LV2_URID k : {U.atom_Object, U.atom_Blank, U.time_Position})
                    replacements.push_back(k);
                for (uint32_t w : replacements) {
                    // The sequence's own size may not claim more than the buffer.
                    if (offset == 0 && w > CAPACITY - sizeof(LV2_Atom)) continue;
                    Sequence s = original;
                    TimeEventPlan plan{};
                    plan.wide = wide;
                    read(s, &plan);
                    ASSERT_EQ(original.total() % 8 == 0 ? original.total() : 0, plan.bytes);
                    s.set_word(offset, w);
                    const std::string d = difference(read(s, &plan), read(s, nullptr));
                    EXPECT_EQ(d, "")
                        << "word at " << offset << " set to " << w << (wide ? ", wide" : "");
                    // The plan now describes the changed sequence: it reads it again alike.
                    EXPECT_EQ(difference(read(s, &plan), read(s, nullptr)), "");
                }
            }
        }
}

TEST(TimeEvents, APlanFollowsNewValuesAndIgnoresUntestedWords)
{
    for (bool wide : widths()) {
        Sequence s;
        s.position(rolling(9.5));
        TimeEventPlan plan{};
        plan.wide = wide;
        read(s, &plan);
        ASSERT_EQ(plan.bytes, s.total());
        for (double beat : {10.0, 13.75, 2.0, 1e9}) {
            Sequence next;
            next.position(rolling(beat));
            // Time stamp, object id, property contexts and value types are not
            // looked at: changing them keeps the plan.
            next.bytes()[16] = 3;
            next.set_word(32, 99);
            next.set_word(44, 5);
            next.set_word(52, INT);
            const TimeInfo planned = read(next, &plan);
            EXPECT_EQ(plan.bytes, next.total());
            EXPECT_EQ(difference(planned, read(next, nullptr)), "");
            EXPECT_EQ(planned.beat, beat);
            EXPECT_EQ(planned.bar, static_cast<int64_t>(beat / 4));
        }
        // Values are taken from where the plan says, without a walk.
        plan.value_offset[TimeEventPlan::TEMPO] = plan.value_offset[TimeEventPlan::SPEED];
        EXPECT_EQ(read(s, &plan).tempo, 1.0f);
    }
}

// Random sequences of events and properties, each block either the last
// layout with new values or the last one with a word changed at random.
TEST(TimeEvents, RandomBlocksReadAlikeWithAndWithoutThePlan)
{
    for (bool wide : widths()) {
        std::mt19937 rng(20270103);
        auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
        const uint32_t sizes[] = {0, 2, 4, 8, 12, 4, 8, 4, 8};
        const LV2_URID types[] = {U.atom_Object, U.atom_Blank, U.atom_Object, OTHER};
        const LV2_URID otypes[] = {U.time_Position, U.time_Position, OTHER};
        TimeEventPlan plan{};
        plan.wide = wide;
        Sequence s;
        for (int block = 0; block < 20000; ++block) {
            const uint32_t what = pick(10);
            if (block == 0 || what == 0) {
                s.clear();
                for (uint32_t e = pick(4); e > 0; --e) {
                    s.begin_event(types[pick(4)], otypes[pick(3)], pick(64));
                    for (uint32_t p = pick(10); p > 0; --p) {
                        const uint64_t value = (uint64_t{rng()} << 32) | rng();
                        const LV2_URID key = pick(8) == 0 ? OTHER : KEYS[pick(7)];
                        s.property(key, sizes[pick(9)], FLOAT, &value, 8);
                    }
                    s.end_event();
                }
            } else if (what == 1 && s.total() > 16) {
                const size_t offset = 4 * (1 + pick(static_cast<uint32_t>(s.total() / 4 - 1)));
                s.set_word(offset, pick(2) ? pick(24) : s.word(offset) + 4 * pick(3));
            } else {
                // New values: every word that is not a key, a size or a type.
                for (size_t offset = 16; offset + 4 <= s.total(); offset += 4) {
                    const uint32_t w = s.word(offset);
                    if (w > 24 && w != 0xFFFFFFFFu) s.set_word(offset, w ^ (rng() | 0x80000000u));
                }
            }
            const TimeInfo fresh = read(s, nullptr);
            ASSERT_EQ(difference(read(s, &plan), fresh), "")
                << "block " << block << (wide ? ", wide" : "");
        }
    }
}

}  // namespace
