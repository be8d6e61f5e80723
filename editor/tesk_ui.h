// The tesk_ui layer: the editor's native record, shared by the LV2 glue and
// the web view, and the one way text reaches the page.
//
// The platform web view sits behind WebViewPort (editor/web_view_port.h),
// so everything here is plain text handling. UI thread only.
#pragma once

#include <cstdint>

#include "editor/bridge.h"
#include "editor/web_view_port.h"
#include "params/parameters.h"

struct tesk_ui;

// The LV2 glue's callbacks. `handle` is handed back as the first argument of
// the functions below it.
struct EditorCallbacks {
    void* handle;
    // The folder that holds the page (the bundle directory).
    const char* (*get_data_dir)(void* handle);
    void (*begin_edit)(void* handle, uint32_t id, float value);
    void (*set_value)(void* handle, uint32_t id, float value);
    void (*end_edit)(void* handle, uint32_t id, float value);
    // The page gave the view a new size (points); may be null.
    void (*view_resized)(void* handle, double width, double height);
    // The page's zoom on a HiDPI desktop (WebViewSetup::scale); may be null
    // for 1.
    double (*get_scale)(void* handle);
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

// Where a resize drag started: the pointer (screen, y up) and the view size.
struct ResizeDrag {
    double x0, y0, w0, h0;
};

// The output values as the page last got them. The host reports outputs at
// its own rate, mostly unchanged; each one reaches the page at the next idle
// call, and only when the page would show the difference (see
// tesk_ui_idle).
struct OutputFeed {
    float shown[OUTPUT_COUNT];
    bool moved[OUTPUT_COUNT];  // a different value came since the last idle call
    bool host_idles;           // the host has called idle: outputs wait for it
};

struct tesk_ui {
    WebViewPort view;
    tesk_ui_common common;
    ResizeDrag drag;
    OutputFeed outputs;
};

// Makes the record and opens its web view on the page "index.html" in the
// directory that callbacks->get_data_dir names. The callback tables are
// copied; `message_callbacks` may be null. The mirror starts with the
// parameter defaults and zeros for the outputs. Null on any failure, with
// nothing left open.
tesk_ui* tesk_ui_create(bool has_parent, void* parent, const EditorCallbacks* callbacks,
                        const EditorMessageCallbacks* message_callbacks, uint32_t width,
                        uint32_t height, uint64_t value_count);

// Closes the web view (no page message arrives after this starts), then frees
// the record. Null is allowed.
void tesk_ui_destroy(tesk_ui* ui);

// The host's idle call: sends the output values that moved enough to show
// (the latest of each, at most once a call), then lets the web view handle
// pending events. An output whose change is too small to show is sent once
// it has held still from one idle call to the next, so the page never keeps
// a stale value. The LFO's phase waits while the LFO is off.
void tesk_ui_idle(tesk_ui* ui);

// Stores a value in the mirror. A parameter goes to the page at once (a
// host's change of a control must show); an output waits for the next idle
// call, or, until the host's first idle call (a host may never make one: a
// web view that runs on the host's own event loop works without), goes at
// once when it differs from what the page has. Ids outside the mirror are
// ignored.
void tesk_ui_set_parameter(tesk_ui* ui, uint32_t id, float value);

// Sends every value of the mirror to the page at once, in id order (the
// page's "g" request).
void tesk_ui_send_all(tesk_ui* ui);

// The script that delivers `text` to the page as an "m" message:
// Tesk.messageHandler('m <text>') with the text as a script string literal
// (see quoted_script). Returns a new heap string (free it), or null when
// memory runs out.
char* tesk_ui_message_script(const char* text);

// Sends one text to the page. The text only needs to live for the call.
// Nothing is sent when memory runs out or the view has no script function.
void tesk_ui_send_message(tesk_ui* ui, const char* text);

// The page file in a directory: dir + "/index.html", with one separator
// whether or not dir ends with one. A new heap string, or null.
char* editor_page_path(const char* dir);

// The user script that tells the page the host's identifier:
// window.hostBundleIdentifier = '<identifier>'; with the identifier as a
// script string literal. A new heap string, or null.
char* editor_host_identifier_script(const char* identifier);
