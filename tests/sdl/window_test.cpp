// The window as a user meets it, under Xvfb: where it opens, what it shows
// in each screen format, its menu and zoom, the ways to end it, the screen
// saver while it runs, full screen, and a start without any desktop.
// Each test starts its own X server and the program under test.
#include <gtest/gtest.h>
#include <signal.h>

#include <X11/extensions/scrnsaver.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "desktop.h"

using desktop::Box;
using desktop::Picture;
using desktop::Process;
using desktop::XServer;

namespace {

const char* const WINDOW_NAME = "Flarewake";
constexpr int PICTURE_WIDTH = 320;
constexpr int PICTURE_HEIGHT = 240;
constexpr int START_MS = 10000;
constexpr int CHANGE_MS = 5000;
constexpr int EXIT_MS = 5000;

std::string test_name() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return name;
}

// The program a test runs: the real program where it is built, its camera
// a moving ball of GStreamer's test source, or else the framework's test
// picture program (the display, its converters and this backend).  Tests
// that look for the known test picture always run the latter.
struct Program {
    const char* path;
    std::vector<Process::Setting> settings;
    bool shows_test_picture;
};

const Program picture_program{PICTURE_WINDOW, {}, true};
#ifdef FLAREWAKE_PROGRAM
const Program program_under_test{
    FLAREWAKE_PROGRAM, {{"FLAREWAKE_CAMERA", "videotestsrc pattern=ball is-live=true"}}, false};
#else
const Program& program_under_test = picture_program;
#endif

std::unique_ptr<Process> start(const Program& program, const XServer& x,
                               const std::vector<std::string>& args = {},
                               std::vector<Process::Setting> settings = {}) {
    std::vector<std::string> argv{program.path};
    argv.insert(argv.end(), args.begin(), args.end());
    settings.insert(settings.end(), program.settings.begin(), program.settings.end());
    settings.push_back({"DISPLAY", x.name()});
    return std::make_unique<Process>(argv, settings);
}

std::unique_ptr<Process> start(const XServer& x, const std::vector<std::string>& args = {},
                               std::vector<Process::Setting> settings = {}) {
    return start(program_under_test, x, args, std::move(settings));
}

// The window's client area once it is shown with this size.
std::optional<Box> wait_for_client(const XServer& x, int width, int height) {
    std::optional<Box> box;
    desktop::wait_until(
        [&] {
            Window window = desktop::find_window(x.x(), WINDOW_NAME);
            box = window != None ? desktop::client_box(x.x(), window) : std::nullopt;
            return box && box->width == width && box->height == height;
        },
        START_MS);
    return box;
}

Box centred(const XServer& x, int width, int height) {
    int screen_width = DisplayWidth(x.x(), DefaultScreen(x.x()));
    int screen_height = DisplayHeight(x.x(), DefaultScreen(x.x()));
    return Box{(screen_width - width) >> 1, (screen_height - height) >> 1, width, height};
}

