// The LV2 UI entry point. The host speaks in port indices and raw port
// values; the page and the mirror in value ids and normalised values. This
// file translates, and brackets page gestures with the host's touch calls.
#include "editor/lv2_ui.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "editor/tesk_ui.h"
#include "editor/ui_scale.h"
#include "news/news_protocol.h"
#include "params/parameters.h"

namespace {

void send_to_page(void* ui, const char* text) { tesk_ui_send_message(static_cast<tesk_ui*>(ui), text); }

// The page's free-text messages are the news protocol's commands; its
// replies go back to the page.
void on_page_message(tesk_ui* ui, const char* text)
{
    const NewsReplies replies{send_to_page, ui};
    news_handle_message(&replies, text);
}

const char* editor_get_bundle_path(void* handle)
{
    return static_cast<EditorHandle*>(handle)->bundle_path;
}

void write_port(EditorHandle* self, uint32_t port, float value)
{
    if (self->write_function)
        self->write_function(self->controller, port, sizeof value, 0, &value);
}

void touch(EditorHandle* self, uint32_t port, bool grabbed)
{
    if (self->has_touch && self->touch.touch)
        self->touch.touch(self->touch.handle, port, grabbed);
}

void editor_begin_edit(void* handle, uint32_t id, float value)
{
    if (id >= PARAMETER_COUNT) return;
    auto* self = static_cast<EditorHandle*>(handle);
    touch(self, parameter_ports[id], true);
    write_port(self, parameter_ports[id], normalise_parameter(id, value));
}

void editor_set_value(void* handle, uint32_t id, float value)
{
    if (id >= PARAMETER_COUNT) return;
    write_port(static_cast<EditorHandle*>(handle), parameter_ports[id], normalise_parameter(id, value));
}

void editor_end_edit(void* handle, uint32_t id, float value)
{
    if (id >= PARAMETER_COUNT) return;
    auto* self = static_cast<EditorHandle*>(handle);
    write_port(self, parameter_ports[id], normalise_parameter(id, value));
    touch(self, parameter_ports[id], false);
}

// Sizes from the bridge are at least 1; rounded by hand to keep the library
// free of libm.
int host_size(double points)
{
    return points >= INT_MAX ? INT_MAX : static_cast<int>(points + 0.5);
}

void report_size(EditorHandle* self, double width, double height)
{
    if (self->has_resize && self->resize.ui_resize)
        self->resize.ui_resize(self->resize.handle, host_size(width), host_size(height));
}

void editor_view_resized(void* handle, double width, double height)
{
    report_size(static_cast<EditorHandle*>(handle), width, height);
}

double editor_get_scale(void* handle) { return static_cast<EditorHandle*>(handle)->scale; }

void read_features(EditorHandle* self, const LV2_Feature* const* features, bool* has_parent,
                   void** parent)
{
    for (; features && *features; ++features) {
        const LV2_Feature* f = *features;
        if (strcmp(f->URI, LV2_UI__parent) == 0) {
            *has_parent = true;
            *parent = f->data;
        } else if (strcmp(f->URI, LV2_UI__touch) == 0 && f->data) {
            self->has_touch = 1;
            self->touch = *static_cast<const LV2UI_Touch*>(f->data);
        } else if (strcmp(f->URI, LV2_UI__resize) == 0 && f->data) {
            self->has_resize = 1;
            self->resize = *static_cast<const LV2UI_Resize*>(f->data);
        }
    }
}

LV2UI_Handle editor_instantiate(const LV2UI_Descriptor*, const char*, const char* bundle_path,
                                LV2UI_Write_Function write_function, LV2UI_Controller controller,
                                LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    LV2UI_Widget unused;
    if (!widget) widget = &unused;
    *widget = nullptr;
    auto* self = static_cast<EditorHandle*>(calloc(1, sizeof(EditorHandle)));
    if (!self) return nullptr;
    self->bundle_path = strdup(bundle_path ? bundle_path : "");
    if (!self->bundle_path) {
        free(self);
        return nullptr;
    }
    bool has_parent = false;
    void* parent = nullptr;
    read_features(self, features, &has_parent, &parent);
    // On a HiDPI desktop the view is that much larger, the page zoomed to match.
    self->scale = editor_scale(features);
    const uint32_t width = static_cast<uint32_t>(host_size(EDITOR_WIDTH * self->scale));
    const uint32_t height = static_cast<uint32_t>(host_size(EDITOR_HEIGHT * self->scale));

    EditorCallbacks callbacks{self, editor_get_bundle_path,
                              editor_begin_edit, editor_set_value, editor_end_edit,
                              editor_view_resized, editor_get_scale};
    EditorMessageCallbacks message_callbacks{on_page_message};
    self->write_function = write_function;
    self->controller = controller;
    self->ui = tesk_ui_create(has_parent, parent, &callbacks, &message_callbacks, width, height,
                              EDITOR_VALUE_COUNT);
    if (!self->ui) {
        free(self->bundle_path);
        free(self);
        return nullptr;
    }
    *widget = self->ui->view.widget;
    // An X11 UI tells the host its size; the host sizes the parent to it.
    report_size(self, width, height);
    return self;
}

void editor_cleanup(LV2UI_Handle handle)
{
    auto* self = static_cast<EditorHandle*>(handle);
    if (!self) return;
    tesk_ui_destroy(self->ui);
    free(self->bundle_path);
    free(self);
}

// Parameters reach the page normalised, outputs unchanged. Only plain float
// values are read: other formats carry atoms, which no port of this editor
// takes.
void editor_port_event(LV2UI_Handle handle, uint32_t port, uint32_t buffer_size, uint32_t format,
                       const void* buffer)
{
    auto* self = static_cast<EditorHandle*>(handle);
    if (!self || format != 0 || buffer_size < sizeof(float) || !buffer) return;
    float value;
    memcpy(&value, buffer, sizeof value);
    if (port >= FIRST_OUTPUT_PORT && port < PORT_COUNT)
        tesk_ui_set_parameter(self->ui, OUTPUT_MODULATED_POSITION + (port - FIRST_OUTPUT_PORT), value);
    else if (port >= FIRST_PARAMETER_PORT && port < FIRST_OUTPUT_PORT)
        tesk_ui_set_parameter(self->ui, port - FIRST_PARAMETER_PORT,
                              normalise_parameter(port - FIRST_PARAMETER_PORT, value));
}

int editor_idle(LV2UI_Handle handle)
{
    tesk_ui_idle(static_cast<EditorHandle*>(handle)->ui);
    return 0;
}

const LV2UI_Idle_Interface idle_interface = {editor_idle};

const void* editor_extension_data(const char* uri)
{
    return uri && strcmp(uri, LV2_UI__idleInterface) == 0 ? &idle_interface : nullptr;
}

const LV2UI_Descriptor descriptor = {
    PLUGIN_URI "#ui", editor_instantiate, editor_cleanup, editor_port_event, editor_extension_data,
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
