// Engines set up the way the shell does it: init, parameters, reset.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace engine_test {

constexpr double FS = 48000.0;

using Settings = std::vector<std::pair<uint32_t, float>>;

// Settings are applied in list order, so a repeated id ends with its last value. They come after
// engine_init and before engine_reset; tests comparing two engines rely on equal settings giving
// equal starting states.
inline Engine make_engine(const Settings& settings = {}, double fs = FS)
{
    Engine e;
    engine_init(e, fs);
    for (const auto& [id, value] : settings) set_parameter(e, id, value);
    engine_reset(e);
    return e;
}

inline std::vector<float> run_block(Engine& e, const std::vector<float>& in,
                                    const TimeInfo& time_info = {})
{
    std::vector<float> out(in.size());
    engine_run(e, time_info, in.data(), out.data(), static_cast<uint32_t>(in.size()));
    return out;
}

// Deterministic white noise in [-amplitude, amplitude).
inline std::vector<float> noise(size_t n, float amplitude, uint32_t seed = 1)
{
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly. Scaled by 2^-23 they cover [0, 2), and subtracting
        // 1 gives [-1, 1): a shifted seed of 0 yields -amplitude.
        x = amplitude * (static_cast<float>(seed >> 8) * (1.0f / 8388608.0f) - 1.0f);
    }
    return v;
}

}  // namespace engine_test
