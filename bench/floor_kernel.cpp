/*
 * Takes three filters and their states out of an engine that has run on silence, then ticks them
 * with those coefficients held fixed.
 */
#include "bench/floor_kernel.h"

#include <vector>

#include "engine/block.h"

FloorKernel floor_kernel_make()
{
    Engine e;
    engine_init(e, 48000.0);
    engine_reset(e);
    std::vector<float> silence(4800, 0.0f);
    // Ten blocks of 4800 frames are one second at 48 kHz.
    for (int i = 0; i < 10; ++i) engine_run(e, TimeInfo{}, silence.data(), silence.data(), 4800);
    FloorKernel k;
    for (uint32_t i = 0; i < FORMANT_COUNT; ++i) {
        k.filters[i] = formant_filter(e.formants, i);
        k.states[i] = formant_state(e.formants, i);
    }
    return k;
}

__attribute__((noinline)) void floor_kernel_block(FloorKernel& k, const float* in, float* out,
                                                  uint32_t n)
{
    // Works on local copies, so the loop need not reload or store them through k; the states are
    // written back at the end.
    const FormantFilter f0 = k.filters[0], f1 = k.filters[1], f2 = k.filters[2];
    FilterState s0 = k.states[0], s1 = k.states[1], s2 = k.states[2];
    for (uint32_t i = 0; i < n; ++i) {
        const float x = in[i];
        out[i] = filter_tick(f0, s0, x) + F2_GAIN * filter_tick(f1, s1, x) +
                 F3_GAIN * filter_tick(f2, s2, x);
    }
    k.states[0] = s0;
    k.states[1] = s1;
    k.states[2] = s2;
}
