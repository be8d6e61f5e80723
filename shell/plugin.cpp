// LV2 entry point and instance lifecycle of the audio side.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <lv2/core/lv2_util.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>

#include "shell/plugin_instance.h"
#include "shell/run.h"
#include "shell/state_interface.h"

namespace {

// Instantiation context.
LV2_Handle instantiate(const LV2_Descriptor*, double sample_rate, const char* bundle_path,
                       const LV2_Feature* const* features)
{
    void* memory = calloc(1, sizeof(PluginInstance));
    if (!memory) return nullptr;
    auto* self = new (memory) PluginInstance{};

    self->bundle_path = strdup(bundle_path ? bundle_path : "");
    if (!self->bundle_path) {
        free(self);
        return nullptr;
    }

    LV2_Log_Log* log = nullptr;
    LV2_URID_Map* map = nullptr;
    const char* missing = lv2_features_query(features, LV2_LOG__log, &log, false,
                                             LV2_URID__map, &map, true, nullptr);
    lv2_log_logger_init(&self->logger, map, log);
    if (missing) log_error(&self->logger, "Missing feature <%s>\n", missing);

    self->map = map;
    if (map) {
        auto urid = [map](const char* uri) { return map->map(map->handle, uri); };
        Uris& u = self->uris;
        u.atom_Chunk = urid(LV2_ATOM__Chunk);
        u.state_key = urid(STATE_KEY_URI);
        u.time.atom_Blank = urid(LV2_ATOM__Blank);
        u.time.atom_Object = urid(LV2_ATOM__Object);
        u.time.time_Position = urid(LV2_TIME__Position);
        u.time.time_speed = urid(LV2_TIME__speed);
        u.time.time_beatsPerMinute = urid(LV2_TIME__beatsPerMinute);
        u.time.time_beat = urid(LV2_TIME__beat);
        u.time.time_beatsPerBar = urid(LV2_TIME__beatsPerBar);
        u.time.time_beatUnit = urid(LV2_TIME__beatUnit);
        u.time.time_bar = urid(LV2_TIME__bar);
        u.time.time_barBeat = urid(LV2_TIME__barBeat);
    }

    engine_init(self->engine, sample_rate);

    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
        self->param_sources[id] = &self->port_raw_seen[id];

    // Port pointers are null from calloc. The lock must be free from the
    // start: a host may save or restore before the first activate.
    self->param_lock.store(0, std::memory_order_relaxed);
    self->pending_synced.store(0, std::memory_order_relaxed);
    self->pending_restored = 0;
    return self;
}

// The first of `count` pointers when each lies one float after the one
// before, else null.
template <typename T>
T* one_after_another(T* const* ports, uint32_t count)
{
    if (!ports[0]) return nullptr;
    for (uint32_t k = 1; k < count; ++k)
        if (ports[k] != ports[0] + k) return nullptr;
    return ports[0];
}

// Audio thread, between runs (or instantiation context).
void connect_port(LV2_Handle instance, uint32_t port, void* data)
{
    auto* self = static_cast<PluginInstance*>(instance);
    if (port == PORT_AUDIO_IN) {
        self->audio_in = static_cast<const float*>(data);
    } else if (port == PORT_AUDIO_OUT) {
        self->audio_out = static_cast<float*>(data);
    } else if (port == PORT_CONTROL_IN) {
        self->control_in = static_cast<const LV2_Atom_Sequence*>(data);
    } else if (port < FIRST_OUTPUT_PORT) {
        // Some hosts connect every port before every run: only a port that
        // moved makes the array check run again.
        const uint32_t id = port - FIRST_PARAMETER_PORT;
        const auto* moved_to = static_cast<const float*>(data);
        if (self->param_ports[id] == moved_to) return;
        self->param_ports[id] = moved_to;
        self->param_sources[id] = moved_to ? moved_to : &self->port_raw_seen[id];
        self->param_block = one_after_another(self->param_ports, PARAMETER_COUNT);
    } else if (port < PORT_COUNT) {
        auto* moved_to = static_cast<float*>(data);
        if (self->output_ports[port - FIRST_OUTPUT_PORT] == moved_to) return;
        self->output_ports[port - FIRST_OUTPUT_PORT] = moved_to;
        self->output_block = one_after_another(self->output_ports, OUTPUT_COUNT);
    }
}

// Instantiation context: reloads every parameter and resets the engine. Each
// connected port's value is applied normalised, as the first block would
// apply it, so that the reset snaps the mix and bypass gains to where that
// block wants them: a host that connects its ports first gets the full effect
// from the first sample when it is on, and the exact dry signal when it is off.
void activate(LV2_Handle instance)
{
    auto* self = static_cast<PluginInstance*>(instance);
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) {
        const float* port = self->param_ports[id];
        const float value = port ? normalise_parameter(id, *port) : parameter_table[id].default_value;
        self->port_values[id] = value;
        set_parameter(self->engine, id, value);
    }
    memcpy(self->pending_values, self->port_values, sizeof self->pending_values);
    // Ports connected only after activate are found by the first block's scan.
    self->ports_rescan = true;
    self->param_lock.store(0);
    self->pending_synced.store(1, std::memory_order_relaxed);
    self->pending_restored = 0;
    engine_reset(self->engine);
}

void cleanup(LV2_Handle instance)
{
    auto* self = static_cast<PluginInstance*>(instance);
    free(self->bundle_path);
    self->~PluginInstance();
    free(self);
}

const void* extension_data(const char* uri)
{
    return strcmp(uri, LV2_STATE__interface) == 0 ? &state_interface : nullptr;
}

const LV2_Descriptor descriptor = {
    PLUGIN_URI, instantiate, connect_port, activate, plugin_run, nullptr, cleanup, extension_data,
};

}  // namespace

int log_error(LV2_Log_Logger* logger, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = lv2_log_vprintf(logger, logger->Error, format, args);
    va_end(args);
    return result;
}

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
