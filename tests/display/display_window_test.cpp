// The window procedure: the zoom of the system menu, close requests,
// activation, the cursor and painting, in each mode.
#include <gmock/gmock.h>

#include "display_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The zoom scales the outer size at open (328 x 267 with the fake's frame)
// and centres the result on the 1024 x 768 screen, rounding down also below
// zero.  Each command starts from the size at open, not from the last zoom.
TEST_F(DisplayTest, ZoomCommandsScaleTheOpenSizeAndCentre) {
    struct Case {
        WPARAM command;
        int32_t x, y, width, height;
    };
    const Case cases[] = {
        {1026, 184, 117, 656, 534},     {1025, 348, 250, 328, 267}, {1028, -144, -150, 1312, 1068},
        {1031, -636, -551, 2296, 1869}, {1024, 512, 384, 0, 0},     {1032, 512, 384, 0, 0},
        {1027, 20, -17, 984, 801},
    };
    ASSERT_EQ(open_windowed(), 1);
    HWND window = fake::last_window();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        LRESULT result = 1;
        std::vector<std::string> calls =
            calls_during([&] { result = fake::send_message(window, WM_SYSCOMMAND, c.command); });
        EXPECT_EQ(result, 0);
        EXPECT_THAT(starting(calls, "DefWindowProcA"), IsEmpty());
        EXPECT_THAT(calls, ElementsAre("SetWindowPos(window1, " + std::to_string(c.x) + " " +
                                       std::to_string(c.y) + " " + std::to_string(c.width) + " " +
                                       std::to_string(c.height) + ", 0x4)"));
        fake::Window moved = fake::windows().back();
        EXPECT_EQ(moved.width, c.width);
        EXPECT_EQ(moved.height, c.height);
    }
}

// Commands outside 1024 to 1039, the system's own among them, are the
// default processing's; the system menu's Close becomes a close request.
TEST_F(DisplayTest, OtherSystemCommandsGoToTheDefaultProcessing) {
    ASSERT_EQ(open_windowed(), 1);
    HWND window = fake::last_window();
    for (WPARAM command : {WPARAM{1040}, WPARAM{1023}, WPARAM{0xF030}, WPARAM{SC_CLOSE}}) {
        SCOPED_TRACE(command);
        std::vector<std::string> calls =
            calls_during([&] { fake::send_message(window, WM_SYSCOMMAND, command); });
        EXPECT_EQ(first_index(calls, "DefWindowProcA(window1, 0x112, " + std::to_string(command)),
                  0);
        EXPECT_THAT(starting(calls, "SetWindowPos"), IsEmpty());
    }
    EXPECT_EQ(quit_requested, 1);
    EXPECT_FALSE(fake::windows().back().destroyed);
}

// Which messages each mode keeps from the default processing, and what
// they do there.
TEST_F(DisplayTest, EachModeHandlesItsOwnMessages) {
    struct Case {
        const char* name;
        int32_t windowed;
        UINT message;
        WPARAM wParam;
        bool default_processing;
        int32_t quit;
    };
    const Case cases[] = {
        {"windowed close", 1, WM_CLOSE, 0, false, 1},
        {"windowed key", 1, WM_KEYDOWN, VK_ESCAPE, false, 0},
        {"windowed cursor", 1, WM_SETCURSOR, 0, true, 0},
        {"windowed activation", 1, WM_ACTIVATEAPP, 1, true, 0},
        {"windowed size", 1, WM_SIZE, 0, true, 0},
        {"full-screen close", 0, WM_CLOSE, 0, false, 0},
        {"full-screen key", 0, WM_KEYDOWN, VK_ESCAPE, false, 0},
        {"full-screen cursor", 0, WM_SETCURSOR, 0, false, 0},
        {"full-screen activation", 0, WM_ACTIVATEAPP, 1, false, 0},
        {"full-screen zoom", 0, WM_SYSCOMMAND, 1026, true, 0},
        {"full-screen paint", 0, WM_PAINT, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        quit_requested = 0;
        ASSERT_EQ(display_open("Flarewake", IMAGE_WIDTH, IMAGE_HEIGHT, c.windowed), 1);
        HWND window = fake::last_window();
        SetCursor(fake::arrow_cursor());
        LRESULT result = 1;
        std::vector<std::string> calls =
            calls_during([&] { result = fake::send_message(window, c.message, c.wParam); });
        EXPECT_EQ(starting(calls, "DefWindowProcA").size(), c.default_processing ? 1u : 0u);
        if (!c.default_processing) {
            EXPECT_EQ(result, 0);
        }
        EXPECT_EQ(quit_requested, c.quit);
        EXPECT_FALSE(fake::windows().back().destroyed);
        EXPECT_THAT(starting(calls, "SetWindowPos"), IsEmpty());
        EXPECT_THAT(starting(calls, "Blt"), IsEmpty());
        // Only the full screen hides the cursor.
        bool hides = !c.windowed && c.message == WM_SETCURSOR;
        EXPECT_EQ(fake::current_cursor(), hides ? nullptr : fake::arrow_cursor());
        close_and_expect_all_released();
    }
}

// A paint that arrives while the window is being made, before there is a
// primary surface, is only the default processing's; once open, a paint
// stretches the offscreen surface over the client area first.
TEST_F(DisplayTest, PaintBlitsOnlyOnceThePrimarySurfaceExists) {
    fake::on_call("ShowWindow", [] { fake::send_message(fake::last_window(), WM_PAINT); });
    std::vector<std::string> calls = calls_during([] { ASSERT_EQ(open_windowed(), 1); });
    int32_t paint = first_index(calls, "DefWindowProcA(window1, 0xF, 0)");
    EXPECT_GE(paint, 0);
    EXPECT_LT(paint, first_index(calls, "CreateSurface"));
    EXPECT_THAT(starting(calls, "Blt"), IsEmpty());

    calls = calls_during([] { fake::send_message(fake::last_window(), WM_PAINT); });
    // The client area of the window at (348, 250) starts 4 right, 23 down.
    EXPECT_THAT(calls, ElementsAre("Blt(primary, 352 273 672 513, offscreen, 0 0 320 240, "
                                   "0x1000000)",
                                   "DefWindowProcA(window1, 0xF, 0)"));
}

}  // namespace
