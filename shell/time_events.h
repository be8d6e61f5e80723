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
// property by property, with a host's beat inside the bar dropped. Time
// stamps are ignored: the whole block counts from its first sample. Only the
// sequence's stated size is read.
TimeInfo walk_time_events(const TimeUris& u, const LV2_Atom_Sequence* seq);

// The same for any sequence (null: none); most blocks carry no event.
inline TimeInfo read_time_events(const TimeUris& u, const LV2_Atom_Sequence* seq)
{
    if (!seq || seq->atom.size <= sizeof(LV2_Atom_Sequence_Body)) return {};
    return walk_time_events(u, seq);
}
