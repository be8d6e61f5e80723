#include "shell/state_interface.h"

#include <sched.h>

#include <cstdlib>
#include <cstring>

#include "state/plugin_state.h"

namespace {

constexpr int SPIN_TRIES = 100;

PluginInstance* instance_of(LV2_Handle handle) { return static_cast<PluginInstance*>(handle); }

void spin_wait_hint()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

bool try_param_lock(PluginInstance* self)
{
    return (self->param_lock.exchange(1, std::memory_order_acq_rel) & 1) == 0;
}

// The values a save stores: while restored values wait for the audio thread,
// they are the state the plugin is about to have, so a save in that window
// must not fall back to the values from before the restore.
void copy_saved_values(PluginInstance* self, float* values)
{
    acquire_param_lock(self);
    const float* source = self->pending_restored ? self->pending_values
                                                 : self->engine.applied_values;
    memcpy(values, source, sizeof(float) * PARAMETER_COUNT);
    release_param_lock(self);
}

// The blob of the current values; null when it cannot be built.
uint8_t* build_blob(PluginInstance* self, size_t* size)
{
    const float sample_rate = self->engine.sample_rate;
    float values[PARAMETER_COUNT];
    copy_saved_values(self, values);
    return plugin_state_write(values, sample_rate, size);
}

}  // namespace

void acquire_param_lock(PluginInstance* self)
{
    bool taken = false;
    for (int i = 0; i < SPIN_TRIES && !taken; ++i) {
        taken = try_param_lock(self);
        if (!taken) spin_wait_hint();
    }
    while (!taken) {
        taken = try_param_lock(self);
        if (!taken) sched_yield();
    }
    self->pending_synced.store(0, std::memory_order_relaxed);
}

void release_param_lock(PluginInstance* self)
{
    self->param_lock.store(0, std::memory_order_release);
}

void set_pending_value(PluginInstance* self, uint32_t id, float value)
{
    const uint32_t row = parameter_ports[id] - FIRST_PARAMETER_PORT;
    // Saved values are in the engine's sense, which for the inverted toggle
    // (bypass: 1 = bypassed) is the port's sense already inverted; inverting
    // it again would flip the saved setting. That row takes the plain toggle
    // rule; every other row's normalisation is idempotent.
    if (parameter_table[row].flags & PARAM_FLAG_INVERTED)
        self->pending_values[row] = value > 0.0f ? 1.0f : 0.0f;
    else
        self->pending_values[row] = normalise_parameter(row, value);
    self->pending_restored = 1;
}

LV2_State_Status state_save(LV2_Handle instance, LV2_State_Store_Function store,
                            LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
{
    PluginInstance* self = instance_of(instance);
    if (!self->map) {
        log_error(&self->logger, "Host is trying to store state but didn't provide URID map\n");
        return LV2_STATE_ERR_UNKNOWN;
    }

    size_t size = 0;
    uint8_t* blob = build_blob(self, &size);
    if (!blob) return LV2_STATE_ERR_UNKNOWN;
    const LV2_State_Status stored =
        store(handle, self->uris.state_key, blob, size, self->uris.atom_Chunk,
              LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    free(blob);
    return stored == LV2_STATE_SUCCESS ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
}

LV2_State_Status state_restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve,
                               LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
{
    PluginInstance* self = instance_of(instance);
    if (!self->map) {
        log_error(&self->logger,
                  "Host is trying to restore state but didn't provide URID map\n");
        return LV2_STATE_ERR_UNKNOWN;
    }
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* blob = retrieve(handle, self->uris.state_key, &size, &type, &flags);
    if (!blob) {
        log_error(&self->logger,
                  "Cannot restore state since property <%s> could not be retrieved\n",
                  STATE_KEY_URI);
        return LV2_STATE_ERR_NO_PROPERTY;
    }

    float values[PARAMETER_COUNT];
    if (!plugin_state_read(blob, size, values)) return LV2_STATE_ERR_UNKNOWN;

    acquire_param_lock(self);
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) set_pending_value(self, id, values[id]);
    release_param_lock(self);
    return LV2_STATE_SUCCESS;
}

extern const LV2_State_Interface state_interface = {state_save, state_restore};
