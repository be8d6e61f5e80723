// A minimal LV2 host over lilv for the benchmark: one plugin instance with
// every port connected (controls at their defaults unless set, audio inputs
// all fed the same signal, time:Position events on the first atom input).
// The same code drives this plugin and the peers.
#pragma once

#include <lilv/lilv.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/lv2_events.h"

class Lv2World {
public:
    // All installed bundles plus the built one.
    explicit Lv2World(const char* built_bundle_dir);
    ~Lv2World();
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    const LilvPlugin* plugin(const char* uri) const;
    LilvWorld* world() const { return world_; }
    UridMap& urids() { return urids_; }

private:
    LilvWorld* world_;
    UridMap urids_;
};

class Lv2Instance {
public:
    // Null instance() when the plugin does not instantiate.
    Lv2Instance(Lv2World& world, const LilvPlugin* plugin, double sample_rate, uint32_t max_block,
                const std::vector<std::pair<std::string, float>>& controls);
    ~Lv2Instance();
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    bool ok() const { return instance_ != nullptr; }
    // One block from `in` (n frames), with an optional time:Position event.
    void run(const float* in, uint32_t n, const TimeInfo* position);
    // The host's part of run for the events alone: the input sequence
    // emptied, or given the position. The event is forged when the fields
    // present change; while they stay, only the values are written into the
    // forged event, which then holds the same bytes as one forged anew.
    void write_events(const TimeInfo* position);
    // Whether the input sequence holds the same bytes as one forged anew
    // for `position`, after write_events(position).
    bool events_as_forged(const TimeInfo& position);
    const float* output() const { return audio_out_.empty() ? nullptr : audio_out_[0].data(); }
    // Under callgrind, count instructions only inside the plugin's run.
    void count_instructions_in_run(bool on) { count_in_run_ = on; }

private:
    LilvInstance* instance_ = nullptr;
    std::vector<float> controls_;
    std::vector<float> audio_in_;
    std::vector<std::vector<float>> audio_out_;
    std::vector<float> cv_;
    std::vector<std::vector<uint64_t>> atom_out_;
    EventBuffer events_;
    bool has_events_ = false;
    // What the input sequence holds: no event, or the position event with
    // the fields `forged_` has, whose values lie at these addresses.
    bool holds_position_ = false;
    TimeInfo forged_;
    struct {
        float *speed, *tempo, *beats_per_bar, *bar_beat;
        double* beat;
        int32_t* beat_unit;
        int64_t* bar;
    } values_ = {};
    UridMap* urids_ = nullptr;
    bool count_in_run_ = false;
};
