// The frei0r plugin, flarewake.so, as its hosts meet it: loaded by path,
// its description and parameters (frei0r's kinds, 0..1 doubles mapped onto
// the controls' ranges, the effect's defaults), the sizes it takes, and its
// frames against the flarewake element's on the same frames at the same
// times and size: called in this process, and through the real hosts,
// FFmpeg's frei0r filter (alone and as two instances in one graph) and
// MLT's melt, each reading and writing raw RGBA so that no colour
// conversion stands between the plugin and the comparison.
#include <dlfcn.h>
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <frei0r.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "effect/effect.h"
#include "tests/app/moving_disc.h"

extern "C" {
GST_PLUGIN_STATIC_DECLARE(flarewake);
}

namespace {

using Frame = std::vector<uint32_t>;  // 0x00RRGGBB words, the top row first

// The plugin's entry points, looked up in the build's flarewake.so.
struct Plugin {
    void* library = nullptr;
    int (*init)() = nullptr;
    void (*deinit)() = nullptr;
    void (*plugin_info)(f0r_plugin_info_t*) = nullptr;
    void (*param_info)(f0r_param_info_t*, int) = nullptr;
    f0r_instance_t (*construct)(unsigned int, unsigned int) = nullptr;
    void (*destruct)(f0r_instance_t) = nullptr;
    void (*set_param)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*get_param)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*) = nullptr;
};

template <typename Function>
void look_up(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    ASSERT_NE(function, nullptr) << name;
}

