// Benchmark scenarios as plain data: parameter values, the input signal and
// the time information of each block, so that the same scenarios can drive
// the engine directly or the plugin through its LV2 run function.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/engine.h"

constexpr double BENCH_SAMPLE_RATE = 48000.0;
constexpr uint32_t BENCH_BLOCK = 256;

enum class ScenarioKind { DefaultsStatic, LfoSineFast, EnvelopeLoud, SyncPositionEveryBlock };

struct Scenario {
    const char* name;
    std::vector<std::pair<uint32_t, float>> parameters;  // on top of the table defaults
    float input_amplitude;
    bool position_every_block;  // a rolling transport that reports its position
};

Scenario scenario(ScenarioKind kind);
// One block of input noise at the scenario's amplitude.
std::vector<float> scenario_input(const Scenario& s);
// The time information of block number `block`.
TimeInfo scenario_time(const Scenario& s, uint64_t block);
// An engine as activate leaves it with the scenario's parameters.
void scenario_engine(const Scenario& s, Engine& engine);
