// The flarewake element in a GstHarness: the program's own effect on the
// same frames, one pass per buffer or passes at a display's refresh, the
// caps it takes and refuses, the timestamps it keeps, what a flush or a new
// segment does, and elements side by side in one pipeline and on threads.
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "effect/pass_clock.h"
#include "replay.h"
#include "tests/app/control_scenes.h"
#include "tests/app/moving_disc.h"

// The plugin linked into the test, registered by the function its
// definition gives.
extern "C" {
GST_PLUGIN_STATIC_DECLARE(flarewake);
}

namespace {

constexpr const char CAPS_320X240[] =
    "video/x-raw, format=BGRx, width=320, height=240, framerate=25/1";
constexpr size_t FRAME_BYTES = EFFECT_PIXELS * 4;

using Screen = std::vector<uint32_t>;

// A harness around one element, with a bus of its own to read its errors
// from.
struct Harness {
    GstHarness* harness = nullptr;
    GstBus* bus = nullptr;

    // pass_rate -1 leaves the element's default.
    explicit Harness(int pass_rate = -1) {
        harness = gst_harness_new("flarewake");
        if (pass_rate >= 0) {
            g_object_set(harness->element, "pass-rate", pass_rate, nullptr);
        }
        bus = gst_bus_new();
        gst_element_set_bus(harness->element, bus);
    }
    ~Harness() {
        gst_harness_teardown(harness);
        gst_object_unref(bus);
    }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // The text of the first error the element posted, empty if none.
    std::string error() {
        GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        if (message == nullptr) {
            return "";
        }
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        std::string text = error->message;
        g_error_free(error);
        gst_message_unref(message);
        return text;
    }
};

GstBuffer* frame_buffer(const std::vector<uint32_t>& top_down, GstClockTime pts,
                        GstClockTime duration) {
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, FRAME_BYTES, nullptr);
    gst_buffer_fill(buffer, 0, top_down.data(), FRAME_BYTES);
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DURATION(buffer) = duration;
    return buffer;
}

// The pixels of an output buffer, as 0x00RRGGBB words like the screen's.
Screen screen_of(GstBuffer* buffer) {
    Screen screen(EFFECT_PIXELS);
    EXPECT_EQ(gst_buffer_get_size(buffer), FRAME_BYTES);
    gst_buffer_extract(buffer, 0, screen.data(), FRAME_BYTES);
    return screen;
}

// Pushes one frame and gives the element's output for it.
Screen pass(Harness& run, const scene::Picture& picture, GstClockTime pts) {
    EXPECT_EQ(
        gst_harness_push(run.harness, frame_buffer(picture.top_down(), pts, 40 * GST_MSECOND)),
        GST_FLOW_OK);
    GstBuffer* out = gst_harness_pull(run.harness);
    Screen screen = screen_of(out);
    gst_buffer_unref(out);
    return screen;
}

// Every screen the moving disc gives, its buffers stamped from first_pts
// on in a segment that starts there, so that their running times are the
// program's clock readings.
std::vector<Screen> moving_disc_screens(Harness& run, GstClockTime first_pts) {
    gst_harness_set_src_caps_str(run.harness, CAPS_320X240);
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    segment.start = first_pts;
    segment.time = first_pts;
    EXPECT_TRUE(gst_harness_push_event(run.harness, gst_event_new_segment(&segment)));
    std::vector<Screen> screens;
    for (int32_t i = 0; i < scene::MOVING_DISC_PASSES; ++i) {
        const GstClockTime pts = first_pts + scene::MOVING_DISC_STEP_MS * i * GST_MSECOND;
        screens.push_back(pass(run, scene::moving_disc_frame(i, EFFECT_WIDTH, EFFECT_HEIGHT), pts));
    }
    return screens;
}

bool lit(const Screen& screen) {
    for (uint32_t p : screen) {
        if ((p & 0xFFFFFF) != 0) {
            return true;
        }
    }
    return false;
}

class ElementTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gst_init(nullptr, nullptr);
        GST_PLUGIN_STATIC_REGISTER(flarewake);
        // The element under test is the one linked into this program, not
        // one that GStreamer found in a plugin file (an installed plugin).
        GstElementFactory* factory = gst_element_factory_find("flarewake");
        ASSERT_NE(factory, nullptr);
        GstPlugin* plugin = gst_plugin_feature_get_plugin(GST_PLUGIN_FEATURE(factory));
        const gchar* file = plugin != nullptr ? gst_plugin_get_filename(plugin) : nullptr;
        const std::string from = file != nullptr ? file : "";
        if (plugin != nullptr) {
            gst_object_unref(plugin);
        }
        gst_object_unref(factory);
        ASSERT_EQ(from, "") << "the flarewake element is not the one linked in";
    }
};

