// Reading the host's time:Position events from the control port's atom
// sequence. Audio thread: no allocation, no system call.
#pragma once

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

// Every time:Position object of `seq`, later events overriding earlier ones
// property by property. Time stamps are ignored: the whole block counts from
// its first sample. Only the sequence's stated size is read. The walk only
// moves bytes, without floating-point arithmetic, so it gives the same in
// any floating-point mode.
TimeInfo walk_time_events(const TimeUris& u, const LV2_Atom_Sequence* seq);

// A host's beat inside the bar, one that disagrees with the bar fields,
// dropped from what the events said (once all of them are read).
void drop_beat_inside_the_bar(TimeInfo& info);

// The fields of any sequence (null: none), the beat not yet looked at;
// most blocks carry no event.
inline TimeInfo read_time_fields(const TimeUris& u, const LV2_Atom_Sequence* seq)
{
    if (!seq || seq->atom.size <= sizeof(LV2_Atom_Sequence_Body)) return {};
    return walk_time_events(u, seq);
}

// What the block's time events say.
inline TimeInfo read_time_events(const TimeUris& u, const LV2_Atom_Sequence* seq)
{
    TimeInfo info = read_time_fields(u, seq);
    drop_beat_inside_the_bar(info);
    return info;
}
