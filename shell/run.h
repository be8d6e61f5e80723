#pragma once

#include <cstdint>

#include <lv2/core/lv2.h>

// The LV2 run function. Audio thread: never waits, allocates or calls the system.
void plugin_run(LV2_Handle instance, uint32_t sample_count);
