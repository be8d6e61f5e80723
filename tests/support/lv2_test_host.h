// The built bundle loaded through lilv, as a host loads it.
#pragma once

#include <lilv/lilv.h>

#include "tests/support/lv2_events.h"

// The world with only the built bundle loaded, and the plugin in it.
class BuiltBundle {
public:
    BuiltBundle()
    {
        world_ = lilv_world_new();
        LilvNode* bundle = lilv_new_file_uri(world_, nullptr, MURMEL_BUNDLE_DIR "/");
        lilv_world_load_specifications(world_);
        lilv_world_load_plugin_classes(world_);
        lilv_world_load_bundle(world_, bundle);
        lilv_node_free(bundle);
        LilvNode* uri = lilv_new_uri(world_, PLUGIN_URI);
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
        lilv_node_free(uri);
    }
    ~BuiltBundle() { lilv_world_free(world_); }
    BuiltBundle(const BuiltBundle&) = delete;
    BuiltBundle& operator=(const BuiltBundle&) = delete;

    LilvWorld* world() const { return world_; }
    const LilvPlugin* plugin() const { return plugin_; }

private:
    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
};
