// Benchmark scenarios as plain data: this plugin's parameter values and the
// time information of each block, and the one input signal every plugin in
// the benchmark gets.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/engine.h"

constexpr double BENCH_SAMPLE_RATE = 48000.0;

enum class ScenarioKind { PedalStill, LfoFast, EnvelopeMoving, SyncEveryBlock, PedalPinned };

struct Scenario {
    const char* name;
    std::vector<std::pair<uint32_t, float>> parameters;  // on top of the port defaults
    bool position_every_block;  // a rolling transport that reports its position
};

Scenario scenario(ScenarioKind kind);
// A plucked sawtooth: 110 Hz notes of half a second, each decaying from 0.5.
std::vector<float> bench_input(uint32_t frames);
// The time information of a block starting at `frame`, at 120 bpm.
TimeInfo scenario_time(const Scenario& s, uint64_t frame);
