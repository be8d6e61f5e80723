// A host's side of an LV2 UI that records what the editor asks of it: the
// write function, ui:touch and ui:resize, in one ordered log of texts
// ("write 3 50", "touch 3 grab", "resize 700x677"). A write that is not one
// float shows its size and protocol instead of a value.
#pragma once

#include <lv2/ui/ui.h>

#include <cstdio>
#include <string>
#include <vector>

struct UiHostCalls {
    std::vector<std::string> calls;

    // The controller and feature handles are the log itself.
    static void write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol,
                      const void* buffer)
    {
        char text[96];
        if (size == sizeof(float) && protocol == 0)
            snprintf(text, sizeof text, "write %u %g", port, *static_cast<const float*>(buffer));
        else
            snprintf(text, sizeof text, "write %u (%u bytes, protocol %u)", port, size, protocol);
        static_cast<UiHostCalls*>(const_cast<void*>(controller))->calls.push_back(text);
    }
    static void touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
    {
        static_cast<UiHostCalls*>(handle)->calls.push_back("touch " + std::to_string(port) +
                                                           (grabbed ? " grab" : " release"));
    }
    static int resize(LV2UI_Feature_Handle handle, int width, int height)
    {
        static_cast<UiHostCalls*>(handle)->calls.push_back("resize " + std::to_string(width) + "x" +
                                                           std::to_string(height));
        return 0;
    }
};
