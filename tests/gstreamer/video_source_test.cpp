// The capture class over GStreamer, driven the way the program drives it,
// with GStreamer's own test sources standing in for a camera.
#include <DSVL.h>
#include <fcntl.h>
#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const char PROGRAM_TEXT[] =
    "<?xml version=\"1.0\"?><dsvl_input><camera show_format_dialog=\"true\"><pixel_format>"
    "<RGB32/></pixel_format></camera></dsvl_input>";
const char NO_DIALOG_TEXT[] =
    "<dsvl_input><camera show_format_dialog=\"false\"><pixel_format><RGB32/></pixel_format>"
    "</camera></dsvl_input>";

// Sets (or, for null, removes) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) {
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    bool had_;
    std::string old_;
};

// The program's set-up: build from a modifiable copy of the text, query the
// format, enable the buffers for three clients, run.
HRESULT build(DSVL_VideoSource& source, const char* text = PROGRAM_TEXT) {
    std::string copy = text;
    return source.BuildGraphFromXMLString(copy.data());
}

void start(DSVL_VideoSource& source) {
    ASSERT_EQ(source.EnableMemoryBuffer(3, 3), S_OK);
    ASSERT_EQ(source.Run(), S_OK);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

// Checks what was written on stderr: one line, from the camera, naming the
// fault and, for a fault of the source, how to choose another.
void expect_one_fault_line(const std::string& text, const char* what, bool hint) {
    std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_EQ(lines[0].rfind("flarewake: camera: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(what), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("FLAREWAKE_CAMERA=") != std::string::npos ||
                  lines[0].find("FLAREWAKE_CAMERA:") != std::string::npos,
              hint)
        << lines[0];
}

// ---- reading frames --------------------------------------------------------

struct Bgr {
    int b;
    int g;
    int r;
};

// The picture's pixel at column x, row y counted from the top, in a frame
// stored top-down, as this backend hands its frames over.
Bgr picture_pixel(const BYTE* frame, int width, int, int x, int y) {
    const BYTE* p = frame + (static_cast<size_t>(y) * width + x) * 4;
    return {p[0], p[1], p[2]};
}

bool near(Bgr a, Bgr b, int tolerance) {
    return std::abs(a.b - b.b) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.r - b.r) <= tolerance;
}

// videotestsrc's SMPTE picture in RGB: seven full bars across the top
// two thirds (white, yellow, cyan, green, magenta, red, blue, bar i from
// column i * width / 7), and the bottom quarter starting with -I, which it
// draws as half blue.
const Bgr SMPTE_BARS[7] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                           {255, 0, 255},   {0, 0, 255},   {255, 0, 0}};
const Bgr SMPTE_MINUS_I = {128, 0, 0};
// The same patch drawn in YUV, as a coded file holds it, comes back as the
// broadcast -I colour, measured at about (143, 55, 0).
const Bgr SMPTE_MINUS_I_YUV = {143, 55, 0};