// With one pass per buffer, the element's last screen is the program's own
// golden picture of the scene, whether its running times start at 0 or
// come from a segment that starts later: the clock is the running time,
// not the timestamp.
TEST_F(ElementTest, OnePassPerBufferGivesTheProgramsGoldenPicture) {
    const std::vector<uint32_t> golden = scene::read_ppm(scene::MOVING_DISC_GOLDEN);
    ASSERT_FALSE(golden.empty());
    const GstClockTime first_stamps[] = {0, 7 * GST_SECOND + 3 * GST_MSECOND};
    for (GstClockTime first_pts : first_stamps) {
        SCOPED_TRACE(first_pts);
        Harness run(0);
        const std::vector<Screen> screens = moving_disc_screens(run, first_pts);
        ASSERT_EQ(screens.size(), static_cast<size_t>(scene::MOVING_DISC_PASSES));
        int32_t differing = 0;
        for (int32_t i = 0; i < EFFECT_PIXELS; ++i) {
            // The screen's unused top byte is not part of the picture.
            differing += (screens.back()[i] & 0xFFFFFF) != golden[i] ? 1 : 0;
        }
        EXPECT_EQ(differing, 0);
    }
}

// The differing pixels of two screens, the unused top byte left out.
int32_t differing_pixels(const Screen& screen, const uint32_t* expected) {
    int32_t differing = 0;
    for (int32_t i = 0; i < EFFECT_PIXELS; ++i) {
        differing += ((screen[i] ^ expected[i]) & 0xFFFFFF) != 0 ? 1 : 0;
    }
    return differing;
}

// With one pass per buffer, a pass reads the clock at its buffer's running
// time in whole ms, rounded down: buffers a fraction of a ms past a whole
// one (0.999999 ms, 1.5 ms, 40.6 ms ...) give, screen for screen, what an
// instance of the effect gives with its passes at those whole ms, and not
// what it gives a ms later, at another zoom.
TEST_F(ElementTest, OnePassPerBufferReadsTheClockInWholeMsRoundedDown) {
    // Each buffer's time past the whole 40 ms it follows.
    const GstClockTime fractions[] = {999999, 1500000, 600000};
    for (GstClockTime fraction : fractions) {
        SCOPED_TRACE(fraction);
        Harness run(0);
        gst_harness_set_src_caps_str(run.harness, CAPS_320X240);
        Effect* down = effect_create(nullptr);
        Effect* later = effect_create(nullptr);
        ASSERT_NE(down, nullptr);
        ASSERT_NE(later, nullptr);
        int32_t later_differs = 0;
        for (int32_t i = 0; i < scene::MOVING_DISC_PASSES; ++i) {
            const GstClockTime pts = scene::MOVING_DISC_STEP_MS * i * GST_MSECOND + fraction;
            const scene::Picture picture = scene::moving_disc_frame(i, EFFECT_WIDTH, EFFECT_HEIGHT);
            const Screen screen = pass(run, picture, pts);
            const std::vector<uint32_t> top_down = picture.top_down();
            const EffectFrame frame{reinterpret_cast<const uint8_t*>(top_down.data()),
                                    EFFECT_WIDTH * 4};
            const int32_t ms = static_cast<int32_t>(pts / GST_MSECOND);
            effect_pass(*down, &frame, ms);
            effect_pass(*later, &frame, ms + 1);
            ASSERT_EQ(down->zoom_fx, zoom_compute(ms));
            ASSERT_EQ(differing_pixels(screen, down->pictures.screen), 0)
                << "frame " << i << " at " << pts << " ns";
            later_differs += differing_pixels(screen, later->pictures.screen) != 0 ? 1 : 0;
        }
        // The fraction matters: a clock a ms later would show.
        EXPECT_GT(later_differs, scene::MOVING_DISC_PASSES / 2);
        effect_destroy(down);
        effect_destroy(later);
    }
}

// Two runs of the same input give the same output, every frame, byte for
// byte: nothing of the first run is left for the second.
TEST_F(ElementTest, TwoRunsGiveIdenticalFrames) {
    std::vector<Screen> first;
    {
        Harness run;
        first = moving_disc_screens(run, 0);
    }
    Harness run;
    const std::vector<Screen> second = moving_disc_screens(run, 0);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(first[i], second[i]) << "frame " << i;
    }
    EXPECT_TRUE(lit(second.back()));
}

// Each output buffer carries its input's timestamp and duration.
TEST_F(ElementTest, TimestampsPassThrough) {
    Harness run;
    gst_harness_set_src_caps_str(run.harness, CAPS_320X240);
    const scene::Picture black(EFFECT_WIDTH, EFFECT_HEIGHT);
    const struct {
        GstClockTime pts, duration;
    } stamps[] = {{0, 40 * GST_MSECOND},
                  {40 * GST_MSECOND, 33 * GST_MSECOND},
                  {GST_SECOND + 1, 17 * GST_MSECOND},
                  {GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE}};
    for (const auto& stamp : stamps) {
        ASSERT_EQ(gst_harness_push(run.harness,
                                   frame_buffer(black.top_down(), stamp.pts, stamp.duration)),
                  GST_FLOW_OK);
        GstBuffer* out = gst_harness_pull(run.harness);
        EXPECT_EQ(GST_BUFFER_PTS(out), stamp.pts);
        EXPECT_EQ(GST_BUFFER_DURATION(out), stamp.duration);
        gst_buffer_unref(out);
    }
}

