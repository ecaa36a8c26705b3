// What the window hands on to the program (keys and the program's menu
// entries), and the window over the whole screen and back, its picture
// keeping its shape.
#include <gmock/gmock.h>

#include <vector>

#include "display_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

std::vector<WPARAM> keys_seen;
std::vector<UINT> commands_seen;

class DisplayHandsOnTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        keys_seen.clear();
        commands_seen.clear();
        display_key_pressed = [](WPARAM key) { keys_seen.push_back(key); };
        display_command = [](UINT id) { commands_seen.push_back(id); };
    }
    void TearDown() override {
        display_key_pressed = nullptr;
        display_command = nullptr;
        DisplayTest::TearDown();
    }
};

// A key pressed in the window goes to the program once, its repeats while
// held do not; in the display's own full-screen mode keys stay its own.
TEST_F(DisplayHandsOnTest, KeysGoToTheProgramOncePerPress) {
    ASSERT_EQ(open_windowed(), 1);
    HWND window = fake::last_window();
    fake::send_message(window, WM_KEYDOWN, 'M');
    fake::send_message(window, WM_KEYDOWN, 'M', LPARAM{1} << 30);
    fake::send_message(window, WM_KEYDOWN, VK_SPACE);
    EXPECT_THAT(keys_seen, ElementsAre(WPARAM{'M'}, WPARAM{VK_SPACE}));
    close_and_expect_all_released();
    keys_seen.clear();
    ASSERT_EQ(open_full_screen(), 1);
    fake::send_message(fake::last_window(), WM_KEYDOWN, 'M');
    EXPECT_THAT(keys_seen, IsEmpty());
}

// The program's entries follow the zoom entries in the menu; their
// commands (the low four bits are the system's) go to the program, the
// zoom's and the system's do not.
TEST_F(DisplayHandsOnTest, MenuEntriesOfTheProgramGoToIt) {
    ASSERT_EQ(open_windowed(), 1);
    EXPECT_EQ(display_add_command(DISPLAY_COMMAND_FIRST, "Mirror   M"), 1);
    EXPECT_EQ(display_add_command(DISPLAY_COMMAND_FIRST + DISPLAY_COMMAND_STEP, "Save   S"), 1);
    const std::vector<fake::MenuItem> menu = fake::windows().back().system_menu;
    ASSERT_GE(menu.size(), 2u);
    EXPECT_EQ(menu[menu.size() - 2].text, "Mirror   M");
    EXPECT_EQ(menu.back().id, DISPLAY_COMMAND_FIRST + DISPLAY_COMMAND_STEP);
    HWND window = fake::last_window();
    for (WPARAM command : {WPARAM{DISPLAY_COMMAND_FIRST + 3}, WPARAM{1026}, WPARAM{SC_CLOSE},
                           WPARAM{DISPLAY_COMMAND_FIRST + DISPLAY_COMMAND_STEP}}) {
        fake::send_message(window, WM_SYSCOMMAND, command);
    }
    EXPECT_THAT(commands_seen,
                ElementsAre(DISPLAY_COMMAND_FIRST, DISPLAY_COMMAND_FIRST + DISPLAY_COMMAND_STEP));
}

// Full screen as a Windows program takes it: the frame off, the window
// over the screen; the picture is drawn at its own shape in the middle,
// with bars either side on a wide screen; back, the frame and the place
// it had.
TEST_F(DisplayHandsOnTest, FullScreenCoversTheScreenAtThePicturesShapeAndGoesBack) {
    fake::set_screen_size(1280, 720);
    ASSERT_EQ(open_windowed(), 1);
    HWND window = fake::last_window();
    const fake::Window before = fake::windows().back();
    std::vector<std::string> calls = calls_during([] { display_toggle_full_screen(); });
    EXPECT_THAT(calls, ElementsAre("SetWindowLongA(window1, -16, 0x90000000)",
                                   "SetWindowPos(window1, 0 0 1280 720, 0x20)"));
    EXPECT_EQ(display_full_screen(), 1);
    // 720 rows high at 4:3 is 960 columns, 160 of black either side.
    calls = calls_during([window] { fake::send_message(window, WM_PAINT); });
    EXPECT_THAT(starting(calls, "Blt"),
                ElementsAre("Blt(primary, 160 0 1120 720, offscreen, 0 0 320 240, 0x1000000)"));

    calls = calls_during([] { display_toggle_full_screen(); });
    EXPECT_THAT(
        calls, ElementsAre("SetWindowLongA(window1, -16, 0x10CF0000)",
                           "SetWindowPos(window1, " + std::to_string(before.x) + " " +
                               std::to_string(before.y) + " " + std::to_string(before.width) + " " +
                               std::to_string(before.height) + ", 0x24)"));
    EXPECT_EQ(display_full_screen(), 0);
    EXPECT_EQ(fake::windows().back().style, before.style | WS_VISIBLE);

    // A zoom from the menu while the screen is covered gives it back first.
    display_toggle_full_screen();
    calls = calls_during([window] { fake::send_message(window, WM_SYSCOMMAND, 1026); });
    EXPECT_EQ(display_full_screen(), 0);
    EXPECT_EQ(first_index(calls, "SetWindowLongA(window1, -16, 0x10CF0000)"), 0);
}

}  // namespace
