// The audio thread must never touch the heap: this executable replaces the
// C allocator and counts every call made while the plugin's run function
// executes, across blocks that exercise each path of the run loop.

#include <gtest/gtest.h>

#include <lv2/state/state.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "tests/support/lv2_test_host.h"
#include "params/parameters.h"

extern "C" {
// glibc's own entry points. The replacements forward to them, since calling malloc from malloc
// would recurse without end.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);
}

namespace {

// Per thread, so heap use by another thread during a block is not counted. Constant initialisation
// lets allocations made before main read it.
thread_local bool watching = false;
std::atomic<int> heap_calls{0};

// Runs inside the allocator, so it must not allocate itself. Relaxed order is enough for a plain
// count.
void note_call()
{
    if (watching) heap_calls.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// Defined in the executable, these come first in symbol lookup, so calls from the plugin's shared
// library and from the standard operator new land here too.
extern "C" void* malloc(size_t size)
{
    note_call();
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size)
{
    note_call();
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* pointer, size_t size)
{
    note_call();
    return __libc_realloc(pointer, size);
}
// Freeing counts as well, even of a null pointer.
extern "C" void free(void* pointer)
{
    note_call();
    __libc_free(pointer);
}

namespace {

constexpr uint32_t BLOCK = 128;

TEST(AudioThread, RunNeverCallsTheAllocator)
{
    BuiltBundle bundle;
    ASSERT_NE(bundle.plugin(), nullptr);
    UridMap urids;
    EventBuffer events(urids);
    const LV2_Feature* features[] = {urids.map_feature(), nullptr};
    LilvInstance* instance = lilv_plugin_instantiate(bundle.plugin(), 48000, features);
    ASSERT_NE(instance, nullptr);

    float controls[PARAMETER_COUNT], outputs[OUTPUT_COUNT];
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) {
        controls[id] = port_default(id);
        lilv_instance_connect_port(instance, parameter_ports[id], &controls[id]);
    }
    for (uint32_t k = 0; k < OUTPUT_COUNT; ++k)
        lilv_instance_connect_port(instance, FIRST_OUTPUT_PORT + k, &outputs[k]);
    // One buffer serves as input and output, so each block processes the result of the one before.
    std::vector<float> audio(BLOCK, 0.3f);
    lilv_instance_connect_port(instance, PORT_AUDIO_IN, audio.data());
    lilv_instance_connect_port(instance, PORT_AUDIO_OUT, audio.data());
    lilv_instance_connect_port(instance, PORT_CONTROL_IN, events.sequence());
    controls[PARAM_LFO_ON] = controls[PARAM_ENV_ON] = controls[PARAM_LFO_SYNC] = 1;
    lilv_instance_activate(instance);

    // A saved blob restored between blocks makes the run loop pick it up.
    const auto* state = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance, LV2_STATE__interface));
    ASSERT_NE(state, nullptr);
    std::vector<uint8_t> blob;
    // The handle is the vector itself. The bytes are copied because the plugin's pointer need not
    // outlive the call.
    auto store = [](LV2_State_Handle h, uint32_t, const void* value, size_t size, uint32_t, uint32_t) {
        auto* out = static_cast<std::vector<uint8_t>*>(h);
        out->assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
        return LV2_STATE_SUCCESS;
    };
    // The return type is spelled out because the lambda must convert to LV2's function pointer
    // type, and data() alone would give uint8_t*.
    auto retrieve = [](LV2_State_Handle h, uint32_t, size_t* size, uint32_t*, uint32_t*) -> const void* {
        auto* in = static_cast<std::vector<uint8_t>*>(h);
        *size = in->size();
        return in->data();
    };
    ASSERT_EQ(state->save(lilv_instance_get_handle(instance), store, &blob, 0, nullptr), LV2_STATE_SUCCESS);

    for (int b = 0; b < 64; ++b) {
        TimeInfo t;
        t.has_speed = t.has_tempo = t.has_beat = t.has_beat_unit = true;
        // Eight blocks forward, eight backward. The plugin learns of it only with an event, every
        // third block: the first reverse speed arrives at block 9.
        t.speed = b % 16 < 8 ? 1.0f : -1.0f;
        t.tempo = 90.0f + static_cast<float>(b);
        // Events lie 0.75 beats apart while three blocks last only 8 ms, so each one makes the
        // song position jump.
        t.beat = b * 0.25;
        t.beat_unit = 4;
        events.clear();
        if (b % 3 == 0) events.add_position(t);
        controls[PARAM_POSITION] = static_cast<float>(b % 100);
        // Steps from 1 to 4 in halves, so values between whole numbers occur too: block 1 gives
        // 1.5.
        controls[PARAM_LFO_WAVEFORM] = 1.0f + static_cast<float>(b % 7) * 0.5f;
        controls[PARAM_ENV_ATTACK] = 1.0f + static_cast<float>(b);
        // Blocks 5, 15 and so on up to 55. Restoring happens outside the watched span, so it may
        // allocate.
        if (b % 10 == 5) {
            ASSERT_EQ(state->restore(lilv_instance_get_handle(instance), retrieve, &blob, 0, nullptr),
                      LV2_STATE_SUCCESS);
        }

        // Only the run call is watched. Assertions and event building stay outside, as they may
        // use the heap.
        watching = true;
        // Every eighth block, from block 7, is empty.
        lilv_instance_run(instance, b % 8 == 7 ? 0 : BLOCK);
        watching = false;
    }
    EXPECT_EQ(heap_calls.load(), 0);
    lilv_instance_free(instance);
}

}  // namespace
