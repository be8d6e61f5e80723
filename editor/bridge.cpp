// Page to native: the bodies the page posts on its three channels. Every
// body comes from page script, so anything malformed is ignored. UI thread.
#include <bit>
#include <cstring>

#include "editor/bridge.h"
#include "editor/hex_digit.h"
#include "editor/tesk_ui.h"
#include "params/parameters.h"

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads one unsigned 32-bit hexadecimal number after optional white space,
// with an optional "0x" prefix. Fails without digits and on overflow, where
// a C conversion would silently wrap.
bool read_hex(const char** text, uint32_t* value)
{
    const char* p = *text;
    while (is_space(*p))
        ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit(p[2]) >= 0)
        p += 2;
    if (hex_digit(*p) < 0)
        return false;
    uint64_t number = 0;
    for (int digit; (digit = hex_digit(*p)) >= 0; ++p) {
        number = number * 16 + static_cast<uint64_t>(digit);
        if (number > UINT32_MAX)
            return false;
    }
    *value = static_cast<uint32_t>(number);
    *text = p;
    return true;
}

// The arguments start at the third character; the second is skipped,
// whatever it is.
const char* arguments(const char* body) { return body[1] ? body + 2 : body + 1; }

void edit(tesk_ui* ui, char command, const char* body)
{
    const char* p = arguments(body);
    uint32_t id, bits;
    if (!read_hex(&p, &id) || !read_hex(&p, &bits) || id >= PARAMETER_COUNT ||
        id >= ui->common.value_count)
        return;
    const float value = std::bit_cast<float>(bits);
    ui->common.values[id] = value;
    const EditorCallbacks& c = ui->common.callbacks;
    void (*callback)(void*, uint32_t, float) =
        command == 'b' ? c.begin_edit : command == 's' ? c.set_value : c.end_edit;
    if (callback)
        callback(c.handle, id, value);
}

void handle_message(tesk_ui* ui, const char* body)
{
    switch (body[0]) {
    case 'b':
    case 's':
    case 'e':
        edit(ui, body[0], body);
        break;
    case 'g':
        tesk_ui_send_all(ui);
        break;
    case 'm':
        if (ui->common.message_callbacks.on_message)
            ui->common.message_callbacks.on_message(ui, arguments(body));
        break;
    default:
        break;
    }
}

void pointer(const tesk_ui* ui, double* x, double* y)
{
    *x = *y = 0;
    if (ui->view.pointer_position)
        ui->view.pointer_position(ui->view.context, x, y);
}

// The floor also catches NaN, for which the comparison is false.
double at_least_one(double size) { return size >= 1.0 ? size : 1.0; }

void handle_resize(tesk_ui* ui, const char* body)
{
    ResizeDrag& d = ui->drag;
    if (strcmp(body, "start") == 0) {
        pointer(ui, &d.x0, &d.y0);
        d.w0 = d.h0 = 0;
        if (ui->view.get_size)
            ui->view.get_size(ui->view.context, &d.w0, &d.h0);
    } else if (strcmp(body, "drag") == 0) {
        double x, y;
        pointer(ui, &x, &y);
        // Screen y grows upward: moving down makes the view taller.
        const double width = at_least_one(d.w0 + (x - d.x0));
        const double height = at_least_one(d.h0 + (d.y0 - y));
        double taken_width = width, taken_height = height;
        if (ui->view.set_size)
            ui->view.set_size(ui->view.context, width, height);
        // The host learns the size the view took, which a port may hold to
        // what its platform allows.
        if (ui->view.get_size)
            ui->view.get_size(ui->view.context, &taken_width, &taken_height);
        const EditorCallbacks& c = ui->common.callbacks;
        if (c.view_resized)
            c.view_resized(c.handle, taken_width, taken_height);
    }
}

}  // namespace

void tesk_ui_receive(tesk_ui* ui, const char* channel, const char* body)
{
    if (!ui || !channel || !body)
        return;
    if (strcmp(channel, "messageHandler") == 0)
        handle_message(ui, body);
    else if (strcmp(channel, "resize") == 0)
        handle_resize(ui, body);
}
