#include "shell/time_events.h"

#include <cstddef>
#include <cstring>

namespace {

// The host's buffer is trusted to hold the sequence's stated size, nothing
// more: every event and property is checked to lie inside what holds it
// before it is read, so a malformed event cannot make the audio thread read
// past the buffer. Walking stops at the first thing that does not fit.

uint32_t word_at(const uint8_t* at)
{
    uint32_t w;
    memcpy(&w, at, sizeof w);
    return w;
}

// A body of `size` bytes and its padding to 8.
size_t padded(uint32_t size)
{
    return (size_t{size} + 7) & ~size_t{7};
}

// Whether `bit` is not yet in `seen`; it is then.
bool first(uint32_t& seen, uint32_t bit)
{
    const bool was = (seen & bit) != 0;
    seen |= bit;
    return !was;
}

// A value of `size` bytes read as T when it is large enough to hold one. The
// value's declared type is not examined: hosts differ in how they type these
// fields.
template <typename T>
void take(const uint8_t* body, uint32_t size, bool& has, T& out)
{
    if (size < sizeof(T)) return;
    memcpy(&out, body, sizeof(T));
    has = true;
}

// The properties from `at` to `end` of one time:Position object into `info`.
// The first of each key counts, as lv2_atom_object_get has it (one whose
// value is too small for its field still takes the key's turn), and what it
// says overrides earlier events.
void read_position(const TimeUris& u, const uint8_t* object, size_t at, size_t end,
                   TimeInfo& info)
{
    constexpr size_t HEAD = sizeof(LV2_Atom_Property_Body);  // key, context, value atom
    uint32_t seen = 0;
    while (at + HEAD <= end) {
        const uint8_t* property = object + at;
        const uint32_t size = word_at(property + offsetof(LV2_Atom_Property_Body, value.size));
        if (size > end - at - HEAD) return;
        // The next property; missing padding after the last one is forgiven.
        at += HEAD + padded(size);
        const LV2_URID key = word_at(property);
        const uint8_t* body = property + HEAD;
        // Tested in the order hosts write them.
        if (key == u.time_speed) {
            if (first(seen, 1)) take(body, size, info.has_speed, info.speed);
        } else if (key == u.time_beatsPerMinute) {
            if (first(seen, 2)) take(body, size, info.has_tempo, info.tempo);
        } else if (key == u.time_beat) {
            if (first(seen, 4)) take(body, size, info.has_beat, info.beat);
        } else if (key == u.time_beatsPerBar) {
            if (first(seen, 8)) take(body, size, info.has_beats_per_bar, info.beats_per_bar);
        } else if (key == u.time_beatUnit) {
            if (first(seen, 16)) take(body, size, info.has_beat_unit, info.beat_unit);
        } else if (key == u.time_bar) {
            if (first(seen, 32)) take(body, size, info.has_bar, info.bar);
        } else if (key == u.time_barBeat) {
            if (first(seen, 64)) take(body, size, info.has_bar_beat, info.bar_beat);
        }
    }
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

}  // namespace

void drop_beat_inside_the_bar(TimeInfo& info)
{
    if (!(info.has_beat && info.has_bar && info.has_bar_beat && info.has_beats_per_bar)) return;
    const double from_bar =
        static_cast<double>(info.bar) * info.beats_per_bar + static_cast<double>(info.bar_beat);
    const double gap = info.beat - from_bar;
    if (gap > BEAT_AGREEMENT || gap < -BEAT_AGREEMENT) info.has_beat = false;
}

TimeInfo walk_time_events(const TimeUris& u, const LV2_Atom_Sequence* seq)
{
    TimeInfo info;
    // Offsets from the sequence's start. An event: time stamp, then the atom
    // (size, type) and, for an object, its id, its type and its properties.
    constexpr size_t HEAD = sizeof(LV2_Atom_Event);
    const auto* base = reinterpret_cast<const uint8_t*>(seq);
    const size_t end = sizeof(LV2_Atom) + size_t{seq->atom.size};
    size_t at = sizeof(LV2_Atom_Sequence);
    while (at + HEAD <= end) {
        const uint8_t* event = base + at;
        const uint32_t size = word_at(event + offsetof(LV2_Atom_Event, body.size));
        if (size > end - at - HEAD) break;
        const size_t body = at + HEAD;
        // The next event; missing padding after the last one is forgiven.
        at = body + padded(size);
        const uint32_t type = word_at(event + offsetof(LV2_Atom_Event, body.type));
        if (type != u.atom_Object && type != u.atom_Blank) continue;
        if (size < sizeof(LV2_Atom_Object_Body)) continue;
        if (word_at(base + body + offsetof(LV2_Atom_Object_Body, otype)) != u.time_Position)
            continue;
        read_position(u, base, body + sizeof(LV2_Atom_Object_Body), body + size, info);
    }
    return info;
}
