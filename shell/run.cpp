// The LV2 run function: takes over parameter changes (ports and restored
// state), digests the host's time events, runs the engine and publishes the
// output values. Audio thread.

#include "shell/run.h"

#include <cstring>

#include <lv2/atom/util.h>

#include "engine/fp_mode.h"
#include "shell/plugin_instance.h"

namespace {

// The state thread may hold param_lock; the audio thread tries once and,
// when it fails, records port changes in port_values only. The next block
// that gets the lock finds them as differences from pending_values.
void take_over_parameters(PluginInstance& self)
{
    const bool locked = self.param_lock.exchange(1, std::memory_order_acq_rel) == 0;

    if (locked && !self.pending_synced) {
        if (self.pending_restored) {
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

    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) {
        const float* port = self.param_ports[id];
        if (!port) continue;
        const float v = normalise_parameter(id, *port);
        if (v == self.port_values[id]) continue;
        self.port_values[id] = v;
        if (locked) {
            self.pending_values[id] = v;
            set_parameter(self.engine, id, v);
        }
    }

    if (locked) self.param_lock.store(0, std::memory_order_release);
}

// Reads an atom's body as T when it is large enough to hold one. The atom's
// declared type is not examined: hosts differ in how they type these fields.
template <typename T>
bool read_body(const LV2_Atom* atom, T& out)
{
    if (!atom || atom->size < sizeof(T)) return false;
    memcpy(&out, LV2_ATOM_BODY_CONST(atom), sizeof(T));
    return true;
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
    LV2_ATOM_SEQUENCE_FOREACH (seq, ev) {
        const LV2_Atom& body = ev->body;
        if (body.type != u.atom_Object && body.type != u.atom_Blank) continue;
        const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&body);
        if (obj->body.otype != u.time_Position) continue;

        const LV2_Atom *speed = nullptr, *bpm = nullptr, *beat = nullptr, *bpb = nullptr,
                       *unit = nullptr, *bar = nullptr, *bar_beat = nullptr;
        lv2_atom_object_get(obj, u.time_speed, &speed, u.time_beatsPerMinute, &bpm, u.time_beat,
                            &beat, u.time_beatsPerBar, &bpb, u.time_beatUnit, &unit, u.time_bar,
                            &bar, u.time_barBeat, &bar_beat, 0);
        info.has_speed |= read_body(speed, info.speed);
        info.has_tempo |= read_body(bpm, info.tempo);
        info.has_beat |= read_body(beat, info.beat);
        info.has_beats_per_bar |= read_body(bpb, info.beats_per_bar);
        info.has_beat_unit |= read_body(unit, info.beat_unit);
        info.has_bar |= read_body(bar, info.bar);
        info.has_bar_beat |= read_body(bar_beat, info.bar_beat);
    }
    return info;
}

}  // namespace

void plugin_run(LV2_Handle instance, uint32_t sample_count)
{
    auto& self = *static_cast<PluginInstance*>(instance);
    const FpMode caller_mode = fp_mode_flush_denormals();

    take_over_parameters(self);
    engine_run(self.engine, read_time_events(self), self.audio_in, self.audio_out, sample_count);

    for (uint32_t k = 0; k < OUTPUT_COUNT; ++k)
        if (self.output_ports[k]) *self.output_ports[k] = self.engine.outputs[k];

    fp_mode_restore(caller_mode);
}
