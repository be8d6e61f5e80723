// The editor's LV2 UI glue: the descriptor, the handle the host holds for an
// open editor, and the constants of the editor window. Host UI thread.
#pragma once

#include <cstdint>

#include <lv2/ui/ui.h>

#include "params/parameters.h"

struct tesk_ui;

constexpr uint32_t EDITOR_WIDTH = 700;   // initial view size, in points
constexpr uint32_t EDITOR_HEIGHT = 677;
constexpr uint64_t EDITOR_VALUE_COUNT = VALUE_COUNT;  // parameters 0..31, outputs 32..35

struct EditorHandle {
    tesk_ui* ui;        // owned
    char* bundle_path;  // owned copy
    LV2UI_Write_Function write_function;
    LV2UI_Controller controller;
    uint8_t has_touch;
    LV2UI_Touch touch;
    uint8_t has_resize;
    LV2UI_Resize resize;  // tells the host when the page resizes the view
    double scale;         // window pixels per CSS pixel (HiDPI), at least 1
};