// After a flush, or a new segment alone, a black frame gives a black
// screen: the trail the disc drew before is gone.  Without either, the
// same black frame still shows the trail.
TEST_F(ElementTest, FlushOrNewSegmentClearsTheTrail) {
    enum class Between { nothing, flush, segment };
    for (Between between : {Between::nothing, Between::flush, Between::segment}) {
        SCOPED_TRACE(static_cast<int>(between));
        Harness run;
        const std::vector<Screen> screens = moving_disc_screens(run, 0);
        ASSERT_TRUE(lit(screens.back()));
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        if (between == Between::flush) {
            ASSERT_TRUE(gst_harness_push_event(run.harness, gst_event_new_flush_start()));
            ASSERT_TRUE(gst_harness_push_event(run.harness, gst_event_new_flush_stop(TRUE)));
            ASSERT_TRUE(gst_harness_push_event(run.harness, gst_event_new_segment(&segment)));
        } else if (between == Between::segment) {
            ASSERT_TRUE(gst_harness_push_event(run.harness, gst_event_new_segment(&segment)));
        }
        const Screen after =
            pass(run, scene::Picture(EFFECT_WIDTH, EFFECT_HEIGHT),
                 scene::MOVING_DISC_PASSES * scene::MOVING_DISC_STEP_MS * GST_MSECOND);
        EXPECT_EQ(lit(after), between == Between::nothing);
    }
}

// Caps of another format, or past the largest size, are refused when they
// are offered, with an error that says what the element takes and what to
// put before it.
TEST_F(ElementTest, OtherCapsAreRefusedWithAClearMessage) {
    for (const char* caps : {"video/x-raw, format=I420, width=320, height=240, framerate=25/1",
                             "video/x-raw, format=RGBx, width=320, height=240, framerate=25/1",
                             "video/x-raw, format=BGRx, width=8000, height=240, framerate=25/1"}) {
        SCOPED_TRACE(caps);
        Harness run;
        gst_harness_play(run.harness);
        ASSERT_TRUE(gst_harness_push_event(run.harness, gst_event_new_stream_start("refused")));
        gst_harness_push_event(run.harness, gst_event_new_caps(gst_caps_from_string(caps)));
        const scene::Picture black(EFFECT_WIDTH, EFFECT_HEIGHT);
        EXPECT_EQ(gst_harness_push(run.harness, frame_buffer(black.top_down(), 0, 0)),
                  GST_FLOW_NOT_NEGOTIATED);
        const std::string error = run.error();
        EXPECT_NE(error.find("takes BGRx video"), std::string::npos) << error;
        EXPECT_NE(error.find("videoconvert"), std::string::npos) << error;
    }
}

// What the harness's sink was given: the last output's size, its pixels
// (0x00RRGGBB, top row first) and the orientation the tags passed on.
struct Drawn {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    std::string orientation;
};

// The mean column and row of an output's lit pixels, as fractions of its
// width and height; -1 when none is lit.
std::pair<double, double> lit_centre(const Drawn& drawn) {
    double columns = 0;
    double rows = 0;
    long count = 0;
    for (int y = 0; y < drawn.height; ++y) {
        for (int x = 0; x < drawn.width; ++x) {
            if ((drawn.pixels[static_cast<size_t>(y) * drawn.width + x] >> 8 & 0xFF) > 64) {
                columns += x;
                rows += y;
                ++count;
            }
        }
    }
    if (count == 0) {
        return {-1, -1};
    }
    return {columns / count / drawn.width, rows / count / drawn.height};
}

