// Page to native and back: the bodies the page posts, the host calls and the
// script texts they cause.
#include "editor_fixture.h"

#include <cmath>
#include <limits>

#include "editor/tesk_ui.h"
#include "params/parameters.h"

namespace {

// Parameter ids start at port 3, so an edit of id 7 is expected as "write 10 ...".
std::string write(uint32_t port, const char* value)
{
    return std::string("write ") + std::to_string(port) + " " + value;
}

// An empty `host_calls` marks a body that must be rejected, which also turns on the check that the
// stored values kept their defaults.
struct BodyCase {
    const char* body;
    std::vector<std::string> host_calls;
};

// A body is a command letter, one character that is skipped whatever it is, then a hexadecimal id
// and the value's float bits in hexadecimal. "e 19 41000000" is thus id 25, port 28, value 8. Id
// 1f is the bypass, whose port has the opposite sense, so a page value of 1 is written as 0.
TEST_F(EditorTest, EditBodiesAreReadFromTheirThirdCharacter)
{
    const BodyCase cases[] = {
        {"s 7 3f800000", {write(10, "1")}},
        {"s12 3f800000", {write(5, "1")}},  // id 2, not 12
        {"sx0 42480000", {write(3, "50")}},
        {"s 0x1F 0X3F800000", {write(34, "0")}},
        {"s\t1\n\t42c80000 and more", {write(4, "100")}},
        {"s 0 7fc00000", {write(3, "nan")}},  // normalising keeps NaN on a plain row
        {"e 19 41000000", {write(28, "8"), "touch 28 release"}},
        {"b 1 0", {"touch 4 grab", write(4, "0")}},
        // Malformed or out of range: neither host nor mirror is touched.
        {"", {}},
        {"x 7 3f800000", {}},
        {"S 7 3f800000", {}},
        {"B 7 3f800000", {}},
        {"s", {}},
        {"s ", {}},
        {"s 7", {}},
        {"s 7 ", {}},
        {"s 20 3f800000", {}},  // id 32: an output
        {"s 1f 3f800000 ", {write(34, "0")}},
        {"s 100000000 3f800000", {}},  // does not fit 32 bits, must not wrap to 0
        {"s 7 100000000", {}},
        {"s -1 3f800000", {}},
        {"s 7 -1", {}},
        {"s 0x 3f800000", {}},
        {"s g 3f800000", {}},
    };
    for (const BodyCase& c : cases) {
        // A fresh editor for each body keeps an earlier edit from hiding or causing a change.
        ASSERT_TRUE(open());
        view().post("messageHandler", c.body);
        EXPECT_EQ(host.calls, c.host_calls) << "body: '" << c.body << "'";
        view().post("messageHandler", "g");
        // "g" answers with one script per value in id order, so the index below is the id. The
        // exact count also shows that the edit itself sent no script back.
        ASSERT_EQ(view().scripts.size(), VALUE_COUNT);
        if (c.host_calls.empty()) {
            for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
                EXPECT_EQ(view().scripts[id], s_script(id, parameter_table[id].default_value))
                    << "body '" << c.body << "' changed id " << id;
        }
        close();
    }
}

// Ports 3, 8, 37 and 38 are ids 0, 5, 22 and 23 in hexadecimal. Id and value are both padded to
// eight digits.
TEST_F(EditorTest, ParameterScriptsCarryEightHexDigitsEach)
{
    ASSERT_TRUE(open());
    port_event(3, 50.0f);
    port_event(8, 100.0f);
    // Outputs are not limited to a range, so infinity arrives as its own bits.
    port_event(37, std::numeric_limits<float>::infinity());
    idle();
    // Negative zero compares equal to the 0 an output starts with, yet it must still reach the
    // page with its sign bit set.
    port_event(38, -0.0f);
    idle();
    idle();  // a change too small to show goes out once it holds still
    EXPECT_EQ(view().scripts, (std::vector<std::string>{
                                  "Tesk.messageHandler('s 00000000 42480000')",
                                  "Tesk.messageHandler('s 00000005 42c80000')",
                                  "Tesk.messageHandler('s 00000022 7f800000')",
                                  "Tesk.messageHandler('s 00000023 80000000')",
                              }));
}

TEST_F(EditorTest, GetIgnoresWhatFollowsAndOtherChannelsDoNothing)
{
    ASSERT_TRUE(open());
    view().post("messageHandler", "gimme everything");
    EXPECT_EQ(view().scripts.size(), VALUE_COUNT);
    // The first 31 characters run up to the end of the id: 23 for "Tesk.messageHandler('s " and 8
    // digits. The values are left out of the comparison.
    for (uint32_t id = 0; id < VALUE_COUNT; ++id)
        EXPECT_EQ(view().scripts[id].substr(0, 31), s_script(id, 0).substr(0, 31));

    view().scripts.clear();
    // Channel names must match exactly, including case and trailing spaces. "resize" does exist,
    // but an edit body means nothing to it.
    const char* channels[] = {"host", "MessageHandler", "messageHandler ", "", "resize"};
    for (const char* channel : channels)
        view().post(channel, "s 7 3f800000");
    view().post("host", "g");
    EXPECT_TRUE(view().scripts.empty());
    EXPECT_TRUE(host.calls.empty());
}

struct Pointer {
    double x, y;
};

struct ResizeCase {
    const char* name;
    // Whether "start" is posted before the drag; without it the drag counts from a zero size and a
    // zero pointer.
    bool start;
    Pointer at_start, at_drag;
    double width, height;
};

// The view opens at 700 by 677 and y grows upwards, so moving the pointer down makes it taller:
// from (500, 400) to (550, 380) gives 700 + 50 and 677 + 20. Results below 1, and those that are
// not a number, become 1.
TEST_F(EditorTest, ResizeDragFollowsThePointerWithAOneByOneFloor)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const ResizeCase cases[] = {
        {"50 right, 20 lower", true, {500, 400}, {550, 380}, 750, 697},
        {"left and up", true, {500, 400}, {300, 500}, 500, 577},
        {"far left and up", true, {500, 400}, {-1e6, 1e6}, 1, 1},
        {"exactly to zero", true, {500, 400}, {-200, 1077}, 1, 1},
        {"not a number", true, {500, 400}, {nan, nan}, 1, 1},
        {"infinite start", true, {inf, -inf}, {0, 0}, 1, 1},
        {"no start: from zeros", false, {0, 0}, {30, -40}, 30, 40},
    };
    for (const ResizeCase& c : cases) {
        ASSERT_TRUE(open());
        view().pointer_x = c.at_start.x;
        view().pointer_y = c.at_start.y;
        if (c.start) view().post("resize", "start");
        view().pointer_x = c.at_drag.x;
        view().pointer_y = c.at_drag.y;
        view().post("resize", "drag");
        EXPECT_EQ(view().view_width, c.width) << c.name;
        EXPECT_EQ(view().view_height, c.height) << c.name;
        close();
    }
}

