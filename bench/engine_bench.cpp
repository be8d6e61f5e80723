// Cost per sample at 48 kHz, block 256, of the engine's block processing
// and of the whole LV2 run function, against the floor: three
// state-variable filter ticks with fixed coefficients, the least any version
// of this effect has to do.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "bench/scenarios.h"
#include "engine/fp_mode.h"
#include "tests/host/lv2_events.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace {

using Clock = std::chrono::steady_clock;

double floor_ns_per_sample = 0;

// Three formant filters settled on the default heel vowel.
struct Kernel {
    FormantFilter filters[FORMANT_COUNT];
    FilterState states[FORMANT_COUNT];
};

Kernel make_kernel()
{
    Engine e;
    scenario_engine(scenario(ScenarioKind::DefaultsStatic), e);
    std::vector<float> in(BENCH_BLOCK, 0.0f), out(BENCH_BLOCK);
    for (int i = 0; i < 200; ++i) engine_run(e, TimeInfo{}, in.data(), out.data(), BENCH_BLOCK);
    Kernel k;
    for (uint32_t i = 0; i < FORMANT_COUNT; ++i) {
        k.filters[i] = e.formant_filters[i];
        k.states[i] = e.filter_states[i];
    }
    return k;
}

__attribute__((noinline)) void kernel_block(Kernel& k, const float* in, float* out, uint32_t n)
{
    const FormantFilter f0 = k.filters[0], f1 = k.filters[1], f2 = k.filters[2];
    FilterState s0 = k.states[0], s1 = k.states[1], s2 = k.states[2];
    for (uint32_t i = 0; i < n; ++i) {
        const float x = in[i];
        out[i] = filter_tick(f0, s0, x) + 0.4466836f * filter_tick(f1, s1, x) +
                 0.25118864f * filter_tick(f2, s2, x);
    }
    k.states[0] = s0;
    k.states[1] = s1;
    k.states[2] = s2;
}

void report(benchmark::State& state, Clock::duration elapsed, bool is_floor)
{
    const double samples = static_cast<double>(state.iterations()) * BENCH_BLOCK;
    const double ns = std::chrono::duration<double, std::nano>(elapsed).count() / samples;
    state.counters["ns/sample"] = ns;
    if (is_floor) {
        floor_ns_per_sample = ns;
    } else if (floor_ns_per_sample > 0) {
        state.counters["x_floor"] = ns / floor_ns_per_sample;
    }
}

void BM_Floor(benchmark::State& state)
{
    Kernel k = make_kernel();
    const std::vector<float> in = scenario_input(scenario(ScenarioKind::DefaultsStatic));
    std::vector<float> out(BENCH_BLOCK);
    const FpMode mode = fp_mode_flush_denormals();
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        kernel_block(k, in.data(), out.data(), BENCH_BLOCK);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const Clock::duration elapsed = Clock::now() - start;
    fp_mode_restore(mode);
    report(state, elapsed, true);
}

void BM_Engine(benchmark::State& state, ScenarioKind kind)
{
    const Scenario s = scenario(kind);
    Engine e;
    scenario_engine(s, e);
    const std::vector<float> in = scenario_input(s);
    std::vector<float> out(BENCH_BLOCK);
    uint64_t block = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        // As the LV2 run function does it: flushing on for each call.
        const FpMode mode = fp_mode_flush_denormals();
        engine_run(e, scenario_time(s, block++), in.data(), out.data(), BENCH_BLOCK);
        fp_mode_restore(mode);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report(state, Clock::now() - start, false);
    state.SetLabel(s.name);
}

// Through the LV2 run function, as a host calls it: the parameter hand-off
// and port scan, the time:Position atoms on the event port (forged here every
// block, a small share of the time), the engine and the output ports.
void BM_Run(benchmark::State& state, ScenarioKind kind)
{
    const Scenario s = scenario(kind);
    const LV2_Descriptor* d = lv2_descriptor(0);
    UridMap urids;
    const LV2_Feature* features[] = {urids.map_feature(), nullptr};
    LV2_Handle plugin = d->instantiate(d, BENCH_SAMPLE_RATE, "", features);

    float controls[PARAMETER_COUNT];
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) controls[id] = port_default(id);
    for (const auto& [id, value] : s.parameters) controls[id] = value;
    float outputs[OUTPUT_COUNT];
    const std::vector<float> in = scenario_input(s);
    std::vector<float> out(BENCH_BLOCK);
    EventBuffer events(urids);

    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) d->connect_port(plugin, parameter_ports[id], &controls[id]);
    for (uint32_t k = 0; k < OUTPUT_COUNT; ++k) d->connect_port(plugin, FIRST_OUTPUT_PORT + k, &outputs[k]);
    d->connect_port(plugin, PORT_AUDIO_IN, const_cast<float*>(in.data()));
    d->connect_port(plugin, PORT_AUDIO_OUT, out.data());
    d->connect_port(plugin, PORT_CONTROL_IN, events.sequence());
    d->activate(plugin);

    uint64_t block = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        events.clear();
        if (s.position_every_block) events.add_position(scenario_time(s, block++));
        d->run(plugin, BENCH_BLOCK);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report(state, Clock::now() - start, false);
    d->cleanup(plugin);
    state.SetLabel(s.name);
}

}  // namespace

// The floor runs first: the scenarios' x_floor counters divide by it.
BENCHMARK(BM_Floor);
BENCHMARK_CAPTURE(BM_Engine, defaults, ScenarioKind::DefaultsStatic);
BENCHMARK_CAPTURE(BM_Engine, lfo, ScenarioKind::LfoSineFast);
BENCHMARK_CAPTURE(BM_Engine, envelope, ScenarioKind::EnvelopeLoud);
BENCHMARK_CAPTURE(BM_Engine, sync, ScenarioKind::SyncPositionEveryBlock);
BENCHMARK_CAPTURE(BM_Run, defaults, ScenarioKind::DefaultsStatic);
BENCHMARK_CAPTURE(BM_Run, lfo, ScenarioKind::LfoSineFast);
BENCHMARK_CAPTURE(BM_Run, envelope, ScenarioKind::EnvelopeLoud);
BENCHMARK_CAPTURE(BM_Run, sync, ScenarioKind::SyncPositionEveryBlock);

BENCHMARK_MAIN();