// Frames of a light moving up the left side of the picture as shown (a
// fifth of the way in), stored width x height and turned as orientation
// says, through an element whose output is drawn at the size downstream
// asks for (empty: the element's own choice).
Drawn draw_light(int width, int height, const char* orientation, const char* output) {
    Harness run;
    if (output[0] != '\0') {
        gst_harness_set_sink_caps_str(run.harness, output);
    }
    gst_harness_set_src_caps_str(run.harness,
                                 ("video/x-raw, format=BGRx, width=" + std::to_string(width) +
                                  ", height=" + std::to_string(height) + ", framerate=30/1")
                                     .c_str());
    const bool turned = orientation[0] != '\0';
    if (turned) {
        EXPECT_TRUE(gst_harness_push_event(
            run.harness,
            gst_event_new_tag(gst_tag_list_new(GST_TAG_IMAGE_ORIENTATION, orientation, nullptr))));
    }
    // Shown sides: a quarter turn swaps them.
    const int shown_width = turned ? height : width;
    const int shown_height = turned ? width : height;
    constexpr int FRAMES = 45;
    Drawn drawn;
    for (int i = 0; i < FRAMES; ++i) {
        std::vector<uint32_t> stored(static_cast<size_t>(width) * height, 0);
        const int cu = shown_width / 5;
        const int cv = shown_height * 4 / 5 - shown_height * 3 / 5 * i / FRAMES;
        const int radius = shown_width / 40 + 2;
        for (int v = cv - radius; v <= cv + radius; ++v) {
            for (int u = cu - radius; u <= cu + radius; ++u) {
                if ((u - cu) * (u - cu) + (v - cv) * (v - cv) > radius * radius) {
                    continue;
                }
                // Shown (u, v) of a picture turned clockwise a quarter is
                // stored at column v, row height - 1 - u.
                const int x = turned ? v : u;
                const int y = turned ? height - 1 - u : v;
                stored[static_cast<size_t>(y) * width + x] = scene::WHITE;
            }
        }
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, stored.size() * 4, nullptr);
        gst_buffer_fill(buffer, 0, stored.data(), stored.size() * 4);
        GST_BUFFER_PTS(buffer) = i * GST_SECOND / 30;
        GST_BUFFER_DURATION(buffer) = GST_SECOND / 30;
        EXPECT_EQ(gst_harness_push(run.harness, buffer), GST_FLOW_OK);
        GstBuffer* out = gst_harness_pull(run.harness);
        GstCaps* caps = gst_pad_get_current_caps(run.harness->sinkpad);
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        gst_structure_get_int(s, "width", &drawn.width);
        gst_structure_get_int(s, "height", &drawn.height);
        gst_caps_unref(caps);
        drawn.pixels.resize(static_cast<size_t>(drawn.width) * drawn.height);
        EXPECT_EQ(gst_buffer_get_size(out), drawn.pixels.size() * 4);
        gst_buffer_extract(out, 0, drawn.pixels.data(), drawn.pixels.size() * 4);
        for (uint32_t& p : drawn.pixels) {
            p &= 0xFFFFFF;
        }
        gst_buffer_unref(out);
    }
    while (GstEvent* event = gst_harness_try_pull_event(run.harness)) {
        GstTagList* tags = nullptr;
        gchar* value = nullptr;
        if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
            gst_event_parse_tag(event, &tags);
            if (gst_tag_list_get_string(tags, GST_TAG_IMAGE_ORIENTATION, &value)) {
                drawn.orientation = value;
                g_free(value);
            }
        }
        gst_event_unref(event);
    }
    return drawn;
}

// Frames of any size are taken, turned as their orientation tag says, and
// drawn at the picture's own size as shown unless downstream asks for
// another; the trail of a light moving up the left side runs up the right
// side (mirrored), and the tags passed on say the picture is upright.
TEST_F(ElementTest, AnySizeIsDrawnAtThePicturesOwnSizeAsShown) {
    const struct {
        int width, height;
        const char* orientation;
        const char* output;
        int out_width, out_height;
    } cases[] = {
        {640, 360, "", "", 640, 360},
        {640, 360, "rotate-90", "", 360, 640},
        {640, 360, "", "video/x-raw, format=BGRx, width=1280, height=720", 1280, 720},
        {400, 300, "", "video/x-raw, format=BGRx, width=320, height=240", 320, 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                     c.orientation + " " + c.output);
        const Drawn drawn = draw_light(c.width, c.height, c.orientation, c.output);
        EXPECT_EQ(drawn.width, c.out_width);
        EXPECT_EQ(drawn.height, c.out_height);
        const auto [column, row] = lit_centre(drawn);
        EXPECT_GT(column, 0.6) << row;
        if (c.orientation[0] != '\0') {
            EXPECT_EQ(drawn.orientation, "rotate-0");
        }
    }
}

