// The LV2 run function: takes over parameter changes (ports and restored
// state), reads the host's time events, runs the engine and publishes the
// output values. Audio thread.

#include "shell/run.h"

#include <bit>
#include <cstring>

#include "engine/fp_mode.h"
#include "shell/plugin_instance.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

static_assert(PARAMETER_COUNT % 8 == 0, "the block comparisons take the ports 8 or 2 at a time");

#if defined(__x86_64__)
// Whether the 32 floats at `a` and at `b` have the same bits, for processors
// with AVX2.
__attribute__((target("avx2"), noinline)) bool same_block_wide(const float* a, const float* b)
{
    __m256i differ = _mm256_setzero_si256();
    for (uint32_t k = 0; k < PARAMETER_COUNT; k += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k));
        differ = _mm256_or_si256(differ, _mm256_xor_si256(x, y));
    }
    return _mm256_testz_si256(differ, differ) != 0;
}
#endif

bool same_bits(float a, float b)
{
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// Whether no port's raw value differs, bit for bit, from what the last scan
// saw: the usual block, checked without a branch per port, over vector lanes
// when the ports lie in one array.
bool raw_ports_unchanged(const PluginInstance& self)
{
    if (self.param_block) {
#if defined(__x86_64__)
        if (self.wide_compares) return same_block_wide(self.param_block, self.port_raw_seen);
#endif
        uint64_t changed = 0;
        for (uint32_t k = 0; k < PARAMETER_COUNT / 2; ++k) {
            uint64_t raw, seen;
            memcpy(&raw, self.param_block + 2 * k, 8);
            memcpy(&seen, self.port_raw_seen + 2 * k, 8);
            changed |= raw ^ seen;
        }
        return changed == 0;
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

// Port `id`'s raw value, seen for the first time: its normalised value, if
// new, goes to port_values and, while run holds the lock, to pending_values
// and the engine.
void take_port(PluginInstance& self, bool locked, uint32_t id, float raw)
{
    self.port_raw_seen[id] = raw;
    const float v = normalise_parameter(id, raw);
    if (v == self.port_values[id]) return;
    self.port_values[id] = v;
    if (locked) {
        self.pending_values[id] = v;
        set_parameter(self.engine, id, v);
    }
}

// Every connected port whose raw value changed, or every connected one.
void scan_ports(PluginInstance& self, bool locked, bool every_port)
{
    if (self.param_block && !every_port) {
        // Ports in one array: only the changed ones are visited.
        uint32_t changed = 0;
        for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
            changed |= uint32_t{!same_bits(self.param_block[id], self.port_raw_seen[id])} << id;
        for (; changed != 0; changed &= changed - 1) {
            const uint32_t id = static_cast<uint32_t>(std::countr_zero(changed));
            take_port(self, locked, id, self.param_block[id]);
        }
        return;
    }
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) {
        const float* port = self.param_ports[id];
        if (!port) continue;
        const float raw = *port;
        if (same_bits(raw, self.port_raw_seen[id]) && !every_port) continue;
        take_port(self, locked, id, raw);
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

}  // namespace

void plugin_run(LV2_Handle instance, uint32_t sample_count)
{
    auto& self = *static_cast<PluginInstance*>(instance);
    const FpMode caller_mode = fp_mode_flush_denormals();

    take_over_parameters(self);
    TimeInfo time;
    if (self.map) read_time_events(self.uris.time, self.control_in, &self.time_plan, time);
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
