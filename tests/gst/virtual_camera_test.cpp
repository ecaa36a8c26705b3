// The window's --virtual-camera on a virtual X screen, fed by GStreamer's
// ball: with a PipeWire of the test's own running, readers that name the
// camera's node receive the window's frames, one reader after another; with
// none, the program says so in one line and the window goes on.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include "desktop.h"

namespace {

namespace fs = std::filesystem;

// The ball in the left half of the camera's view: the mirrored window
// draws its trail in the right half.
constexpr char CAMERA[] =
    "videotestsrc pattern=ball ! video/x-raw,width=160,height=240 ! videobox right=-160";
constexpr int WINDOW_LIMIT_MS = 10000;
constexpr int EXIT_LIMIT_MS = 20000;
// How long a reader may take to be linked to the camera and read its
// frames, and how many it reads.
constexpr int READER_LIMIT_MS = 15000;
constexpr int READER_FRAMES = 30;
// How long the program may take to publish its camera: a reader that
// comes before the node exists is never linked to it, whatever comes
// later.
constexpr int PUBLISH_LIMIT_MS = 20000;
// How long the window runs before the first reader comes: long enough for
// a trail.
constexpr std::chrono::milliseconds BEFORE_READING{1500};
// Between two readers: the camera's node has seen the first one go.
constexpr std::chrono::milliseconds BETWEEN_READERS{2000};
// How long the daemons have to end on SIGTERM before they are killed.
constexpr std::chrono::milliseconds DAEMONS_END{300};
// A reader's stream is a camera's, as a browser's is, so that the session
// manager links it to a camera node.
constexpr char READER_STREAM[] =
    "stream-properties=props,media.type=Video,media.category=Capture,media.role=Camera";

// A folder of the test's own, mode 0700 as a runtime folder must be;
// removed with the object.
struct TemporaryFolder {
    std::string path;
    TemporaryFolder() {
        char pattern[] = "/tmp/flarewake-camera-XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            path = pattern;
        }
    }
    ~TemporaryFolder() {
        if (!path.empty()) {
            fs::remove_all(path);
        }
    }
};

// Whether PipeWire lists an object with this property (pw-dump writes each
// property as `"key": "value"`).
bool pipewire_lists(const std::vector<desktop::Process::Setting>& settings, const std::string& key,
                    const std::string& value) {
    desktop::Process dump({PW_DUMP}, settings);
    return dump.wait_exit(WINDOW_LIMIT_MS) == std::optional<int>(0) &&
           dump.out().find("\"" + key + "\": \"" + value + "\"") != std::string::npos;
}

// A PipeWire daemon and its session manager in a runtime folder of their
// own (tests/gst/pipewire_session.sh), ended with the object: the whole
// process group the script leads, so that no daemon outlives the test.
// Ready once the session manager is PipeWire's client: a reader's stream
// that comes before it is linked to nothing.
struct PipeWireSession {
    PipeWireSession(const std::string& runtime_dir,
                    const std::vector<desktop::Process::Setting>& settings)
        : process({PIPEWIRE_SESSION, runtime_dir}, {}) {
        ready = desktop::wait_until(
            [&] {
                return fs::exists(runtime_dir + "/pipewire-0") &&
                       pipewire_lists(settings, "application.name", "WirePlumber");
            },
            PUBLISH_LIMIT_MS);
    }
    ~PipeWireSession() {
        kill(-process.pid(), SIGTERM);
        std::this_thread::sleep_for(DAEMONS_END);
        // The group's leader is reaped only below, so that its number, the
        // group's, cannot yet be another's.
        kill(-process.pid(), SIGKILL);
        process.wait_exit(EXIT_LIMIT_MS);
    }
    desktop::Process process;
    bool ready = false;
};

class VirtualCameraTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_FALSE(runtime_.path.empty());
        ASSERT_TRUE(screen_.ok()) << "Xvfb did not start";
    }

    // The settings of every process of the test: PipeWire's runtime folder
    // and nothing of the user's session.
    std::vector<desktop::Process::Setting> settings() const {
        return {{"DISPLAY", screen_.name()},       {"XDG_RUNTIME_DIR", runtime_.path},
                {"PIPEWIRE_REMOTE", std::nullopt}, {"PIPEWIRE_RUNTIME_DIR", std::nullopt},
                {"FLAREWAKE_CAMERA", CAMERA},      {"FLAREWAKE_CAMERA_SIZE", std::nullopt}};
    }
    // The program with these options, once its window is on the screen.
    std::unique_ptr<desktop::Process> start(const std::vector<std::string>& options) {
        std::vector<std::string> argv = {FLAREWAKE_EXE};
        argv.insert(argv.end(), options.begin(), options.end());
        auto program = std::make_unique<desktop::Process>(argv, settings());
        EXPECT_TRUE(desktop::wait_until(
            [&] { return desktop::find_window(screen_.x(), "Flarewake") != None; },
            WINDOW_LIMIT_MS))
            << program->err();
        return program;
    }
    // While an output runs only an Escape in the window ends the program.
    void press_escape() {
        EXPECT_EQ(
            desktop::press_keys_on(screen_.x(), screen_.name(),
                                   desktop::find_window(screen_.x(), "Flarewake"), {"Escape"}),
            0);
    }

    TemporaryFolder runtime_;
    desktop::XServer screen_;
};

// What a reader got: its frames as BGRx files, and the caps it negotiated
// with the camera as gst-launch's -v shows them.
struct Reading {
    std::optional<int> status;
    std::string caps;
    std::vector<std::vector<uint8_t>> frames;
    std::string err;
};

// Reads READER_FRAMES frames from the camera named `camera`, converted to
// BGRx, into files under folder.
Reading read_camera(const std::vector<desktop::Process::Setting>& settings,
                    const std::string& camera, const std::string& folder) {
    fs::create_directory(folder);
    desktop::Process reader(
        {GST_LAUNCH, "-v", "pipewiresrc", "target-object=\"" + camera + "\"", READER_STREAM,
         "num-buffers=" + std::to_string(READER_FRAMES), "!", "videoconvert", "!",
         "video/x-raw,format=BGRx", "!", "multifilesink", "location=" + folder + "/%03d.raw"},
        settings);
    Reading reading;
    reading.status = reader.wait_exit(READER_LIMIT_MS);
    reading.err = reader.err();
    // The caps on the source's pad: what the camera gives.
    const std::string out = reader.out();
    const size_t pad = out.find("GstPipeWireSrc:pipewiresrc0.GstPad:src: caps = ");
    if (pad != std::string::npos) {
        reading.caps = out.substr(pad, out.find('\n', pad) - pad);
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        reading.frames.emplace_back(std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>());
    }
    return reading;
}

// Green pixels of the trail (green well over red and blue, after the
// camera's YUY2) in each half of a BGRx frame of the given width.
struct Halves {
    long left = 0;
    long right = 0;
};
void count_green(const std::vector<uint8_t>& frame, int width, Halves& halves) {
    constexpr int LIT = 100;  // a green level the trail reaches
    constexpr int OVER = 50;  // by how much it outshines red and blue
    for (size_t i = 0; i + 3 < frame.size(); i += 4) {
        const int b = frame[i];
        const int g = frame[i + 1];
        const int r = frame[i + 2];
        if (g > LIT && g > r + OVER && g > b + OVER) {
            const int x = static_cast<int>((i / 4) % static_cast<size_t>(width));
            (x < width / 2 ? halves.left : halves.right)++;
        }
    }
}

