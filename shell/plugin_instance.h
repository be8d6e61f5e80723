// The audio side's one record per instance, shared by the shell's LV2 entry
// points, run and the state interface. It holds the engine's working values;
// the engine itself sees only its Engine and never this record.
#pragma once

#include <atomic>
#include <cstdint>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/log/logger.h>
#include <lv2/urid/urid.h>

#include "engine/engine.h"
#include "params/parameters.h"
#include "shell/time_events.h"
#include "state/plugin_state.h"

// Every URID the plugin uses, mapped once in instantiate (all 0 without a map).
struct Uris {
    LV2_URID atom_Chunk;
    LV2_URID state_key;  // PLUGIN_URI "#state_data"
    TimeUris time;
};

inline constexpr const char STATE_KEY_URI[] = PLUGIN_URI STATE_KEY_FRAGMENT;

struct PluginInstance {
    Engine engine;

    // Port buffers; null means unconnected.
    const float* audio_in;
    float* audio_out;
    const LV2_Atom_Sequence* control_in;
    const float* param_ports[PARAMETER_COUNT];
    // Always readable: the port, or its port_raw_seen entry while unconnected.
    const float* param_sources[PARAMETER_COUNT];
    float* output_ports[OUTPUT_COUNT];
    // Many hosts keep their control values in one array in port order. When
    // the parameter ports (or the output ports) lie one after another like
    // that, the first of them; null otherwise.
    const float* param_block;
    float* output_block;

    char* bundle_path;  // owned
    LV2_Log_Logger logger;
    LV2_URID_Map* map;  // null when the host gave none
    Uris uris;

    // Hand-off area between the audio thread and the state thread.
    // port_values belongs to the audio thread alone; pending_values and the
    // two flags are touched only by whoever holds param_lock (or activate),
    // except that the audio thread also reads pending_synced without it.
    float port_values[PARAMETER_COUNT];
    float pending_values[PARAMETER_COUNT];
    // The raw port values the last port scan normalised (audio thread),
    // compared bit for bit. An unchanged raw value needs no second look
    // unless port_values changed meanwhile (a restore, activate).
    float port_raw_seen[PARAMETER_COUNT];
    bool ports_rescan;  // set by activate and a restore: the next scan looks at every port
    std::atomic<uint8_t> param_lock;  // 0 free, 1 held
    // 0 once the state thread took the lock, until the audio thread next
    // reconciles under it.
    std::atomic<uint8_t> pending_synced;
    uint8_t pending_restored;
};

// printf-style message to the host's log as log:Error, or to standard error
// when the host gave no log feature. Any thread but the audio thread.
int log_error(LV2_Log_Logger* logger, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