// A buffer whose memory does not hold the picture its video meta claims
// (a stride past its end, an offset past it, a stride shorter than a row)
// is dropped with one warning for the element's life, however many come,
// and a good buffer after them goes through.  Read as the meta says, the
// first two would read past the buffer.
TEST_F(ElementTest, BuffersThatDoNotHoldTheirPictureAreDroppedWithOneWarning) {
    constexpr gint ROW = EFFECT_WIDTH * 4;
    const struct {
        const char* what;
        gsize offset;
        gint stride;
    } cases[] = {
        {"a stride twice a row", 0, 2 * ROW},
        {"an offset past the picture's end", FRAME_BYTES / 2, ROW},
        {"a stride shorter than a row", 0, ROW / 2},
    };
    const scene::Picture black(EFFECT_WIDTH, EFFECT_HEIGHT);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Harness run(0);
        gst_harness_set_src_caps_str(run.harness, CAPS_320X240);
        constexpr int BAD_BUFFERS = 3;
        for (int i = 0; i < BAD_BUFFERS; ++i) {
            GstBuffer* buffer = frame_buffer(black.top_down(), i * 40 * GST_MSECOND, 0);
            gsize offsets[GST_VIDEO_MAX_PLANES] = {c.offset};
            gint strides[GST_VIDEO_MAX_PLANES] = {c.stride};
            gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_BGRx,
                                           EFFECT_WIDTH, EFFECT_HEIGHT, 1, offsets, strides);
            EXPECT_EQ(gst_harness_push(run.harness, buffer), GST_FLOW_OK);
        }
        EXPECT_EQ(gst_harness_buffers_in_queue(run.harness), 0u);
        int warnings = 0;
        while (GstMessage* message = gst_bus_pop_filtered(run.bus, GST_MESSAGE_WARNING)) {
            GError* error = nullptr;
            gst_message_parse_warning(message, &error, nullptr);
            EXPECT_NE(std::string(error->message).find("does not hold its picture"),
                      std::string::npos)
                << error->message;
            g_error_free(error);
            gst_message_unref(message);
            ++warnings;
        }
        EXPECT_EQ(warnings, 1);
        pass(run, black, BAD_BUFFERS * 40 * GST_MSECOND);
    }
}

// In a pipeline, caps the element cannot take reach it and are refused in
// its own words, whether linked straight to a source of another format
// (which a bare link check would have refused with "could not link") or
// behind a decoder; while a converter before it is steered to what it
// takes.
TEST_F(ElementTest, PipelinesSayWhatTheElementTakes) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "GStreamer's streaming threads are out of ThreadSanitizer's sight";
#endif
    const struct {
        const char* description;
        bool refused;
    } cases[] = {
        {"videotestsrc num-buffers=5 ! video/x-raw,format=I420,width=320,height=240 ! flarewake "
         "! fakesink",
         true},
        {"videotestsrc num-buffers=5 ! video/x-raw,width=8000,height=240 ! flarewake ! fakesink",
         true},
        {"videotestsrc num-buffers=5 ! video/x-raw,format=I420,width=320,height=240 ! videoconvert "
         "! flarewake ! videoconvert ! video/x-raw,format=I420 ! fakesink",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        GError* parse_error = nullptr;
        GstElement* pipeline = gst_parse_launch(c.description, &parse_error);
        ASSERT_EQ(parse_error, nullptr) << parse_error->message;
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* end = gst_bus_timed_pop_filtered(
            bus, 20 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        ASSERT_NE(end, nullptr) << "neither an end nor an error within 20 s";
        if (c.refused) {
            ASSERT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_ERROR);
            GError* error = nullptr;
            gst_message_parse_error(end, &error, nullptr);
            const std::string from = GST_OBJECT_NAME(GST_MESSAGE_SRC(end));
            EXPECT_EQ(from.rfind("flarewake", 0), 0u) << from;
            EXPECT_EQ(std::string(error->message).rfind("flarewake takes ", 0), 0u)
                << error->message;
            g_error_free(error);
        } else {
            EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS);
        }
        gst_message_unref(end);
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
}

// At the default pass rate the element's screens are the program's on the
// same frames at the same times, with its passes at 60 a second: for
// frames at 30, 60 and 25 a second, and for buffers without durations,
// whose length then comes from the caps' rate, or, with none, which get
// one pass each.
TEST_F(ElementTest, DefaultPassRateGivesTheWindowsPasses) {
    constexpr int32_t FRAMES = scene::MOVING_DISC_PASSES;
    const struct {
        const char* name;
        int fps;              // the caps' rate, 0 for a variable one
        bool with_durations;  // on the buffers themselves
    } streams[] = {{"30 fps", 30, true},
                   {"60 fps", 60, true},
                   {"25 fps", 25, true},
                   {"30 fps, no durations", 30, false},
                   {"variable rate, no durations", 0, false}};
    for (const auto& stream : streams) {
        SCOPED_TRACE(stream.name);
        const int fps = stream.fps != 0 ? stream.fps : 30;
        std::vector<replay::Frame> frames;
        for (int32_t i = 0; i < FRAMES; ++i) {
            const GstClockTime pts = gst_util_uint64_scale(i, GST_SECOND, fps);
            const GstClockTime next = gst_util_uint64_scale(i + 1, GST_SECOND, fps);
            frames.push_back({scene::moving_disc_frame(i, EFFECT_WIDTH, EFFECT_HEIGHT).top_down(),
                              static_cast<int64_t>(pts), static_cast<int64_t>(next - pts)});
        }
        Harness run;
        const std::string caps = "video/x-raw, format=BGRx, width=320, height=240, framerate=" +
                                 std::to_string(stream.fps) + "/1";
        gst_harness_set_src_caps_str(run.harness, caps.c_str());
        std::vector<Screen> element;
        for (replay::Frame& frame : frames) {
            const GstClockTime duration =
                stream.with_durations ? frame.duration_ns : GST_CLOCK_TIME_NONE;
            ASSERT_EQ(gst_harness_push(run.harness,
                                       frame_buffer(frame.top_down, frame.time_ns, duration)),
                      GST_FLOW_OK);
            GstBuffer* out = gst_harness_pull(run.harness);
            element.push_back(screen_of(out));
            gst_buffer_unref(out);
            if (!stream.with_durations && stream.fps != 0) {
                // The caps' rate: 10^9 / fps, rounded down.
                frame.duration_ns = static_cast<int64_t>(GST_SECOND / fps);
            } else if (!stream.with_durations) {
                frame.duration_ns = -1;
            }
        }
        const std::vector<Screen> program = replay::program_screens(frames, 60);
        ASSERT_EQ(element.size(), program.size());
        for (size_t i = 0; i < element.size(); ++i) {
            ASSERT_EQ(element[i], program[i]) << "frame " << i;
        }
        EXPECT_TRUE(lit(element.back()));
    }
}

