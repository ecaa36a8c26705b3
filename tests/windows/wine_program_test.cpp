// flarewake.exe, the Windows build, under Wine on a virtual X screen: a
// video clip as its camera through DirectShow, the trail it shows, and its
// end on Escape.  FLAREWAKE_WINDOWS_EXE names the program, FLAREWAKE_WINE
// the loader, WINEPREFIX a prefix made for the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include "desktop.h"
#include "trail_watch.h"

namespace {

using trail_watch::Glow;
using trail_watch::milliseconds;

// Wine starts a program, and ends it, more slowly than Linux does.
constexpr int WINDOW_LIMIT_MS = 30000;
constexpr int EXIT_LIMIT_MS = 20000;

std::string from_environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The ball in the top-left quarter of a 640 x 480 picture, as an MJPEG AVI:
// a file that Wine's DirectShow plays through its AVI splitter and JPEG
// decoder, and that the program scales down to the 320 x 240 it reads.
std::string make_clip() {
    const std::string path =
        testing::TempDir() + "flarewake_wine_ball_" + std::to_string(getpid()) + ".avi";
    // The ball's own picture, then as much black again to its right and
    // below it.
    std::vector<std::string> command;
    std::istringstream words(
        "gst-launch-1.0 -q videotestsrc pattern=ball num-buffers=300 ! "
        "video/x-raw,width=320,height=240,framerate=30/1 ! videobox right=-320 bottom=-240 ! "
        "videoconvert ! jpegenc ! avimux ! filesink");
    for (std::string word; words >> word;) {
        command.push_back(word);
    }
    command.push_back("location=" + path);
    const int status = desktop::run(command, "", 30000);
    return status == 0 ? path : "";
}

// The same file as Wine's Windows programs name it: / is drive Z:.
std::string windows_path(const std::string& path) {
    std::string windows = "Z:" + path;
    for (char& c : windows) {
        c = c == '/' ? '\\' : c;
    }
    return windows;
}

Window wait_for_window(const desktop::XServer& screen) {
    Window window = None;
    desktop::wait_until(
        [&] {
            window = desktop::find_window(screen.x(), "Flarewake");
            return window != None;
        },
        WINDOW_LIMIT_MS);
    return window;
}

// The program under Wine on this X server with this camera setting.
std::vector<desktop::Process::Setting> wine_settings(const desktop::XServer& screen,
                                                     const std::string& camera) {
    // No sound driver: Wine would look for one, and say so on stderr.
    return {{"DISPLAY", screen.name()},
            {"WINEPREFIX", from_environment("WINEPREFIX")},
            {"WINEDEBUG", "-all"},
            {"WINEDLLOVERRIDES", "mscoree,mshtml=;winealsa.drv=d"},
            {"FLAREWAKE_CAMERA", camera}};
}

std::vector<std::string> wine_command() {
    return {from_environment("FLAREWAKE_WINE"), from_environment("FLAREWAKE_WINDOWS_EXE")};
}

// Wine's key state sees Escape only while one of its windows has the
// keyboard focus.
void focus_and_press_escape(const desktop::XServer& screen, Window window) {
    EXPECT_EQ(
        desktop::run({"xdotool", "windowfocus", "--sync", std::to_string(window)}, screen.name()),
        0);
    trail_watch::press_escape(screen.name());
}

// Windows ends the program's lines with CR LF.
std::string lines_of(const desktop::Process& program) {
    std::string err = program.err();
    std::erase(err, '\r');
    return err;
}

class WineProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(from_environment("FLAREWAKE_WINDOWS_EXE").empty() ||
                     from_environment("FLAREWAKE_WINE").empty() ||
                     from_environment("WINEPREFIX").empty())
            << "run by tests/windows/wine_tests.sh, which names the program, Wine and a prefix";
    }
};

