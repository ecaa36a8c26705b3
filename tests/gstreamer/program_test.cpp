// The whole program on a virtual X screen, fed by GStreamer's test sources
// and by a video file: what its window shows, what it says, how it ends.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include "desktop.h"
#include "trail_watch.h"

namespace {

using trail_watch::Glow;
using trail_watch::press_escape;
using trail_watch::watch;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the program may take to end after Escape: its capture pipeline
// stops first, which a loaded machine slows.
constexpr int EXIT_LIMIT_MS = 15000;

// The program on the given X server with the given source (null: none
// named, so the first camera is looked for).
std::optional<std::string> setting(const char* value) {
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

std::vector<desktop::Process::Setting> program_settings(const desktop::XServer& screen,
                                                        const char* camera,
                                                        const char* camera_size = nullptr) {
    return {{"DISPLAY", screen.name()},
            {"FLAREWAKE_CAMERA", setting(camera)},
            {"FLAREWAKE_CAMERA_SIZE", setting(camera_size)}};
}

// The program's standard error, but for its start-up line, once a whole
// line is out, or as it is when the time is up: a source ends or fails on
// its own clock, which a loaded machine may stretch well past its nominal
// second.
std::string first_line(const desktop::Process& program, milliseconds limit) {
    desktop::wait_until(
        [&] { return desktop::without_start_line(program.err()).find('\n') != std::string::npos; },
        static_cast<int>(limit.count()));
    return desktop::without_start_line(program.err());
}

// The program's window, once it is on the screen; None if it did not come.
Window wait_for_window(const desktop::XServer& screen) {
    Window window = None;
    desktop::wait_until(
        [&] {
            window = desktop::find_window(screen.x(), "Flarewake");
            return window != None;
        },
        10000);
    return window;
}

// A source whose light stays in one half of the picture: the ball drawn
// 160 wide, with 160 columns of black beside it.
const char BALL_LEFT[] =
    "videotestsrc pattern=ball ! video/x-raw,width=160,height=240 ! videobox right=-160";
const char BALL_RIGHT[] =
    "videotestsrc pattern=ball ! video/x-raw,width=160,height=240 ! videobox left=-160";
// And in the top half: the picture is mirrored, never turned upside down.
const char BALL_TOP[] =
    "videotestsrc pattern=ball ! video/x-raw,width=320,height=120 ! videobox bottom=-120";
// A 640 x 480 view with the light in its bottom-right quarter alone.
const char BALL_BOTTOM_RIGHT_640[] =
    "videotestsrc pattern=ball ! video/x-raw,width=320,height=240 ! videobox left=-320 top=-240";

// Writes three seconds of the left-half ball as a file of the given
// encoding and container (VP8 in WebM, H.264 in MP4, ...).
std::string make_clip(const std::string& encode_and_mux = "vp8enc deadline=1 ! webmmux",
                      const std::string& extension = "webm", int frames = 90) {
    gst_init(nullptr, nullptr);
    std::string path =
        testing::TempDir() + "flarewake_ball_" + std::to_string(getpid()) + "." + extension;
    std::string encode =
        "videotestsrc pattern=ball num-buffers=" + std::to_string(frames) +
        " ! "
        "video/x-raw,width=160,height=240,framerate=30/1 ! videobox right=-160 ! videoconvert ! " +
        encode_and_mux + " ! filesink location=" + path;
    GstElement* writer = gst_parse_launch(encode.c_str(), nullptr);
    if (writer == nullptr) {
        return "";
    }
    gst_element_set_state(writer, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(writer);
    GstMessage* done = gst_bus_timed_pop_filtered(
        bus, 20 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool ok = done != nullptr && GST_MESSAGE_TYPE(done) == GST_MESSAGE_EOS;
    if (done != nullptr && !ok) {
        GError* err = nullptr;
        gst_message_parse_error(done, &err, nullptr);
        ADD_FAILURE() << "encoding the clip failed: " << (err != nullptr ? err->message : "?");
        g_clear_error(&err);
    }
    if (done != nullptr) {
        gst_message_unref(done);
    }
    gst_object_unref(bus);
    gst_element_set_state(writer, GST_STATE_NULL);
    gst_object_unref(writer);
    return ok ? path : "";
}

bool machine_has_camera() {
    gst_init(nullptr, nullptr);
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GList* devices = gst_device_monitor_get_devices(monitor);
    gst_object_unref(monitor);
    bool any = devices != nullptr;
    g_list_free_full(devices, gst_object_unref);
    return any;
}

// Where the trail must lie in the mirrored window, if anywhere in particular.
enum Side { either, left, right, top, bottom_left };

// A moving light and the side of the window its trail must lie on; the
// source is the camera setting, or, when a clip encoding is named, a file of
// the left-half ball made with it.
struct TrailCase {
    const char* name;
    const char* camera;
    Side side;
    const char* camera_size = nullptr;
    const char* clip_encoding = nullptr;
    const char* clip_extension = nullptr;
};

const TrailCase TRAIL_CASES[] = {
    {"ball", "videotestsrc pattern=ball", either},
    {"ball_in_the_left_half", BALL_LEFT, right},
    {"ball_in_the_right_half", BALL_RIGHT, left},
    {"ball_in_the_top_half", BALL_TOP, top},
    {"webm_file_of_the_ball_in_the_left_half", nullptr, right, nullptr,
     "vp8enc deadline=1 ! webmmux", "webm"},
    // The commonest files: H.264 in MP4, played by FFmpeg's decoders.
    // (FFmpeg's own MPEG-4 encoder here stamps every frame at 0, which
    // makes a clip that plays all at once.)
    {"mp4_file_of_the_ball_in_the_left_half", nullptr, right, nullptr, "x264enc ! mp4mux", "mp4"},
    // The whole view drives the trail at any capture size, not a 320 x 240
    // corner of it.
    {"ball_in_the_bottom_right_quarter_of_a_640x480_view", BALL_BOTTOM_RIGHT_640, bottom_left,
     "640x480"},
};

class ProgramTrail : public testing::TestWithParam<TrailCase> {};

// ctest's names of the cases say which they are, not the bytes of the row.
void PrintTo(const TrailCase& c, std::ostream* os) {
    *os << c.name;
}

TEST_P(ProgramTrail, AMovingLightLeavesAGreenToWhiteTrailOnTheMirroredSide) {
    const TrailCase& c = GetParam();
    std::string clip;
    if (c.clip_encoding != nullptr) {
        clip = make_clip(c.clip_encoding, c.clip_extension);
        ASSERT_FALSE(clip.empty());
    }
    desktop::XServer screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    desktop::Process program(
        {FLAREWAKE_EXE},
        program_settings(screen, clip.empty() ? c.camera : clip.c_str(), c.camera_size));
    Window window = wait_for_window(screen);
    ASSERT_NE(window, None);
    Glow glow = watch(screen, window, milliseconds(1000), milliseconds(4000));
    EXPECT_GT(glow.most_lit, 300) << "no trail";
    EXPECT_GT(glow.white, 0) << "no part of the trail bright enough to turn white";
    EXPECT_EQ(glow.off_ramp, 0) << "colours off the black-green-white ramp";
    if (c.side == right) {
        EXPECT_GT(glow.right, 19 * glow.left) << glow.left << " left, " << glow.right;
    } else if (c.side == left || c.side == bottom_left) {
        EXPECT_GT(glow.left, 19 * glow.right) << glow.left << " left, " << glow.right;
    }
    if (c.side == bottom_left) {
        EXPECT_GT(glow.bottom, 19 * glow.top) << glow.top << " top, " << glow.bottom;
    } else if (c.side == top) {
        EXPECT_GT(glow.top, 19 * glow.bottom) << glow.top << " top, " << glow.bottom;
    }
    press_escape(screen.name());
    EXPECT_EQ(program.wait_exit(EXIT_LIMIT_MS), 0);
    EXPECT_EQ(desktop::without_start_line(program.err()), "");
    if (!clip.empty()) {
        unlink(clip.c_str());
    }
}

// One test per source, so that ctest runs them side by side.
INSTANTIATE_TEST_SUITE_P(Sources, ProgramTrail, testing::ValuesIn(TRAIL_CASES),
                         [](const testing::TestParamInfo<TrailCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Program, AStillBrightPictureLeavesNoLastingTrail) {
    desktop::XServer screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    // A white bar down the left edge, the same in every frame (the SMPTE
    // picture would not do: its corner of snow changes every frame).
    desktop::Process program({FLAREWAKE_EXE}, program_settings(screen, "videotestsrc pattern=bar"));
    Window window = wait_for_window(screen);
    ASSERT_NE(window, None);
    Glow glow = watch(screen, window, milliseconds(3000), milliseconds(4000));
    EXPECT_EQ(glow.lit, 0) << "the still picture left a trail";
    press_escape(screen.name());
    EXPECT_EQ(program.wait_exit(EXIT_LIMIT_MS), 0);
    EXPECT_EQ(desktop::without_start_line(program.err()), "");
}

// A source that gives no pictures, or stops giving them, and what the
// program says of it.  Without a camera the averages stay black; a source
// that stops leaves the effect running on its last averages, whatever they
// show.
struct NoPicturesCase {
    const char* name;
    const char* camera;  // null: none named, so the first camera is looked for
    const char* says;
    bool black;
    bool still_picture = false;  // the camera is a PNG picture made for the case
    // The whole line, where it is known: a path is shown in its quotes.
    const char* line = nullptr;
};

const NoPicturesCase NO_PICTURES_CASES[] = {
    {"no_camera", nullptr, "no camera found", true},
    {"a_source_that_ends_after_a_second", "videotestsrc pattern=ball num-buffers=30",
     "the source ended", false},
    {"a_source_that_fails_after_a_second", "videotestsrc pattern=ball ! identity error-after=30",
     "Failed after iterations", false},
    {"a_file_that_is_not_there", "/no/such/clip.webm", "no such device or file", true, false,
     "flarewake: camera: FLAREWAKE_CAMERA=\"/no/such/clip.webm\": no such device or file\n"},
    {"a_still_picture", nullptr, "is a still picture, not a video", true, true},
};

class ProgramWithoutPictures : public testing::TestWithParam<NoPicturesCase> {};

void PrintTo(const NoPicturesCase& c, std::ostream* os) {
    *os << c.name;
}

TEST_P(ProgramWithoutPictures, GoesOnSaysWhyAndEndsOnEscape) {
    const NoPicturesCase& c = GetParam();
    std::string still;
    if (c.still_picture) {
        still = make_clip("pngenc", "png", 1);
        ASSERT_FALSE(still.empty());
    }
    const char* camera = c.still_picture ? still.c_str() : c.camera;
    if (camera == nullptr && machine_has_camera()) {
        GTEST_SKIP() << "this machine has a camera: the program would show it";
    }
    desktop::XServer screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    desktop::Process program({FLAREWAKE_EXE}, program_settings(screen, camera));
    Window window = wait_for_window(screen);
    ASSERT_NE(window, None);
    Glow glow = watch(screen, window, milliseconds(2500), milliseconds(3000));
    if (c.black) {
        EXPECT_EQ(glow.lit, 0);
    }
    EXPECT_EQ(glow.off_ramp, 0);
    EXPECT_TRUE(program.running());
    std::string err = first_line(program, milliseconds(15000));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("flarewake: camera: ", 0), 0u) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    if (c.line != nullptr) {
        EXPECT_EQ(err, c.line);
    }
    if (c.still_picture) {
        EXPECT_EQ(err, "flarewake: camera: \"" + still + "\" is a still picture, not a video\n");
    }
    // How to choose a source is said only to a user who chose none.
    EXPECT_EQ(err.find("choose a source") != std::string::npos, camera == nullptr) << err;
    press_escape(screen.name());
    EXPECT_EQ(program.wait_exit(EXIT_LIMIT_MS), 0);
    if (!still.empty()) {
        unlink(still.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ProgramWithoutPictures, testing::ValuesIn(NO_PICTURES_CASES),
                         [](const testing::TestParamInfo<NoPicturesCase>& info) {
                             return std::string(info.param.name);
                         });

// The X server's faults end the program as a user would expect, not as
// Xlib would (its report, and exit handlers under live threads): the
// window destroyed by another client is a close request, a lost server is
// one line and status 1.
TEST(Program, XServerFaultsEndItCleanly) {
    struct {
        const char* what;
        bool kill_server;
        int status;
        const char* says;  // null: nothing
    } cases[] = {
        {"the window destroyed by another client", false, 0, nullptr},
        {"the X server killed", true, 1, "flarewake: lost the X server at DISPLAY="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        desktop::XServer screen;
        ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
        desktop::Process program({FLAREWAKE_EXE},
                                 program_settings(screen, "videotestsrc pattern=ball"));
        Window window = wait_for_window(screen);
        ASSERT_NE(window, None);
        std::this_thread::sleep_for(milliseconds(500));
        const Clock::time_point begin = Clock::now();
        if (c.kill_server) {
            screen.kill_now();
        } else {
            XDestroyWindow(screen.x(), window);
            XFlush(screen.x());
        }
        EXPECT_EQ(program.wait_exit(EXIT_LIMIT_MS), c.status);
        EXPECT_LT(Clock::now() - begin, milliseconds(5000));
        const std::string err = desktop::without_start_line(program.err());
        if (c.says == nullptr) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(err.rfind(c.says, 0), 0u) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
    }
}

// On opening its window the program says in one line what it opened: the
// source, its picture and rate and what that is scaled to, and the screen.
TEST(Program, SaysWhatItOpenedInOneLine) {
    struct {
        const char* camera;
        const char* camera_size;
        const char* screen_format;
        const char* line;
    } cases[] = {
        {"videotestsrc pattern=ball", nullptr, nullptr,
         "flarewake: source \"videotestsrc pattern=ball\" 320x240 at 30 fps; screen xrgb32"},
        {BALL_BOTTOM_RIGHT_640, "640x480", "rgb565",
         "flarewake: source \"videotestsrc pattern=ball ! video/x-raw,width=320,height=240 ! "
         "videobox left=-320 top=-240\" 640x480 at 30 fps, scaled to 320x240; screen rgb565"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        desktop::XServer screen;
        ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
        std::vector<desktop::Process::Setting> settings =
            program_settings(screen, c.camera, c.camera_size);
        settings.push_back({"FLAREWAKE_SCREEN_FORMAT", setting(c.screen_format)});
        desktop::Process program({FLAREWAKE_EXE}, settings);
        ASSERT_NE(wait_for_window(screen), None);
        desktop::wait_until([&] { return !desktop::start_line(program.err()).empty(); }, 5000);
        EXPECT_EQ(desktop::start_line(program.err()), c.line) << program.err();
        press_escape(screen.name());
        EXPECT_EQ(program.wait_exit(EXIT_LIMIT_MS), 0);
        EXPECT_EQ(desktop::without_start_line(program.err()), "");
    }
}

// What ends the program before its window opens, or instead of it: one
// line in the program's words naming what to do, and the status.
TEST(Program, WhatItCannotDoIsOneLineAndItsStatus) {
    desktop::XServer screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    struct {
        const char* what;
        std::vector<std::string> arguments;
        std::vector<desktop::Process::Setting> settings;
        int status;
        std::vector<const char*> says;      // in the one line of stderr
        std::vector<const char*> not_says;  // nowhere in it
    } cases[] = {
        {"no desktop",
         {},
         {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}},
         1,
         {"flarewake: no display to open the window on: DISPLAY is not set", "start Xvfb"},
         {"536870913"}},
        {"an unknown screen format",
         {},
         {{"FLAREWAKE_SCREEN_FORMAT", "rgb666"}},
         1,
         {"FLAREWAKE_SCREEN_FORMAT=\"rgb666\" is not a screen format",
          "xrgb32, xbgr32, rgb24, bgr24, rgb565, bgr565, rgb555, bgr555"},
         {"palette"}},
        {"a palette screen",
         {},
         {{"FLAREWAKE_SCREEN_FORMAT", "palette"}},
         1,
         {"the screen has no RGB pixel format, and Flarewake needs one"},
         {}},
        {"an unknown option", {"--bogus"}, {}, 2, {"flarewake: unknown option '--bogus'"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {FLAREWAKE_EXE};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::vector<desktop::Process::Setting> settings =
            program_settings(screen, "videotestsrc pattern=ball");
        settings.insert(settings.end(), c.settings.begin(), c.settings.end());
        desktop::Process program(argv, settings);
        EXPECT_EQ(program.wait_exit(EXIT_LIMIT_MS), c.status);
        const std::string err = program.err();
        const std::string line = err.substr(0, err.find('\n'));
        for (const char* words : c.says) {
            EXPECT_NE(line.find(words), std::string::npos) << err;
        }
        for (const char* words : c.not_says) {
            EXPECT_EQ(err.find(words), std::string::npos) << err;
        }
        if (c.status == 1) {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
    }
    // Help and version on standard output, status 0.
    for (const char* option : {"--help", "--version"}) {
        desktop::Process program({FLAREWAKE_EXE, option}, {});
        EXPECT_EQ(program.wait_exit(EXIT_LIMIT_MS), 0) << option;
        EXPECT_EQ(program.out().rfind(option[2] == 'h' ? "usage: flarewake" : "flarewake 1.", 0),
                  0u)
            << program.out();
        EXPECT_EQ(program.err(), "") << option;
    }
}

// Where a case's camera setting comes from: the table, a named pipe that
// nobody writes (made for the case), or a 100 KB value.
enum CameraSource { as_given, named_pipe, long_value };

struct AroundItCase {
    const char* name;
    const char* camera;
    const char* camera_size;
    const char* says;  // in the one fault line; null: no fault line
    bool stderr_gone = false;
    int address_space_mb = 0;  // the process's address space capped at this
    CameraSource source = as_given;
};

const AroundItCase AROUND_IT_CASES[] = {
    {"a_named_pipe_nobody_writes", nullptr, nullptr, nullptr, false, 0, named_pipe},
    {"a_source_that_never_negotiates", "appsrc", nullptr, nullptr},
    {"a_newline_and_an_escape_in_the_setting", "/no/such\nclip\x1b[31m", nullptr,
     "no source element"},
    {"a_100_KB_setting", nullptr, nullptr, "FLAREWAKE_CAMERA=\"vvvv", false, 0, long_value},
    {"too_large_a_camera_size", "videotestsrc", "100000x100000", "larger than 7680x4320"},
    {"too_small_a_camera_size", "videotestsrc", "160x120", "smaller than 320x240"},
    {"stderr_a_pipe_nobody_reads_when_the_source_ends", "videotestsrc num-buffers=30", nullptr,
     nullptr, true},
    // Far more than the program needs, but where a renderer that maps
    // memory for its own threads (OpenGL on a software rasteriser) ran
    // out of it and crashed.
    {"the_address_space_capped_at_1_GB", "videotestsrc pattern=ball", nullptr, nullptr, false,
     1024},
};

// What goes wrong around the program, one case each: it opens its window in
// bounded time whatever the source does, every fault is one short line
// with nothing raw in it, and Escape ends it with status 0.
class ProgramAroundIt : public testing::TestWithParam<AroundItCase> {};

void PrintTo(const AroundItCase& c, std::ostream* os) {
    *os << c.name;
}

TEST_P(ProgramAroundIt, KeepsGoingWhateverGoesWrong) {
    const AroundItCase& c = GetParam();
    const std::string fifo = testing::TempDir() + "flarewake_fifo_" + std::to_string(getpid());
    std::string camera = c.camera != nullptr ? c.camera : "";
    if (c.source == named_pipe) {
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        camera = "filesrc location=" + fifo + " ! decodebin";
    } else if (c.source == long_value) {
        camera = std::string(100000, 'v');
    }
    desktop::XServer screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    std::vector<desktop::Process::Setting> settings =
        program_settings(screen, camera.c_str(), c.camera_size);
    // bash's pipefail gives the program's status through a pipe whose
    // reader, true, has gone before the program writes.
    std::vector<std::string> argv = {FLAREWAKE_EXE};
    if (c.stderr_gone) {
        argv = {"bash", "-c", "set -o pipefail; \"$0\" 2>&1 >/dev/null | true", FLAREWAKE_EXE};
    }
    if (c.address_space_mb > 0) {
        argv = {"bash", "-c",
                "ulimit -v " + std::to_string(c.address_space_mb * 1024) + " && exec \"$0\"",
                FLAREWAKE_EXE};
    }
    const Clock::time_point begin = Clock::now();
    desktop::Process program(argv, settings);
    Window window = wait_for_window(screen);
    ASSERT_NE(window, None);
    EXPECT_LT(Clock::now() - begin, milliseconds(6000)) << "the window waited for the source";
    std::this_thread::sleep_for(milliseconds(c.stderr_gone ? 3000 : 1000));
    EXPECT_TRUE(program.running());
    const Clock::time_point escape = Clock::now();
    press_escape(screen.name());
    EXPECT_EQ(program.wait_exit(EXIT_LIMIT_MS), 0);
    EXPECT_LT(Clock::now() - escape, milliseconds(5000)) << "the end waited for the source";
    if (c.source == named_pipe) {
        unlink(fifo.c_str());
    }
    const std::string err = desktop::without_start_line(program.err());
    if (c.says == nullptr) {
        EXPECT_EQ(err, "");
        return;
    }
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_LT(err.size(), 1000u) << "a user's value shown whole";
    EXPECT_EQ(std::count_if(err.begin(), err.end() - 1,
                            [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }),
              0)
        << "a control character reached the terminal";
}

INSTANTIATE_TEST_SUITE_P(Faults, ProgramAroundIt, testing::ValuesIn(AROUND_IT_CASES),
                         [](const testing::TestParamInfo<AroundItCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
