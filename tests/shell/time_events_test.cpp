// The time-event reader against what each sequence says: the layouts hosts
// send and malformed ones, which fields count when keys repeat and events
// override one another, the beat that disagrees with the bar fields,
// sequences cut anywhere, whose bytes past the stated size are never read,
// and values that come through bit for bit whatever the floating-point mode.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/fp_mode.h"
#include "shell/time_events.h"
#include "tests/support/lv2_events.h"

namespace {

constexpr LV2_URID SEQUENCE = 1, OTHER = 12, FLOAT = 13, DOUBLE = 14, INT = 15, LONG = 16;
constexpr TimeUris U = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr size_t CAPACITY = 2048;

// A sequence written word by word, so that any size or type can be stated.
class Sequence {
public:
    Sequence() : storage_(CAPACITY / 8)
    {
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
        property_head(key, size, type);
        memcpy(bytes() + at_, value, std::min<size_t>(size, value_bytes));
        at_ += (size + 7u) & ~7u;
    }
    template <typename T>
    void property(LV2_URID key, LV2_URID type, T value)
    {
        property(key, sizeof value, type, &value, sizeof value);
    }
    // A property's head alone, stating any size.
    void property_head(LV2_URID key, uint32_t size, LV2_URID type)
    {
        set_word(at_, key);
        set_word(at_ + 8, size);
        set_word(at_ + 12, type);
        at_ += 16;
    }
    void end_event()
    {
        set_word(event_ + 8, static_cast<uint32_t>(at_ - event_ - 16));
        set_size();
    }
    // An event whose atom states `size` bytes and holds zeros.
    void event(LV2_URID type, uint32_t size)
    {
        set_word(at_ + 8, size);
        set_word(at_ + 12, type);
        at_ += 16 + ((size + 7u) & ~7u);
        set_size();
    }
    void position(const TimeInfo& t, LV2_URID type = U.atom_Object)
    {
        begin_event(type, U.time_Position);
        if (t.has_speed) property(U.time_speed, FLOAT, t.speed);
        if (t.has_tempo) property(U.time_beatsPerMinute, FLOAT, t.tempo);
        if (t.has_beat) property(U.time_beat, DOUBLE, t.beat);
        if (t.has_beats_per_bar) property(U.time_beatsPerBar, FLOAT, t.beats_per_bar);
        if (t.has_beat_unit) property(U.time_beatUnit, INT, t.beat_unit);
        if (t.has_bar) property(U.time_bar, LONG, t.bar);
        if (t.has_bar_beat) property(U.time_barBeat, FLOAT, t.bar_beat);
        end_event();
    }

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(storage_.data()); }
    const LV2_Atom_Sequence* get() const
    {
        return reinterpret_cast<const LV2_Atom_Sequence*>(storage_.data());
    }
    // Bytes written so far, the atom header included.
    size_t written() const { return at_; }
    // Where the last event begun with begin_event lies.
    size_t last_event() const { return event_; }
    uint32_t word(size_t offset) const
    {
        uint32_t w;
        memcpy(&w, reinterpret_cast<const uint8_t*>(storage_.data()) + offset, 4);
        return w;
    }
    void set_word(size_t offset, uint32_t w) { memcpy(bytes() + offset, &w, 4); }
    // The stated size of the sequence, its atom header included.
    void set_total(size_t total) { set_word(0, static_cast<uint32_t>(total - sizeof(LV2_Atom))); }

private:
    void set_size() { set_total(at_); }

    std::vector<uint64_t> storage_;
    size_t at_ = sizeof(LV2_Atom_Sequence), event_ = 0;
};