// Checks the top-left and bottom-left pixels and the whole middle row, but
// for a few columns around each bar's edge, where a scaled picture blends.
void expect_smpte(const BYTE* frame, int width, int height, Bgr minus_i, int tolerance) {
    EXPECT_TRUE(near(picture_pixel(frame, width, height, 0, 0), SMPTE_BARS[0], tolerance));
    EXPECT_TRUE(near(picture_pixel(frame, width, height, 0, height - 1), minus_i, tolerance));
    int y = height / 2;
    int wrong = 0;
    for (int x = 0; x < width; x++) {
        int bar = 0;
        while (bar < 6 && x >= (bar + 1) * width / 7) {
            bar++;
        }
        int left = bar * width / 7;
        int right = (bar + 1) * width / 7;
        if ((bar > 0 && x < left + 3) || (bar < 6 && x >= right - 3)) {
            continue;
        }
        if (!near(picture_pixel(frame, width, height, x, y), SMPTE_BARS[bar], tolerance)) {
            wrong++;
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels of the middle row off their bar's colour";
}

// ---- a source whose frames carry their sequence number ---------------------

// Fills every pixel of each frame with the frame's number (bytes blue, green,
// red), so that a frame that was written over, or mixes two frames, shows.
struct TestStamp {
    GstBaseTransform parent;
    uint32_t count;
};
struct TestStampClass {
    GstBaseTransformClass parent_class;
};
G_DEFINE_TYPE(TestStamp, test_stamp, GST_TYPE_BASE_TRANSFORM)

// Where the stamp wrote its frames, for a test to tell a frame handed over
// from a copy of it.  Never freed: a source's streaming thread may still
// write to it while the process ends.
std::mutex stamped_mutex;
std::vector<const uint8_t*>& stamped_memory = *new std::vector<const uint8_t*>;

bool stamped_here(const BYTE* pixels) {
    std::lock_guard<std::mutex> lock(stamped_mutex);
    for (const uint8_t* p : stamped_memory) {
        if (p == pixels) {
            return true;
        }
    }
    return false;
}

GstFlowReturn test_stamp_transform_ip(GstBaseTransform* transform, GstBuffer* buffer) {
    TestStamp* stamp = reinterpret_cast<TestStamp*>(transform);
    uint32_t word = (++stamp->count & 0xFFFFFFu) | 0xFF000000u;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        return GST_FLOW_ERROR;
    }
    {
        std::lock_guard<std::mutex> lock(stamped_mutex);
        stamped_memory.push_back(map.data);
    }
    for (size_t i = 0; i + 4 <= map.size; i += 4) {
        std::memcpy(map.data + i, &word, 4);
    }
    gst_buffer_unmap(buffer, &map);
    return GST_FLOW_OK;
}

void test_stamp_class_init(TestStampClass* klass) {
    static GstStaticPadTemplate sink = GST_STATIC_PAD_TEMPLATE(
        "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw,format=BGRx"));
    static GstStaticPadTemplate src = GST_STATIC_PAD_TEMPLATE(
        "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw,format=BGRx"));
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(element, "Test stamp", "Filter/Video",
                                          "Fills each frame with its number", "Flarewake");
    gst_element_class_add_static_pad_template(element, &sink);
    gst_element_class_add_static_pad_template(element, &src);
    GST_BASE_TRANSFORM_CLASS(klass)->transform_ip = test_stamp_transform_ip;
}

void test_stamp_init(TestStamp* stamp) {
    stamp->count = 0;
}

void register_test_stamp() {
    static std::once_flag once;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        gst_element_register(nullptr, "teststamp", GST_RANK_NONE, test_stamp_get_type());
    });
}

const char STAMPED_SOURCE[] =
    "videotestsrc is-live=true pattern=black ! "
    "video/x-raw,format=BGRx,width=320,height=240,framerate=100/1 ! teststamp";

// The frame's number, or 0 when its pixels do not all carry the same one.
uint32_t frame_stamp(const BYTE* frame, int width, int height) {
    uint32_t first;
    std::memcpy(&first, frame, 4);
    first &= 0xFFFFFFu;
    for (size_t i = 1; i < static_cast<size_t>(width) * height; i++) {
        uint32_t word;
        std::memcpy(&word, frame + i * 4, 4);
        if ((word & 0xFFFFFFu) != first) {
            return 0;
        }
    }
    return first;
}

// ---- tests -----------------------------------------------------------------

TEST(VideoSource, DeliversTheTestPictureTopDownAtTheAskedSize) {
    struct {
        const char* camera;
        const char* size;
        int width;
        int height;
    } cases[] = {
        {"videotestsrc pattern=smpte", nullptr, 320, 240},
        // A capture size chooses the source's mode; its whole picture still
        // arrives at the size the effect reads.
        {"videotestsrc pattern=smpte", "640x480", 320, 240},
        // A larger picture is scaled down whole, not cut.
        {"videotestsrc pattern=smpte ! video/x-raw,width=1280,height=720", nullptr, 320, 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.camera) + " at " + (c.size ? c.size : "the default size"));
        ScopedEnv camera("FLAREWAKE_CAMERA", c.camera);
        ScopedEnv size("FLAREWAKE_CAMERA_SIZE", c.size);
        DSVL_VideoSource source;
        ASSERT_EQ(build(source), S_OK);
        LONG width = 0;
        LONG height = 0;
        double rate = 0;
        PIXELFORMAT format = PIXELFORMAT_UNKNOWN;
        ASSERT_EQ(source.GetCurrentMediaFormat(&width, &height, &rate, nullptr), S_OK);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, -c.height) << "rows stored top-down, said by a negative height";
        EXPECT_DOUBLE_EQ(rate, 30.0);
        ASSERT_EQ(source.GetCurrentMediaFormat(&width, &height, &rate, &format), S_OK);
        EXPECT_EQ(format, PIXELFORMAT_RGB32);
        start(source);

        ASSERT_EQ(source.WaitForNextSample(3000), WAIT_OBJECT_0);
        MemoryBufferHandle handle;
        BYTE* frame = nullptr;
        unsigned int frame_width = 0;
        unsigned int frame_height = 0;
        ASSERT_EQ(source.CheckoutMemoryBuffer(&handle, &frame, &frame_width, &frame_height, &format,
                                              nullptr),
                  S_OK);
        EXPECT_EQ(frame_width, static_cast<unsigned int>(c.width));
        EXPECT_EQ(frame_height, static_cast<unsigned int>(c.height));
        expect_smpte(frame, c.width, c.height, SMPTE_MINUS_I, 0);
        EXPECT_EQ(source.CheckinMemoryBuffer(handle, false), S_OK);
        EXPECT_EQ(source.WaitForNextSample(3000), WAIT_OBJECT_0) << "frames keep coming";
    }
}