// The camera as PipeWire lists it and as readers get it: a node of the
// name asked for, YUY2 at 30 frames a second at 320 x 240 or the --size
// given, the trail green in the mirrored half; a second reader after the
// first has gone gets frames too; the recording and the live output run
// beside it, and Escape in the window ends the program with status 0.
TEST_F(VirtualCameraTest, ReadersGetTheWindowsFramesWithTheTrail) {
    PipeWireSession session(runtime_.path, settings());
    ASSERT_TRUE(session.ready) << "PipeWire did not start: " << session.process.err();
    const struct {
        const char* how;
        std::vector<std::string> options;
        const char* camera;
        int width;
        int height;
        int readers;
        bool records;
    } cases[] = {
        {"named, alone", {"--virtual-camera", "TestCam"}, "TestCam", 320, 240, 2, false},
        {"the default name, with a recording and an output at another size",
         {"--record", runtime_.path + "/beside.webm", "--virtual-camera", "--output", "fakesink",
          "--size", "640x480"},
         "Flarewake",
         640,
         480,
         1,
         true},
        // What a pipeline's description or a structure's text would read
        // as more than a name.
        {"a name of several words, a comma and a '!'",
         {"--virtual-camera", "Desk cam, left ! fakesink"},
         "Desk cam, left ! fakesink",
         320,
         240,
         1,
         false},
    };
    int readings = 0;  // each in a folder of its own
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        std::unique_ptr<desktop::Process> program = start(c.options);
        ASSERT_TRUE(desktop::wait_until(
            [&] { return pipewire_lists(settings(), "node.name", c.camera); }, PUBLISH_LIMIT_MS))
            << "the camera was not published: " << program->err();
        std::this_thread::sleep_for(BEFORE_READING);
        const std::string caps = "video/x-raw, format=(string)YUY2, width=(int)" +
                                 std::to_string(c.width) + ", height=(int)" +
                                 std::to_string(c.height);
        for (int reader = 0; reader < c.readers; ++reader) {
            SCOPED_TRACE(reader == 0 ? "first reader" : "second reader");
            const Reading reading = read_camera(
                settings(), c.camera, runtime_.path + "/frames-" + std::to_string(readings++));
            ASSERT_EQ(reading.status, std::optional<int>(0))
                << reading.err << program->err() << session.process.err();
            EXPECT_NE(reading.caps.find(caps), std::string::npos) << reading.caps;
            EXPECT_NE(reading.caps.find("framerate=(fraction)30/1"), std::string::npos)
                << reading.caps;
            EXPECT_EQ(reading.frames.size(), static_cast<size_t>(READER_FRAMES));
            Halves halves;
            for (const std::vector<uint8_t>& frame : reading.frames) {
                ASSERT_EQ(frame.size(), static_cast<size_t>(c.width) * c.height * 4);
                count_green(frame, c.width, halves);
            }
            EXPECT_GT(halves.right, 100) << "no trail in the camera's frames";
            EXPECT_GT(halves.right, 19 * halves.left) << halves.left << " left, " << halves.right;
            std::this_thread::sleep_for(BETWEEN_READERS);
        }
        EXPECT_TRUE(program->running());
        press_escape();
        ASSERT_EQ(program->wait_exit(EXIT_LIMIT_MS), std::optional<int>(0)) << program->err();
        // The recording's end line where there is one, and at most the count
        // of frames that a machine too busy for the outputs dropped.
        const std::string err = desktop::without_start_line(program->err());
        std::istringstream lines(err);
        int recorded = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("flarewake: recorded ", 0) == 0) {
                ++recorded;
            } else {
                EXPECT_NE(line.find("frames dropped: its sink did not keep up"), std::string::npos)
                    << line;
            }
        }
        EXPECT_EQ(recorded, c.records ? 1 : 0) << err;
        if (c.records) {
            EXPECT_GT(fs::file_size(runtime_.path + "/beside.webm"), 0u);
        }
    }
}

// Without a PipeWire (a runtime folder without its socket) the program
// says so in one line that names the camera and what to start, and the
// window goes on until Escape in it ends the program with status 0.
TEST_F(VirtualCameraTest, WithoutPipeWireTheWindowGoesOn) {
    std::unique_ptr<desktop::Process> program = start({"--virtual-camera", "TestCam"});
    ASSERT_TRUE(desktop::wait_until(
        [&] { return desktop::without_start_line(program->err()).find('\n') != std::string::npos; },
        WINDOW_LIMIT_MS));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(program->running());
    press_escape();
    ASSERT_EQ(program->wait_exit(EXIT_LIMIT_MS), std::optional<int>(0)) << program->err();
    EXPECT_EQ(desktop::without_start_line(program->err()),
              "flarewake: no PipeWire to publish the camera 'TestCam' on: start pipewire (and a "
              "session manager such as wireplumber); the window goes on without it\n");
}

}  // namespace