// Empty when equal, else what differs: the fields present, and the values
// of those present.
std::string difference(const TimeInfo& a, const TimeInfo& b)
{
    std::string d;
    auto field = [&](const char* name, bool ha, bool hb, const auto& va, const auto& vb) {
        if (ha != hb || (ha && memcmp(&va, &vb, sizeof va) != 0)) d += std::string(" ") + name;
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


TimeInfo with(TimeInfo t, const std::function<void(TimeInfo&)>& change)
{
    change(t);
    return t;
}

TimeInfo speed(float s)
{
    TimeInfo t;
    t.has_speed = true;
    t.speed = s;
    return t;
}

TEST(TimeEvents, EachLayoutReadsAsItSays)
{
    const double beat = 17.0;
    float tempo_from_beat;  // the first four bytes of a double value
    memcpy(&tempo_from_beat, &beat, 4);
    const struct {
        const char* what;
        std::function<void(Sequence&)> write;
        TimeInfo want;
    } cases[] = {
        {"no events", [](Sequence&) {}, {}},
        {"a rolling transport", [](Sequence& s) { s.position(rolling_time_info(9.5)); }, rolling_time_info(9.5)},
        {"an atom:Blank object, fields in another order",
         [](Sequence& s) {
             s.begin_event(U.atom_Blank, U.time_Position);
             s.property(U.time_barBeat, FLOAT, 1.5f);
             s.property(U.time_speed, FLOAT, 0.0f);
             s.end_event();
         },
         with({}, [](TimeInfo& t) {
             t.has_speed = t.has_bar_beat = true;
             t.bar_beat = 1.5f;
         })},
        {"a position, one that overrides the tempo, then an object of another type",
         [](Sequence& s) {
             s.position(rolling_time_info(3.25));
             s.begin_event(U.atom_Object, U.time_Position, 5);
             s.property(U.time_beatsPerMinute, FLOAT, 60.0f);
             s.end_event();
             s.begin_event(U.atom_Object, OTHER);
             s.property(U.time_beatsPerMinute, FLOAT, 90.0f);
             s.end_event();
         },
         with(rolling_time_info(3.25), [](TimeInfo& t) { t.tempo = 60; })},
        {"a position inside an event that is no object, then a non-object event",
         [](Sequence& s) {
             s.begin_event(OTHER, U.time_Position);
             s.property(U.time_beatsPerMinute, FLOAT, 90.0f);
             s.end_event();
             s.position(speed(1));
             s.event(OTHER, 0);
         },
         speed(1)},
        {"keys twice: the first counts, even when too small for its field",
         [&](Sequence& s) {
             s.begin_event(U.atom_Object, U.time_Position);
             const int16_t small = 3;
             s.property(U.time_beat, 2, INT, &small, 2);
             s.property(OTHER, DOUBLE, beat);
             s.property(U.time_beat, DOUBLE, beat);
             s.property(U.time_bar, LONG, int64_t{5});
             s.property(U.time_bar, LONG, int64_t{9});
             // An oversized value gives its first bytes.
             s.property(U.time_beatsPerMinute, 12, FLOAT, &beat, 8);
             s.property(U.time_speed, FLOAT, 1.0f);
             s.end_event();
         },
         with(speed(1), [&](TimeInfo& t) {
             t.has_bar = t.has_tempo = true;
             t.bar = 5;
             t.tempo = tempo_from_beat;
         })},
        {"each object's first key counts anew and overrides the last object's",
         [](Sequence& s) {
             for (float tempo : {100.0f, 120.0f}) {
                 s.begin_event(U.atom_Object, U.time_Position);
                 s.property(U.time_beatsPerMinute, FLOAT, tempo);
                 s.property(U.time_beatsPerMinute, FLOAT, tempo + 10);
                 s.end_event();
             }
         },
         with({}, [](TimeInfo& t) {
             t.has_tempo = true;
             t.tempo = 120;
         })},
        {"values too small for their fields, types not looked at",
         [](Sequence& s) {
             s.begin_event(U.atom_Object, U.time_Position);
             s.property(U.time_beat, DOUBLE, 1.0f);
             s.property(U.time_bar, LONG, int32_t{2});
             s.property(U.time_beatUnit, INT, int16_t{4});
             s.property(U.time_beatsPerBar, DOUBLE, 3.0f);
             s.property(U.time_speed, LONG, 1.0f);
             s.end_event();
         },
         with(speed(1), [](TimeInfo& t) {
             t.has_beats_per_bar = true;
             t.beats_per_bar = 3;
         })},
        {"a property that does not fit ends its object only",
         [](Sequence& s) {
             s.begin_event(U.atom_Object, U.time_Position);
             s.property(U.time_speed, FLOAT, 1.0f);
             s.property_head(U.time_beatsPerMinute, 0xFFFFFFF0u, FLOAT);
             s.property(U.time_bar, LONG, int64_t{3});
             s.end_event();
             s.begin_event(U.atom_Object, U.time_Position);
             s.property(U.time_beatUnit, INT, int32_t{8});
             s.end_event();
         },
         with(speed(1), [](TimeInfo& t) {
             t.has_beat_unit = true;
             t.beat_unit = 8;
         })},
        {"an event that does not fit ends the walk, the beat rule still applied",
         [](Sequence& s) {
             s.position(with(rolling_time_info(9.5), [](TimeInfo& t) { t.beat = 1; }));
             s.position(speed(2));
             s.set_word(s.last_event() + 8, 0xFFFFFFF0u);
             s.position(speed(3));
         },
         with(rolling_time_info(9.5), [](TimeInfo& t) { t.has_beat = false; })},
        {"an object ends where it says, not where the sequence does",
         [](Sequence& s) {
             s.position(speed(1));
             // Read as a property, this event would be a tempo.
             s.begin_event(FLOAT, 0, U.time_beatsPerMinute);
             s.end_event();
         },
         speed(1)},
        {"an object too small for its head is passed over",
         [](Sequence& s) {
             s.event(U.atom_Object, 4);
             // Its padding holds what would be the object's type.
             s.set_word(s.written() - 4, U.time_Position);
             s.position(speed(1));
         },
         speed(1)},
        {"an empty position, and an object without a body at the end",
         [](Sequence& s) {
             s.position({});
             s.event(U.atom_Object, 0);
         },
         {}},
        {"the last value unpadded at the very end",
         [](Sequence& s) {
             s.position(speed(1));
             s.set_word(s.last_event() + 8, s.word(s.last_event() + 8) - 4);
             s.set_total(s.written() - 4);
         },
         speed(1)},
        {"a time stamp past the block, as any other",
         [](Sequence& s) {
             s.begin_event(U.atom_Object, U.time_Position, 1 << 20);
             s.property(U.time_speed, FLOAT, 1.0f);
             s.end_event();
         },
         speed(1)},
    };
    for (const auto& c : cases) {
        Sequence s;
        c.write(s);
        EXPECT_EQ(difference(read_time_events(U, s.get()), c.want), "") << c.what;
    }
    EXPECT_EQ(difference(read_time_events(U, nullptr), {}), "");
}

// A beat more than 1/1024 away from bar * beats per bar + bar beat is
// dropped, once every event is read; with any bar field missing it stands.
TEST(TimeEvents, ABeatThatDisagreesWithTheBarFieldsIsDropped)
{
    const double exact = 7 * 4 + 1.125;
    const struct {
        const char* what;
        std::function<void(TimeInfo&)> change;
        bool kept;
    } cases[] = {
        {"agrees", [](TimeInfo&) {}, true},
        {"inside the margin", [&](TimeInfo& t) { t.beat = exact + 0.0009; }, true},
        {"inside the margin, below", [&](TimeInfo& t) { t.beat = exact - 0.0009; }, true},
        {"past the margin", [&](TimeInfo& t) { t.beat = exact + 0.0011; }, false},
        {"past the margin, below", [&](TimeInfo& t) { t.beat = exact - 0.0011; }, false},
        {"the whole beat inside the bar", [](TimeInfo& t) { t.beat = 1; }, false},
        {"inside the first bar", [](TimeInfo& t) { t.bar = 0; t.beat = 1; t.bar_beat = 1.5f; },
         false},
        {"no bar", [](TimeInfo& t) { t.beat = 1; t.has_bar = false; }, true},
        {"no bar beat", [](TimeInfo& t) { t.beat = 1; t.has_bar_beat = false; }, true},
        {"no beats per bar", [](TimeInfo& t) { t.beat = 1; t.has_beats_per_bar = false; }, true},
    };
    for (const auto& c : cases) {
        const TimeInfo sent = with(rolling_time_info(exact), c.change);
        const TimeInfo want = with(sent, [&](TimeInfo& t) { t.has_beat = c.kept; });
        Sequence s;
        s.position(sent);
        EXPECT_EQ(difference(read_time_events(U, s.get()), want), "") << c.what;
        // The same fields over two events: the rule takes the merged fields.
        Sequence split;
        split.position(with(sent, [](TimeInfo& t) { t.has_beat = false; }));
        TimeInfo beat_alone;
        beat_alone.has_beat = sent.has_beat;
        beat_alone.beat = sent.beat;
        split.position(beat_alone);
        EXPECT_EQ(difference(read_time_events(U, split.get()), want), "") << c.what << ", split";
    }
}

// Read in place, the bytes past the stated size still hold the rest of the
// sequence, which would show if read; in a copy of exactly the stated size,
// a sanitizer sees any read past it.
void expect_reads(const Sequence& s, const TimeInfo& want, const std::string& what)
{
    EXPECT_EQ(difference(read_time_events(U, s.get()), want), "") << what << ", in place";
    const size_t total = sizeof(LV2_Atom) + s.get()->atom.size;
    const std::unique_ptr<uint8_t[]> copy(new uint8_t[total]);
    memcpy(copy.get(), s.get(), total);
    const auto* exact = reinterpret_cast<const LV2_Atom_Sequence*>(copy.get());
    EXPECT_EQ(difference(read_time_events(U, exact), want), "") << what << ", copied";
}

TEST(TimeEvents, NothingPastTheStatedSizeIsRead)
{
    TimeInfo first = speed(1);
    first.has_tempo = true;
    first.tempo = 100;
    const TimeInfo second = rolling_time_info(9.5);
    Sequence s;
    s.position(first);
    const size_t first_end = s.written();
    s.position(second);
    const size_t full = s.written();

    // The sequence cut anywhere: an event counts only when it fits whole.
    for (size_t total = sizeof(LV2_Atom_Sequence); total <= full; total += 4) {
        Sequence cut = s;
        cut.set_total(total);
        const TimeInfo want = total == full ? second : total >= first_end ? first : TimeInfo{};
        expect_reads(cut, want, "sequence cut at " + std::to_string(total));
    }

    // The second event cut anywhere, the sequence ending with it: the
    // properties that fit whole count, the last one's padding forgiven.
    // Its properties: speed, tempo, beat, beats per bar, beat unit, bar and
    // bar beat, of these value sizes.
    const uint32_t sizes[] = {4, 4, 8, 4, 4, 8, 4};
    const size_t object_head = first_end + 16;  // the second event's atom body
    for (uint32_t size = 8; size <= full - object_head; size += 4) {
        Sequence cut = s;
        cut.set_word(first_end + 8, size);
        cut.set_total(object_head + size);
        TimeInfo want = first;
        size_t at = 8;
        for (uint32_t k = 0; k < 7 && at + 16 + sizes[k] <= size; ++k) {
            at += 16 + ((sizes[k] + 7) & ~7u);
            switch (k) {
            case 0: want.speed = second.speed; break;
            case 1: want.tempo = second.tempo; break;
            case 2: want.has_beat = true, want.beat = second.beat; break;
            case 3: want.has_beats_per_bar = true, want.beats_per_bar = second.beats_per_bar; break;
            case 4: want.has_beat_unit = true, want.beat_unit = second.beat_unit; break;
            case 5: want.has_bar = true, want.bar = second.bar; break;
            default: want.has_bar_beat = true, want.bar_beat = second.bar_beat; break;
            }
        }
        expect_reads(cut, want, "second event cut at " + std::to_string(size));
    }
}

// run walks the events before it switches flushing on: the walk must only
// move the values, never compute with them. Subnormal values and a NaN's
// payload come through as sent, with flushing on and off.
TEST(TimeEvents, ValuesComeThroughBitForBitInAnyFloatingPointMode)
{
    TimeInfo sent = rolling_time_info(9.5);
    sent.speed = 1e-40f;
    sent.tempo = std::numeric_limits<float>::quiet_NaN();
    uint32_t payload;
    memcpy(&payload, &sent.tempo, 4);
    payload |= 0x2A;
    memcpy(&sent.tempo, &payload, 4);
    sent.beat = std::numeric_limits<double>::denorm_min();
    sent.beats_per_bar = -1e-42f;
    sent.bar_beat = std::numeric_limits<float>::denorm_min();
    Sequence s;
    s.position(sent);
    EXPECT_EQ(difference(read_time_fields(U, s.get()), sent), "");
    const FpMode caller = fp_mode_flush_denormals();
    const TimeInfo flushed = read_time_fields(U, s.get());
    fp_mode_restore(caller);
    EXPECT_EQ(difference(flushed, sent), "");
}

}  // namespace