// The test picture: eight bars over the top half, grey and orange below.
uint32_t expected_pixel(int px, int py) {
    static const uint32_t bars[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                     0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
    if (py < PICTURE_HEIGHT / 2) {
        return bars[px * 8 / PICTURE_WIDTH];
    }
    return px < PICTURE_WIDTH / 2 ? 0x808080 : 0xFF8000;
}

// Compares the middle of every area of the picture, stretched over the
// box; narrowing to 5 bits a channel and back moves it by up to 8.
bool shows_picture(const Picture& shot, std::string* mismatch) {
    constexpr int TOLERANCE = 8;
    std::vector<std::pair<int, int>> points;
    for (int bar = 0; bar < 8; ++bar) {
        points.push_back({bar * 40 + 20, 60});
    }
    points.push_back({80, 180});
    points.push_back({240, 180});
    for (auto [px, py] : points) {
        int sx = px * shot.width / PICTURE_WIDTH;
        int sy = py * shot.height / PICTURE_HEIGHT;
        uint32_t seen = shot.at(sx, sy);
        if (!desktop::near(seen, expected_pixel(px, py), TOLERANCE)) {
            *mismatch = "at picture (" + std::to_string(px) + ", " + std::to_string(py) +
                        ") expected " + desktop::hex(expected_pixel(px, py)) + ", seen " +
                        desktop::hex(seen);
            return false;
        }
    }
    return true;
}

void expect_picture(const XServer& x, const Box& box) {
    std::string mismatch;
    Picture shot;
    bool shown = desktop::wait_until(
        [&] {
            shot = desktop::grab(x.x(), box);
            return !shot.pixels.empty() && shows_picture(shot, &mismatch);
        },
        CHANGE_MS);
    if (!shown) {
        desktop::save(shot, test_name() + ".png");
    }
    EXPECT_TRUE(shown) << mismatch << " (screenshot " << test_name() << ".png)";
}

void xdotool(const XServer& x, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_EQ(desktop::run(argv, x.name()), 0);
}

// The real program's picture: the ball's trail, green to white on black.
// Over a few seconds the ball crosses the whole picture, so a picture
// stretched over the box lights pixels in its right and bottom halves.
void expect_trail(const XServer& x, const Box& box) {
    constexpr uint32_t LIT_GREEN = 0x40;
    bool right = false;
    bool bottom = false;
    Picture shot;
    bool shown = desktop::wait_until(
        [&] {
            shot = desktop::grab(x.x(), box);
            for (int py = 0; py < shot.height; ++py) {
                for (int px = 0; px < shot.width; ++px) {
                    if (((shot.at(px, py) >> 8) & 0xFF) >= LIT_GREEN) {
                        right = right || px >= shot.width / 2;
                        bottom = bottom || py >= shot.height / 2;
                    }
                }
            }
            return right && bottom;
        },
        15000);
    if (!shown) {
        desktop::save(shot, test_name() + ".png");
    }
    EXPECT_TRUE(shown) << "no trail in the " << (right ? "bottom" : "right")
                       << " half of the client area (screenshot " << test_name() << ".png)";
}

// What the program under test shows over the client area.
void expect_shown(const XServer& x, const Box& box) {
    if (program_under_test.shows_test_picture) {
        expect_picture(x, box);
    } else {
        expect_trail(x, box);
    }
}

// The menu's box: the extent of its light background inside the client
// area, and the middle rows of its lines of text.
struct MenuSeen {
    Box box{};
    std::vector<int> lines;
};

MenuSeen find_menu(const Picture& shot, const Box& client) {
    constexpr uint32_t BACKGROUND = 0xF0F0F0;
    MenuSeen menu;
    int left = shot.width;
    int top = shot.height;
    int right = -1;
    int bottom = -1;
    for (int py = 0; py < shot.height; ++py) {
        for (int px = 0; px < shot.width; ++px) {
            if (shot.at(px, py) == BACKGROUND) {
                left = std::min(left, px);
                right = std::max(right, px);
                top = std::min(top, py);
                bottom = std::max(bottom, py);
            }
        }
    }
    if (right < 0) {
        return menu;
    }
    menu.box = Box{client.x + left, client.y + top, right - left + 1, bottom - top + 1};
    // Text is black on the background and white on the highlight.
    int first = -1;
    for (int py = top; py <= bottom + 1; ++py) {
        bool text = false;
        for (int px = left; px <= right && py <= bottom; ++px) {
            uint32_t p = shot.at(px, py);
            text = text || p == 0x000000 || p == 0xFFFFFF;
        }
        if (text && first < 0) {
            first = py;
        } else if (!text && first >= 0) {
            menu.lines.push_back(client.y + (first + py - 1) / 2);
            first = -1;
        }
    }
    return menu;
}

MenuSeen wait_for_menu(const XServer& x, const Box& client, size_t lines) {
    MenuSeen menu;
    Picture shot;
    desktop::wait_until(
        [&] {
            shot = desktop::grab(x.x(), client);
            menu = find_menu(shot, client);
            return menu.lines.size() == lines;
        },
        CHANGE_MS);
    if (menu.lines.size() != lines) {
        desktop::save(shot, test_name() + "_menu.png");
    }
    return menu;
}

// The program's menu: Close, three zoom items and the eight entries of the
// window's keys.
constexpr size_t MENU_LINES = 12;

// Right-clicks the middle of the client area and clicks the menu's line.
void choose_with_mouse(const XServer& x, const Box& client, size_t line) {
    xdotool(x, {"mousemove", std::to_string(client.x + client.width / 2),
                std::to_string(client.y + client.height / 2), "click", "3"});
    MenuSeen menu = wait_for_menu(x, client, MENU_LINES);
    ASSERT_EQ(menu.lines.size(), MENU_LINES)
        << "Close, three zoom items and the keys' entries (screenshot " << test_name()
        << "_menu.png)";
    xdotool(x, {"mousemove", std::to_string(menu.box.x + menu.box.width / 2),
                std::to_string(menu.lines[line]), "click", "1"});
}

bool window_is(const XServer& x, const Box& want) {
    Window window = desktop::find_window(x.x(), WINDOW_NAME);
    auto box = window != None ? desktop::client_box(x.x(), window) : std::nullopt;
    return box && *box == want;
}

// Escape from another window: the pointer on the bare root, where the
// focus then goes (no window manager), and the key with xdotool.
void press_escape_elsewhere(const XServer& x) {
    xdotool(x, {"mousemove", "5", "5"});
    xdotool(x, {"key", "Escape"});
}

// ---- window, picture, menu and zoom ------------------------------------------------

TEST(Window, OpensCentredShowsThePictureAndZoomsFromTheMenu) {
    XServer x;
    ASSERT_TRUE(x.ok());
    auto program = start(x);
    auto box = wait_for_client(x, PICTURE_WIDTH, PICTURE_HEIGHT);
    ASSERT_TRUE(box) << program->err();
    Box at_open = centred(x, PICTURE_WIDTH, PICTURE_HEIGHT);
    EXPECT_EQ(*box, at_open) << desktop::to_string(*box);
    expect_shown(x, at_open);

    choose_with_mouse(x, at_open, 2);  // Zoom 2 x 2
    Box doubled = centred(x, 2 * PICTURE_WIDTH, 2 * PICTURE_HEIGHT);
    EXPECT_TRUE(desktop::wait_until([&] { return window_is(x, doubled); }, CHANGE_MS))
        << "not " << desktop::to_string(doubled);
    expect_shown(x, doubled);

    choose_with_mouse(x, doubled, 1);  // Zoom 1 x 1
    EXPECT_TRUE(desktop::wait_until([&] { return window_is(x, at_open); }, CHANGE_MS));
    expect_shown(x, at_open);

    press_escape_elsewhere(x);
    EXPECT_EQ(program->wait_exit(EXIT_MS), 0);
}

// The menu from the keyboard opens with its first item highlighted; the
// menu's own Escape closes it without reaching the program, whose next
// Escape ends it.
TEST(Window, MenuWorksFromTheKeyboard) {
    XServer x;
    ASSERT_TRUE(x.ok());
    auto program = start(x);
    Box at_open = centred(x, PICTURE_WIDTH, PICTURE_HEIGHT);
    ASSERT_TRUE(wait_for_client(x, PICTURE_WIDTH, PICTURE_HEIGHT)) << program->err();
    // The focus follows the pointer without a window manager.
    xdotool(x, {"mousemove", std::to_string(at_open.x + 10), std::to_string(at_open.y + 10)});

    xdotool(x, {"key", "Menu"});
    ASSERT_EQ(wait_for_menu(x, at_open, MENU_LINES).lines.size(), MENU_LINES);
    xdotool(x, {"key", "Down", "Down", "Return"});  // Zoom 2 x 2
    Box doubled = centred(x, 2 * PICTURE_WIDTH, 2 * PICTURE_HEIGHT);
    EXPECT_TRUE(desktop::wait_until([&] { return window_is(x, doubled); }, CHANGE_MS));

    xdotool(x, {"mousemove", std::to_string(doubled.x + 10), std::to_string(doubled.y + 10)});
    xdotool(x, {"key", "alt+space"});
    ASSERT_EQ(wait_for_menu(x, doubled, MENU_LINES).lines.size(), MENU_LINES);
    xdotool(x, {"key", "Down", "Return"});  // Zoom 1 x 1
    EXPECT_TRUE(desktop::wait_until([&] { return window_is(x, at_open); }, CHANGE_MS));

    xdotool(x, {"mousemove", std::to_string(at_open.x + 10), std::to_string(at_open.y + 10)});
    xdotool(x, {"key", "Menu"});
    ASSERT_EQ(wait_for_menu(x, at_open, MENU_LINES).lines.size(), MENU_LINES);
    // Held a while, as a person presses it.
    xdotool(x, {"keydown", "Escape", "sleep", "0.3", "keyup", "Escape"});
    EXPECT_FALSE(program->wait_exit(1000)) << "the menu's Escape ended the program";
    EXPECT_EQ(wait_for_menu(x, at_open, 0).lines.size(), 0u) << "the menu stayed open";

    press_escape_elsewhere(x);
    EXPECT_EQ(program->wait_exit(EXIT_MS), 0);
}

// Under a window manager the client area is centred inside its frame, and
// the close button's request ends the program.
TEST(Window, CentredAndClosedUnderAWindowManager) {
    XServer x;
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(x.start_window_manager());
    auto program = start(x);
    auto box = wait_for_client(x, PICTURE_WIDTH, PICTURE_HEIGHT);
    ASSERT_TRUE(box) << program->err();
    Box at_open = centred(x, PICTURE_WIDTH, PICTURE_HEIGHT);
    EXPECT_TRUE(desktop::wait_until([&] { return window_is(x, at_open); }, CHANGE_MS))
        << desktop::to_string(*box);
    expect_shown(x, at_open);
    EXPECT_EQ(desktop::run({"wmctrl", "-c", WINDOW_NAME}, x.name()), 0);
    EXPECT_EQ(program->wait_exit(EXIT_MS), 0);
}

// ---- the ways to end it -------------------------------------------------------------

struct Ending {
    const char* name;
    void (*act)(const XServer& x, Process& program, const Box& client);
};

const Ending endings[] = {
    {"CloseRequest",
     [](const XServer& x, Process&, const Box&) {
         EXPECT_EQ(desktop::run({CLOSE_REQUEST, WINDOW_NAME}, x.name()), 0);
     }},
    {"Sigterm", [](const XServer&, Process& program, const Box&) { kill(program.pid(), SIGTERM); }},
    {"CtrlC", [](const XServer&, Process& program, const Box&) { kill(program.pid(), SIGINT); }},
    {"EscapeHeldElsewhere",
     [](const XServer& x, Process&, const Box&) {
         xdotool(x, {"mousemove", "5", "5"});
         xdotool(x, {"keydown", "Escape", "sleep", "0.3", "keyup", "Escape"});
     }},
    {"EscapeTappedElsewhere",
     [](const XServer& x, Process&, const Box&) { press_escape_elsewhere(x); }},
    {"MenuClose",
     [](const XServer& x, Process&, const Box& client) { choose_with_mouse(x, client, 0); }},
};

void PrintTo(const Ending& ending, std::ostream* out) {
    *out << ending.name;
}

class Ends : public ::testing::TestWithParam<Ending> {};

TEST_P(Ends, WithStatusZero) {
    XServer x;
    ASSERT_TRUE(x.ok());
    auto program = start(x);
    auto box = wait_for_client(x, PICTURE_WIDTH, PICTURE_HEIGHT);
    ASSERT_TRUE(box) << program->err();
    expect_shown(x, *box);
    GetParam().act(x, *program, *box);
    EXPECT_EQ(program->wait_exit(EXIT_MS), 0);
    EXPECT_EQ(desktop::without_start_line(program->err()), "");
}

INSTANTIATE_TEST_SUITE_P(Window, Ends, ::testing::ValuesIn(endings),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- screen formats -----------------------------------------------------------------

struct FormatCase {
    const char* setting;  // FLAREWAKE_SCREEN_FORMAT, or none: the X server's own format
    const char* screen;
};

const FormatCase formats[] = {
    {"xrgb32", "1024x768x24"}, {"xbgr32", "1024x768x24"}, {"rgb24", "1024x768x24"},
    {"bgr24", "1024x768x24"},  {"rgb565", "1024x768x24"}, {"bgr565", "1024x768x24"},
    {"rgb555", "1024x768x24"}, {"bgr555", "1024x768x24"}, {"", "1024x768x24"},
    {"", "1024x768x16"},       {"", "1024x768x15"},
};

class Format : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Format, ShowsTheTestPictureInItsColours) {
    XServer x(GetParam().screen);
    ASSERT_TRUE(x.ok());
    std::vector<Process::Setting> settings;
    if (GetParam().setting[0] != '\0') {
        settings.push_back({"FLAREWAKE_SCREEN_FORMAT", GetParam().setting});
    }
    auto program = start(picture_program, x, {}, settings);
    auto box = wait_for_client(x, PICTURE_WIDTH, PICTURE_HEIGHT);
    ASSERT_TRUE(box) << program->err();
    expect_picture(x, *box);
    press_escape_elsewhere(x);
    EXPECT_EQ(program->wait_exit(EXIT_MS), 0);
}

INSTANTIATE_TEST_SUITE_P(Window, Format, ::testing::ValuesIn(formats), [](const auto& info) {
    std::string screen = info.param.screen;
    return std::string(info.param.setting[0] ? info.param.setting : "desktop") + "_depth" +
           screen.substr(screen.rfind('x') + 1);
});

// A setting that names an unsupported screen or no format at all: the
// program cannot show its picture and says why in one line.
TEST(Window, UnsupportedScreenFormatEndsWithOneLine) {
    XServer x;
    ASSERT_TRUE(x.ok());
    for (const char* setting : {"palette", "rgb666"}) {
        auto program = start(x, {}, {{"FLAREWAKE_SCREEN_FORMAT", setting}});
        EXPECT_EQ(program->wait_exit(EXIT_MS), 1) << setting;
        std::string err = program->err();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// ---- no desktop --------------------------------------------------------------------

// The reason itself is the last error of the backend (its own tests read
// it); the line is the display's.
TEST(Window, WithoutAnyDesktopSaysSoAtOnce) {
    for (std::optional<std::string> display : {std::optional<std::string>{}, {":65000"}}) {
        std::vector<Process::Setting> settings = program_under_test.settings;
        settings.push_back({"DISPLAY", display});
        settings.push_back({"WAYLAND_DISPLAY", std::nullopt});
        Process program({program_under_test.path}, settings);
        EXPECT_EQ(program.wait_exit(2000), 1) << display.value_or("no DISPLAY");
        std::string err = program.err();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// ---- screen saver -------------------------------------------------------------------

// With a timeout of one second, the saver comes on after a second of
// quiet unless the program holds it off.
TEST(Window, ScreenSaverIsHeldOffWhileOpenAndBackAfter) {
    XServer x;
    ASSERT_TRUE(x.ok());
    desktop::set_screen_saver_timeout(x.x(), 1);
    auto program = start(x);
    ASSERT_TRUE(wait_for_client(x, PICTURE_WIDTH, PICTURE_HEIGHT)) << program->err();
    xdotool(x, {"mousemove", "5", "5"});
    EXPECT_FALSE(desktop::wait_until(
        [&] {
            desktop::SaverState state = desktop::screen_saver(x.x());
            return state.state == ScreenSaverOn;
        },
        2500))
        << "the saver came on while the window was open";
    EXPECT_GE(desktop::screen_saver(x.x()).idle_ms, 2000u);

    press_escape_elsewhere(x);
    EXPECT_EQ(program->wait_exit(EXIT_MS), 0);
    EXPECT_TRUE(desktop::wait_until(
        [&] { return desktop::screen_saver(x.x()).state == ScreenSaverOn; }, 3000))
        << "the saver did not come back";
}

// ---- full screen --------------------------------------------------------------------

TEST(FullScreen, FillsTheScreenHidesTheCursorAndEndsOnEscape) {
    XServer x("1024x768x24");
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(x.start_window_manager());
    auto program = start(picture_program, x, {"fullscreen"});
    auto box = wait_for_client(x, 1024, 768);
    ASSERT_TRUE(box) << program->err();
    EXPECT_EQ(*box, (Box{0, 0, 1024, 768}));
    expect_picture(x, *box);
    xdotool(x, {"mousemove", "500", "400"});
    xdotool(x, {"mousemove", "510", "410"});
    EXPECT_TRUE(desktop::wait_until([&] { return desktop::cursor_hidden(x.x()); }, CHANGE_MS));
    xdotool(x, {"key", "Escape"});
    EXPECT_EQ(program->wait_exit(EXIT_MS), 0);
}

TEST(FullScreen, RefusedWithoutAWindowManager) {
    XServer x("1024x768x24");
    ASSERT_TRUE(x.ok());
    auto program = start(picture_program, x, {"fullscreen"});
    EXPECT_EQ(program->wait_exit(EXIT_MS), 1);
    std::string err = program->err();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
