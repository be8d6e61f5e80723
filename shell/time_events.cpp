#include "shell/time_events.h"

#include <cstring>

#include <lv2/atom/util.h>

namespace {

using Chunk = TimeEventPlan::Chunk;
using Field = TimeEventPlan::Field;
using enum TimeEventPlan::Field;

// Notes, during a walk, the words the walk's path depends on and where it
// took each field's value. A walk without a recorder notes nothing.
class Recorder {
public:
    Recorder(TimeEventPlan* plan, const uint8_t* base, size_t bytes) : plan_(plan), base_(base)
    {
        if (!plan_) return;
        plan_->bytes = 0;
        if (bytes > TIME_PLAN_BYTES || bytes % 8 != 0) {
            plan_ = nullptr;
            return;
        }
        bytes_ = static_cast<uint32_t>(bytes);
        const size_t chunks = (bytes + sizeof(Chunk) - 1) / sizeof(Chunk);
        memset(plan_->mask, 0, chunks * sizeof(Chunk));
        memset(plan_->expected, 0, chunks * sizeof(Chunk));
        memset(plan_->value_offset, 0, sizeof plan_->value_offset);
    }
    // The plan takes effect only once the walk is complete.
    void finish(const TimeInfo& info)
    {
        if (!plan_) return;
        TimeInfo& known = plan_->known;
        known = TimeInfo{};
        known.has_speed = info.has_speed;
        known.has_tempo = info.has_tempo;
        known.has_beat = info.has_beat;
        known.has_beats_per_bar = info.has_beats_per_bar;
        known.has_beat_unit = info.has_beat_unit;
        known.has_bar = info.has_bar;
        known.has_bar_beat = info.has_bar_beat;
        plan_->every_field = true;
        for (uint16_t offset : plan_->value_offset) plan_->every_field &= offset != 0;
        plan_->bytes = bytes_;
    }

    // A word the path depends on: `at` lies inside the sequence.
    uint32_t word(const uint32_t* at)
    {
        uint32_t value;
        memcpy(&value, at, sizeof value);
        if (plan_) {
            const size_t offset = static_cast<size_t>(reinterpret_cast<const uint8_t*>(at) - base_);
            if (offset % 4 != 0) {
                plan_ = nullptr;
            } else {
                auto* mask = reinterpret_cast<uint32_t*>(plan_->mask);
                auto* expected = reinterpret_cast<uint32_t*>(plan_->expected);
                mask[offset / 4] = ~0u;
                expected[offset / 4] = value;
            }
        }
        return value;
    }
    void value(uint32_t field, const void* at)
    {
        if (plan_)
            plan_->value_offset[field] =
                static_cast<uint16_t>(static_cast<const uint8_t*>(at) - base_);
    }

private:
    TimeEventPlan* plan_;
    const uint8_t* base_;
    uint32_t bytes_ = 0;
};

// The host's buffer is trusted to hold the sequence's stated size, nothing
// more: every event, object and property is checked to lie inside what holds
// it before it is read, so a malformed event cannot make the audio thread read
// past the buffer. Walking stops at the first thing that does not fit.
struct ByteRange {
    const uint8_t* begin;
    const uint8_t* end;
    size_t left() const { return static_cast<size_t>(end - begin); }
};

// Takes a record (an event or a property) off the front of `range`: a head of
// `head_size` bytes, a body of `body_size` bytes, padding to 8 bytes. False,
// taking nothing, when head and body do not fit; missing padding at the very
// end is forgiven.
bool take_record(ByteRange& range, size_t head_size, uint32_t body_size)
{
    if (range.left() < head_size || range.left() - head_size < body_size) return false;
    const size_t padded = head_size + lv2_atom_pad_size(body_size);
    range.begin += padded < range.left() ? padded : range.left();
    return true;
}

// Reads a property value of `size` bytes into T when it is large enough to
// hold one. The value's declared type is not examined: hosts differ in how
// they type these fields.
template <typename T>
void read_body(Recorder& rec, Field field, const LV2_Atom* atom, uint32_t size, bool& has, T& out)
{
    if (size < sizeof(T)) return;
    memcpy(&out, LV2_ATOM_BODY_CONST(atom), sizeof(T));
    has = true;
    rec.value(field, LV2_ATOM_BODY_CONST(atom));
}

// Reads the properties of one time:Position object body into `info`; the
// first of each key counts, as lv2_atom_object_get has it (one whose value is
// too small for its field still takes the key's turn), and what it says
// overrides earlier events.
void read_position_properties(const TimeUris& u, Recorder& rec, ByteRange props, TimeInfo& info)
{
    uint32_t seen = 0;
    while (props.left() >= sizeof(LV2_Atom_Property_Body)) {
        const auto* prop = reinterpret_cast<const LV2_Atom_Property_Body*>(props.begin);
        const uint32_t size = rec.word(&prop->value.size);
        if (!take_record(props, sizeof *prop, size)) break;
        const LV2_Atom* value = &prop->value;
        const LV2_URID key = rec.word(&prop->key);
        // Tested in the order hosts write them.
        const uint32_t bit = key == u.time_speed            ? 1u
                             : key == u.time_beatsPerMinute ? 2u
                             : key == u.time_beat           ? 4u
                             : key == u.time_beatsPerBar    ? 8u
                             : key == u.time_beatUnit       ? 16u
                             : key == u.time_bar            ? 32u
                             : key == u.time_barBeat        ? 64u
                                                            : 0u;
        if ((seen & bit) != 0 || bit == 0) continue;
        seen |= bit;
        switch (bit) {
        case 1: read_body(rec, SPEED, value, size, info.has_speed, info.speed); break;
        case 2: read_body(rec, TEMPO, value, size, info.has_tempo, info.tempo); break;
        case 4: read_body(rec, BEAT, value, size, info.has_beat, info.beat); break;
        case 8: read_body(rec, BEATS_PER_BAR, value, size, info.has_beats_per_bar, info.beats_per_bar); break;
        case 16: read_body(rec, BEAT_UNIT, value, size, info.has_beat_unit, info.beat_unit); break;
        case 32: read_body(rec, BAR, value, size, info.has_bar, info.bar); break;
        default: read_body(rec, BAR_BEAT, value, size, info.has_bar_beat, info.bar_beat); break;
        }
    }
}

}  // namespace

