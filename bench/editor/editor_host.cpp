// A minimal GTK 3 host for the editor benchmark: it opens a plugin's UI (no
// audio side) in a window of its own, and one more each time a line reaches
// standard input, all in this one process, so the benchmark can see what a
// further editor costs a host. The UI is wrapped by suil, as jalv does;
// suil's wrapper calls the UI's idle function.
//
//   editor_host PLUGIN_URI
//
// Prints "opened N" after the Nth UI is made, "failed" (and exits 1) when a
// UI cannot be made.
#include <gtk/gtk.h>
#include <lilv/lilv.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <suil/suil.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Finds a UI of the given plugin that suil can embed in GTK 3, opens it once, then lets the GTK
// main loop open another for each input line. All state sits in the global host, which the C
// callbacks reach without a user pointer. main must fill it in order: the world, then the plugin
// and UI through find_ui, then the suil host, and only then open_ui.
constexpr const char* GTK3_UI = "http://lv2plug.in/ns/extensions/ui#Gtk3UI";

struct Host {
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    const LilvUI* ui = nullptr;
    const LilvNode* ui_type = nullptr;
    SuilHost* suil = nullptr;
    std::vector<std::string> uris;  // id - 1 = index
    std::vector<SuilInstance*> instances;
};

Host host;

// Ids are the index plus one, because LV2 reserves 0 as no URID. Entries are only appended, so an
// id keeps its meaning for all UIs opened later.
LV2_URID map(LV2_URID_Map_Handle, const char* uri)
{
    for (size_t i = 0; i < host.uris.size(); ++i)
        if (host.uris[i] == uri)
            return static_cast<LV2_URID>(i + 1);
    host.uris.emplace_back(uri);
    return static_cast<LV2_URID>(host.uris.size());
}

// Returns null for 0 and for ids that map has not handed out.
const char* unmap(LV2_URID_Unmap_Handle, LV2_URID urid)
{
    return urid >= 1 && urid <= host.uris.size() ? host.uris[urid - 1].c_str() : nullptr;
}

void write_port(SuilController, uint32_t, uint32_t, uint32_t, const void*) {}

// suil asks for ports by symbol; a symbol the plugin lacks gives the invalid index.
uint32_t port_index(SuilController, const char* symbol)
{
    LilvNode* node = lilv_new_string(host.world, symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(host.plugin, node);
    lilv_node_free(node);
    return port ? lilv_port_get_index(host.plugin, port) : LV2UI_INVALID_PORT_INDEX;
}

LV2_URID_Map map_data{nullptr, map};
LV2_URID_Unmap unmap_data{nullptr, unmap};
LV2_Feature map_feature{LV2_URID__map, &map_data};
LV2_Feature unmap_feature{LV2_URID__unmap, &unmap_data};
// LV2 feature lists end with a null pointer.
const LV2_Feature* features[] = {&map_feature, &unmap_feature, nullptr};

bool find_ui(const char* plugin_uri)
{
    LilvNode* uri = lilv_new_uri(host.world, plugin_uri);
    host.plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(host.world), uri);
    lilv_node_free(uri);
    if (!host.plugin)
        return false;
    LilvNode* container = lilv_new_uri(host.world, GTK3_UI);
    // host.ui points into this collection, so it has to stay allocated after the function returns.
    LilvUIs* uis = lilv_plugin_get_uis(host.plugin);
    LILV_FOREACH (uis, i, uis) {
        const LilvUI* ui = lilv_uis_get(uis, i);
        const LilvNode* type = nullptr;
        // A nonzero result means suil can wrap this UI type in a GTK 3 container; it also sets
        // type, which open_ui passes on. The first match wins.
        if (lilv_ui_is_supported(ui, suil_ui_supported, container, &type)) {
            host.ui = ui;
            host.ui_type = type;
            break;
        }
    }
    lilv_node_free(container);
    return host.ui != nullptr;
}

bool open_ui()
{
    // suil takes file paths, not URIs. Both strings are allocated by lilv and freed once the
    // instance exists.
    char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(host.ui)), nullptr);
    char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(host.ui)), nullptr);
    SuilInstance* instance = suil_instance_new(
        host.suil, nullptr, GTK3_UI, lilv_node_as_uri(lilv_plugin_get_uri(host.plugin)),
        lilv_node_as_uri(lilv_ui_get_uri(host.ui)), lilv_node_as_uri(host.ui_type), bundle, binary,
        features);
    lilv_free(bundle);
    lilv_free(binary);
    // Leaves before the list grows, so the printed number counts only UIs that were made.
    if (!instance)
        return false;
    host.instances.push_back(instance);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "editor_host");
    gtk_container_add(GTK_CONTAINER(window), static_cast<GtkWidget*>(suil_instance_get_widget(instance)));
    gtk_widget_show_all(window);
    printf("opened %zu\n", host.instances.size());
    // Output to a pipe is buffered in full, so without the flush a waiting reader would not see
    // the line in time.
    fflush(stdout);
    return true;
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer)
{
    gchar* line = nullptr;
    // End of input or a read error stops the main loop, and returning FALSE removes the watch. The
    // text of a line does not matter; an empty one opens a UI too.
    if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        gtk_main_quit();
        return FALSE;
    }
    g_free(line);
    if (!open_ui()) {
        puts("failed");
        gtk_main_quit();
    }
    return TRUE;
}

}  // namespace

int main(int argc, char** argv)
{
    // suil has to be initialised before the toolkit. Both calls may remove their own options from
    // argv, so the argument count is checked after them.
    suil_init(&argc, &argv, SUIL_ARG_NONE);
    gtk_init(&argc, &argv);
    if (argc != 2) {
        fprintf(stderr, "usage: %s PLUGIN_URI\n", argv[0]);
        return 2;
    }
    host.world = lilv_world_new();
    lilv_world_load_all(host.world);
    if (!find_ui(argv[1])) {
        fprintf(stderr, "editor_host: no UI for %s that a GTK 3 host can show\n", argv[1]);
        return 1;
    }
    host.suil = suil_host_new(write_port, port_index, nullptr, nullptr);
    if (!open_ui()) {
        puts("failed");
        return 1;
    }
    GIOChannel* input = g_io_channel_unix_new(0);
    // Watching for hang-up as well lets a closed pipe wake on_input, which then quits.
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, nullptr);
    gtk_main();
    for (SuilInstance* instance : host.instances)
        suil_instance_free(instance);
    return 0;
}
