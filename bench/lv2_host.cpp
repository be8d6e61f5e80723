/*
 * Finds plugins through lilv and runs them on buffers it owns, so that different plugins go
 * through the same host steps. An instance connects its ports once, when it is constructed; each
 * run then copies the input in, brings the position event up to date, resets the atom buffers and
 * calls the plugin. The event is forged once and afterwards overwritten in place, which
 * events_as_forged compares with a fresh forge. Instances keep a pointer to the world's URID map,
 * so the world must outlive them.
 */
#include "bench/lv2_host.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
// Installed with the benchmark's packages; without it the counts are off.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include <cstring>

Lv2World::Lv2World(const char* built_bundle_dir) : world_(lilv_world_new())
{
    lilv_world_load_all(world_);
    LilvNode* bundle = lilv_new_file_uri(world_, nullptr, built_bundle_dir);
    lilv_world_load_bundle(world_, bundle);
    lilv_node_free(bundle);
}

Lv2World::~Lv2World()
{
    lilv_world_free(world_);
}

// Returns null when no loaded bundle has the plugin. The result belongs to the world and must not
// be freed.
const LilvPlugin* Lv2World::plugin(const char* uri) const
{
    LilvNode* node = lilv_new_uri(world_, uri);
    const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
    lilv_node_free(node);
    return p;
}

namespace {

constexpr size_t ATOM_OUT_BYTES = 8192;

bool is_a(LilvWorld* w, const LilvPlugin* p, const LilvPort* port, const char* class_uri)
{
    LilvNode* c = lilv_new_uri(w, class_uri);
    const bool yes = lilv_port_is_a(p, port, c);
    lilv_node_free(c);
    return yes;
}

}  // namespace