// What a fakesink receives, each buffer's pixels, kept from its streaming
// thread under a lock of the test's own (GStreamer's, which order the
// streaming thread and the end of the run, are out of ThreadSanitizer's
// sight).
struct Received {
    std::mutex lock;
    std::vector<Screen> screens;
};

void keep_frame(GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
    auto* received = static_cast<Received*>(data);
    Screen screen = screen_of(buffer);
    std::lock_guard<std::mutex> hold(received->lock);
    received->screens.push_back(std::move(screen));
}

// Runs a pipeline whose sinks are named out0, out1, ... to its end and
// gives what each received.
std::vector<std::vector<Screen>> run_to_end(const std::string& description, int sinks) {
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    EXPECT_NE(pipeline, nullptr);
    std::vector<Received> received(sinks);
    for (int i = 0; i < sinks; ++i) {
        GstElement* sink =
            gst_bin_get_by_name(GST_BIN(pipeline), ("out" + std::to_string(i)).c_str());
        g_object_set(sink, "signal-handoffs", TRUE, nullptr);
        g_signal_connect(sink, "handoff", G_CALLBACK(keep_frame), &received[i]);
        gst_object_unref(sink);
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end = gst_bus_timed_pop_filtered(
        bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    EXPECT_NE(end, nullptr);
    if (end != nullptr) {
        EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS);
        gst_message_unref(end);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    std::vector<std::vector<Screen>> screens;
    for (Received& sink : received) {
        std::lock_guard<std::mutex> hold(sink.lock);
        screens.push_back(std::move(sink.screens));
    }
    return screens;
}

constexpr char BALL_SOURCE[] =
    "videotestsrc pattern=ball num-buffers=60 ! "
    "video/x-raw,format=BGRx,width=320,height=240,framerate=30/1 ! ";

// The ball's pipeline, ending in REST.
std::string ball_then(const char* rest) {
    std::string pipeline = BALL_SOURCE;
    pipeline += rest;
    return pipeline;
}

// Every element has an effect of its own: two in one pipeline, and two
// pipelines running at once on two threads, each give byte for byte what
// one element alone gives.
TEST_F(ElementTest, ElementsSideBySideEachGiveTheSoloOutput) {
#if defined(__SANITIZE_THREAD__)
    // GStreamer hands its streaming threads work through GLib's own queues,
    // which ThreadSanitizer cannot see: every use of an element on a thread
    // of its pool looks unordered.  ElementsOnTwoThreadsAtOnce runs two
    // elements at once on threads of the test's own instead.
    GTEST_SKIP() << "GStreamer's streaming threads are out of ThreadSanitizer's sight";
#endif
    const std::vector<Screen> solo = run_to_end(ball_then("flarewake ! fakesink name=out0"), 1)[0];
    ASSERT_EQ(solo.size(), 60u);
    ASSERT_TRUE(lit(solo.back()));

    const std::vector<std::vector<Screen>> teed = run_to_end(
        ball_then("tee name=t t. ! queue ! flarewake ! fakesink name=out0 t. ! queue ! flarewake ! "
                  "fakesink name=out1"),
        2);
    EXPECT_EQ(teed[0], solo);
    EXPECT_EQ(teed[1], solo);

    std::vector<Screen> threaded[2];
    std::thread runs[2];
    for (int i = 0; i < 2; ++i) {
        runs[i] = std::thread([&threaded, i] {
            threaded[i] = run_to_end(ball_then("flarewake ! fakesink name=out0"), 1)[0];
        });
    }
    for (std::thread& run : runs) {
        run.join();
    }
    EXPECT_EQ(threaded[0], solo);
    EXPECT_EQ(threaded[1], solo);
}

// Two elements driven at the same time from two threads, one each, while a
// third thread changes their pass rate back and forth: each gives byte for
// byte what the same element gives alone, at the rate it had for each
// buffer.  Threads of the test's own, so that ThreadSanitizer sees every
// use of the elements and would report any state they shared.
TEST_F(ElementTest, ElementsOnTwoThreadsAtOnce) {
    auto screens = [](Harness& run) { return moving_disc_screens(run, 0); };
    std::vector<Screen> solo;
    {
        Harness run;
        solo = screens(run);
    }
    ASSERT_TRUE(lit(solo.back()));

    Harness first;
    Harness second;
    std::vector<Screen> outputs[2];
    std::thread runs[2] = {std::thread([&] { outputs[0] = screens(first); }),
                           std::thread([&] { outputs[1] = screens(second); })};
    // The rate set is the one the element has, so the screens do not
    // change: what is tested is that setting it from elsewhere is safe.
    std::thread setter([&] {
        for (int i = 0; i < 200; ++i) {
            g_object_set((i % 2 == 0 ? first : second).harness->element, "pass-rate",
                         PASS_RATE_DEFAULT, nullptr);
        }
    });
    for (std::thread& run : runs) {
        run.join();
    }
    setter.join();
    EXPECT_EQ(outputs[0], solo);
    EXPECT_EQ(outputs[1], solo);
}

// ---- the controls ----------------------------------------------------------

// The controls as the element's properties of the same names.
void set_controls(GstElement* element, const EffectSettings& s) {
    g_object_set(element, "trail", s.trail, "sensitivity", s.sensitivity, "motion", s.motion,
                 "colour", static_cast<gint>(s.colour), "mirror", s.mirror ? TRUE : FALSE, "zoom",
                 s.zoom, "background", static_cast<gint>(s.background), "background-strength",
                 static_cast<gint>(s.strength), nullptr);
}

// The scene's buffers, one pass each at its running time, and the screen
// after each.
std::vector<Screen> control_scene_screens(Harness& run, const scene::ControlScene& played) {
    gst_harness_set_src_caps_str(run.harness, CAPS_320X240);
    std::vector<Screen> screens;
    for (int32_t i = 0; i < played.passes; ++i) {
        screens.push_back(pass(run, played.frame(i), scene::CONTROL_STEP_MS * i * GST_MSECOND));
    }
    return screens;
}

// The scene as the program's window runs it, one pass per frame.
std::vector<Screen> control_scene_program(const scene::ControlScene& played,
                                          const EffectSettings& settings) {
    std::vector<replay::Frame> frames;
    for (int32_t i = 0; i < played.passes; ++i) {
        frames.push_back({played.frame(i).top_down(),
                          static_cast<int64_t>(scene::CONTROL_STEP_MS) * i * 1000000, -1});
    }
    return replay::program_screens(frames, PASS_RATE_DEFAULT, settings);
}

// Each row of the controls' table through the element's properties: what
// the row must show, and byte for byte the program's screens with the same
// controls.
TEST_F(ElementTest, EachControlChangesThePictureAsItSays) {
    for (const scene::ControlCase& c : scene::control_cases()) {
        SCOPED_TRACE(std::string(c.control) + ", " + c.scene->name + ": " + c.seen);
        Harness run(PASS_RATE_PER_FRAME);
        set_controls(run.harness->element, c.settings);
        const std::vector<Screen> screens = control_scene_screens(run, *c.scene);
        EXPECT_EQ(c.check(screens.back()), "");
        EXPECT_TRUE(screens == control_scene_program(*c.scene, c.settings));
    }
}

// The output at twice the screen's size, 640 x 480 BGRx.
constexpr size_t WIDE_OUTPUT_BYTES = static_cast<size_t>(4) * 4 * EFFECT_PIXELS;

// That output, 2 x 2 pixels averaged back to one: what the table's checks
// read.
Screen halved(GstBuffer* buffer) {
    constexpr int32_t WIDE = 2 * EFFECT_WIDTH;
    std::vector<uint32_t> out(static_cast<size_t>(4) * EFFECT_PIXELS);
    EXPECT_EQ(gst_buffer_get_size(buffer), WIDE_OUTPUT_BYTES);
    gst_buffer_extract(buffer, 0, out.data(), out.size() * 4);
    Screen screen(EFFECT_PIXELS);
    for (int32_t y = 0; y < EFFECT_HEIGHT; ++y) {
        for (int32_t x = 0; x < EFFECT_WIDTH; ++x) {
            uint32_t p = 0;
            for (int32_t shift : {0, 8, 16}) {
                uint32_t sum = 2;
                for (int32_t k = 0; k < 4; ++k) {
                    sum += out[(2 * y + k / 2) * WIDE + 2 * x + k % 2] >> shift & 0xFFu;
                }
                p |= (sum / 4) << shift;
            }
            screen[y * EFFECT_WIDTH + x] = p;
        }
    }
    return screen;
}

// Each row of the controls' table at an output of another size, 640 x
// 480: drawn from the glow at that size, every control shows as it does
// on the screen (the colour's ramp, the mirror's side, the fixed zoom's
// place, the picture under the trail, mirrored with it, at its strength).
TEST_F(ElementTest, EachControlShowsAtAnotherOutputSize) {
    for (const scene::ControlCase& c : scene::control_cases()) {
        SCOPED_TRACE(std::string(c.control) + ", " + c.scene->name + ": " + c.seen);
        Harness run(PASS_RATE_PER_FRAME);
        set_controls(run.harness->element, c.settings);
        gst_harness_set_sink_caps_str(run.harness,
                                      "video/x-raw, format=BGRx, width=640, height=480");
        gst_harness_set_src_caps_str(run.harness, CAPS_320X240);
        Screen last;
        for (int32_t i = 0; i < c.scene->passes; ++i) {
            const GstClockTime pts = scene::CONTROL_STEP_MS * i * GST_MSECOND;
            ASSERT_EQ(gst_harness_push(run.harness, frame_buffer(c.scene->frame(i).top_down(), pts,
                                                                 40 * GST_MSECOND)),
                      GST_FLOW_OK);
            GstBuffer* out = gst_harness_pull(run.harness);
            // The checks read the last screen alone; averaging each one,
            // under the sanitizers, was most of the test's time.
            if (i + 1 == c.scene->passes) {
                last = halved(out);
            } else {
                EXPECT_EQ(gst_buffer_get_size(out), WIDE_OUTPUT_BYTES);
            }
            gst_buffer_unref(out);
        }
        EXPECT_EQ(c.check(last), "");
    }
}

// The properties read back as set, start at the effect's own look, and a
// zoom between the swing and 1.0 is refused with the value kept.
TEST_F(ElementTest, ControlsReadBackAndRefuseAZoomBelowOne) {
    Harness run;
    GstElement* element = run.harness->element;
    gdouble trail = 0;
    gdouble zoom = -1;
    gint colour = -1;
    gboolean mirror = FALSE;
    g_object_get(element, "trail", &trail, "zoom", &zoom, "colour", &colour, "mirror", &mirror,
                 nullptr);
    EXPECT_DOUBLE_EQ(trail, EFFECT_TRAIL_DEFAULT);
    EXPECT_EQ(zoom, EFFECT_ZOOM_SWING);
    EXPECT_EQ(colour, EFFECT_COLOUR_GREEN);
    EXPECT_TRUE(mirror);
    g_object_set(element, "zoom", 1.5, nullptr);
    g_object_set(element, "zoom", 0.5, nullptr);
    g_object_get(element, "zoom", &zoom, nullptr);
    EXPECT_EQ(zoom, 1.5);
}

// A property set from another thread while buffers flow: ThreadSanitizer
// sees every use (the test's own threads drive the element), and a change
// made between two buffers shows in the second.
TEST_F(ElementTest, APropertySetFromAnotherThreadShowsWithinOneBuffer) {
    Harness run(PASS_RATE_PER_FRAME);
    GstElement* element = run.harness->element;
    gst_harness_set_src_caps_str(run.harness, CAPS_320X240);
    const scene::ControlScene& played = scene::LEFT_LIGHT;
    int32_t i = 0;
    // Buffers flow on this thread while another flips the mirror back and
    // forth and sets the trail.
    std::thread setter([element] {
        for (int k = 0; k < 200; ++k) {
            g_object_set(element, "mirror", k % 2 == 0 ? FALSE : TRUE, "trail",
                         k % 2 == 0 ? 1.0 : EFFECT_TRAIL_DEFAULT, nullptr);
        }
    });
    for (; i < played.passes / 2; ++i) {
        pass(run, played.frame(i), scene::CONTROL_STEP_MS * i * GST_MSECOND);
    }
    setter.join();
    ASSERT_TRUE(lit(pass(run, played.frame(i), scene::CONTROL_STEP_MS * i * GST_MSECOND)));
    ++i;
    for (const auto& change : {std::pair<const char*, int>{"green", EFFECT_COLOUR_GREEN},
                               {"fire", EFFECT_COLOUR_FIRE}}) {
        SCOPED_TRACE(change.first);
        std::thread([element, &change] {
            g_object_set(element, "colour", change.second, nullptr);
        }).join();
        const Screen next = pass(run, played.frame(i), scene::CONTROL_STEP_MS * i * GST_MSECOND);
        ++i;
        EXPECT_EQ(
            change.second == EFFECT_COLOUR_FIRE ? scene::fire_ramp(next) : scene::green_ramp(next),
            "");
    }
}

}  // namespace
