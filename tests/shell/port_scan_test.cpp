// The run function's reading of the parameter ports: a port's raw value is
// normalised and applied when it changed, whichever single port it is, with
// the ports in one array (compared as a block) or apart (one by one), and a
// change made while the state thread holds the parameter lock is applied
// once it lets go.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "shell/plugin_instance.h"
#include "shell/state_interface.h"
#include "tests/support/lv2_events.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace {

constexpr uint32_t BLOCK = 16;

uint32_t bits(float x)
{
    return std::bit_cast<uint32_t>(x);
}

// The plugin with its parameter ports `stride` floats apart in one buffer.
class Plugin {
public:
    explicit Plugin(uint32_t stride) : stride_(stride), ports_(PARAMETER_COUNT * stride + 1, -1.0f)
    {
        for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) port(id) = port_default(id);
        handle_ = d_->instantiate(d_, 48000, MURMEL_BUNDLE_DIR, features_);
        d_->connect_port(handle_, PORT_AUDIO_IN, in_.data());
        d_->connect_port(handle_, PORT_AUDIO_OUT, out_.data());
        for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
            d_->connect_port(handle_, parameter_ports[id], &port(id));
        for (uint32_t k = 0; k < OUTPUT_COUNT; ++k)
            d_->connect_port(handle_, parameter_ports[PARAMETER_COUNT + k], &outputs_[k]);
        d_->activate(handle_);
    }
    ~Plugin() { d_->cleanup(handle_); }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    PluginInstance& self() { return *static_cast<PluginInstance*>(handle_); }
    float& port(uint32_t id) { return ports_[id * stride_]; }
    void run() { d_->run(handle_, BLOCK); }

private:
    const LV2_Descriptor* d_ = lv2_descriptor(0);
    UridMap urids_;
    const LV2_Feature* features_[2] = {urids_.map_feature(), nullptr};
    uint32_t stride_;
    std::vector<float> ports_;
    std::vector<float> in_ = std::vector<float>(BLOCK);
    std::vector<float> out_ = std::vector<float>(BLOCK);
    float outputs_[OUTPUT_COUNT];
    LV2_Handle handle_;
};

// A raw value whose normalised value differs from the default's.
float another_value(uint32_t id)
{
    const ParameterInfo& p = parameter_table[id];
    const float now = normalise_parameter(id, port_default(id));
    for (float raw : {p.max, p.min, 0.5f * (p.min + p.max)})
        if (normalise_parameter(id, raw) != now) return raw;
    ADD_FAILURE() << "no other value for parameter " << id;
    return p.max;
}

// What the engine keeps of a normalised value: a NaN takes the default.
float applied(uint32_t id, float normalised)
{
    return normalised == normalised ? normalised : parameter_table[id].default_value;
}

TEST(PortScan, AChangeOfAnySinglePortIsAppliedAndNoOtherOne)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Apart, and in one array.
    for (const uint32_t stride : {3u, 1u}) {
        Plugin plugin(stride);
        // One array in port order takes the block comparison.
        EXPECT_EQ(plugin.self().param_block != nullptr, stride == 1);
        plugin.run();
        for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) {
            // Each raw value in turn, the default last; a value repeated
            // from the block before changes nothing.
            for (float raw : {another_value(id), another_value(id), nan, nan, -inf, inf,
                              port_default(id)}) {
                float before[PARAMETER_COUNT];
                memcpy(before, plugin.self().engine.applied_values, sizeof before);
                plugin.port(id) = raw;
                plugin.run();
                const float want = normalise_parameter(id, raw);
                const PluginInstance& self = plugin.self();
                SCOPED_TRACE(testing::Message()
                             << "stride " << stride << ", parameter " << id << ", raw " << raw);
                EXPECT_EQ(bits(self.port_values[id]), bits(want));
                EXPECT_EQ(bits(self.pending_values[id]), bits(want));
                EXPECT_EQ(bits(self.engine.applied_values[id]), bits(applied(id, want)));
                for (uint32_t other = 0; other < PARAMETER_COUNT; ++other) {
                    if (other == id) continue;
                    EXPECT_EQ(bits(self.engine.applied_values[other]), bits(before[other]))
                        << "parameter " << other;
                }
            }
        }
        // Every port at once.
        for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) plugin.port(id) = another_value(id);
        plugin.run();
        for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
            EXPECT_EQ(plugin.self().engine.applied_values[id],
                      applied(id, normalise_parameter(id, another_value(id))))
                << "stride " << stride << ", parameter " << id;
    }
}

// Blocks that find the lock held record a port change without applying it;
// the blocks after the state thread lets go apply it, though their ports
// no longer change. A save in between (lock taken and let go, nothing
// handed over) leaves the engine as it is.
TEST(PortScan, AChangeWhileTheStateThreadHoldsTheLockIsAppliedAfterwards)
{
    for (const uint32_t stride : {3u, 1u}) {
        Plugin plugin(stride);
        plugin.run();
        PluginInstance& self = plugin.self();
        const float before = self.engine.applied_values[PARAM_MIX];
        const float raw = another_value(PARAM_MIX);
        const float want = normalise_parameter(PARAM_MIX, raw);
        SCOPED_TRACE(testing::Message() << "stride " << stride);

        acquire_param_lock(&self);
        plugin.port(PARAM_MIX) = raw;
        plugin.run();
        plugin.run();
        EXPECT_EQ(bits(self.port_values[PARAM_MIX]), bits(want));
        EXPECT_EQ(bits(self.engine.applied_values[PARAM_MIX]), bits(before));
        release_param_lock(&self);
        plugin.run();
        EXPECT_EQ(bits(self.engine.applied_values[PARAM_MIX]), bits(want));
        EXPECT_EQ(bits(self.pending_values[PARAM_MIX]), bits(want));
        EXPECT_EQ(self.param_lock.load(), 0);

        acquire_param_lock(&self);
        release_param_lock(&self);
        plugin.run();
        EXPECT_EQ(bits(self.engine.applied_values[PARAM_MIX]), bits(want));
        for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
            EXPECT_EQ(bits(self.engine.applied_values[id]),
                      bits(applied(id, self.port_values[id])))
                << "parameter " << id;
    }
}

}  // namespace