// The whole camera picture is scaled to the effect's, not cropped to it,
// and its top stays the top: the light in the clip's top-left quarter
// leaves its trail in the top half of the screen, on the right.
TEST_F(WineProgram, AClipAsTheCameraLeavesAGreenToWhiteTrailOnTheMirroredSideAndEscapeEndsIt) {
    const std::string clip = make_clip();
    ASSERT_FALSE(clip.empty()) << "the clip could not be made";

    desktop::XServer screen("1024x768x24");
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    desktop::Process program(wine_command(), wine_settings(screen, windows_path(clip)));
    const Window window = wait_for_window(screen);
    ASSERT_NE(window, None) << program.err();

    const Glow glow = trail_watch::watch(screen, window, milliseconds(1500), milliseconds(4500));
    EXPECT_GT(glow.most_lit, 300) << "no trail";
    EXPECT_GT(glow.white, 0) << "no part of the trail bright enough to turn white";
    EXPECT_EQ(glow.off_ramp, 0) << "colours off the black-green-white ramp";
    // The light is in the picture's left half; the screen is its mirror.
    EXPECT_GT(glow.right, 19 * glow.left) << glow.left << " left, " << glow.right;
    // And in its top half, which the mirror leaves at the top.
    EXPECT_GT(glow.top, 19 * glow.bottom) << glow.top << " top, " << glow.bottom;

    focus_and_press_escape(screen, window);
    EXPECT_EQ(program.wait_exit(EXIT_LIMIT_MS), 0) << program.err();
    const std::string err = lines_of(program);
    EXPECT_EQ(desktop::start_line(err),
              "flarewake: file \"" + windows_path(clip) +
                  "\" 640x480 at 30 fps, scaled to 320x240; screen xrgb32");
    EXPECT_EQ(desktop::without_start_line(err), "");
    unlink(clip.c_str());
}

// A camera that is not there: one line that says so, and the window runs
// on without it until Escape.
TEST_F(WineProgram, ACameraThatIsNotThereIsOneLineAndTheWindowGoesOn) {
    desktop::XServer screen("1024x768x24");
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    desktop::Process program(wine_command(), wine_settings(screen, "No Such Camera"));
    const Window window = wait_for_window(screen);
    ASSERT_NE(window, None) << program.err();
    focus_and_press_escape(screen, window);
    EXPECT_EQ(program.wait_exit(EXIT_LIMIT_MS), 0) << program.err();
    const std::string err = lines_of(program);
    EXPECT_EQ(desktop::start_line(err), "flarewake: no camera; screen xrgb32");
    EXPECT_EQ(desktop::without_start_line(err),
              "flarewake: camera: FLAREWAKE_CAMERA=\"No Such Camera\": no such camera or file\n");
}

// A file that is not a video: one line, its path quoted once, and
// DirectShow's reason in words, not a bare result code.
TEST_F(WineProgram, AFileThatIsNotAVideoIsOneLineInWords) {
    const std::string junk =
        testing::TempDir() + "flarewake_wine_junk_" + std::to_string(getpid()) + ".avi";
    std::ofstream(junk) << "not a video\n";
    desktop::XServer screen("1024x768x24");
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    desktop::Process program(wine_command(), wine_settings(screen, windows_path(junk)));
    const Window window = wait_for_window(screen);
    ASSERT_NE(window, None) << program.err();
    focus_and_press_escape(screen, window);
    EXPECT_EQ(program.wait_exit(EXIT_LIMIT_MS), 0) << program.err();
    // The program's own lines: Wine's GStreamer, which its decoders are
    // built on, has words of its own for a file it cannot read.
    std::istringstream all(desktop::without_start_line(lines_of(program)));
    std::string line;
    for (std::string one; std::getline(all, one);) {
        if (one.rfind("flarewake: ", 0) == 0) {
            line += one + "\n";
        }
    }
    EXPECT_EQ(line.rfind("flarewake: camera: \"" + windows_path(junk) +
                             "\" is not a video file that can be read: ",
                         0),
              0u)
        << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_EQ(line.find("\"\""), std::string::npos) << line;
    EXPECT_EQ(line.find(": error 0x"), std::string::npos) << line;
    unlink(junk.c_str());
}

}  // namespace
