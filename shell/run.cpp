// The LV2 run function: takes over parameter changes (ports and restored
// state), digests the host's time events, runs the engine and publishes the
// output values. Audio thread.

#include "shell/run.h"

#include <bit>
#include <cstring>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>

#include "engine/fp_mode.h"
#include "shell/plugin_instance.h"

namespace {

bool same_bits(float a, float b)
{
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// Whether no port's raw value differs, bit for bit, from what the last scan
// saw: the usual block, checked without a branch per port.
bool raw_ports_unchanged(const PluginInstance& self)
{
    uint32_t changed = 0;
#pragma GCC unroll 32
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) {
        uint32_t raw, seen;
        memcpy(&raw, self.param_sources[id], 4);
        memcpy(&seen, &self.port_raw_seen[id], 4);
        changed |= raw ^ seen;
    }
    return changed == 0;
}

// Every connected port whose raw value changed (or every one): its normalised value, if new, goes to port_values and, while
// run holds the lock, to pending_values and the engine.
void scan_ports(PluginInstance& self, bool locked, bool every_port)
{
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) {
        const float* port = self.param_ports[id];
        if (!port) continue;
        const float raw = *port;
        if (same_bits(raw, self.port_raw_seen[id]) && !every_port) continue;
        self.port_raw_seen[id] = raw;
        const float v = normalise_parameter(id, raw);
        if (v == self.port_values[id]) continue;
        self.port_values[id] = v;
        if (locked) {
            self.pending_values[id] = v;
            set_parameter(self.engine, id, v);
        }
    }
}

// The state thread may hold param_lock; the audio thread tries once and,
// when it fails, records port changes in port_values only. The next block
// that gets the lock finds them as differences from pending_values.
void take_over_parameters(PluginInstance& self)
{
    const bool locked = self.param_lock.exchange(1, std::memory_order_acq_rel) == 0;

    if (locked && !self.pending_synced) {
        if (self.pending_restored) {
            self.ports_rescan = true;
            for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) {
                self.port_values[id] = self.pending_values[id];
                set_parameter(self.engine, id, self.pending_values[id]);
            }
        } else {
            for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) {
                if (self.port_values[id] != self.pending_values[id]) {
                    self.pending_values[id] = self.port_values[id];
                    set_parameter(self.engine, id, self.port_values[id]);
                }
            }
        }
    }
    if (locked) {
        self.pending_synced = 1;
        self.pending_restored = 0;
    }

    // A restore or activate replaced port_values: every port is compared afresh.
    if (self.ports_rescan || !raw_ports_unchanged(self))
        scan_ports(self, locked, self.ports_rescan);
    self.ports_rescan = false;

    if (locked) self.param_lock.store(0, std::memory_order_release);
}

// Reads a property value as T when it is large enough to hold one. The
// value's declared type is not examined: hosts differ in how they type these
// fields.
template <typename T>
bool read_body(const LV2_Atom* atom, T& out)
{
    if (atom->size < sizeof(T)) return false;
    memcpy(&out, LV2_ATOM_BODY_CONST(atom), sizeof(T));
    return true;
}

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

// Reads the properties of one time:Position object body into `info`; the
// first of each key counts, as lv2_atom_object_get has it (one whose value is
// too small for its field still takes the key's turn), and what it says
// overrides earlier events.
void read_position_properties(const Uris& u, ByteRange props, TimeInfo& info)
{
    uint32_t seen = 0;
    while (props.left() >= sizeof(LV2_Atom_Property_Body)) {
        const auto* prop = reinterpret_cast<const LV2_Atom_Property_Body*>(props.begin);
        if (!take_record(props, sizeof *prop, prop->value.size)) break;
        const LV2_Atom* value = &prop->value;
        const LV2_URID key = prop->key;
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
        case 1: info.has_speed |= read_body(value, info.speed); break;
        case 2: info.has_tempo |= read_body(value, info.tempo); break;
        case 4: info.has_beat |= read_body(value, info.beat); break;
        case 8: info.has_beats_per_bar |= read_body(value, info.beats_per_bar); break;
        case 16: info.has_beat_unit |= read_body(value, info.beat_unit); break;
        case 32: info.has_bar |= read_body(value, info.bar); break;
        default: info.has_bar_beat |= read_body(value, info.bar_beat); break;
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

void drop_beat_inside_the_bar(TimeInfo& info)
{
    if (!(info.has_beat && info.has_bar && info.has_bar_beat && info.has_beats_per_bar)) return;
    const double from_bar =
        static_cast<double>(info.bar) * info.beats_per_bar + static_cast<double>(info.bar_beat);
    const double gap = info.beat - from_bar;
    if (gap > BEAT_AGREEMENT || gap < -BEAT_AGREEMENT) info.has_beat = false;
}

// Every time:Position object of the block, later events overriding earlier
// ones property by property. Time stamps are ignored: the whole block counts
// from its first sample.
TimeInfo read_time_events(const PluginInstance& self)
{
    TimeInfo info;
    const LV2_Atom_Sequence* seq = self.control_in;
    if (!self.map || !seq || seq->atom.size <= sizeof(LV2_Atom_Sequence_Body)) return info;

    const Uris& u = self.uris;
    const auto* body_start = reinterpret_cast<const uint8_t*>(&seq->body);
    ByteRange events = {body_start + sizeof(LV2_Atom_Sequence_Body), body_start + seq->atom.size};
    while (events.left() >= sizeof(LV2_Atom_Event)) {
        const auto* event = reinterpret_cast<const LV2_Atom_Event*>(events.begin);
        if (!take_record(events, sizeof *event, event->body.size)) break;
        const LV2_Atom& atom = event->body;
        if (atom.type != u.atom_Object && atom.type != u.atom_Blank) continue;
        if (atom.size < sizeof(LV2_Atom_Object_Body)) continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&atom);
        if (object->body.otype != u.time_Position) continue;

        const auto* props_start = reinterpret_cast<const uint8_t*>(&object->body);
        read_position_properties(
            u, {props_start + sizeof(LV2_Atom_Object_Body), props_start + atom.size}, info);
    }
    drop_beat_inside_the_bar(info);
    return info;
}

}  // namespace

void plugin_run(LV2_Handle instance, uint32_t sample_count)
{
    auto& self = *static_cast<PluginInstance*>(instance);
    const FpMode caller_mode = fp_mode_flush_denormals();

    take_over_parameters(self);
    engine_run(self.engine, read_time_events(self), self.audio_in, self.audio_out, sample_count);
    engine_clear_residues(self.engine);

    for (uint32_t k = 0; k < OUTPUT_COUNT; ++k)
        if (self.output_ports[k]) *self.output_ports[k] = self.engine.outputs[k];

    fp_mode_restore(caller_mode);
}