Plugin& plugin() {
    static Plugin loaded = [] {
        Plugin p;
        p.library = dlopen(FLAREWAKE_FREI0R_DIR "/flarewake.so", RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(p.library, nullptr) << dlerror();
        if (p.library != nullptr) {
            look_up(p.library, "f0r_init", p.init);
            look_up(p.library, "f0r_deinit", p.deinit);
            look_up(p.library, "f0r_get_plugin_info", p.plugin_info);
            look_up(p.library, "f0r_get_param_info", p.param_info);
            look_up(p.library, "f0r_construct", p.construct);
            look_up(p.library, "f0r_destruct", p.destruct);
            look_up(p.library, "f0r_set_param_value", p.set_param);
            look_up(p.library, "f0r_get_param_value", p.get_param);
            look_up(p.library, "f0r_update", p.update);
        }
        return p;
    }();
    return loaded;
}

// ---- the scene --------------------------------------------------------------

constexpr int32_t FRAMES = 40;
constexpr int32_t RATE = 30;

// A light crossing the frame diagonally, its size wavering so that the
// trail moves at the swinging zoom too, over a still grey block that the
// picture under the trail shows; scaled to the frame's size.
Frame scene_frame(int32_t k, int32_t width, int32_t height) {
    scene::Picture picture(width, height);
    picture.block(width / 10, height / 2, width / 6, height / 5, 0x505050);
    const int32_t radius = height / 14 + (k % 3 - 1) * (height / 80 + 1);
    picture.disc(width / 8 + width * 3 / 4 * k / FRAMES, height / 5 + height * 3 / 5 * k / FRAMES,
                 radius, scene::WHITE);
    return picture.top_down();
}

std::vector<Frame> scene_frames(int32_t width, int32_t height) {
    std::vector<Frame> frames;
    for (int32_t k = 0; k < FRAMES; ++k) {
        frames.push_back(scene_frame(k, width, height));
    }
    return frames;
}

// Frame k's time, as GStreamer's demuxers and MLT's positions give it: k
// frames of 1/RATE s, in whole ns rounded down.
int64_t frame_ns(int32_t k) {
    return static_cast<int64_t>(k) * 1000000000 / RATE;
}

uint32_t rgba_of(uint32_t p) {
    return 0xFF000000u | (p & 0xFF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
}
uint32_t effect_of(uint32_t rgba) {
    return (rgba & 0xFF00u) | (rgba >> 16 & 0xFFu) | (rgba & 0xFFu) << 16;
}

bool lit(const Frame& frame) {
    for (uint32_t p : frame) {
        if (p != 0) {
            return true;
        }
    }
    return false;
}

// ---- the element's frames ---------------------------------------------------

// The controls as the element's properties.
void set_element_controls(GstElement* element, const EffectSettings& s) {
    g_object_set(element, "trail", s.trail, "sensitivity", s.sensitivity, "motion", s.motion,
                 "colour", static_cast<gint>(s.colour), "mirror", s.mirror ? TRUE : FALSE, "zoom",
                 s.zoom, "background", static_cast<gint>(s.background), "background-strength",
                 static_cast<gint>(s.strength), nullptr);
}

// The element's outputs for the frames, at their own size, its passes at
// its default rate.  A frei0r host gives a frame's time and not its
// length: the plugin takes the shortest time between frames as their
// length, so the first frame, whose length it cannot know, takes one
// pass.  The element is given the same: its first buffer without a
// duration (and caps without a rate), the others one frame's length.
std::vector<Frame> element_frames(const std::vector<Frame>& frames, int32_t width, int32_t height,
                                  const EffectSettings& settings) {
    GstHarness* harness = gst_harness_new("flarewake");
    set_element_controls(harness->element, settings);
    const std::string caps = "video/x-raw, format=BGRx, width=" + std::to_string(width) +
                             ", height=" + std::to_string(height) + ", framerate=0/1";
    gst_harness_set_src_caps_str(harness, caps.c_str());
    const size_t bytes = frames[0].size() * sizeof(uint32_t);
    std::vector<Frame> outputs;
    for (size_t k = 0; k < frames.size(); ++k) {
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
        gst_buffer_fill(buffer, 0, frames[k].data(), bytes);
        GST_BUFFER_PTS(buffer) = frame_ns(static_cast<int32_t>(k));
        GST_BUFFER_DURATION(buffer) = k == 0 ? GST_CLOCK_TIME_NONE : frame_ns(1);
        EXPECT_EQ(gst_harness_push(harness, buffer), GST_FLOW_OK);
        GstBuffer* out = gst_harness_pull(harness);
        Frame frame(frames[k].size());
        EXPECT_EQ(gst_buffer_get_size(out), bytes);
        gst_buffer_extract(out, 0, frame.data(), bytes);
        for (uint32_t& p : frame) {
            p &= 0xFFFFFFu;
        }
        gst_buffer_unref(out);
        outputs.push_back(std::move(frame));
    }
    gst_harness_teardown(harness);
    return outputs;
}

// The same frames, or the first frame and pixel that differ.
::testing::AssertionResult same_frames(const std::vector<Frame>& actual,
                                       const std::vector<Frame>& expected) {
    if (actual.empty() || actual.size() > expected.size()) {
        return ::testing::AssertionFailure()
               << actual.size() << " frames, of " << expected.size() << " expected";
    }
    for (size_t k = 0; k < actual.size(); ++k) {
        if (actual[k].size() != expected[k].size()) {
            return ::testing::AssertionFailure() << "frame " << k << " has another size";
        }
        for (size_t i = 0; i < actual[k].size(); ++i) {
            if (actual[k][i] != expected[k][i]) {
                return ::testing::AssertionFailure()
                       << "frame " << k << ", pixel " << i << ": 0x" << std::hex << actual[k][i]
                       << ", expected 0x" << expected[k][i];
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// ---- parameters ---------------------------------------------------------------

// A control set on the plugin as a host sets it, and on the element in the
// control's own units.
struct HostParams {
    const char* ffmpeg;  // filter_params, every parameter in order
    const char* melt;    // the filter's properties, by the parameters' names
    EffectSettings settings;
};

EffectSettings changed_settings() {
    EffectSettings s = EFFECT_SETTINGS_DEFAULT;
    s.trail = 0.1 + 0.5 * 6.3;
    s.sensitivity = 0.4 * 255;
    s.motion = 0.2 * 255;
    s.colour = EFFECT_COLOUR_FIRE;
    s.mirror = false;
    s.zoom = 1.0 + 0.5 * 1.8;
    s.background = EFFECT_BACKGROUND_PICTURE;
    s.strength = 50;
    return s;
}

const HostParams DEFAULTS{"", "", EFFECT_SETTINGS_DEFAULT};
const HostParams CHANGED{"0.5|0.4|0.2|fire|n|0.5|picture|0.5",
                         "trail=0.5 sensitivity=0.4 motion=0.2 colour=fire mirror=0 zoom=0.5 "
                         "background=picture background-strength=0.5",
                         changed_settings()};

// ---- the hosts ----------------------------------------------------------------

// A scratch folder of the test's own, removed with it.
struct Scratch {
    std::string path;
    Scratch() {
        char name[] = "/tmp/flarewake_frei0r_XXXXXX";
        path = mkdtemp(name) != nullptr ? name : "";
    }
    ~Scratch() {
        if (!path.empty()) {
            std::system(("rm -rf '" + path + "'").c_str());
        }
    }
    std::string file(const char* name) const { return path + "/" + name; }
};

void write_rgba(const std::string& path, const std::vector<Frame>& frames) {
    std::ofstream out(path, std::ios::binary);
    for (const Frame& frame : frames) {
        for (uint32_t p : frame) {
            const uint32_t word = rgba_of(p);
            out.write(reinterpret_cast<const char*>(&word), sizeof(word));
        }
    }
}

// The frames of a raw RGBA file, alpha dropped; every one must be opaque.
std::vector<Frame> read_rgba(const std::string& path, int32_t width, int32_t height) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    const size_t pixels = static_cast<size_t>(width) * height;
    std::vector<Frame> frames;
    for (size_t at = 0; at + pixels * 4 <= bytes.size(); at += pixels * 4) {
        Frame frame(pixels);
        for (size_t i = 0; i < pixels; ++i) {
            uint32_t word = 0;
            std::memcpy(&word, bytes.data() + at + 4 * i, 4);
            EXPECT_EQ(word >> 24, 0xFFu) << "frame " << frames.size() << " is not opaque";
            frame[i] = effect_of(word);
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Runs a host's command with FREI0R_PATH at the build's plugin, its output
// kept in log: its exit status, or -1 when it did not exit (a signal, or no
// shell to run it).
int run_host_status(const std::string& command, const std::string& log) {
    const std::string line =
        "FREI0R_PATH='" FLAREWAKE_FREI0R_DIR "' " + command + " >'" + log + "' 2>&1";
    const int status = std::system(line.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same, true when the command ends well.
bool run_host(const std::string& command, const std::string& log) {
    return run_host_status(command, log) == 0;
}

std::string log_text(const std::string& log) {
    std::ifstream in(log);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string size_text(int32_t width, int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// The raw RGBA input that FFmpeg reads, at RATE frames a second.
std::string ffmpeg_input(const std::string& in, int32_t width, int32_t height) {
    return "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt rgba -s " + size_text(width, height) +
           " -r " + std::to_string(RATE) + " -i '" + in + "' ";
}

std::string ffmpeg_filter(const HostParams& params) {
    std::string filter = "frei0r=filter_name=flarewake";
    if (params.ffmpeg[0] != '\0') {
        filter += std::string(":filter_params=") + params.ffmpeg;
    }
    return filter;
}

const char RAW_OUT[] = " -f rawvideo -pix_fmt rgba ";

class Frei0rTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gst_init(nullptr, nullptr);
        GST_PLUGIN_STATIC_REGISTER(flarewake);
    }
};

// The hosts load the plugin into programs of their own, which cannot load
// one built with a sanitizer; this process's runs of it stand in there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "the hosts cannot load a sanitized plugin"
#else
#define SKIP_UNDER_SANITIZERS() (void)0
#endif

// ---- the plugin's description -------------------------------------------------

TEST_F(Frei0rTest, DescribesAFilterOfRgbaByItsNameAuthorAndLicence) {
    Plugin& p = plugin();
    ASSERT_NE(p.library, nullptr);
    EXPECT_EQ(p.init(), 1);
    f0r_plugin_info_t info{};
    p.plugin_info(&info);
    EXPECT_STREQ(info.name, "flarewake");
    EXPECT_STREQ(info.author, "The Flarewake developers");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    EXPECT_EQ(info.num_params, 8);
    EXPECT_NE(std::strstr(info.explanation, "Licence: MIT"), nullptr);
    p.deinit();
}

// Only frei0r's entry points are seen from outside: the engine inside
// stays apart from any other in the process.
TEST_F(Frei0rTest, ShowsOnlyFrei0rsEntryPoints) {
    FILE* nm = popen("nm -D --defined-only '" FLAREWAKE_FREI0R_DIR "/flarewake.so'", "r");
    ASSERT_NE(nm, nullptr);
    char line[512];
    int count = 0;
    while (std::fgets(line, sizeof(line), nm) != nullptr) {
        const char* name = std::strrchr(line, ' ');
        ASSERT_NE(name, nullptr) << line;
        EXPECT_EQ(std::strncmp(name + 1, "f0r_", 4), 0) << line;
        ++count;
    }
    EXPECT_EQ(pclose(nm), 0);
    EXPECT_EQ(count, 9);
}

// Each parameter's name, frei0r kind and default (a fresh instance's
// value: the effect's own look on 0..1), and values set read back as set,
// clamped to 0..1; a name that is no choice, or NaN, is not taken.
TEST_F(Frei0rTest, ParametersAreTheControlsOnFrei0rsKinds) {
    Plugin& p = plugin();
    ASSERT_NE(p.library, nullptr);
    const struct {
        const char* name;
        int type;
        double default_value;
        const char* default_name;
    } params[] = {
        {"trail", F0R_PARAM_DOUBLE, (131.0 / 60 - 0.1) / 6.3, nullptr},
        {"sensitivity", F0R_PARAM_DOUBLE, 129.1 / 255, nullptr},
        {"motion", F0R_PARAM_DOUBLE, 40.825 / 255, nullptr},
        {"colour", F0R_PARAM_STRING, 0, "green"},
        {"mirror", F0R_PARAM_BOOL, 1, nullptr},
        {"zoom", F0R_PARAM_DOUBLE, 0, nullptr},
        {"background", F0R_PARAM_STRING, 0, "none"},
        {"background-strength", F0R_PARAM_DOUBLE, 1, nullptr},
    };
    f0r_instance_t instance = p.construct(320, 240);
    ASSERT_NE(instance, nullptr);
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(params[k].name);
        f0r_param_info_t info{};
        p.param_info(&info, k);
        EXPECT_STREQ(info.name, params[k].name);
        EXPECT_EQ(info.type, params[k].type);
        EXPECT_NE(info.explanation, nullptr);
        if (params[k].type == F0R_PARAM_STRING) {
            const char* value = nullptr;
            p.get_param(instance, &value, k);
            EXPECT_STREQ(value, params[k].default_name);
        } else {
            double value = -1;
            p.get_param(instance, &value, k);
            EXPECT_NEAR(value, params[k].default_value, 1e-12);
        }
    }

    const struct {
        int index;
        double set, got;
    } doubles[] = {
        {0, 0.5, 0.5}, {0, 1.5, 1.0}, {1, 0.25, 0.25}, {2, -1, 0},    {4, 0, 0},
        {4, 1, 1},     {5, 0.5, 0.5}, {5, 0, 0},       {7, 0.5, 0.5}, {7, 0.33, 0.33},
    };
    for (const auto& d : doubles) {
        SCOPED_TRACE(::testing::Message() << params[d.index].name << " set to " << d.set);
        double value = d.set;
        p.set_param(instance, &value, d.index);
        value = -1;
        p.get_param(instance, &value, d.index);
        EXPECT_NEAR(value, d.got, 1e-12);
    }
    double nan = std::nan("");
    p.set_param(instance, &nan, 0);
    double trail = -1;
    p.get_param(instance, &trail, 0);
    EXPECT_NEAR(trail, 1.0, 1e-12);

    const struct {
        int index;
        const char* set;
        const char* got;
    } strings[] = {
        {3, "ice", "ice"},         {3, "purple", "ice"}, {3, "white", "white"},
        {6, "picture", "picture"}, {6, "", "picture"},   {6, "none", "none"},
    };
    for (const auto& s : strings) {
        SCOPED_TRACE(::testing::Message() << params[s.index].name << " set to " << s.set);
        const char* value = s.set;
        p.set_param(instance, &value, s.index);
        value = nullptr;
        p.get_param(instance, &value, s.index);
        EXPECT_STREQ(value, s.got);
    }
    p.destruct(instance);
}

// Sizes from 1 x 1 to 8K are taken, none outside them; frames of odd
// sizes and shapes are drawn, opaque.
TEST_F(Frei0rTest, TakesAnySizeUpTo8K) {
    Plugin& p = plugin();
    ASSERT_NE(p.library, nullptr);
    EXPECT_EQ(p.construct(0, 240), nullptr);
    EXPECT_EQ(p.construct(320, 0), nullptr);
    EXPECT_EQ(p.construct(7681, 240), nullptr);
    EXPECT_EQ(p.construct(320, 4321), nullptr);
    f0r_instance_t largest = p.construct(7680, 4320);
    EXPECT_NE(largest, nullptr);
    p.destruct(largest);
    for (const auto& [width, height] : {std::pair{1u, 1u}, {33u, 17u}, {1280u, 2u}}) {
        SCOPED_TRACE(::testing::Message() << width << "x" << height);
        f0r_instance_t instance = p.construct(width, height);
        ASSERT_NE(instance, nullptr);
        std::vector<uint32_t> in(static_cast<size_t>(width) * height, 0xFFFFFFFFu);
        std::vector<uint32_t> out(in.size(), 0);
        p.update(instance, 0.0, in.data(), out.data());
        p.update(instance, 1.0 / RATE, in.data(), out.data());
        EXPECT_EQ(out[0] >> 24, 0xFFu);
        p.destruct(instance);
    }
}

// ---- its frames -----------------------------------------------------------------

// The plugin's frames for the scene, called here with frei0r's seconds,
// its controls set from the host's 0..1 values.
std::vector<Frame> plugin_frames(const std::vector<Frame>& frames, int32_t width, int32_t height,
                                 const HostParams& params) {
    Plugin& p = plugin();
    f0r_instance_t instance =
        p.construct(static_cast<unsigned>(width), static_cast<unsigned>(height));
    EXPECT_NE(instance, nullptr);
    if (params.ffmpeg[0] != '\0') {
        const char* at = params.ffmpeg;
        for (int k = 0; *at != '\0'; ++k) {
            const char* end = std::strchr(at, '|');
            const std::string value = end != nullptr ? std::string(at, end) : std::string(at);
            f0r_param_info_t info{};
            p.param_info(&info, k);
            if (info.type == F0R_PARAM_STRING) {
                const char* text = value.c_str();
                p.set_param(instance, &text, k);
            } else {
                double number =
                    info.type == F0R_PARAM_BOOL ? (value == "y" ? 1.0 : 0.0) : std::stod(value);
                p.set_param(instance, &number, k);
            }
            at = end != nullptr ? end + 1 : at + value.size();
        }
    }
    std::vector<Frame> outputs;
    std::vector<uint32_t> in(frames[0].size());
    std::vector<uint32_t> out(frames[0].size());
    for (size_t k = 0; k < frames.size(); ++k) {
        for (size_t i = 0; i < in.size(); ++i) {
            in[i] = rgba_of(frames[k][i]);
        }
        p.update(instance, static_cast<double>(k) / RATE, in.data(), out.data());
        Frame frame(out.size());
        for (size_t i = 0; i < out.size(); ++i) {
            frame[i] = effect_of(out[i]);
        }
        outputs.push_back(std::move(frame));
    }
    p.destruct(instance);
    return outputs;
}

struct SizeCase {
    int32_t width, height;
    const HostParams* params;
    const char* name;
};
// The effect's own size (read in place, drawn as the screen), and a 16:9
// frame fitted between bars and drawn at its own size.
const SizeCase SIZES[] = {
    {320, 240, &DEFAULTS, "320x240, defaults"},
    {640, 360, &DEFAULTS, "640x360, defaults"},
    {640, 360, &CHANGED, "640x360, every control changed"},
};

TEST_F(Frei0rTest, FramesInThisProcessAreTheElements) {
    ASSERT_NE(plugin().library, nullptr);
    for (const SizeCase& c : SIZES) {
        SCOPED_TRACE(c.name);
        const std::vector<Frame> frames = scene_frames(c.width, c.height);
        const std::vector<Frame> expected =
            element_frames(frames, c.width, c.height, c.params->settings);
        ASSERT_TRUE(lit(expected.back()));
        EXPECT_TRUE(same_frames(plugin_frames(frames, c.width, c.height, *c.params), expected));
    }
}

// FFmpeg's frei0r filter (which passes milliseconds for frei0r's seconds)
// on raw RGBA in and out: every frame is the element's.
TEST_F(Frei0rTest, FfmpegsFramesAreTheElements) {
    SKIP_UNDER_SANITIZERS();
    for (const SizeCase& c : SIZES) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        const std::vector<Frame> frames = scene_frames(c.width, c.height);
        write_rgba(scratch.file("in.rgba"), frames);
        const std::string command = ffmpeg_input(scratch.file("in.rgba"), c.width, c.height) +
                                    "-vf '" + ffmpeg_filter(*c.params) + "'" + RAW_OUT + "'" +
                                    scratch.file("out.rgba") + "'";
        ASSERT_TRUE(run_host(command, scratch.file("log"))) << log_text(scratch.file("log"));
        const std::vector<Frame> got = read_rgba(scratch.file("out.rgba"), c.width, c.height);
        EXPECT_EQ(got.size(), frames.size());
        const std::vector<Frame> expected =
            element_frames(frames, c.width, c.height, c.params->settings);
        ASSERT_TRUE(lit(expected.back()));
        EXPECT_TRUE(same_frames(got, expected));
    }
}

// Two instances in one graph, each with its own parameters, each give
// what it gives alone.
TEST_F(Frei0rTest, TwoInstancesInOneFfmpegGraphEachGiveTheirSoloFrames) {
    SKIP_UNDER_SANITIZERS();
    constexpr int32_t W = 640;
    constexpr int32_t H = 360;
    Scratch scratch;
    write_rgba(scratch.file("in.rgba"), scene_frames(W, H));
    const std::string input = ffmpeg_input(scratch.file("in.rgba"), W, H);
    const HostParams* both[2] = {&DEFAULTS, &CHANGED};
    std::vector<Frame> solo[2];
    for (int k = 0; k < 2; ++k) {
        const std::string out = scratch.file(k == 0 ? "solo0.rgba" : "solo1.rgba");
        ASSERT_TRUE(
            run_host(input + "-vf '" + ffmpeg_filter(*both[k]) + "'" + RAW_OUT + "'" + out + "'",
                     scratch.file("log")))
            << log_text(scratch.file("log"));
        solo[k] = read_rgba(out, W, H);
        ASSERT_EQ(solo[k].size(), static_cast<size_t>(FRAMES));
    }
    ASSERT_NE(solo[0], solo[1]);
    const std::string graph = "[0:v]split[a][b];[a]" + ffmpeg_filter(*both[0]) + "[x];[b]" +
                              ffmpeg_filter(*both[1]) + "[y]";
    ASSERT_TRUE(run_host(input + "-filter_complex '" + graph + "' -map '[x]'" + RAW_OUT + "'" +
                             scratch.file("x.rgba") + "' -map '[y]'" + RAW_OUT + "'" +
                             scratch.file("y.rgba") + "'",
                         scratch.file("log")))
        << log_text(scratch.file("log"));
    EXPECT_TRUE(same_frames(read_rgba(scratch.file("x.rgba"), W, H), solo[0]));
    EXPECT_TRUE(same_frames(read_rgba(scratch.file("y.rgba"), W, H), solo[1]));
}

// How many times melt is run when it writes nothing or hangs (see below).
constexpr int MELT_ATTEMPTS = 5;
// How long one run of melt may take: these few frames take it well under a
// second, several on a busy machine; one still running then has hung.
// timeout(1) ends it, and says so by its status: 124 when melt ended on
// SIGTERM, 137 when it had to be killed a moment later.
constexpr char MELT_BOUND[] = "timeout -k 2 15 ";
constexpr int MELT_TIMED_OUT = 124;
constexpr int MELT_KILLED = 137;

// MLT's melt, the editors' engine: a clip of raw RGBA (in NUT) through
// frei0r.flarewake, its parameters by name, into raw RGBA, on a profile of
// the clip's size and rate, one thread and no frame dropped: every frame
// it gives is the element's.
TEST_F(Frei0rTest, MeltsFramesAreTheElements) {
    SKIP_UNDER_SANITIZERS();
    for (const SizeCase& c : SIZES) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        const std::vector<Frame> frames = scene_frames(c.width, c.height);
        write_rgba(scratch.file("in.rgba"), frames);
        ASSERT_TRUE(run_host(ffmpeg_input(scratch.file("in.rgba"), c.width, c.height) +
                                 "-c:v rawvideo -pix_fmt rgba '" + scratch.file("in.nut") + "'",
                             scratch.file("log")))
            << log_text(scratch.file("log"));
        std::ofstream(scratch.file("profile"))
            << "description=flarewake test\nframe_rate_num=" << RATE
            << "\nframe_rate_den=1\nwidth=" << c.width << "\nheight=" << c.height
            << "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\ndisplay_aspect_num="
            << c.width << "\ndisplay_aspect_den=" << c.height << "\ncolorspace=601\n";
        const std::string command =
            std::string(MELT_BOUND) + "melt -silent -profile '" + scratch.file("profile") + "' '" +
            scratch.file("in.nut") + "' -filter frei0r.flarewake " + c.params->melt +
            " -consumer 'avformat:" + scratch.file("out.rgba") +
            "' f=rawvideo vcodec=rawvideo pix_fmt=rgba an=1 real_time=-1 </dev/null";
        // melt 7.12 now and then ends with status 0 before its consumer has
        // written a frame, saying nothing, or never ends: with eight runs at
        // once on two cores, of 120 runs 3 wrote nothing and 5 hung with
        // the filter, 14 and 2 without it.  Such a run is made again.  Its
        // keyboard is none, so that it never waits for one.
        std::vector<Frame> got;
        for (int attempt = 0; attempt < MELT_ATTEMPTS && got.empty(); ++attempt) {
            const int status = run_host_status(command, scratch.file("log"));
            if (status == MELT_TIMED_OUT || status == MELT_KILLED) {
                continue;
            }
            ASSERT_EQ(status, 0) << log_text(scratch.file("log"));
            got = read_rgba(scratch.file("out.rgba"), c.width, c.height);
        }
        EXPECT_GE(got.size(), static_cast<size_t>(FRAMES - 2));
        const std::vector<Frame> expected =
            element_frames(frames, c.width, c.height, c.params->settings);
        ASSERT_TRUE(lit(expected.back()));
        EXPECT_TRUE(same_frames(got, expected));
    }
}

}  // namespace