TEST(VideoSource, RefusesAtOnceWhatItCannotDeliver) {
    struct {
        const char* what;
        const char* text;
        const char* camera;
        const char* size;
        const char* says;
        bool hint;
    } cases[] = {
        {"malformed text", "<dsvl_input><camera>", "videotestsrc", nullptr, "not valid", false},
        {"another pixel format",
         "<dsvl_input><camera><pixel_format><RGB24/></pixel_format></camera></dsvl_input>",
         "videotestsrc", nullptr, "RGB32", false},
        {"a size below 320x240", PROGRAM_TEXT, "videotestsrc", "160x120", "smaller than 320x240",
         false},
        {"a size above 7680x4320", PROGRAM_TEXT, "videotestsrc", "100000x100000",
         "larger than 7680x4320", false},
        {"a size that is not one", PROGRAM_TEXT, "videotestsrc", "big", "not WIDTHxHEIGHT", false},
        {"a device that is no camera", PROGRAM_TEXT, "/dev/null", nullptr, "/dev/null", false},
        {"a missing file", PROGRAM_TEXT, "/no/such/clip.webm", nullptr, "no such device or file",
         true},
        {"an unknown element", PROGRAM_TEXT, "nosuchsource pattern=1", nullptr, "nosuchsource",
         true},
        {"a picture below 320x240 when no size is picked", NO_DIALOG_TEXT,
         "videotestsrc ! video/x-raw,width=160,height=120", nullptr, "smaller than 320x240", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv camera("FLAREWAKE_CAMERA", c.camera);
        ScopedEnv size("FLAREWAKE_CAMERA_SIZE", c.size);
        DSVL_VideoSource source;
        testing::internal::CaptureStderr();
        Clock::time_point begin = Clock::now();
        HRESULT built = build(source, c.text);
        Clock::duration took = Clock::now() - begin;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_LT(built, 0);
        EXPECT_LT(took, milliseconds(3000));
        expect_one_fault_line(err, c.says, c.hint);

        LONG width = 0;
        LONG height = 0;
        double rate = 0;
        MemoryBufferHandle handle;
        BYTE* frame = nullptr;
        EXPECT_LT(source.GetCurrentMediaFormat(&width, &height, &rate, nullptr), 0);
        EXPECT_LT(source.EnableMemoryBuffer(3, 3), 0);
        EXPECT_LT(source.Run(), 0);
        EXPECT_LT(source.CheckoutMemoryBuffer(&handle, &frame, nullptr, nullptr, nullptr, nullptr),
                  0);
        EXPECT_EQ(source.WaitForNextSample(50), WAIT_TIMEOUT);
    }
}

TEST(VideoSource, WithoutACameraRefusesAtOnce) {
    gst_init(nullptr, nullptr);
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GList* devices = gst_device_monitor_get_devices(monitor);
    gst_object_unref(monitor);
    if (devices != nullptr) {
        g_list_free_full(devices, gst_object_unref);
        GTEST_SKIP() << "this machine has a camera";
    }
    ScopedEnv camera("FLAREWAKE_CAMERA", nullptr);
    DSVL_VideoSource source;
    testing::internal::CaptureStderr();
    Clock::time_point begin = Clock::now();
    HRESULT built = build(source);
    Clock::duration took = Clock::now() - begin;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(built, 0);
    EXPECT_LT(took, milliseconds(3000));
    expect_one_fault_line(err, "no camera found", true);
    MemoryBufferHandle handle;
    BYTE* frame = nullptr;
    EXPECT_LT(source.CheckoutMemoryBuffer(&handle, &frame, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(VideoSource, ASourceThatFailsMidRunStopsDeliveringAndSaysSo) {
    struct {
        const char* camera;
        const char* says;
    } cases[] = {
        {"videotestsrc is-live=true ! video/x-raw,framerate=50/1 ! identity error-after=25",
         "Failed after iterations"},
        {"videotestsrc num-buffers=25", "the source ended"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.camera);
        ScopedEnv camera("FLAREWAKE_CAMERA", c.camera);
        DSVL_VideoSource source;
        testing::internal::CaptureStderr();
        ASSERT_EQ(build(source), S_OK);
        start(source);
        ASSERT_EQ(source.WaitForNextSample(3000), WAIT_OBJECT_0);
        MemoryBufferHandle held;
        BYTE* held_frame = nullptr;
        ASSERT_EQ(
            source.CheckoutMemoryBuffer(&held, &held_frame, nullptr, nullptr, nullptr, nullptr),
            S_OK);
        // Check-outs go on succeeding until the fault, then fail for good.
        Clock::time_point deadline = Clock::now() + milliseconds(5000);
        HRESULT r = S_OK;
        while (r >= 0 && Clock::now() < deadline) {
            MemoryBufferHandle handle;
            BYTE* frame = nullptr;
            r = source.CheckoutMemoryBuffer(&handle, &frame, nullptr, nullptr, nullptr, nullptr);
            if (r >= 0) {
                EXPECT_EQ(source.CheckinMemoryBuffer(handle, false), S_OK);
                std::this_thread::sleep_for(milliseconds(5));
            }
        }
        EXPECT_LT(r, 0) << "check-outs still succeed";
        EXPECT_EQ(source.WaitForNextSample(300), WAIT_TIMEOUT);
        MemoryBufferHandle handle;
        BYTE* frame = nullptr;
        EXPECT_LT(source.CheckoutMemoryBuffer(&handle, &frame, nullptr, nullptr, nullptr, nullptr),
                  0);
        EXPECT_EQ(source.CheckinMemoryBuffer(held, false), S_OK);
        std::string err = testing::internal::GetCapturedStderr();
        // The source was chosen: no hint how to choose one.
        expect_one_fault_line(err, c.says, false);
    }
}

// A source that blocks in the system (a named pipe that nobody writes
// blocks its open) must not hold up the set-up: frames of the known size
// are promised after a bounded wait, the source goes on starting in the
// background, and the source's end does not wait for it either.
TEST(VideoSource, ASourceThatBlocksHoldsUpNeitherTheStartNorTheEnd) {
    const std::string fifo = testing::TempDir() + "flarewake_fifo_" + std::to_string(getpid());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string camera = "filesrc location=" + fifo + " ! decodebin";
    ScopedEnv set("FLAREWAKE_CAMERA", camera.c_str());
    auto* source = new DSVL_VideoSource();
    Clock::time_point begin = Clock::now();
    ASSERT_EQ(build(*source), S_OK);
    EXPECT_LT(Clock::now() - begin, milliseconds(3000));
    LONG width = 0;
    LONG height = 0;
    ASSERT_EQ(source->GetCurrentMediaFormat(&width, &height, nullptr, nullptr), S_OK);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, -240);
    start(*source);
    EXPECT_EQ(source->WaitForNextSample(100), WAIT_TIMEOUT);
    MemoryBufferHandle handle;
    BYTE* frame = nullptr;
    EXPECT_LT(source->CheckoutMemoryBuffer(&handle, &frame, nullptr, nullptr, nullptr, nullptr), 0);
    begin = Clock::now();
    delete source;
    EXPECT_LT(Clock::now() - begin, milliseconds(1000));
    // The stuck open ends once somebody opens the other side; what is left
    // of the source then runs down on its own.
    int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) {
        close(writer);
    }
    unlink(fifo.c_str());
}

// Writes a file of the test's own through a pipeline that ends in a
// filesink; the path, or "" when the pipeline failed.
std::string write_file(const std::string& pipeline, const std::string& name) {
    gst_init(nullptr, nullptr);
    std::string path = testing::TempDir() + "flarewake_" + std::to_string(getpid()) + "_" + name;
    GstElement* writer =
        gst_parse_launch((pipeline + " ! filesink location=" + path).c_str(), nullptr);
    if (writer == nullptr) {
        return "";
    }
    gst_element_set_state(writer, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(writer);
    GstMessage* done = gst_bus_timed_pop_filtered(
        bus, 10 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool ok = done != nullptr && GST_MESSAGE_TYPE(done) == GST_MESSAGE_EOS;
    if (done != nullptr) {
        gst_message_unref(done);
    }
    gst_object_unref(bus);
    gst_element_set_state(writer, GST_STATE_NULL);
    gst_object_unref(writer);
    return ok ? path : "";
}

TEST(VideoSource, AVideoFilePlaysInALoopAtItsOwnPace) {
    // A clip of ten frames, 640x480 at 30 a second: a third of a second.
    std::string path = write_file(
        "videotestsrc num-buffers=10 pattern=smpte ! "
        "video/x-raw,width=640,height=480,framerate=30/1 ! vp8enc deadline=1 ! webmmux",
        "clip.webm");
    ASSERT_FALSE(path.empty());

    ScopedEnv camera("FLAREWAKE_CAMERA", path.c_str());
    DSVL_VideoSource source;
    ASSERT_EQ(build(source), S_OK);
    LONG width = 0;
    LONG height = 0;
    double rate = 0;
    ASSERT_EQ(source.GetCurrentMediaFormat(&width, &height, &rate, nullptr), S_OK);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, -240);
    EXPECT_DOUBLE_EQ(rate, 30.0);
    start(source);

    int frames = 0;
    int restarts = 0;
    REFERENCE_TIME last = -1;
    Clock::time_point end = Clock::now() + milliseconds(1500);
    while (Clock::now() < end) {
        if (source.WaitForNextSample(1000) != WAIT_OBJECT_0) {
            break;
        }
        MemoryBufferHandle handle;
        BYTE* frame = nullptr;
        REFERENCE_TIME t = 0;
        ASSERT_EQ(source.CheckoutMemoryBuffer(&handle, &frame, nullptr, nullptr, nullptr, &t),
                  S_OK);
        if (frames == 0) {
            // Lossy coding: near the bars' colours, not exactly on them.
            expect_smpte(frame, 320, 240, SMPTE_MINUS_I_YUV, 12);
        }
        if (t < last) {
            restarts++;
        }
        last = t;
        frames++;
        EXPECT_EQ(source.CheckinMemoryBuffer(handle, false), S_OK);
    }
    unlink(path.c_str());
    // 1.5 s at 30 frames a second is 45 frames from four and a half loops.
    EXPECT_GE(restarts, 2) << "the clip did not start over";
    EXPECT_GT(frames, 20);
    EXPECT_LT(frames, 70) << "the clip plays faster than its frame rate";
}

// Runs ffmpeg with the arguments, writing the named file of the test's
// own; the path, or "" when ffmpeg is not there or failed.
std::string write_with_ffmpeg(const std::string& arguments, const std::string& name) {
    const std::string path =
        testing::TempDir() + "flarewake_" + std::to_string(getpid()) + "_" + name;
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -y " + arguments + " '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0 ? path : "";
}

// Frames delivered, and times the file started over, in the time given.
std::pair<int, int> count_frames(DSVL_VideoSource& source, milliseconds span) {
    int frames = 0;
    int restarts = 0;
    REFERENCE_TIME last = -1;
    const Clock::time_point end = Clock::now() + span;
    while (Clock::now() < end && source.WaitForNextSample(1000) == WAIT_OBJECT_0) {
        MemoryBufferHandle handle;
        BYTE* frame = nullptr;
        REFERENCE_TIME t = 0;
        if (source.CheckoutMemoryBuffer(&handle, &frame, nullptr, nullptr, nullptr, &t) < 0) {
            break;
        }
        restarts += t < last ? 1 : 0;
        last = t;
        frames++;
        source.CheckinMemoryBuffer(handle, false);
    }
    return {frames, restarts};
}

// An animated GIF, whose frames GStreamer stamps all at 0, plays at its
// own pace (15 frames a second) and is read once per loop; a phone's clip
// with a display matrix that turns it upright is described at its size as
// shown.
TEST(VideoSource, FilesPlayAtTheirOwnPaceAndAsShown) {
    const std::string gif =
        write_with_ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=15 -t 4", "anim.gif");
    const std::string coded = write_with_ffmpeg(
        "-f lavfi -i testsrc2=size=320x180:rate=30 -t 1 -c:v libx264 -pix_fmt yuv420p",
        "coded.mp4");
    if (gif.empty() || coded.empty()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const std::string phone =
        write_with_ffmpeg("-i '" + coded + "' -c copy -metadata:s:v:0 rotate=90", "phone.mp4");
    ASSERT_FALSE(phone.empty());
    {
        ScopedEnv camera("FLAREWAKE_CAMERA", gif.c_str());
        DSVL_VideoSource source;
        ASSERT_EQ(build(source), S_OK);
        start(source);
        const auto [frames, restarts] = count_frames(source, milliseconds(1500));
        // 1.5 s at 15 a second, of a 4 s loop.
        EXPECT_GT(frames, 10);
        EXPECT_LT(frames, 35) << "the GIF plays faster than its own pace";
        EXPECT_EQ(restarts, 0) << "the GIF is read more than once a loop";
    }
    {
        ScopedEnv camera("FLAREWAKE_CAMERA", phone.c_str());
        DSVL_VideoSource source;
        ASSERT_EQ(build(source), S_OK);
        start(source);
        count_frames(source, milliseconds(300));
        char text[256] = "";
        ASSERT_EQ(source.GetSourceDescription(text, sizeof text), S_OK);
        EXPECT_NE(std::string(text).find(" 180x320 at 30 fps, scaled to 320x240"),
                  std::string::npos)
            << text;
    }
    for (const std::string& path : {gif, coded, phone}) {
        unlink(path.c_str());
    }
}

// Sets the rank of the named decoders, so that decodebin passes them over
// as it would a decoder that is not installed; gives back the ranks on the
// way out.
struct ScopedDecodersMissing {
    explicit ScopedDecodersMissing(std::vector<std::string> names) {
        for (const std::string& name : names) {
            GstPluginFeature* feature =
                gst_registry_lookup_feature(gst_registry_get(), name.c_str());
            if (feature != nullptr) {
                features.push_back({feature, gst_plugin_feature_get_rank(feature)});
                gst_plugin_feature_set_rank(feature, GST_RANK_NONE);
            }
        }
    }
    ~ScopedDecodersMissing() {
        for (const auto& [feature, rank] : features) {
            gst_plugin_feature_set_rank(feature, rank);
            gst_object_unref(feature);
        }
    }
    std::vector<std::pair<GstPluginFeature*, guint>> features;
};

// A file that plays no video is told what it is, in the user's words, and
// a decoder that is missing is named with the package that brings it.
TEST(VideoSource, AFileWithoutAVideoToPlayIsToldWhatItIs) {
    const std::string junk = testing::TempDir() + "flarewake_" + std::to_string(getpid()) + ".bin";
    {
        std::FILE* out = std::fopen(junk.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        for (int i = 0; i < 65536; i++) {
            std::fputc((i * 7919 + 13) % 251, out);
        }
        std::fclose(out);
    }
    const std::string still = write_file("videotestsrc num-buffers=1 ! pngenc", "still.png");
    const std::string sound =
        write_file("audiotestsrc num-buffers=20 ! audioconvert ! vorbisenc ! oggmux", "sound.ogg");
    const std::string vp8 = write_file(
        "videotestsrc num-buffers=10 ! video/x-raw,framerate=30/1 ! vp8enc deadline=1 ! webmmux",
        "vp8.webm");
    struct {
        const std::string& path;
        const char* says;
        bool decoders_missing;
    } cases[] = {
        {junk, "not a video file that can be read, or it is damaged", false},
        {still, "is a still picture, not a video", false},
        {sound, "has no video in it", false},
        {vp8, "needs a decoder that is not installed: ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_FALSE(c.path.empty()) << "the test's file could not be made";
        ScopedDecodersMissing missing(c.decoders_missing
                                          ? std::vector<std::string>{"vp8dec", "avdec_vp8"}
                                          : std::vector<std::string>{});
        ScopedEnv camera("FLAREWAKE_CAMERA", c.path.c_str());
        DSVL_VideoSource source;
        testing::internal::CaptureStderr();
        EXPECT_LT(build(source), 0);
        std::string err = testing::internal::GetCapturedStderr();
        expect_one_fault_line(err, c.says, false);
        EXPECT_NE(err.find(c.path), std::string::npos) << err;
        if (c.decoders_missing) {
            EXPECT_NE(err.find("VP8"), std::string::npos) << err;
            EXPECT_NE(err.find("(install gstreamer1.0-plugins-good)"), std::string::npos) << err;
        }
        unlink(c.path.c_str());
    }
}

// A frame of the size and pixels the program asks for reaches the client
// as the source made it: the pixels checked out are the very memory the
// source's last element wrote, not a copy of it.
TEST(VideoSource, FramesReachTheClientsAsTheSourceMadeThem) {
    register_test_stamp();
    ScopedEnv camera("FLAREWAKE_CAMERA", STAMPED_SOURCE);
    DSVL_VideoSource source;
    ASSERT_EQ(build(source), S_OK);
    start(source);
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(source.WaitForNextSample(3000), WAIT_OBJECT_0);
        MemoryBufferHandle handle;
        BYTE* frame = nullptr;
        ASSERT_EQ(source.CheckoutMemoryBuffer(&handle, &frame, nullptr, nullptr, nullptr, nullptr),
                  S_OK);
        EXPECT_TRUE(stamped_here(frame)) << "frame " << i << " was copied";
        EXPECT_NE(frame_stamp(frame, 320, 240), 0u);
        EXPECT_EQ(source.CheckinMemoryBuffer(handle, false), S_OK);
    }
}

// The program's three clients at once: the main loop checking the newest
// frame out and in as fast as it can, and two holders that wait for each
// new frame and keep it 30 ms and 157 ms.  No frame may change while it is
// out, capture must go on meanwhile, and each client's frames come in order.
TEST(VideoSource, ThreeThreadsCheckOutAndInWhileFramesArrive) {
    register_test_stamp();
    ScopedEnv camera("FLAREWAKE_CAMERA", STAMPED_SOURCE);
    DSVL_VideoSource source;
    ASSERT_EQ(build(source), S_OK);
    start(source);

    // At least RUN_TIME, and on a machine too loaded to deliver the frames
    // in that time, on until the main loop has seen its share of them.
    constexpr auto RUN_TIME = milliseconds(3000);
    constexpr auto RUN_LIMIT = milliseconds(20000);
    constexpr int MAIN_LOOP_FRAMES = 150;
    std::atomic<bool> stop{false};
    struct Client {
        int frames = 0;        // check-outs
        int distinct = 0;      // check-outs of a frame newer than the last
        int torn = 0;          // frames not all of one number at check-out
        int changed = 0;       // frames whose number changed while held
        int out_of_order = 0;  // an older frame after a newer one
        int refused = 0;       // check-ins refused
        int timeouts = 0;      // waits of a second with no new frame
    };
    auto check_out_and_in = [&](Client& c, uint32_t& last, int hold_ms) {
        MemoryBufferHandle handle;
        BYTE* frame = nullptr;
        if (source.CheckoutMemoryBuffer(&handle, &frame, nullptr, nullptr, nullptr, nullptr) < 0) {
            return;
        }
        c.frames++;
        uint32_t stamp = frame_stamp(frame, 320, 240);
        if (stamp == 0) {
            c.torn++;
        } else {
            c.out_of_order += stamp < last;
            c.distinct += stamp > last;
            last = stamp;
        }
        if (hold_ms > 0) {
            std::this_thread::sleep_for(milliseconds(hold_ms));
        }
        c.changed += frame_stamp(frame, 320, 240) != stamp;
        c.refused += source.CheckinMemoryBuffer(handle, false) != S_OK;
    };
    auto holder = [&](Client& c, int hold_ms) {
        uint32_t last = 0;
        while (!stop.load()) {
            if (source.WaitForNextSample(1000) != WAIT_OBJECT_0) {
                c.timeouts++;
                continue;
            }
            check_out_and_in(c, last, hold_ms);
        }
    };
    Client main_loop;
    Client short_holder;
    Client long_holder;
    std::thread short_thread(holder, std::ref(short_holder), 30);
    std::thread long_thread(holder, std::ref(long_holder), 157);
    uint32_t last = 0;
    const Clock::time_point started = Clock::now();
    for (;;) {
        const Clock::duration run = Clock::now() - started;
        if (run >= RUN_LIMIT || (run >= RUN_TIME && main_loop.distinct > MAIN_LOOP_FRAMES)) {
            break;
        }
        check_out_and_in(main_loop, last, 0);
    }
    stop = true;
    short_thread.join();
    long_thread.join();

    for (const Client* c : {&main_loop, &short_holder, &long_holder}) {
        EXPECT_EQ(c->torn, 0);
        EXPECT_EQ(c->changed, 0);
        EXPECT_EQ(c->out_of_order, 0);
        EXPECT_EQ(c->refused, 0);
        EXPECT_EQ(c->timeouts, 0);
    }
    // 100 frames a second for 3 s; the main loop sees most of them, each
    // holder about one per hold.
    EXPECT_GT(main_loop.distinct, MAIN_LOOP_FRAMES);
    EXPECT_GT(short_holder.distinct, 40);
    EXPECT_GT(long_holder.distinct, 10);
    EXPECT_EQ(short_holder.frames, short_holder.distinct) << "each wait gives a newer frame";
    EXPECT_EQ(long_holder.frames, long_holder.distinct);
}

// ---- listing the cameras ------------------------------------------------------

// A camera provider of the test's own, in place of V4L2's: one camera with
// a device path, a name and three modes, one of them offered twice.
struct TestCamera {
    GstDevice parent;
};
struct TestCameraClass {
    GstDeviceClass parent_class;
};
G_DEFINE_TYPE(TestCamera, test_camera, GST_TYPE_DEVICE)
void test_camera_class_init(TestCameraClass*) {}
void test_camera_init(TestCamera*) {}

struct TestCameraProvider {
    GstDeviceProvider parent;
};
struct TestCameraProviderClass {
    GstDeviceProviderClass parent_class;
};
G_DEFINE_TYPE(TestCameraProvider, test_camera_provider, GST_TYPE_DEVICE_PROVIDER)

GList* test_camera_probe(GstDeviceProvider*) {
    GstCaps* caps = gst_caps_from_string(
        "video/x-raw,width=640,height=480; video/x-raw,width=320,height=240;"
        "image/jpeg,width=1280,height=720; image/jpeg,width=640,height=480");
    GstStructure* properties =
        gst_structure_new("properties", "device.path", G_TYPE_STRING, "/dev/video7", nullptr);
    GstDevice* device = GST_DEVICE(g_object_new(test_camera_get_type(), "display-name",
                                                "Test Webcam", "device-class", "Video/Source",
                                                "caps", caps, "properties", properties, nullptr));
    gst_caps_unref(caps);
    gst_structure_free(properties);
    return g_list_append(nullptr, gst_object_ref_sink(device));
}
void test_camera_provider_class_init(TestCameraProviderClass* klass) {
    GstDeviceProviderClass* provider = GST_DEVICE_PROVIDER_CLASS(klass);
    provider->probe = test_camera_probe;
    gst_device_provider_class_set_static_metadata(provider, "Test cameras", "Video/Source",
                                                  "A camera of the test's own", "Flarewake");
}
void test_camera_provider_init(TestCameraProvider*) {}

TEST(VideoSource, ListsEachCameraWithItsPathNameAndSizes) {
    gst_init(nullptr, nullptr);
    // Alone among the providers, so that a camera of the machine's does
    // not change the list.
    GList* providers = gst_device_provider_factory_list_get_device_providers(GST_RANK_NONE);
    for (GList* item = providers; item != nullptr; item = item->next) {
        gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(item->data), GST_RANK_NONE);
    }
    gst_plugin_feature_list_free(providers);
    ASSERT_TRUE(gst_device_provider_register(nullptr, "testcameras", GST_RANK_PRIMARY,
                                             test_camera_provider_get_type()));
    char text[512];
    ASSERT_EQ(DSVL_VideoSource::ListDevices(text, sizeof text), 1) << text;
    EXPECT_STREQ(text, "/dev/video7  Test Webcam  1280x720 640x480 320x240\n");
    // Cut to the room there is, and ended.
    char small[8];
    ASSERT_EQ(DSVL_VideoSource::ListDevices(small, sizeof small), 1);
    EXPECT_STREQ(small, "/dev/vi");
}

}  // namespace
