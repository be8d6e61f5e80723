#include "bench/scenarios.h"

Scenario scenario(ScenarioKind kind)
{
    switch (kind) {
    case ScenarioKind::DefaultsStatic:
        return {"defaults, pedal static", {}, 0.25f, false};
    case ScenarioKind::LfoSineFast:
        // All three formants move every sample.
        return {"LFO sine 20 Hz, amount 100",
                {{PARAM_LFO_ON, 1}, {PARAM_LFO_WAVEFORM, 1}, {PARAM_LFO_FREE_RATE, 20},
                 {PARAM_LFO_AMOUNT, 100}},
                0.25f,
                false};
    case ScenarioKind::EnvelopeLoud:
        // A small amount, so that the follower's ripple moves the position
        // every sample instead of pinning it at the toe.
        return {"envelope on, loud input",
                {{PARAM_ENV_ON, 1}, {PARAM_ENV_AMOUNT, 1}, {PARAM_ENV_ATTACK, 5}},
                0.9f,
                false};
    case ScenarioKind::SyncPositionEveryBlock:
        return {"sync, position every block",
                {{PARAM_LFO_ON, 1}, {PARAM_LFO_SYNC, 1}, {PARAM_LFO_SYNC_RATE, 14}},
                0.25f,
                true};
    }
    return {"", {}, 0, false};
}

std::vector<float> scenario_input(const Scenario& s)
{
    std::vector<float> in(BENCH_BLOCK);
    uint32_t seed = 12345;
    for (float& x : in) {
        seed = seed * 1664525u + 1013904223u;
        x = s.input_amplitude * (static_cast<float>(seed >> 8) * (1.0f / 8388608.0f) - 1.0f);
    }
    return in;
}

TimeInfo scenario_time(const Scenario& s, uint64_t block)
{
    TimeInfo t;
    if (!s.position_every_block) return t;
    constexpr double beats_per_block = BENCH_BLOCK / BENCH_SAMPLE_RATE * 2.0;  // 120 bpm
    const double beat = static_cast<double>(block) * beats_per_block;
    t.has_speed = t.has_tempo = t.has_beat = t.has_beats_per_bar = t.has_beat_unit = true;
    t.has_bar = t.has_bar_beat = true;
    t.speed = 1;
    t.tempo = 120;
    t.beat = beat;
    t.beats_per_bar = 4;
    t.beat_unit = 4;
    t.bar = static_cast<int64_t>(beat / 4);
    t.bar_beat = static_cast<float>(beat - 4.0 * static_cast<double>(t.bar));
    return t;
}

void scenario_engine(const Scenario& s, Engine& engine)
{
    engine_init(engine, BENCH_SAMPLE_RATE);
    for (const auto& [id, value] : s.parameters) set_parameter(engine, id, value);
    engine_reset(engine);
}
