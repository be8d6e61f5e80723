// An editor opened the way a host opens it: lv2ui_descriptor(0), then
// instantiate with the recording write, touch and resize functions of
// tests/support, on the in-memory web view port. The host's calls land in
// one ordered log.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <lv2/ui/ui.h>

#include "tests/support/memory_port.h"
#include "tests/support/ui_host_calls.h"

struct HostOffers {
    bool touch = true;
    bool resize = true;
    bool parent = true;
};

class EditorTest : public ::testing::Test {
protected:
    static constexpr const char* BUNDLE = "/opt/lv2/tovik-murmel.lv2/";

    void SetUp() override { memory_port::reset(); }
    void TearDown() override { close(); }

    // Opens the editor; false when instantiate failed.
    bool open(HostOffers offers = {})
    {
        touch_ = {&host, &UiHostCalls::touch};
        resize_ = {&host, &UiHostCalls::resize};
        features_.clear();
        if (offers.parent) features_.push_back(&parent_feature_);
        if (offers.touch) features_.push_back(&touch_feature_);
        if (offers.resize) features_.push_back(&resize_feature_);
        features_.push_back(nullptr);
        descriptor = lv2ui_descriptor(0);
        widget = reinterpret_cast<LV2UI_Widget>(0x1);
        handle = descriptor->instantiate(descriptor, PLUGIN_URI, BUNDLE, &UiHostCalls::write, &host,
                                         &widget, features_.data());
        startup_calls = host.calls;
        host.calls.clear();
        view().scripts.clear();
        return handle != nullptr;
    }

    void close()
    {
        if (handle) descriptor->cleanup(handle);
        handle = nullptr;
    }

    void port_event(uint32_t port, float value)
    {
        descriptor->port_event(handle, port, sizeof value, 0, &value);
    }

    // The host's idle call, where output values go to the page.
    void idle()
    {
        const auto* idle_interface =
            static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
        idle_interface->idle(handle);
    }

    MemoryView& view() { return memory_port::view(); }

    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    UiHostCalls host;
    std::vector<std::string> startup_calls;  // the host calls during instantiate

private:
    LV2UI_Touch touch_{};
    LV2UI_Resize resize_{};
    LV2_Feature parent_feature_{LV2_UI__parent, reinterpret_cast<void*>(0x2a00001)};
    LV2_Feature touch_feature_{LV2_UI__touch, &touch_};
    LV2_Feature resize_feature_{LV2_UI__resize, &resize_};
    std::vector<const LV2_Feature*> features_;
};

// "Tesk.messageHandler('s <id> <bits>')" for one id and value.
inline std::string s_script(uint32_t id, float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    char text[64];
    snprintf(text, sizeof text, "Tesk.messageHandler('s %08x %08x')", id, bits);
    return text;
}
