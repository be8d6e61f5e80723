// libFuzzer target: any bytes as the body of the atom sequence a host hands
// the event port. A block must neither read outside the sequence nor leave
// the audio or the output values non-finite, whatever the events claim.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include "params/parameters.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace {

constexpr uint32_t BLOCK = 16;

// Small URIDs in the order of first request. The host asks for the time
// URIs first, so that the seeds can name them: atom:Sequence 1, atom:Object 2,
// atom:Blank 3, time:Position 4, then time:speed, beatsPerMinute, beat,
// beatsPerBar, beatUnit, bar and barBeat as 5 to 11.
LV2_URID map_uri(LV2_URID_Map_Handle handle, const char* uri)
{
    auto& ids = *static_cast<std::map<std::string, LV2_URID>*>(handle);
    return ids.try_emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
}

void require(bool condition)
{
    if (!condition) __builtin_trap();
}

struct Host {
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map = {&ids, map_uri};
    LV2_Feature map_feature = {LV2_URID__map, &map};
    const LV2_Feature* features[2] = {&map_feature, nullptr};
    const LV2_Descriptor* descriptor = lv2_descriptor(0);
    LV2_Handle instance = nullptr;
    float in[BLOCK] = {}, out[BLOCK] = {};
    float controls[PARAMETER_COUNT] = {};
    float outputs[OUTPUT_COUNT] = {};

    Host()
    {
        for (const char* uri : {LV2_ATOM__Sequence, LV2_ATOM__Object, LV2_ATOM__Blank,
                                LV2_TIME__Position, LV2_TIME__speed, LV2_TIME__beatsPerMinute,
                                LV2_TIME__beat, LV2_TIME__beatsPerBar, LV2_TIME__beatUnit,
                                LV2_TIME__bar, LV2_TIME__barBeat})
            map_uri(&ids, uri);
        instance = descriptor->instantiate(descriptor, 48000, "/tmp", features);
        for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) {
            controls[id] = port_default(id);
            descriptor->connect_port(instance, parameter_ports[id], &controls[id]);
        }
        // The tempo-synced LFO reads every field of time:Position.
        controls[PARAM_LFO_ON] = 1;
        controls[PARAM_LFO_SYNC] = 1;
        for (uint32_t k = 0; k < OUTPUT_COUNT; ++k)
            descriptor->connect_port(instance, FIRST_OUTPUT_PORT + k, &outputs[k]);
        descriptor->connect_port(instance, PORT_AUDIO_IN, in);
        descriptor->connect_port(instance, PORT_AUDIO_OUT, out);
        descriptor->activate(instance);
        for (uint32_t i = 0; i < BLOCK; ++i) in[i] = (i % 4 < 2) ? 0.5f : -0.5f;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Host host;
    if (size > UINT32_MAX - sizeof(LV2_Atom)) return 0;

    // The sequence in a buffer of exactly its stated size, so that the
    // sanitizer sees any read past its end.
    const size_t bytes = sizeof(LV2_Atom) + size;
    auto* sequence = static_cast<LV2_Atom*>(malloc(bytes));
    sequence->size = static_cast<uint32_t>(size);
    sequence->type = host.map.map(host.map.handle, LV2_ATOM__Sequence);
    if (size) memcpy(sequence + 1, data, size);

    host.descriptor->connect_port(host.instance, PORT_CONTROL_IN, sequence);
    host.descriptor->run(host.instance, BLOCK);
    host.descriptor->connect_port(host.instance, PORT_CONTROL_IN, nullptr);
    free(sequence);

    for (float y : host.out) require(std::isfinite(y));
    for (float v : host.outputs) require(std::isfinite(v));
    return 0;
}
