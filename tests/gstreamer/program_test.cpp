// The whole program on a virtual X screen, fed by GStreamer's test sources
// and by a video file: what its window shows, what it says, how it ends.
#include <errno.h>
#include <fcntl.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the program may take to end after Escape: its capture pipeline
// stops first, which a loaded machine slows.
constexpr milliseconds EXIT_LIMIT(15000);

// An X server of its own for each test, on the first free display.  Its
// own connection, held for its whole life, keeps the server from resetting
// whenever the program's or xdotool's connections come and go.
class VirtualScreen {
public:
    VirtualScreen() {
        // Servers starting side by side may race for one display number;
        // the one that loses exits without announcing any, and a new start
        // picks the next free number.
        for (int attempt = 0; attempt < 3 && display_ == nullptr; attempt++) {
            stop();
            start();
        }
    }
    ~VirtualScreen() { stop(); }
    // Empty when no server could be started.
    const std::string& name() const { return name_; }

private:
    void start() {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        Clock::time_point end = Clock::now() + milliseconds(10000);
        pollfd p = {fds[0], POLLIN, 0};
        char c;
        while (Clock::now() < end) {
            int ready = poll(&p, 1, 100);
            if (ready < 0 && errno != EINTR) {
                break;
            }
            if (ready <= 0) {
                continue;
            }
            if (read(fds[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            return;
        }
        display_ = XOpenDisplay((":" + number).c_str());
        if (display_ != nullptr) {
            name_ = ":" + number;
        }
    }
    void stop() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
            display_ = nullptr;
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        name_.clear();
    }

    pid_t pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

// The program, started with the given source (null: none named) and its
// standard error kept in a file.
class Program {
public:
    Program(const std::string& display, const char* camera) {
        err_path_ = testing::TempDir() + "flarewake_stderr_" + std::to_string(getpid()) + "_" +
                    std::to_string(counter_++);
        pid_ = fork();
        if (pid_ == 0) {
            setenv("DISPLAY", display.c_str(), 1);
            if (camera != nullptr) {
                setenv("FLAREWAKE_CAMERA", camera, 1);
            } else {
                unsetenv("FLAREWAKE_CAMERA");
            }
            unsetenv("FLAREWAKE_CAMERA_SIZE");
            int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, 2);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            execl(FLAREWAKE_EXE, FLAREWAKE_EXE, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        unlink(err_path_.c_str());
    }
    // The exit status, or -1 if the program has not ended within the time.
    int wait_exit(milliseconds limit) {
        Clock::time_point end = Clock::now() + limit;
        while (Clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        return -1;
    }
    bool running() {
        int status = 0;
        return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
    }
    std::string stderr_text() const {
        std::ifstream in(err_path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Its standard error once a whole line is out, or as it is when the
    // time is up: a source ends or fails on its own clock, which a loaded
    // machine may stretch well past its nominal second.
    std::string stderr_line(milliseconds limit) const {
        Clock::time_point end = Clock::now() + limit;
        std::string text = stderr_text();
        while (text.find('\n') == std::string::npos && Clock::now() < end) {
            std::this_thread::sleep_for(milliseconds(50));
            text = stderr_text();
        }
        return text;
    }

private:
    static inline int counter_ = 0;
    pid_t pid_ = -1;
    std::string err_path_;
};

struct Rgb {
    int r;
    int g;
    int b;
};

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
};

// Windows come and go while the reader walks the tree (SDL replaces the
// program's first window when it gives it a renderer): a request about a
// window that is gone answers nothing, where Xlib's own handler would end
// the test process.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

// The program's window on the screen, found by its title.
class WindowReader {
public:
    explicit WindowReader(const std::string& display) {
        XSetErrorHandler(ignore_x_error);
        display_ = XOpenDisplay(display.c_str());
    }
    ~WindowReader() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    bool wait_for_window(milliseconds limit) {
        Clock::time_point end = Clock::now() + limit;
        while (display_ != nullptr && Clock::now() < end) {
            window_ = find(DefaultRootWindow(display_));
            if (window_ != 0) {
                return true;
            }
            std::this_thread::sleep_for(milliseconds(50));
        }
        return false;
    }
    Screenshot grab() {
        Screenshot shot;
        XWindowAttributes a;
        if (window_ == 0 || !XGetWindowAttributes(display_, window_, &a)) {
            return shot;
        }
        XImage* image = XGetImage(display_, window_, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (image == nullptr) {
            return shot;
        }
        shot.width = a.width;
        shot.height = a.height;
        shot.pixels.resize(static_cast<size_t>(a.width) * a.height);
        for (int y = 0; y < a.height; y++) {
            for (int x = 0; x < a.width; x++) {
                unsigned long p = XGetPixel(image, x, y);
                shot.pixels[static_cast<size_t>(y) * a.width + x] = {channel(p, image->red_mask),
                                                                     channel(p, image->green_mask),
                                                                     channel(p, image->blue_mask)};
            }
        }
        XDestroyImage(image);
        return shot;
    }

private:
    static int channel(unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            shift++;
        }
        return mask == 0 ? 0 : static_cast<int>(((pixel >> shift) & mask) * 255 / mask);
    }
    Window find(Window w) {
        char* name = nullptr;
        XWindowAttributes a;
        if (XFetchName(display_, w, &name) && name != nullptr) {
            bool match = std::strcmp(name, "Flarewake") == 0;
            XFree(name);
            if (match && XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable) {
                return w;
            }
        }
        Window root;
        Window parent;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree(display_, w, &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && found == 0; i++) {
                found = find(children[i]);
            }
            if (children != nullptr) {
                XFree(children);
            }
        }
        return found;
    }

    Display* display_ = nullptr;
    Window window_ = 0;
};

// What a run of screenshots shows of the glow.
struct Glow {
    int shots = 0;
    long lit = 0;       // pixels other than black
    long left = 0;      // of those, in the window's left half
    long right = 0;     // and in its right half
    long top = 0;       // in the window's top half
    long bottom = 0;    // and in its bottom half
    long white = 0;     // near the white end of the ramp
    long off_ramp = 0;  // colours that black-green-white never gives
    long most_lit = 0;  // the most pixels lit in any one shot
    long last_lit = 0;  // pixels lit in the last shot
};

void add_shot(Glow& glow, const Screenshot& shot) {
    long lit = 0;
    for (int y = 0; y < shot.height; y++) {
        for (int x = 0; x < shot.width; x++) {
            Rgb p = shot.pixels[static_cast<size_t>(y) * shot.width + x];
            if (p.r == 0 && p.g == 0 && p.b == 0) {
                continue;
            }
            lit++;
            (x < shot.width / 2 ? glow.left : glow.right)++;
            (y < shot.height / 2 ? glow.top : glow.bottom)++;
            // The ramp: (0, v, 0) up to full green, then (w, 255, w) to white.
            bool green = p.r == 0 && p.b == 0;
            bool toward_white = p.g == 255 && p.r == p.b;
            glow.off_ramp += !green && !toward_white;
            glow.white += toward_white && p.r >= 200;
        }
    }
    glow.shots++;
    glow.lit += lit;
    glow.most_lit = std::max(glow.most_lit, lit);
    glow.last_lit = lit;
}

// Watches the window from `from` to `to` after it appeared, a shot every
// 100 ms.
Glow watch(WindowReader& reader, milliseconds from, milliseconds to) {
    Glow glow;
    Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(from);
    while (Clock::now() - start < to) {
        add_shot(glow, reader.grab());
        std::this_thread::sleep_for(milliseconds(100));
    }
    return glow;
}

// Escape held for a moment, as a user presses it.
void press_escape(const std::string& display) {
    std::string d = "DISPLAY=" + display + " ";
    EXPECT_EQ(
        std::system(
            (d + "xdotool keydown Escape && sleep 0.2 && " + d + "xdotool keyup Escape").c_str()),
        0);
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

// Writes three seconds of the left-half ball as a VP8 file.
std::string make_clip() {
    gst_init(nullptr, nullptr);
    std::string path = testing::TempDir() + "flarewake_ball_" + std::to_string(getpid()) + ".webm";
    std::string encode =
        "videotestsrc pattern=ball num-buffers=90 ! "
        "video/x-raw,width=160,height=240,framerate=30/1 ! videobox right=-160 ! "
        "vp8enc deadline=1 ! webmmux ! filesink location=" +
        path;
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

TEST(Program, AMovingLightLeavesAGreenToWhiteTrailOnTheMirroredSide) {
    std::string clip = make_clip();
    ASSERT_FALSE(clip.empty());
    enum Side { either, left, right, top };
    struct {
        const char* what;
        const char* camera;
        Side side;
    } cases[] = {
        {"the ball", "videotestsrc pattern=ball", either},
        {"the ball in the picture's left half", BALL_LEFT, right},
        {"the ball in the picture's right half", BALL_RIGHT, left},
        {"the ball in the picture's top half", BALL_TOP, top},
        {"a video file of the ball in the left half", clip.c_str(), right},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualScreen screen;
        ASSERT_FALSE(screen.name().empty()) << "Xvfb did not start";
        Program program(screen.name(), c.camera);
        WindowReader reader(screen.name());
        ASSERT_TRUE(reader.wait_for_window(milliseconds(10000)));
        Glow glow = watch(reader, milliseconds(1000), milliseconds(4000));
        EXPECT_GT(glow.most_lit, 300) << "no trail";
        EXPECT_GT(glow.white, 0) << "no part of the trail bright enough to turn white";
        EXPECT_EQ(glow.off_ramp, 0) << "colours off the black-green-white ramp";
        if (c.side == right) {
            EXPECT_GT(glow.right, 19 * glow.left) << glow.left << " left, " << glow.right;
        } else if (c.side == left) {
            EXPECT_GT(glow.left, 19 * glow.right) << glow.left << " left, " << glow.right;
        } else if (c.side == top) {
            EXPECT_GT(glow.top, 19 * glow.bottom) << glow.top << " top, " << glow.bottom;
        }
        press_escape(screen.name());
        EXPECT_EQ(program.wait_exit(EXIT_LIMIT), 0);
        EXPECT_EQ(program.stderr_text(), "");
    }
    unlink(clip.c_str());
}

TEST(Program, AStillBrightPictureLeavesNoLastingTrail) {
    VirtualScreen screen;
    ASSERT_FALSE(screen.name().empty()) << "Xvfb did not start";
    // A white bar down the left edge, the same in every frame (the SMPTE
    // picture would not do: its corner of snow changes every frame).
    Program program(screen.name(), "videotestsrc pattern=bar");
    WindowReader reader(screen.name());
    ASSERT_TRUE(reader.wait_for_window(milliseconds(10000)));
    Glow glow = watch(reader, milliseconds(3000), milliseconds(4000));
    EXPECT_EQ(glow.lit, 0) << "the still picture left a trail";
    press_escape(screen.name());
    EXPECT_EQ(program.wait_exit(EXIT_LIMIT), 0);
    EXPECT_EQ(program.stderr_text(), "");
}

TEST(Program, WithoutPicturesGoesOnSaysWhyAndEndsOnEscape) {
    // Without a camera the averages stay black; a source that stops leaves
    // the effect running on its last averages, whatever they show.
    struct {
        const char* what;
        const char* camera;
        const char* says;
        bool black;
    } cases[] = {
        {"no camera", nullptr, "no camera found", true},
        {"a source that ends after a second", "videotestsrc pattern=ball num-buffers=30",
         "the source ended", false},
        {"a source that fails after a second",
         "videotestsrc pattern=ball ! identity error-after=30", "identity", false},
    };
    bool camera = machine_has_camera();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.camera == nullptr && camera) {
            continue;  // this machine has a camera: the program would show it
        }
        VirtualScreen screen;
        ASSERT_FALSE(screen.name().empty()) << "Xvfb did not start";
        Program program(screen.name(), c.camera);
        WindowReader reader(screen.name());
        ASSERT_TRUE(reader.wait_for_window(milliseconds(10000)));
        Glow glow = watch(reader, milliseconds(2500), milliseconds(3000));
        if (c.black) {
            EXPECT_EQ(glow.lit, 0);
        }
        EXPECT_EQ(glow.off_ramp, 0);
        EXPECT_TRUE(program.running());
        std::string err = program.stderr_line(milliseconds(15000));
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.rfind("flarewake: camera: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_NE(err.find("FLAREWAKE_CAMERA"), std::string::npos) << err;
        press_escape(screen.name());
        EXPECT_EQ(program.wait_exit(EXIT_LIMIT), 0);
    }
}

}  // namespace
