#include "editor/tesk_ui.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/script_text.h"

char* tesk_ui_message_script(const char* text)
{
    return quoted_script("Tesk.messageHandler('m ", text, "')");
}

void tesk_ui_send_message(tesk_ui* ui, const char* text)
{
    if (!ui || !text || !ui->view.evaluate_script)
        return;
    char* script = tesk_ui_message_script(text);
    if (!script)
        return;
    ui->view.evaluate_script(ui->view.context, script);
    free(script);
}

void tesk_ui_set_parameter(tesk_ui* ui, uint32_t id, float value)
{
    if (!ui || id >= ui->common.value_count)
        return;
    ui->common.values[id] = value;
    if (!ui->view.evaluate_script)
        return;
    char script[64];
    snprintf(script, sizeof script, "Tesk.messageHandler('s %08x %08x')", id,
             std::bit_cast<uint32_t>(value));
    ui->view.evaluate_script(ui->view.context, script);
}

void tesk_ui_idle(tesk_ui* ui)
{
    if (ui && ui->view.idle)
        ui->view.idle(ui->view.context);
}

char* editor_page_path(const char* dir)
{
    static constexpr char PAGE[] = "/index.html";
    size_t length = strlen(dir);
    while (length > 0 && dir[length - 1] == '/')
        --length;
    char* path = static_cast<char*>(malloc(length + sizeof PAGE));
    if (!path)
        return nullptr;
    memcpy(path, dir, length);
    memcpy(path + length, PAGE, sizeof PAGE);
    return path;
}

char* editor_host_identifier_script(const char* identifier)
{
    return quoted_script("window.hostBundleIdentifier = '", identifier, "';");
}
