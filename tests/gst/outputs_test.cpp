// The window's --record and --output on a virtual X screen, fed by
// GStreamer's ball: the recording plays whichever way the window ends, a
// live sink receives the window's frames, and a sink that fails leaves
// the window running.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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
// How long the program may take to end: the camera's pipeline stops and
// the recording finishes its file.
constexpr int EXIT_LIMIT_MS = 20000;
// How long the window runs before it is ended.
constexpr std::chrono::milliseconds SHOWN{2000};
constexpr size_t FRAME_BYTES = 320 * 240 * 4;

class OutputsTest : public ::testing::Test {
public:
    void SetUp() override {
        char pattern[] = "/tmp/flarewake-outputs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_TRUE(screen_.ok()) << "Xvfb did not start";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The program with the ball as its camera and these options, once its
    // window is on the screen.
    std::unique_ptr<desktop::Process> start(const std::vector<std::string>& options) {
        std::vector<std::string> argv = {FLAREWAKE_EXE};
        argv.insert(argv.end(), options.begin(), options.end());
        auto program = std::make_unique<desktop::Process>(
            argv, std::vector<desktop::Process::Setting>{{"DISPLAY", screen_.name()},
                                                         {"FLAREWAKE_CAMERA", CAMERA},
                                                         {"FLAREWAKE_CAMERA_SIZE", std::nullopt}});
        EXPECT_TRUE(desktop::wait_until(
            [&] { return desktop::find_window(screen_.x(), "Flarewake") != None; },
            WINDOW_LIMIT_MS))
            << program->err();
        return program;
    }
    // While an output runs only an Escape in the window ends the program:
    // the pointer on the window, where the focus then goes (no window
    // manager), and the key.
    void press_escape() {
        EXPECT_EQ(
            desktop::press_keys_on(screen_.x(), screen_.name(),
                                   desktop::find_window(screen_.x(), "Flarewake"), {"Escape"}),
            0);
    }

    desktop::XServer screen_;
    std::string dir_;
};

// The count in the program's "recorded N frames" line; -1 without one.
long recorded_frames(const std::string& err) {
    const std::string said = "recorded ";
    const size_t at = err.find(said);
    return at == std::string::npos ? -1 : std::stol(err.substr(at + said.size()));
}

// Escape, a close request, Ctrl+C and SIGTERM all finish the recording:
// the file plays, holds one frame for every pass the program says it
// handed over, at 320 x 240 or the size asked for, and no partial file is
// left.
TEST_F(OutputsTest, RecordingPlaysHoweverTheWindowEnds) {
    using End = std::function<void(OutputsTest&, desktop::Process&)>;
    const struct {
        const char* how;
        const char* file;
        const char* size;
        End end;
    } cases[] = {
        {"Escape", "escape.webm", nullptr,
         [](OutputsTest& t, desktop::Process&) { t.press_escape(); }},
        {"close request", "closed.mkv", nullptr,
         [](OutputsTest& t, desktop::Process&) {
             EXPECT_EQ(desktop::run({CLOSE_REQUEST, "Flarewake"}, t.screen_.name()), 0);
         }},
        {"Ctrl+C", "interrupted.mp4", nullptr,
         [](OutputsTest&, desktop::Process& p) { kill(p.pid(), SIGINT); }},
        {"SIGTERM", "terminated.webm", "640x480",
         [](OutputsTest&, desktop::Process& p) { kill(p.pid(), SIGTERM); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string file = dir_ + "/" + c.file;
        std::vector<std::string> options = {"--record", file};
        if (c.size != nullptr) {
            options.insert(options.end(), {"--size", c.size});
        }
        std::unique_ptr<desktop::Process> program = start(options);
        std::this_thread::sleep_for(SHOWN);
        c.end(*this, *program);
        ASSERT_EQ(program->wait_exit(EXIT_LIMIT_MS), std::optional<int>(0)) << program->err();
        const long frames = recorded_frames(program->err());
        EXPECT_GT(frames, 10) << program->err();
        for (const auto& entry : fs::directory_iterator(dir_)) {
            EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
        }
        const std::vector<video_file::Frame> decoded = video_file::decode(file);
        EXPECT_EQ(static_cast<long>(decoded.size()), frames);
        ASSERT_FALSE(decoded.empty());
        EXPECT_EQ(decoded.front().width, c.size != nullptr ? 640 : 320);
        EXPECT_EQ(decoded.front().height, c.size != nullptr ? 480 : 240);
    }
}

// A sink that runs here receives the window's frames as they are shown:
// whole 320 x 240 frames in the format asked for, the trail lit in them.
TEST_F(OutputsTest, LiveOutputReceivesTheWindowsFrames) {
    const std::string pattern = dir_ + "/frame%05d.raw";
    std::unique_ptr<desktop::Process> program =
        start({"--output", "video/x-raw,format=BGRx ! multifilesink location=" + pattern});
    std::this_thread::sleep_for(SHOWN);
    press_escape();
    ASSERT_EQ(program->wait_exit(EXIT_LIMIT_MS), std::optional<int>(0)) << program->err();
    EXPECT_EQ(desktop::without_start_line(program->err()), "");
    int frames = 0;
    bool lit = false;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        ++frames;
        ASSERT_EQ(fs::file_size(entry.path()), FRAME_BYTES) << entry.path();
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<char> bytes(FRAME_BYTES);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        for (size_t i = 1; i < bytes.size() && !lit; i += 4) {
            lit = static_cast<uint8_t>(bytes[i]) > 128;  // green: the trail's colour
        }
    }
    EXPECT_GT(frames, 10);
    EXPECT_TRUE(lit);
}

// A sink that cannot start (a device that is not there, an element that
// is not installed) or that refuses the picture's format says so in one
// line, and the window goes on to its normal end.
TEST_F(OutputsTest, FailingSinkLeavesTheWindowRunning) {
    for (const char* sink : {"v4l2sink device=/dev/flarewake-no-such-device",
                             "no_such_element_here", "video/x-raw,width=10,height=10 ! fakesink"}) {
        SCOPED_TRACE(sink);
        std::unique_ptr<desktop::Process> program = start({"--output", sink});
        ASSERT_TRUE(desktop::wait_until(
            [&] {
                return desktop::without_start_line(program->err()).find('\n') != std::string::npos;
            },
            WINDOW_LIMIT_MS));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_TRUE(program->running());
        press_escape();
        ASSERT_EQ(program->wait_exit(EXIT_LIMIT_MS), std::optional<int>(0)) << program->err();
        const std::string err = desktop::without_start_line(program->err());
        EXPECT_EQ(err.rfind("flarewake: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("the window goes on without it"), std::string::npos) << err;
    }
}

}  // namespace
