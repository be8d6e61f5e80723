// libFuzzer target: any bytes as the property a host hands to restore. A
// refused restore leaves the hand-off area exactly as it was; an accepted one
// hands over 32 valid values.

#include <cstdint>
#include <cstring>

#include "shell/state_interface.h"

// Drops the message. It stands outside the unnamed namespace, so it has external linkage and other
// translation units can link to it.
int log_error(LV2_Log_Logger*, const char*, ...) { return 0; }

namespace {

// Fills the pending values before each input, so that any write by a refused restore shows.
constexpr float SENTINEL = -7.25f;

struct Property {
    const uint8_t* data;
    size_t size;
};

// Answers any key with the input bytes, which stay owned by the fuzzer and are valid only during
// this call.
const void* retrieve(LV2_State_Handle handle, uint32_t, size_t* size, uint32_t* type,
                     uint32_t* flags)
{
    const Property* property = static_cast<const Property*>(handle);
    *size = property->size;
    *type = 0;
    *flags = 0;
    // A null result would mean that the property is absent, so empty input needs a real address.
    // It is static because the caller reads it after the return.
    static const uint8_t nothing = 0;
    return property->data ? property->data : &nothing;  // present, if empty
}

// LV2 reserves 0 for a failed mapping, so any other number will do.
LV2_URID map_uri(LV2_URID_Map_Handle, const char*) { return 1; }

void require(bool condition)
{
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static LV2_URID_Map map = {nullptr, map_uri};
    // Kept for the whole run, so the fields checked below must be set again for each input.
    static PluginInstance* instance = new PluginInstance{};
    instance->map = &map;
    for (float& v : instance->pending_values) v = SENTINEL;
    // Both flags start opposite to what an accepted restore leaves, so either outcome can be told
    // from no action.
    instance->pending_synced = 1;
    instance->pending_restored = 0;

    Property property = {data, size};
    const LV2_State_Status status =
        state_interface.restore(instance, retrieve, &property, 0, nullptr);
    // Checked before the status, because the lock must be released on both paths.
    require(instance->param_lock.load() == 0);
    if (status != LV2_STATE_SUCCESS) {
        require(status == LV2_STATE_ERR_UNKNOWN);
        for (float v : instance->pending_values) require(v == SENTINEL);
        require(instance->pending_synced == 1 && instance->pending_restored == 0);
        return 0;
    }
    require(instance->pending_synced == 0 && instance->pending_restored == 1);
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) {
        const float v = instance->pending_values[id];
        // NaN fails both comparisons, so this also rejects values that are not numbers.
        require(v >= parameter_table[id].min && v <= parameter_table[id].max);
    }
    return 0;
}
