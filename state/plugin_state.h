// What the plugin's saved state says: a state document whose "info.map"
// names the plugin, its version, the platform and a sample rate, and whose
// "parameters.map" holds the 32 parameter values in the engine's sense
// (bypass 1 = bypassed), by name. The state interface's save and restore
// use it, and so does the build's preset generator, so a factory preset
// carries exactly the bytes a save of the same values stores.
// State thread (or build time) only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "params/parameters.h"

// The state property's key is the plugin URI followed by this; the plugin and
// the generators that write its presets and default state share it.
#define STATE_KEY_FRAGMENT "#state_data"

// A new heap blob (the caller frees it) and its length; null when memory
// runs out.
uint8_t* plugin_state_write(const float (&values)[PARAMETER_COUNT], float sample_rate,
                            size_t* size);

// The 32 values of a blob, if it is a well-formed state document of this
// plugin in which every value is a 4-byte number other than NaN (infinities
// pass; the caller's normalisation clamps them). `values` is left unchanged
// on failure.
bool plugin_state_read(const void* blob, size_t size, float (&values)[PARAMETER_COUNT]);