Lv2Instance::Lv2Instance(Lv2World& world, const LilvPlugin* plugin, double sample_rate,
                         uint32_t max_block,
                         const std::vector<std::pair<std::string, float>>& controls)
    : events_(world.urids()), urids_(&world.urids())
{
    if (!plugin) return;
    const LV2_Feature* features[] = {world.urids().map_feature(), world.urids().unmap_feature(),
                                     nullptr};
    instance_ = lilv_plugin_instantiate(plugin, sample_rate, features);
    if (!instance_) return;

    LilvWorld* w = world.world();
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    // Sized before the loop and not resized after it, because the plugin keeps the addresses of
    // the elements.
    controls_.assign(ports, 0.0f);
    audio_in_.assign(max_block, 0.0f);
    cv_.assign(max_block, 0.0f);
    std::vector<float> defaults(ports, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    audio_out_.reserve(ports);
    atom_out_.reserve(ports);
    for (uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool input = is_a(w, plugin, port, LV2_CORE__InputPort);
        void* buffer = &controls_[i];
        if (is_a(w, plugin, port, LV2_CORE__AudioPort)) {
            // All audio inputs share one buffer, so a stereo plugin gets the same signal on both
            // sides; each output has its own.
            if (input) {
                buffer = audio_in_.data();
            } else {
                audio_out_.emplace_back(max_block);
                buffer = audio_out_.back().data();
            }
        } else if (is_a(w, plugin, port, LV2_CORE__CVPort)) {
            buffer = cv_.data();
        } else if (is_a(w, plugin, port, LV2_ATOM__AtomPort)) {
            // Only the first atom input receives the position events. Further atom inputs get a
            // spare buffer, as atom outputs do.
            if (input && !has_events_) {
                buffer = events_.sequence();
                has_events_ = true;
            } else {
                // Counted in 64-bit words, 8192 / 8 = 1024, which gives the buffer the 8-byte
                // alignment atoms need.
                atom_out_.emplace_back(ATOM_OUT_BYTES / 8);
                buffer = atom_out_.back().data();
            }
        } else {
            // lilv reports NaN for a port without a default, and NaN is the one value unequal to
            // itself; such ports start at 0. A value given for the port's symbol then replaces the
            // default.
            controls_[i] = defaults[i] == defaults[i] ? defaults[i] : 0.0f;
            const char* symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
            for (const auto& [name, value] : controls)
                if (name == symbol) controls_[i] = value;
        }
        lilv_instance_connect_port(instance_, i, buffer);
    }
    lilv_instance_activate(instance_);
}

Lv2Instance::~Lv2Instance()
{
    if (!instance_) return;
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
}

namespace {

// Compares which fields are present, not their values: the layout of the event depends on the
// former, and the latter can be overwritten.
bool same_fields(const TimeInfo& a, const TimeInfo& b)
{
    return a.has_speed == b.has_speed && a.has_tempo == b.has_tempo && a.has_beat == b.has_beat &&
           a.has_beats_per_bar == b.has_beats_per_bar && a.has_beat_unit == b.has_beat_unit &&
           a.has_bar == b.has_bar && a.has_bar_beat == b.has_bar_beat;
}

}  // namespace

// Forges an event when none is held or the set of fields has changed; otherwise it stores the new
// values through the pointers found after the last forge. Null clears a held event.
void Lv2Instance::write_events(const TimeInfo* position)
{
    if (!has_events_) return;
    if (!position) {
        if (holds_position_) events_.clear();
        holds_position_ = false;
        return;
    }
    if (!holds_position_ || !same_fields(*position, forged_)) {
        events_.clear();
        events_.add_position(*position);
        holds_position_ = true;
        // Kept for its has_ flags. Its values go stale once later positions are written in place.
        forged_ = *position;
        // Where the forge put each value.
        UridMap& u = *urids_;
        const auto* event = lv2_atom_sequence_begin(&events_.sequence()->body);
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        // Drops the old pointers, so that a field missing from the new event keeps none from the
        // previous one.
        values_ = {};
        LV2_ATOM_OBJECT_FOREACH (object, prop) {
            void* body = const_cast<void*>(LV2_ATOM_BODY_CONST(&prop->value));
            if (prop->key == u.map(LV2_TIME__speed)) values_.speed = static_cast<float*>(body);
            if (prop->key == u.map(LV2_TIME__beatsPerMinute)) values_.tempo = static_cast<float*>(body);
            if (prop->key == u.map(LV2_TIME__beat)) values_.beat = static_cast<double*>(body);
            if (prop->key == u.map(LV2_TIME__beatsPerBar))
                values_.beats_per_bar = static_cast<float*>(body);
            if (prop->key == u.map(LV2_TIME__beatUnit)) values_.beat_unit = static_cast<int32_t*>(body);
            if (prop->key == u.map(LV2_TIME__bar)) values_.bar = static_cast<int64_t*>(body);
            if (prop->key == u.map(LV2_TIME__barBeat)) values_.bar_beat = static_cast<float*>(body);
        }
        return;
    }
    if (position->has_speed) *values_.speed = position->speed;
    if (position->has_tempo) *values_.tempo = position->tempo;
    if (position->has_beat) *values_.beat = position->beat;
    if (position->has_beats_per_bar) *values_.beats_per_bar = position->beats_per_bar;
    if (position->has_beat_unit) *values_.beat_unit = position->beat_unit;
    if (position->has_bar) *values_.bar = position->bar;
    if (position->has_bar_beat) *values_.bar_beat = position->bar_beat;
}

// Goes through write_events first, so it checks whichever path that takes. Comparing the sizes
// first keeps memcmp within both sequences; the length adds the atom header to the body size.
bool Lv2Instance::events_as_forged(const TimeInfo& position)
{
    if (!has_events_) return true;
    write_events(&position);
    EventBuffer fresh(*urids_);
    fresh.add_position(position);
    const LV2_Atom_Sequence* a = events_.sequence();
    const LV2_Atom_Sequence* b = fresh.sequence();
    return a->atom.size == b->atom.size &&
           memcmp(a, b, sizeof(LV2_Atom) + a->atom.size) == 0;
}

// n must not exceed the max_block given at construction, the size of the audio buffers.
void Lv2Instance::run(const float* in, uint32_t n, const TimeInfo* position)
{
    memcpy(audio_in_.data(), in, n * sizeof(float));
    write_events(position);
    for (std::vector<uint64_t>& out : atom_out_) {
        auto* atom = reinterpret_cast<LV2_Atom*>(out.data());
        // The size tells the plugin how much room follows the header, 8192 - 8 = 8184 bytes. A
        // plugin overwrites it with the size of its output, so it is set again before each run.
        atom->type = 0;
        atom->size = ATOM_OUT_BYTES - sizeof(LV2_Atom);
    }
    // The toggles enclose the plugin's run alone, which keeps the copying and event writing above
    // out of the counts.
    if (count_in_run_) CALLGRIND_TOGGLE_COLLECT;
    lilv_instance_run(instance_, n);
    if (count_in_run_) CALLGRIND_TOGGLE_COLLECT;
}
