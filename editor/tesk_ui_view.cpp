// Making and closing the record with its web view. Kept apart from the text
// handling in tesk_ui.cpp, which the news service links without a web view.
#include <cstdlib>

#include "editor/bridge.h"
#include "editor/tesk_ui.h"
#include "params/parameters.h"

namespace {

// Defaults for the parameters, zeros for the outputs: a "g" from the page
// before the host's first port events then reports real values.
float* default_values(uint64_t count)
{
    auto* values = static_cast<float*>(calloc(count ? count : 1, sizeof(float)));
    if (values)
        for (uint64_t id = 0; id < count && id < PARAMETER_COUNT; ++id)
            values[id] = parameter_table[id].default_value;
    return values;
}

void receive(void* ui, const char* channel, const char* body)
{
    tesk_ui_receive(static_cast<tesk_ui*>(ui), channel, body);
}

bool open_view(tesk_ui* ui, bool has_parent, void* parent, uint32_t width, uint32_t height)
{
    const EditorCallbacks& callbacks = ui->common.callbacks;
    const char* dir = callbacks.get_data_dir ? callbacks.get_data_dir(callbacks.handle) : nullptr;
    if (!dir || dir[0] == '\0')
        return false;
    char* page = editor_page_path(dir);
    if (!page)
        return false;
    // No identifier only leaves the script out; the page works without it.
    char* identifier = web_view_host_identifier();
    char* script = identifier ? editor_host_identifier_script(identifier) : nullptr;
    free(identifier);

    WebViewSetup setup{};
    setup.parent = has_parent ? reinterpret_cast<uintptr_t>(parent) : 0;
    setup.width = width;
    setup.height = height;
    setup.page_dir = dir;
    setup.page_path = page;
    setup.user_script = script;
    setup.scale = callbacks.get_scale ? callbacks.get_scale(callbacks.handle) : 1;
    setup.receive = receive;
    setup.receive_context = ui;
    const bool opened = web_view_open(&setup, &ui->view);
    free(script);
    free(page);
    return opened;
}

}  // namespace

tesk_ui* tesk_ui_create(bool has_parent, void* parent, const EditorCallbacks* callbacks,
                        const EditorMessageCallbacks* message_callbacks, uint32_t width,
                        uint32_t height, uint64_t value_count)
{
    if (!callbacks)
        return nullptr;
    auto* ui = static_cast<tesk_ui*>(calloc(1, sizeof(tesk_ui)));
    if (!ui)
        return nullptr;
    ui->common.callbacks = *callbacks;
    if (message_callbacks)
        ui->common.message_callbacks = *message_callbacks;
    ui->common.value_count = value_count;
    ui->common.values = default_values(value_count);
    if (!ui->common.values || !open_view(ui, has_parent, parent, width, height)) {
        free(ui->common.values);
        free(ui);
        return nullptr;
    }
    return ui;
}

void tesk_ui_destroy(tesk_ui* ui)
{
    if (!ui)
        return;
    if (ui->view.close)
        ui->view.close(ui->view.context);
    free(ui->common.values);
    free(ui);
}