TimeInfo walk_time_events(const TimeUris& u, const LV2_Atom_Sequence* seq, size_t bytes,
                          TimeEventPlan* plan)
{
    TimeInfo info;
    const auto* base = reinterpret_cast<const uint8_t*>(seq);
    Recorder rec(plan, base, bytes);
    rec.word(&seq->atom.size);
    ByteRange events = {base + sizeof(LV2_Atom_Sequence), base + bytes};
    while (events.left() >= sizeof(LV2_Atom_Event)) {
        const auto* event = reinterpret_cast<const LV2_Atom_Event*>(events.begin);
        const uint32_t size = rec.word(&event->body.size);
        if (!take_record(events, sizeof *event, size)) break;
        const uint32_t type = rec.word(&event->body.type);
        if (type != u.atom_Object && type != u.atom_Blank) continue;
        if (size < sizeof(LV2_Atom_Object_Body)) continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        if (rec.word(&object->body.otype) != u.time_Position) continue;

        const auto* props_start = reinterpret_cast<const uint8_t*>(&object->body);
        read_position_properties(
            u, rec, {props_start + sizeof(LV2_Atom_Object_Body), props_start + size}, info);
    }
    rec.finish(info);
    return info;
}



#if defined(__x86_64__)
#include <immintrin.h>

namespace {

// The differing tested bits of the vector's width of bytes at `at`.
template <typename Vector>
__attribute__((target("avx2"))) Vector masked_difference(const TimeEventPlan& plan,
                                                        const uint8_t* base, size_t at)
{
    const auto* mask = reinterpret_cast<const uint8_t*>(plan.mask);
    const auto* expected = reinterpret_cast<const uint8_t*>(plan.expected);
    if constexpr (sizeof(Vector) == 32) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + at));
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + at));
        const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(expected + at));
        return _mm256_xor_si256(_mm256_and_si256(w, m), e);
    } else {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + at));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(expected + at));
        return _mm_xor_si128(_mm_and_si128(w, m), e);
    }
}

}  // namespace

// Chunks of 32 bytes from the end of the sequence header, the last one
// ending where the sequence ends (overlapping the one before it: a word
// compared twice is no harm). The header's one tested word, the size, is
// the plan's own.
__attribute__((target("avx2"))) bool time_events_detail::matches_plan_wide(
    const TimeEventPlan& plan, const uint8_t* base)
{
    constexpr size_t HEAD = sizeof(LV2_Atom_Sequence);
    const size_t end = plan.bytes;
    if (end >= HEAD + 32) {
        __m256i differ = masked_difference<__m256i>(plan, base, end - 32);
        for (size_t at = HEAD; at + 32 < end; at += 32)
            differ = _mm256_or_si256(differ, masked_difference<__m256i>(plan, base, at));
        return _mm256_testz_si256(differ, differ) != 0;
    }
    if (end >= HEAD + 16) {
        const __m128i differ = _mm_or_si128(masked_difference<__m128i>(plan, base, HEAD),
                                            masked_difference<__m128i>(plan, base, end - 16));
        return _mm_testz_si128(differ, differ) != 0;
    }
    // 8 bytes.
    uint64_t w, mask, expected;
    memcpy(&w, base + HEAD, 8);
    memcpy(&mask, reinterpret_cast<const uint8_t*>(plan.mask) + HEAD, 8);
    memcpy(&expected, reinterpret_cast<const uint8_t*>(plan.expected) + HEAD, 8);
    return ((w & mask) ^ expected) == 0;
}
#endif
