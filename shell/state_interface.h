// The LV2 state interface: the plugin's whole state is one atom:Chunk
// property, key PLUGIN_URI "#state_data", holding the 6144-byte state
// document. Save and restore run on the host's state thread, possibly while
// the audio thread runs; they meet it only in the hand-off area of
// PluginInstance, under param_lock, and never touch the engine.
#pragma once

#include <cstdint>

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include "shell/plugin_instance.h"

// save and restore, for extension_data(LV2_STATE__interface).
extern const LV2_State_Interface state_interface;

// State thread. Stores one blob of the values the engine is using (or of the
// values restored and not yet picked up by the audio thread).
LV2_State_Status state_save(LV2_Handle instance, LV2_State_Store_Function store,
                            LV2_State_Handle handle, uint32_t flags,
                            const LV2_Feature* const* features);

// State thread. Validates the blob completely, then hands its 32 values to
// the audio thread, which applies them at the start of its next block.
// Nothing is handed over unless every value is good.
LV2_State_Status state_restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve,
                               LV2_State_Handle handle, uint32_t flags,
                               const LV2_Feature* const* features);

// State thread: takes param_lock (spinning, then yielding; the audio thread
// holds it only while it takes over parameters at the start of a block) and
// clears pending_synced, so that the audio thread reconciles at its next block.
void acquire_param_lock(PluginInstance* instance);
void release_param_lock(PluginInstance* instance);

// For a holder of param_lock: hands over one restored value (id 0..31), in
// the sense the engine uses, and marks the pending values as restored.
void set_pending_value(PluginInstance* instance, uint32_t id, float value);
