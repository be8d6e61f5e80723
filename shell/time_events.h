// Reading the host's time:Position events from the control port's atom
// sequence. Audio thread: no allocation, no system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include "engine/engine.h"

// The URIDs the reader compares against.
struct TimeUris {
    LV2_URID atom_Blank;
    LV2_URID atom_Object;
    LV2_URID time_Position;
    LV2_URID time_speed;
    LV2_URID time_beatsPerMinute;
    LV2_URID time_beat;
    LV2_URID time_beatsPerBar;
    LV2_URID time_beatUnit;
    LV2_URID time_bar;
    LV2_URID time_barBeat;
};

// What a walk of a sequence found, for the next block: hosts write the same
// layout block after block (the same events, keys and value sizes), with new
// values. The walk's path depends only on the words it tested (sizes, types,
// keys); when a sequence has the same bytes in those words, the walk would
// take the same path, so its values are copied from where the last walk found
// them, without walking. Sequences of up to TIME_PLAN_BYTES bytes are planned.
inline constexpr size_t TIME_PLAN_BYTES = 512;
inline constexpr uint32_t TIME_FIELD_COUNT = 7;

struct TimeEventPlan {
    using Chunk = uint32_t __attribute__((vector_size(16)));
    static constexpr size_t CHUNKS = TIME_PLAN_BYTES / sizeof(Chunk);
    enum Field : uint32_t { SPEED, TEMPO, BEAT, BEATS_PER_BAR, BEAT_UNIT, BAR, BAR_BEAT };

    // The sequence's bytes (atom header included) that the plan covers; 0
    // when there is no plan. A multiple of 8, more than the sequence header.
    uint32_t bytes;
    // Per field: the byte offset of the value the walk took last, 0 for none.
    uint16_t value_offset[TIME_FIELD_COUNT];
    // The walk's flags of which fields it read, with all values 0.
    TimeInfo known;
    // It read every field (the usual position event).
    bool every_field;
    // Set by the owner: the processor compares 32 bytes at a time (AVX2).
    bool wide;
    // Per 32-bit word: all ones where the walk tested the word, and the
    // value it found there (0 elsewhere).
    Chunk mask[CHUNKS];
    Chunk expected[CHUNKS];
};

// Every time:Position object of the sequence, `bytes` long with its header
// (more than an empty sequence), later events overriding earlier ones
// property by property; time stamps are ignored. With a plan, the walk plans
// what it reads.
TimeInfo walk_time_events(const TimeUris& u, const LV2_Atom_Sequence* seq, size_t bytes,
                          TimeEventPlan* plan);

namespace time_events_detail {

using Chunk = TimeEventPlan::Chunk;

#if defined(__x86_64__)
// matches_plan for processors with AVX2.
bool matches_plan_wide(const TimeEventPlan& plan, const uint8_t* base);
#endif

// Whether the sequence's tested words hold what the plan's walk found there.
inline bool matches_plan(const TimeEventPlan& plan, const uint8_t* base)
{
    const size_t chunks = plan.bytes / sizeof(Chunk);
    Chunk differ = {};
    // From 1: the sequence header's one tested word, its size, is the plan's own.
#pragma GCC unroll 4
    for (size_t i = 1; i < chunks; ++i) {
        Chunk w;
        memcpy(&w, base + i * sizeof(Chunk), sizeof w);
        differ |= (w & plan.mask[i]) ^ plan.expected[i];
    }
    uint64_t rest = 0;
    if (plan.bytes % sizeof(Chunk) != 0) {
        // The last 8 bytes.
        uint64_t w, mask, expected;
        memcpy(&w, base + chunks * sizeof(Chunk), 8);
        memcpy(&mask, &plan.mask[chunks], 8);
        memcpy(&expected, &plan.expected[chunks], 8);
        rest = (w & mask) ^ expected;
    }
    return ((differ[0] | differ[1] | differ[2] | differ[3]) | rest) == 0;
}

// A field's value from where the plan found it; with `every`, the plan is
// known to have found each field.
template <bool every, typename T>
void copy_value(const TimeEventPlan& plan, const uint8_t* base, TimeEventPlan::Field field, T& out)
{
    const uint16_t offset = plan.value_offset[field];
    if (every || offset != 0) memcpy(&out, base + offset, sizeof(T));
}

template <bool every>
void copy_values(const TimeEventPlan& plan, const uint8_t* base, TimeInfo& info)
{
    using F = TimeEventPlan::Field;
    copy_value<every>(plan, base, F::SPEED, info.speed);
    copy_value<every>(plan, base, F::TEMPO, info.tempo);
    copy_value<every>(plan, base, F::BEAT, info.beat);
    copy_value<every>(plan, base, F::BEATS_PER_BAR, info.beats_per_bar);
    copy_value<every>(plan, base, F::BEAT_UNIT, info.beat_unit);
    copy_value<every>(plan, base, F::BAR, info.bar);
    copy_value<every>(plan, base, F::BAR_BEAT, info.bar_beat);
}

// Some hosts fill time:beat with the whole beat inside the bar while their
// bar, bar beat and beats per bar run on correctly; trusting that beat would
// send the song position back every block and stall the synced LFO, in the
// first bar too, where that beat is the bar beat without its fraction. A
// beat that disagrees with the bar fields is taken for such a beat and
// dropped, so the position comes from the bar fields, as when no beat is
// sent. A host whose beat agrees keeps its more precise value: the margin is
// far above the rounding of the float bar beat (under a millionth of a beat
// in a bar of 16) and far below the smallest fraction a host would drop.
constexpr double BEAT_AGREEMENT = 1.0 / 1024;

inline void drop_beat_inside_the_bar(TimeInfo& info)
{
    if (!(info.has_beat && info.has_bar && info.has_bar_beat && info.has_beats_per_bar)) return;
    const double from_bar =
        static_cast<double>(info.bar) * info.beats_per_bar + static_cast<double>(info.bar_beat);
    const double gap = info.beat - from_bar;
    if (gap > BEAT_AGREEMENT || gap < -BEAT_AGREEMENT) info.has_beat = false;
}

}  // namespace time_events_detail

// The time information of every time:Position object in `seq` (null: none)
// into `info`, which holds no fields yet, with a host's beat inside the bar
// dropped. With a plan, a sequence laid out as the planned one is read from
// where the plan found the values, any other is walked and planned.
inline void read_time_events(const TimeUris& u, const LV2_Atom_Sequence* seq,
                             TimeEventPlan* plan, TimeInfo& info)
{
    using namespace time_events_detail;
    if (!seq || seq->atom.size <= sizeof(LV2_Atom_Sequence_Body)) return;
    const size_t bytes = sizeof(LV2_Atom) + static_cast<size_t>(seq->atom.size);
    const auto* base = reinterpret_cast<const uint8_t*>(seq);
#if defined(__x86_64__)
    const bool matches = plan && plan->bytes == bytes &&
                         (plan->wide ? matches_plan_wide(*plan, base) : matches_plan(*plan, base));
#else
    const bool matches = plan && plan->bytes == bytes && matches_plan(*plan, base);
#endif
    if (matches) {
        info = plan->known;
        if (plan->every_field)
            copy_values<true>(*plan, base, info);
        else
            copy_values<false>(*plan, base, info);
    } else {
        info = walk_time_events(u, seq, bytes, plan);
    }
    drop_beat_inside_the_bar(info);
}
