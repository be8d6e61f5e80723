// The tesk_ui layer: the editor's native record, shared by the LV2 glue, the
// web view controller and the news service, and the one way text reaches the
// page.
//
// The platform web view sits behind WebViewPort (editor/web_view_port.h),
// so everything here is plain text handling. UI thread only.
#pragma once

#include <cstdint>

#include "editor/web_view_port.h"

struct tesk_ui;

// The LV2 glue's callbacks. `handle` is handed back as the first argument of
// the functions below it.
struct EditorCallbacks {
    void* handle;
    const char* format;
    const char* (*get_bundle_dir)(void* handle);
    const char* (*get_data_dir)(void* handle);
    void (*begin_edit)(void* handle, uint32_t id, float value);
    void (*set_value)(void* handle, uint32_t id, float value);
    void (*end_edit)(void* handle, uint32_t id, float value);
};

// Free-text messages from the page ("m" messages). `on_message` may be null.
struct EditorMessageCallbacks {
    void (*on_message)(tesk_ui* ui, const char* text);
};

struct tesk_ui_common {
    EditorCallbacks callbacks;
    EditorMessageCallbacks message_callbacks;
    float* values;         // value mirror, one float per id (owned)
    uint64_t value_count;
};

struct tesk_ui {
    WebViewPort view;
    tesk_ui_common common;
};

// The script that delivers `text` to the page as an "m" message:
// Tesk.messageHandler('m <text>') with backslashes and single quotes escaped
// and nothing else changed. Returns a new heap string (free it), or null when
// memory runs out.
char* tesk_ui_message_script(const char* text);

// Sends one text to the page. The text only needs to live for the call.
// Nothing is sent when memory runs out or the view has no script function.
void tesk_ui_send_message(tesk_ui* ui, const char* text);
