// A URID map (with unmap) and a forge for time:Position events: what a host hands the
// plugin, for tests and benchmarks that drive its LV2 functions.
#pragma once

#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"

// Gives tests the host's side of LV2: numbers for URIs, and an atom sequence of time:Position
// events to hand to a plugin. The event buffer takes its URIDs from the same map that the plugin
// receives as a feature, so both sides agree on what each number means. A test clears the buffer,
// adds positions built from a TimeInfo and passes on the sequence. The map must outlive whatever
// holds its features, since these point into it.
class UridMap {
public:
    UridMap() = default;
    // The feature structs hold this object's address and those of its members, so a copy would
    // hand out pointers into the original.
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;

    LV2_URID map(const char* uri)
    {
        // The candidate id is computed before insertion, so the first URI gets 1 and 0 stays free,
        // which LV2 reserves for "no URID". A URI seen before keeps its id.
        auto [it, inserted] = ids_.try_emplace(uri, static_cast<LV2_URID>(ids_.size() + 1));
        // Map nodes never move, so the key's address stays valid as more URIs are added.
        if (inserted) uris_.push_back(&it->first);
        return it->second;
    }
    const char* unmap(LV2_URID id) const
    {
        // Id 1 is at index 0; 0 and ids not yet issued give null.
        return id >= 1 && id <= uris_.size() ? uris_[id - 1]->c_str() : nullptr;
    }
    LV2_URID_Map* lv2_map() { return &map_; }
    LV2_URID_Unmap* lv2_unmap() { return &unmap_; }
    const LV2_Feature* map_feature() const { return &map_feature_; }
    const LV2_Feature* unmap_feature() const { return &unmap_feature_; }

private:
    static LV2_URID map_uri(LV2_URID_Map_Handle handle, const char* uri)
    {
        return static_cast<UridMap*>(handle)->map(uri);
    }
    static const char* unmap_urid(LV2_URID_Unmap_Handle handle, LV2_URID id)
    {
        return static_cast<const UridMap*>(handle)->unmap(id);
    }
    std::map<std::string, LV2_URID> ids_;
    std::vector<const std::string*> uris_;
    LV2_URID_Map map_{this, map_uri};
    LV2_URID_Unmap unmap_{this, unmap_urid};
    LV2_Feature map_feature_{LV2_URID__map, &map_};
    LV2_Feature unmap_feature_{LV2_URID__unmap, &unmap_};
};

// An atom sequence buffer that tests refill before each block.
class EventBuffer {
public:
    explicit EventBuffer(UridMap& urids) : storage_(4096 / 8)
    {
        lv2_atom_forge_init(&forge_, urids.lv2_map());
        u_.position = urids.map(LV2_TIME__Position);
        u_.speed = urids.map(LV2_TIME__speed);
        u_.bpm = urids.map(LV2_TIME__beatsPerMinute);
        u_.beat = urids.map(LV2_TIME__beat);
        u_.bpb = urids.map(LV2_TIME__beatsPerBar);
        u_.unit = urids.map(LV2_TIME__beatUnit);
        u_.bar = urids.map(LV2_TIME__bar);
        u_.bar_beat = urids.map(LV2_TIME__barBeat);
        u_.blank = urids.map(LV2_ATOM__Blank);
        clear();
    }

    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(storage_.data()); }

    void clear()
    {
        // Setting the buffer rewinds the forge to its start and drops any open frame, so the old
        // events are overwritten.
        lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(storage_.data()),
                                  storage_.size() * 8);
        // The sequence's frame stays open: each later write also grows the sequence's size, so it
        // can be read after any add without a closing step. The forge keeps a pointer to the
        // frame, hence a member rather than a local.
        lv2_atom_forge_sequence_head(&forge_, &frame_, 0);
    }

    // One time:Position object at frame 0 with the fields `t` has; typed
    // atom:Blank, as some hosts still send it, when `blank`.
    void add_position(const TimeInfo& t, bool blank = false)
    {
        lv2_atom_forge_frame_time(&forge_, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge_, &object, 0, u_.position);
        // A field that is not set gets no key at all, so the reader sees it as absent, not as
        // zero.
        if (t.has_speed) {
            lv2_atom_forge_key(&forge_, u_.speed);
            lv2_atom_forge_float(&forge_, t.speed);
        }
        if (t.has_tempo) {
            lv2_atom_forge_key(&forge_, u_.bpm);
            lv2_atom_forge_float(&forge_, t.tempo);
        }
        if (t.has_beat) {
            lv2_atom_forge_key(&forge_, u_.beat);
            lv2_atom_forge_double(&forge_, t.beat);
        }
        if (t.has_beats_per_bar) {
            lv2_atom_forge_key(&forge_, u_.bpb);
            lv2_atom_forge_float(&forge_, t.beats_per_bar);
        }
        if (t.has_beat_unit) {
            lv2_atom_forge_key(&forge_, u_.unit);
            lv2_atom_forge_int(&forge_, t.beat_unit);
        }
        if (t.has_bar) {
            lv2_atom_forge_key(&forge_, u_.bar);
            lv2_atom_forge_long(&forge_, t.bar);
        }
        if (t.has_bar_beat) {
            lv2_atom_forge_key(&forge_, u_.bar_beat);
            lv2_atom_forge_float(&forge_, t.bar_beat);
        }
        // Closes the object so that a following event lands beside it, not inside it, and the
        // forge drops its pointer to this local frame.
        lv2_atom_forge_pop(&forge_, &object);
        // Only the type in the already written header changes; the body has the same layout for
        // both types.
        if (blank) lv2_atom_forge_deref(&forge_, object.ref)->type = u_.blank;
    }

private:
    struct {
        LV2_URID position, speed, bpm, beat, bpb, unit, bar, bar_beat, blank;
    } u_;
    std::vector<uint64_t> storage_;  // 8-byte aligned, as atoms need
    LV2_Atom_Forge forge_;
    LV2_Atom_Forge_Frame frame_;
};

// What a host rolling in 4/4 at 120 bpm at normal speed reports at `beat`:
// every field, the bar fields agreeing with the beat.
inline TimeInfo rolling_time_info(double beat)
{
    TimeInfo t;
    t.has_speed = t.has_tempo = t.has_beat = t.has_beats_per_bar = t.has_beat_unit = true;
    t.has_bar = t.has_bar_beat = true;
    t.speed = 1;
    t.tempo = 120;
    t.beat = beat;
    t.beats_per_bar = 4;
    t.beat_unit = 4;
    // Bars count from 0: beat 9.5 gives 2.375, cut to bar 2, and a bar beat of 9.5 - 8 = 1.5.
    t.bar = static_cast<int64_t>(beat / 4);
    t.bar_beat = static_cast<float>(beat - 4.0 * static_cast<double>(t.bar));
    return t;
}