TEST_F(EditorTest, UnknownResizeBodiesAndRepeatedDragsKeepTheStart)
{
    ASSERT_TRUE(open());
    view().post("resize", "start");
    const char* ignored[] = {"Start", "drag ", "stop", ""};
    for (const char* body : ignored) {
        view().pointer_x = 999;
        view().post("resize", body);
    }
    // Had one of these bodies counted as a drag, the pointer at 999 would have made the width
    // 1699.
    EXPECT_EQ(view().view_width, 700);
    view().pointer_x = 10;
    view().post("resize", "drag");
    view().pointer_x = 20;
    view().post("resize", "drag");
    // Drags are measured from the start, not from the previous drag: 700 + 20, where adding them
    // up would give 730.
    EXPECT_EQ(view().view_width, 720);
}

// Free text goes to on_message with the record; nothing else sees it.
struct MessageRecorder {
    // The callback is a plain function without a context pointer, so the record is static and the
    // test clears it before use.
    static inline std::vector<std::pair<tesk_ui*, std::string>> seen;
    static void on_message(tesk_ui* ui, const char* text) { seen.emplace_back(ui, text); }
};

const char* bundle_dir(void*) { return "/b.lv2"; }

TEST(TeskUiBridge, MessageTextStartsAtTheThirdCharacter)
{
    // This test does without the fixture, whose SetUp would otherwise reset the port.
    memory_port::reset();
    EditorCallbacks callbacks{};
    callbacks.get_data_dir = bundle_dir;
    EditorMessageCallbacks messages{MessageRecorder::on_message};
    tesk_ui* ui = tesk_ui_create(false, nullptr, &callbacks, &messages, 10, 10, 36);
    ASSERT_NE(ui, nullptr);
    MessageRecorder::seen.clear();
    // The first two characters are dropped, whatever the second is, and shorter bodies give an
    // empty text. Quotes, backslashes and line breaks come through unchanged.
    const char* bodies[] = {"m", "m ", "mX", "m quillV1 get 'a\\b' \n end ", "m\tx"};
    for (const char* body : bodies)
        memory_port::view().post("messageHandler", body);
    EXPECT_EQ(MessageRecorder::seen,
              (std::vector<std::pair<tesk_ui*, std::string>>{
                  {ui, ""}, {ui, ""}, {ui, ""}, {ui, "quillV1 get 'a\\b' \n end "}, {ui, "x"}}));
    EXPECT_TRUE(memory_port::view().scripts.empty());
    tesk_ui_destroy(ui);

    // Without on_message, free text is dropped.
    ui = tesk_ui_create(false, nullptr, &callbacks, nullptr, 10, 10, 36);
    ASSERT_NE(ui, nullptr);
    memory_port::view().post("messageHandler", "m hello");
    EXPECT_TRUE(memory_port::view().scripts.empty());
    tesk_ui_destroy(ui);
}

}  // namespace
