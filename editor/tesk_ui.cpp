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

namespace {

// The smallest change of each output worth sending: about a tenth of the
// finest step the page shows of it (a readout's last digit, or a device
// pixel at 2x where there is no readout), so a change below it never moves a
// digit or a pixel by itself.
// - modulated_position (0..100): "Modulated 50.0 %" shows 0.1; the pedal's
//   bar moves 2 drawing units per 1; the chart's formant readouts move at
//   most 70 Hz per 1 (F2 at the top of its log axis), so 0.01 is 0.7 Hz.
// - lfo_phase (0..1 a cycle), no readout: the phase dot's height moves at
//   most 2 pi wave heights a cycle, about 600 device pixels at 2x, so a pixel
//   is 0.0017 of a cycle; the cursor crosses 140 drawing units a cycle.
// - lfo_offset, env_offset (pedal ranges): the push meters' readouts show
//   0.01, their bars half their track per 1.
// A change too small to send still goes out once it holds still.
constexpr float OUTPUT_THRESHOLD[OUTPUT_COUNT] = {0.01f, 0.0002f, 0.001f, 0.001f};

// The LFO's phase runs on while the LFO is off, but the page shows no phase
// then: it waits, and goes out at the first idle call after the LFO is on.
bool hidden(const tesk_ui* ui, uint32_t id)
{
    return id == OUTPUT_LFO_PHASE &&
           normalise_parameter(PARAM_LFO_ON, ui->common.values[PARAM_LFO_ON]) < 0.5f;
}

// "Tesk.messageHandler('s IIIIIIII VVVVVVVV')": 41 characters.
constexpr size_t VALUE_SCRIPT_SIZE = 48;

void format_value(const tesk_ui* ui, uint32_t id, char* out)
{
    snprintf(out, VALUE_SCRIPT_SIZE, "Tesk.messageHandler('s %08x %08x')", id,
             std::bit_cast<uint32_t>(ui->common.values[id]));
}

void send_value(tesk_ui* ui, uint32_t id)
{
    if (!ui->view.evaluate_script)
        return;
    char script[VALUE_SCRIPT_SIZE];
    format_value(ui, id, script);
    ui->view.evaluate_script(ui->view.context, script);
}

// The outputs of one idle call go to the page as one script, the calls in
// order: every script the view runs is a round trip to the web engine's
// process, so one idle call costs one, however many outputs moved.
struct OutputBatch {
    char text[OUTPUT_COUNT * VALUE_SCRIPT_SIZE];
    size_t length = 0;
};

void add_value(const tesk_ui* ui, uint32_t id, OutputBatch* batch)
{
    if (batch->length > 0)
        batch->text[batch->length++] = ';';
    format_value(ui, id, batch->text + batch->length);
    batch->length += strlen(batch->text + batch->length);
}

bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Not-a-number and the infinities count as far from anything else.
bool far_apart(float a, float b, float threshold)
{
    const float difference = a > b ? a - b : b - a;
    return !(difference < threshold);
}

bool is_output(uint32_t id) { return id >= PARAMETER_COUNT && id < PARAMETER_COUNT + OUTPUT_COUNT; }

// The outputs present in the mirror.
uint32_t output_count(const tesk_ui* ui)
{
    const uint64_t count = ui->common.value_count;
    if (count <= PARAMETER_COUNT)
        return 0;
    return count - PARAMETER_COUNT < OUTPUT_COUNT ? static_cast<uint32_t>(count - PARAMETER_COUNT)
                                                  : OUTPUT_COUNT;
}

void send_outputs(tesk_ui* ui)
{
    OutputFeed& feed = ui->outputs;
    OutputBatch batch;
    for (uint32_t i = 0; i < output_count(ui); ++i) {
        const float latest = ui->common.values[PARAMETER_COUNT + i];
        const bool settled = !feed.moved[i];
        feed.moved[i] = false;
        if (same_bits(latest, feed.shown[i]) || hidden(ui, PARAMETER_COUNT + i))
            continue;
        if (settled || far_apart(latest, feed.shown[i], OUTPUT_THRESHOLD[i])) {
            feed.shown[i] = latest;
            add_value(ui, PARAMETER_COUNT + i, &batch);
        }
    }
    if (batch.length > 0 && ui->view.evaluate_script)
        ui->view.evaluate_script(ui->view.context, batch.text);
}

}  // namespace

void tesk_ui_set_parameter(tesk_ui* ui, uint32_t id, float value)
{
    if (!ui || id >= ui->common.value_count)
        return;
    if (!is_output(id)) {
        ui->common.values[id] = value;
        send_value(ui, id);
        return;
    }
    float& stored = ui->common.values[id];
    OutputFeed& feed = ui->outputs;
    const uint32_t i = id - PARAMETER_COUNT;
    if (!same_bits(stored, value))
        feed.moved[i] = true;
    stored = value;
    if (!feed.host_idles && !same_bits(value, feed.shown[i]) && !hidden(ui, id)) {
        feed.shown[i] = value;
        send_value(ui, id);
    }
}

void tesk_ui_send_all(tesk_ui* ui)
{
    if (!ui)
        return;
    for (uint64_t id = 0; id < ui->common.value_count; ++id)
        send_value(ui, static_cast<uint32_t>(id));
    for (uint32_t i = 0; i < output_count(ui); ++i)
        ui->outputs.shown[i] = ui->common.values[PARAMETER_COUNT + i];
}

void tesk_ui_idle(tesk_ui* ui)
{
    if (!ui)
        return;
    ui->outputs.host_idles = true;
    send_outputs(ui);
    if (ui->view.idle)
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

// Making and closing the record with its web view.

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
