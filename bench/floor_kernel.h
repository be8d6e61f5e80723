// The floor: three state-variable filter ticks with fixed coefficients and
// their sum, the least any version of this effect has to do per frame.
#pragma once

#include <cstdint>

#include "engine/engine.h"

struct FloorKernel {
    FormantFilter filters[FORMANT_COUNT];
    FilterState states[FORMANT_COUNT];
};

// Three formant filters settled on the default heel vowel.
FloorKernel floor_kernel_make();
void floor_kernel_block(FloorKernel& k, const float* in, float* out, uint32_t n);
