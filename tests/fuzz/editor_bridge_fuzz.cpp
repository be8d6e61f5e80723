// libFuzzer target: any sequence of page messages on any channels, each as
// "channel\nbody", separated by NUL bytes. The bridge must only pass
// parameter ids to the edit callbacks, keep the view at least 1 x 1 and
// never touch memory outside the mirror, whatever the page posts; the bodies
// double as navigation URLs.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "editor/tesk_ui.h"
#include "params/parameters.h"
#include "tests/support/memory_port.h"

namespace {

const char* bundle_dir(void*) { return "/opt/lv2/tovik-murmel.lv2/"; }

void check_id(void*, uint32_t id, float)
{
    if (id >= PARAMETER_COUNT) abort();
}

std::string expected_text;

void on_message(tesk_ui*, const char* text)
{
    if (expected_text != text) abort();
}

void post(MemoryView& view, const std::string& message)
{
    const size_t split = message.find('\n');
    const std::string channel = message.substr(0, split);
    const std::string body = split == std::string::npos ? "" : message.substr(split + 1);
    expected_text = body.size() > 2 ? body.substr(2) : "";
    // Some pointer movement between messages, derived from the input.
    view.pointer_x += static_cast<double>(message.size() % 97) - 48;
    view.pointer_y -= static_cast<double>(channel.size() % 31) - 15;
    view.post(channel.c_str(), body.c_str());
    if (!(view.view_width >= 1) || !(view.view_height >= 1)) abort();
    // The same bytes as a navigation: only file: URLs may ever load.
    if (view.navigate(body.c_str()) == NavigationDecision::allow && strncasecmp(body.c_str(), "file:", 5) != 0)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    memory_port::reset();
    EditorCallbacks callbacks{};
    callbacks.get_data_dir = bundle_dir;
    callbacks.begin_edit = callbacks.set_value = callbacks.end_edit = check_id;
    EditorMessageCallbacks messages{on_message};
    tesk_ui* ui = tesk_ui_create(true, nullptr, &callbacks, &messages, 700, 677, VALUE_COUNT);
    if (!ui) abort();

    MemoryView& view = memory_port::view();
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (size_t start = 0; start <= input.size();) {
        const size_t end = input.find('\0', start);
        post(view, input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    tesk_ui_destroy(ui);
    return 0;
}
