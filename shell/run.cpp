// The LV2 run function: takes over parameter changes (ports and restored
// state), reads the host's time events, runs the engine and publishes the
// output values. Audio thread.

#include "shell/run.h"

#include <bit>
#include <cstring>

#include "engine/fp_mode.h"
#include "shell/plugin_instance.h"
#include "shell/time_events.h"

namespace {

// Four ports' raw values as one unit of 16 bytes (SSE2 on x86-64, NEON on
// arm64), in two halves.
using FourPorts = uint64_t __attribute__((vector_size(16)));
static_assert(PARAMETER_COUNT % 4 == 0, "the ports are compared four at a time");

bool same_bits(float a, float b)
{
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// Whether no port's raw value differs, bit for bit, from what the last scan
// saw: the usual block, checked without a branch per port; four ports at a
// time when the ports lie in one array.
bool raw_ports_unchanged(const PluginInstance& self)
{
    if (self.param_block) {
        FourPorts changed = {};
        for (uint32_t id = 0; id < PARAMETER_COUNT; id += 4) {
            FourPorts raw, seen;
            memcpy(&raw, self.param_block + id, sizeof raw);
            memcpy(&seen, self.port_raw_seen + id, sizeof seen);
            changed |= raw ^ seen;
        }
        return (changed[0] | changed[1]) == 0;
    }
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

// Every connected port whose raw value changed (or every one): its
// normalised value, if new, goes to port_values and, while run holds the
// lock, to pending_values and the engine.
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
//
// The usual block has nothing to take over: no port changed, and the state
// thread has not taken the lock since the last block that held it (it clears
// pending_synced whenever it does, and only the audio thread sets it again,
// under the lock). Such a block leaves the lock alone, which spares it an
// atomic exchange. A failed try counts too: the state thread then holds the
// lock and leaves pending_synced cleared.
void take_over_parameters(PluginInstance& self)
{
    if (!self.ports_rescan && self.pending_synced.load(std::memory_order_relaxed) &&
        raw_ports_unchanged(self))
        return;

    const bool locked = self.param_lock.exchange(1, std::memory_order_acq_rel) == 0;

    if (locked && !self.pending_synced.load(std::memory_order_relaxed)) {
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
        self.pending_synced.store(1, std::memory_order_relaxed);
        self.pending_restored = 0;
    }

    // A restore or activate replaced port_values: every port is compared afresh.
    if (self.ports_rescan || !raw_ports_unchanged(self))
        scan_ports(self, locked, self.ports_rescan);
    self.ports_rescan = false;

    if (locked) self.param_lock.store(0, std::memory_order_release);
}

}  // namespace

void plugin_run(LV2_Handle instance, uint32_t sample_count)
{
    auto& self = *static_cast<PluginInstance*>(instance);
    // The walk of the time events moves bytes only and can come first: the
    // switch of the denormal mode waits for the caller's last floating-point
    // work to finish, and the walk then runs beside that wait instead of
    // after it. The beat rule's arithmetic waits for the switch; most blocks
    // carry no beat.
    TimeInfo time = self.map ? read_time_fields(self.uris.time, self.control_in) : TimeInfo{};
    const FpMode caller_mode = fp_mode_flush_denormals();

    take_over_parameters(self);
    if (time.has_beat) drop_beat_inside_the_bar(time);
    engine_run(self.engine, time, self.audio_in, self.audio_out, sample_count);
    engine_clear_residues(self.engine);

    if (self.output_block) {
        memcpy(self.output_block, self.engine.outputs, sizeof(float) * OUTPUT_COUNT);
    } else {
        for (uint32_t k = 0; k < OUTPUT_COUNT; ++k)
            if (self.output_ports[k]) *self.output_ports[k] = self.engine.outputs[k];
    }

    fp_mode_restore(caller_mode);
}
