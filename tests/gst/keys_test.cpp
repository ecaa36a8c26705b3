// The window's keys on a virtual X screen, the program fed by GStreamer's
// ball: Space clears the trail, S saves the window's picture as a PNG in
// the pictures folder, F covers the screen at the picture's shape and
// gives it back, and while a live output runs an Escape pressed in
// another window leaves the program running.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "video_file.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include "desktop.h"

namespace {

namespace fs = std::filesystem;

constexpr char CAMERA[] = "videotestsrc pattern=ball";
constexpr int WINDOW_LIMIT_MS = 10000;
constexpr int EXIT_LIMIT_MS = 20000;
constexpr int CHANGE_LIMIT_MS = 5000;
// Long enough for the ball to draw a trail of a second or two.
constexpr std::chrono::milliseconds TRAIL_DRAWN{2000};
constexpr int SCREEN_WIDTH = 1280;
constexpr int SCREEN_HEIGHT = 1024;

// Pixels that are not black: the trail, faint parts and all.
int lit_pixels(const std::vector<uint32_t>& rgb) {
    int lit = 0;
    for (uint32_t p : rgb) {
        lit += (p & 0xFFFFFF) != 0 ? 1 : 0;
    }
    return lit;
}

class WindowKeysTest : public ::testing::Test {
public:
    void SetUp() override {
        char pattern[] = "/tmp/flarewake-keys-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The user's pictures folder, as the desktop names it.
        fs::create_directories(dir_ + "/config");
        fs::create_directories(dir_ + "/Pictures");
        std::ofstream(dir_ + "/config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
        ASSERT_TRUE(screen_.ok()) << "Xvfb did not start";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::unique_ptr<desktop::Process> start(const std::vector<std::string>& options) {
        std::vector<std::string> argv = {FLAREWAKE_EXE};
        argv.insert(argv.end(), options.begin(), options.end());
        auto program = std::make_unique<desktop::Process>(
            argv, std::vector<desktop::Process::Setting>{{"DISPLAY", screen_.name()},
                                                         {"FLAREWAKE_CAMERA", CAMERA},
                                                         {"FLAREWAKE_CAMERA_SIZE", std::nullopt},
                                                         {"HOME", dir_},
                                                         {"XDG_CONFIG_HOME", dir_ + "/config"}});
        EXPECT_TRUE(desktop::wait_until([&] { return window() != None; }, WINDOW_LIMIT_MS))
            << program->err();
        return program;
    }
    Window window() const { return desktop::find_window(screen_.x(), "Flarewake"); }
    std::optional<desktop::Box> box() const { return desktop::client_box(screen_.x(), window()); }
    // The keys, with the pointer on the window and the focus given to it,
    // as a click on it gives it under a window manager.
    void press_in_window(const std::vector<std::string>& keys) {
        ASSERT_TRUE(box());
        XSetInputFocus(screen_.x(), window(), RevertToPointerRoot, CurrentTime);
        XSync(screen_.x(), False);
        EXPECT_EQ(desktop::press_keys_on(screen_.x(), screen_.name(), window(), keys), 0);
    }
    std::vector<uint32_t> shown() const {
        const auto at = box();
        return at ? desktop::grab(screen_.x(), *at).pixels : std::vector<uint32_t>{};
    }

    desktop::XServer screen_;
    std::string dir_;
};

// The file named in the program's "saved "PATH"" line; empty without one.
std::string saved_path(const std::string& err) {
    const std::string said = "saved \"";
    const size_t at = err.find(said);
    if (at == std::string::npos) {
        return "";
    }
    const size_t end = err.find('"', at + said.size());
    return end == std::string::npos ? "" : err.substr(at + said.size(), end - at - said.size());
}

// S writes a PNG of the window's size into the pictures folder, named by
// the time, with the trail in it, and says where in one line; Space then
// says it cleared the trail and leaves only what the ball draws after it.
// The trail is made long and the zoom fixed, so that what the trail covers
// is many times the ball whenever it is looked at.
TEST_F(WindowKeysTest, SSavesThePictureAndSpaceClearsTheTrail) {
    std::unique_ptr<desktop::Process> program = start({"--trail", "6.4", "--zoom", "1"});
    std::this_thread::sleep_for(TRAIL_DRAWN);
    press_in_window({"s"});
    ASSERT_TRUE(
        desktop::wait_until([&] { return !saved_path(program->err()).empty(); }, CHANGE_LIMIT_MS))
        << program->err();
    const fs::path saved = saved_path(program->err());
    EXPECT_EQ(saved.parent_path(), fs::path(dir_) / "Pictures");
    const std::string name = saved.filename().string();
    EXPECT_EQ(name.rfind("flarewake-", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("flarewake-YYYYmmdd-HHMMSS.png").size()) << name;
    const std::vector<video_file::Frame> decoded = video_file::decode(saved.string());
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].width, 320);
    EXPECT_EQ(decoded[0].height, 240);
    std::vector<uint32_t> picture(decoded[0].bytes.size() / 4);
    for (size_t i = 0; i < picture.size(); ++i) {
        picture[i] = static_cast<uint32_t>(decoded[0].bytes[4 * i + 2]) << 16 |
                     decoded[0].bytes[4 * i + 1] << 8 | decoded[0].bytes[4 * i];
    }
    const int trail = lit_pixels(picture);
    EXPECT_GT(trail, 2000) << "the saved picture shows no trail";

    const int before = lit_pixels(shown());
    ASSERT_GT(before, 2000);
    press_in_window({"space"});
    ASSERT_TRUE(desktop::wait_until(
        [&] { return program->err().find("flarewake: trail cleared") != std::string::npos; },
        CHANGE_LIMIT_MS))
        << program->err();
    // Looked at every 20 ms: a loaded machine may show the cleared picture
    // a few passes late.
    int after = before;
    EXPECT_TRUE(desktop::wait_until(
        [&] {
            after = lit_pixels(shown());
            return after * 2 < before;
        },
        CHANGE_LIMIT_MS))
        << "Space left " << after << " of " << before << " lit pixels";
    press_in_window({"Escape"});
    EXPECT_EQ(program->wait_exit(EXIT_LIMIT_MS), std::optional<int>(0)) << program->err();
}

// F covers the screen, the picture at its own 4:3 shape between black bars
// above and below (1280 x 960 in the 1280 x 1024 screen); F again gives
// the window back its size and place.
TEST_F(WindowKeysTest, FCoversTheScreenAtThePicturesShapeAndGivesItBack) {
    std::unique_ptr<desktop::Process> program = start({});
    const auto at_open = box();
    ASSERT_TRUE(at_open);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    press_in_window({"f"});
    const desktop::Box whole{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    EXPECT_TRUE(desktop::wait_until([&] { return box() == whole; }, CHANGE_LIMIT_MS))
        << (box() ? desktop::to_string(*box()) : "no window");
    std::this_thread::sleep_for(TRAIL_DRAWN);
    const desktop::Picture screen = desktop::grab(screen_.x(), whole);
    constexpr int BAR = (SCREEN_HEIGHT - SCREEN_WIDTH * 3 / 4) / 2;
    int lit_in_bars = 0;
    int lit_in_picture = 0;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; x += 4) {
            const bool lit = (screen.at(x, y) & 0xFFFFFF) != 0;
            (y < BAR || y >= SCREEN_HEIGHT - BAR ? lit_in_bars : lit_in_picture) += lit ? 1 : 0;
        }
    }
    EXPECT_EQ(lit_in_bars, 0);
    EXPECT_GT(lit_in_picture, 0);
    press_in_window({"f"});
    EXPECT_TRUE(desktop::wait_until([&] { return box() == at_open; }, CHANGE_LIMIT_MS))
        << (box() ? desktop::to_string(*box()) : "no window");
    press_in_window({"Escape"});
    EXPECT_EQ(program->wait_exit(EXIT_LIMIT_MS), std::optional<int>(0)) << program->err();
}

// While --output feeds another program, an Escape pressed in another
// window (one of the test's own, given the focus) does not end the camera,
// tapped or held; one in the window does.
TEST_F(WindowKeysTest, WithAnOutputOnlyTheWindowsEscapeEndsIt) {
    std::unique_ptr<desktop::Process> program = start({"--output", "fakesink"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Display* x = screen_.x();
    const Window other = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 200, 100, 0, 0, 0);
    XMapWindow(x, other);
    XSync(x, False);
    EXPECT_EQ(desktop::run({"xdotool", "mousemove", "5", "5"}, screen_.name()), 0);
    XSetInputFocus(x, other, RevertToPointerRoot, CurrentTime);
    XSync(x, False);
    EXPECT_EQ(desktop::run({"xdotool", "key", "Escape"}, screen_.name()), 0);
    EXPECT_EQ(desktop::run({"xdotool", "keydown", "Escape", "sleep", "0.3", "keyup", "Escape"},
                           screen_.name()),
              0);
    EXPECT_FALSE(program->wait_exit(1500)) << "an Escape elsewhere ended it: " << program->err();
    XDestroyWindow(x, other);
    XSync(x, False);
    press_in_window({"Escape"});
    EXPECT_EQ(program->wait_exit(EXIT_LIMIT_MS), std::optional<int>(0)) << program->err();
}

}  // namespace
