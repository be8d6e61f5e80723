#include "bench/scenarios.h"

#include "tests/support/lv2_events.h"

Scenario scenario(ScenarioKind kind)
{
    switch (kind) {
    case ScenarioKind::PedalStill:
        return {"(a) pedal still", {}, false};
    case ScenarioKind::LfoFast:
        // All three formants move every sample.
        return {"(b) LFO 20 Hz",
                {{PARAM_LFO_ON, 1}, {PARAM_LFO_WAVEFORM, 1}, {PARAM_LFO_FREE_RATE, 20},
                 {PARAM_LFO_AMOUNT, 100}},
                false};
    case ScenarioKind::EnvelopeMoving:
        // A small amount, so that the follower moves the position with every
        // note instead of pinning it at the toe.
        return {"(c) envelope",
                {{PARAM_ENV_ON, 1}, {PARAM_ENV_AMOUNT, 1}, {PARAM_ENV_ATTACK, 5}}, false};
    case ScenarioKind::SyncEveryBlock:
        return {"(d) sync, position each block",
                {{PARAM_LFO_ON, 1}, {PARAM_LFO_SYNC, 1}, {PARAM_LFO_SYNC_RATE, 14}}, true};
    case ScenarioKind::PedalPinned:
        // The LFO swings the position between 1 and 2: held at the toe.
        return {"(e) LFO holds the toe",
                {{PARAM_LFO_ON, 1}, {PARAM_LFO_FREE_RATE, 20}, {PARAM_LFO_BIAS, 100},
                 {PARAM_POSITION, 100}},
                false};
    }
    // Reached only by a value outside the enumerators.
    return {"", {}, false};
}

std::vector<float> bench_input(uint32_t frames)
{
    constexpr uint32_t note = static_cast<uint32_t>(BENCH_SAMPLE_RATE / 2);
    constexpr float period = static_cast<float>(BENCH_SAMPLE_RATE / 110.0);
    constexpr float decay = 0.99993f;  // about 0.3 s time constant
    std::vector<float> in(frames);
    float level = 0.5f, phase = 0.0f;
    for (uint32_t i = 0; i < frames; ++i) {
        if (i % note == 0) level = 0.5f;
        phase += 1.0f / period;
        if (phase >= 1.0f) phase -= 1.0f;
        // Maps the phase from 0..1 to -1..1, so the level bounds the sample.
        in[i] = level * (2.0f * phase - 1.0f);
        level *= decay;
    }
    return in;
}

TimeInfo scenario_time(const Scenario& s, uint64_t frame)
{
    if (!s.position_every_block) return TimeInfo{};
    return rolling_time_info(static_cast<double>(frame) / BENCH_SAMPLE_RATE * 2.0);  // 120 bpm
}
