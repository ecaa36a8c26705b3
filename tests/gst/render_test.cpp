// flarewake --render as a user runs it: a clip made here through the
// effect into each kind of file, what the frames show, the same frames on
// every run, Ctrl+C and SIGTERM, every input it refuses, and the clips of
// the shapes, sounds and times cameras and phones write (made once before
// the tests, by make_clips.sh) at their own size, shape and sound.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "desktop.h"
#include "effect/picture.h"
#include "replay.h"
#include "video_file.h"

namespace {

namespace fs = std::filesystem;

// A render of a few seconds of video takes well under this, even on a
// loaded machine.
constexpr int RENDER_LIMIT_MS = 120000;
constexpr int CLIP_FRAMES = 60;

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/flarewake-render-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        clip_ = dir_ + "/ball.webm";
        ASSERT_TRUE(video_file::make_ball_clip(clip_, CLIP_FRAMES));
    }
    void TearDown() override {
        fs::remove_all(dir_);
        for (const char* plugin : {"vpx", "x264"}) {
            fs::remove_all(dir_ + "-without-" + plugin);
        }
    }

    // The files the render left in the folder, other than the clip, by
    // name.
    std::vector<std::string> written() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            if (entry.path() != clip_) {
                names.push_back(entry.path().filename());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
    std::string clip_;
};

struct Rendered {
    int status;
    std::string err;
};

Rendered render(const std::vector<std::string>& arguments,
                const std::vector<desktop::Process::Setting>& settings = {}) {
    std::vector<std::string> argv = {FLAREWAKE_EXE, "--render"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    desktop::Process program(argv, settings);
    return {program.wait_exit(RENDER_LIMIT_MS).value_or(-1), program.err()};
}

int lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The program's last line: its text from the last "flarewake: " on (after
// the progress line of a render that had started), empty when there is
// none.
std::string last_said(const std::string& err) {
    const size_t at = err.rfind("flarewake: ");
    return at != std::string::npos ? err.substr(at) : "";
}

// Where the light is in a frame: the mean column of the pixels whose
// blue, green and red are all above the threshold; -1 where none is.
int light_column(const video_file::Frame& frame, int threshold) {
    long sum = 0;
    long count = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const uint8_t* p = &frame.bytes[(static_cast<size_t>(y) * frame.width + x) * 4];
            if (p[0] > threshold && p[1] > threshold && p[2] > threshold) {
                sum += x;
                ++count;
            }
        }
    }
    return count > 0 ? static_cast<int>(sum / count) : -1;
}

// Each kind of file decodes to one frame per input frame, at 320 x 240 or
// the size asked for, under its own name with nothing else left beside it.
TEST_F(RenderTest, BallClipRendersToEveryKindOfFile) {
    const struct {
        const char* name;
        const char* size;
        int width, height;
    } cases[] = {
        {"trail.webm", nullptr, 320, 240},
        {"trail.mkv", "640x480", 640, 480},
        {"trail.MP4", nullptr, 320, 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir_ + "/" + c.name;
        std::vector<std::string> arguments = {clip_, out};
        if (c.size != nullptr) {
            arguments.insert(arguments.end(), {"--size", c.size});
        }
        const Rendered rendered = render(arguments);
        ASSERT_EQ(rendered.status, 0) << rendered.err;
        const std::string said = last_said(rendered.err);
        EXPECT_TRUE(
            said.starts_with("flarewake: rendered " + std::to_string(CLIP_FRAMES) + " frames in "))
            << rendered.err;
        EXPECT_TRUE(said.ends_with(" frames/s) to '" + out + "'\n")) << rendered.err;
        EXPECT_EQ(lines(said), 1) << rendered.err;
        EXPECT_EQ(written(), std::vector<std::string>{c.name});
        const std::vector<video_file::Frame> frames = video_file::decode(out);
        ASSERT_EQ(frames.size(), static_cast<size_t>(CLIP_FRAMES));
        EXPECT_EQ(frames.front().width, c.width);
        EXPECT_EQ(frames.front().height, c.height);
        fs::remove(out);
    }
}

// The trail's bright head is on the other side of the picture from the
// ball, frame after frame; and a second render gives the same frames.
TEST_F(RenderTest, TrailIsMirroredAndTheSameOnEveryRun) {
    const std::string first = dir_ + "/first.webm";
    const std::string second = dir_ + "/second.webm";
    ASSERT_EQ(render({clip_, first}).status, 0);
    ASSERT_EQ(render({clip_, second}).status, 0);
    const std::vector<video_file::Frame> input = video_file::decode(clip_);
    const std::vector<video_file::Frame> output = video_file::decode(first);
    ASSERT_EQ(input.size(), output.size());
    int judged = 0;
    int mirrored = 0;
    for (size_t i = 0; i < input.size(); ++i) {
        const int ball = light_column(input[i], 200);
        const int head = light_column(output[i], 120);
        // Only where the ball is clearly off the middle and a head shows.
        if (ball < 0 || head < 0 || std::abs(ball - 160) < 40) {
            continue;
        }
        ++judged;
        mirrored += (ball - 160) * (head - 160) < 0 ? 1 : 0;
    }
    EXPECT_GT(judged, CLIP_FRAMES / 4);
    EXPECT_GE(mirrored * 10, judged * 9) << mirrored << " of " << judged;

    const std::vector<video_file::Frame> again = video_file::decode(second);
    ASSERT_EQ(again.size(), output.size());
    for (size_t i = 0; i < output.size(); ++i) {
        ASSERT_EQ(again[i].bytes, output[i].bytes) << "frame " << i;
    }
}

// The trail's lit pixels: those whose brightness (BT.601's luma, without
// its offset) is at least LIT_LUMA, about that of green 64.  Luma, because
// the encoders keep it at every pixel while they share the colour between
// four: a trail's colours come back changed at its edges, its brightness
// does not.  The faintest glow is left out: the encoders smear it, and the
// count of it comes back up to a quarter off.
constexpr int LIT_LUMA = 32;

bool lit_colour(int red, int green, int blue) {
    return (66 * red + 129 * green + 25 * blue + 128) >> 8 >= LIT_LUMA;
}

int lit_pixels(const std::vector<uint8_t>& bgrx) {
    int count = 0;
    for (size_t i = 0; i + 3 < bgrx.size(); i += 4) {
        count += lit_colour(bgrx[i + 2], bgrx[i + 1], bgrx[i]) ? 1 : 0;
    }
    return count;
}

int lit_pixels(const replay::Screen& screen) {
    int count = 0;
    for (uint32_t p : screen) {
        count += lit_colour(p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF) ? 1 : 0;
    }
    return count;
}

// A small light moving fast (the ball of a 1280 x 720 clip, fitted into the
// effect's picture as a disc of a few pixels) leaves the trail the window
// would draw of it:
// at every second the render's lit pixels are within a tenth of the
// window's passes on the same frames, where one pass per frame would lose
// the light for whole seconds.
TEST_F(RenderTest, SmallFastLightLeavesTheWindowsTrail) {
    constexpr int SECONDS = 5;
    constexpr int FPS = 30;
    const std::string clip = dir_ + "/ball720.webm";
    ASSERT_TRUE(video_file::make_ball_clip(clip, (SECONDS + 1) * FPS, 1280, 720));
    const std::string out = dir_ + "/trail.webm";
    const Rendered rendered = render({clip, out, "--size", "320x240"});
    ASSERT_EQ(rendered.status, 0) << rendered.err;

    // The window's passes on the same frames as the render fits them into
    // the effect's picture: 16:9 between black bars.
    const std::vector<video_file::Frame> input = video_file::decode(clip);
    static PictureFit fit;
    picture_fit_plan(fit, 1280, 720, PictureOrientation::identity, 16, 9);
    std::vector<replay::Frame> frames;
    std::vector<uint32_t> analysis(EFFECT_PIXELS);
    for (const video_file::Frame& frame : input) {
        ASSERT_EQ(frame.width, 1280);
        const EffectFrame fitted =
            picture_fit_frame(fit, frame.bytes.data(), 1280 * 4, analysis.data());
        replay::Frame pixels{std::vector<uint32_t>(EFFECT_PIXELS), frame.pts, frame.duration};
        std::memcpy(pixels.top_down.data(), fitted.top_row, EFFECT_PIXELS * 4);
        frames.push_back(std::move(pixels));
    }
    const std::vector<replay::Screen> window = replay::program_screens(frames, 60);
    const std::vector<video_file::Frame> output = video_file::decode(out);
    ASSERT_EQ(output.size(), window.size());
    for (int second = 1; second <= SECONDS; ++second) {
        SCOPED_TRACE(second);
        const size_t frame = static_cast<size_t>(second) * FPS;
        const int expected = lit_pixels(window[frame]);
        const int actual = lit_pixels(output[frame].bytes);
        EXPECT_GT(expected, 0);
        EXPECT_LE(std::abs(actual - expected) * 10, expected)
            << "render " << actual << ", window " << expected;
    }
}

// Ctrl+C or SIGTERM during a render ends it with the shell's status for an
// interrupted program and leaves no file, complete-looking or partial.
TEST_F(RenderTest, InterruptedRenderLeavesNoFile) {
    const std::string long_clip = dir_ + "/long.webm";
    ASSERT_TRUE(video_file::make_ball_clip(long_clip, 3000));
    for (int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        const std::string out = dir_ + "/cut.webm";
        desktop::Process program({FLAREWAKE_EXE, "--render", long_clip, out}, {});
        ASSERT_TRUE(desktop::wait_until(
            [&] { return program.err().find("rendering") != std::string::npos; }, 20000));
        kill(program.pid(), signal_number);
        EXPECT_EQ(program.wait_exit(20000), std::optional<int>(130)) << program.err();
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(written(), std::vector<std::string>{"long.webm"});
        EXPECT_EQ(last_said(program.err()),
                  "flarewake: render interrupted; '" + out + "' not written\n");
    }
}

// The test's own system plugins (the system's folder when it is run
// without the environment ctest gives it), less some, with a registry of
// their own, in a folder of the test's beside dir.  The flarewake plugin is
// still the build's, found through GST_PLUGIN_PATH_1_0, never one installed
// in the system's folder.
std::vector<desktop::Process::Setting> without_plugins(const std::string& dir,
                                                       const std::vector<std::string>& left_out) {
    const char* own = std::getenv("GST_PLUGIN_SYSTEM_PATH_1_0");
    const fs::path system = own != nullptr ? own : FLAREWAKE_GST_SYSTEM_PLUGINS;
    const std::string plugins = dir + "-without-" + left_out.front();
    fs::create_directory(plugins);
    const auto left = [&](const fs::path& name) {
        return std::any_of(left_out.begin(), left_out.end(), [&](const std::string& plugin) {
            return name == "libgst" + plugin + ".so";
        });
    };
    for (const auto& entry : fs::directory_iterator(system)) {
        const fs::path name = entry.path().filename();
        if (!left(name) && name != "libgstflarewake.so" && name.extension() == ".so" &&
            !fs::exists(plugins / name)) {
            fs::create_symlink(entry.path(), plugins / name);
        }
    }
    return {{"GST_PLUGIN_SYSTEM_PATH_1_0", plugins},
            {"GST_REGISTRY_1_0", plugins + "/registry.bin"}};
}

// Each input the render cannot use gives one line that names the problem
// and what to do, a failure status below 128, and no file.
TEST_F(RenderTest, RefusedInputsSayWhatIsWrong) {
    const std::string junk = dir_ + "/junk.webm";
    std::ofstream(junk) << "not a video\n";
    const std::string sound = dir_ + "/sound.webm";
    ASSERT_TRUE(video_file::make_sound_clip(sound));
    const std::string missing = dir_ + "/missing.webm";
    const std::string out = dir_ + "/out.webm";
    const std::string unfolded = dir_ + "/no-such-folder/out.webm";
    // The problem's whole line: head, then GStreamer's own words when the
    // tail is not empty, then tail.  Paths are quoted as given.  A file
    // nothing recognises is not told to install a decoder; one whose
    // decoder is missing is.
    const struct {
        std::string input, output;
        std::string head, tail;
        std::vector<std::string> without;  // the plugins left out
    } cases[] = {
        {missing,
         out,
         "flarewake: cannot read '" + missing + "': No such file or directory\n",
         "",
         {}},
        {junk,
         out,
         "flarewake: cannot render '" + junk +
             "': it is not a video file that can be read, or it is damaged\n",
         "",
         {}},
        {clip_,
         dir_ + "/undecoded.mp4",
         "flarewake: cannot render '" + clip_ + "': it needs a decoder that is not installed: ",
         " (install gstreamer1.0-libav, gstreamer1.0-plugins-good)\n",
         {"vpx", "libav"}},
        {sound, out, "flarewake: cannot render '" + sound + "': it has no video\n", "", {}},
        {clip_,
         dir_ + "/out.avi",
         "flarewake: '" + dir_ +
             "/out.avi': unknown kind of video file; name it .webm, .mkv or .mp4\n",
         "",
         {}},
        {clip_, unfolded, "flarewake: cannot write '" + unfolded + "': ", "\n", {}},
        {clip_,
         dir_ + "/out.mp4",
         "flarewake: cannot write .mp4 files: GStreamer's x264enc is not installed; install "
         "gstreamer1.0-plugins-ugly (sudo apt-get install gstreamer1.0-plugins-ugly)\n",
         "",
         {"x264"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output + " from " + c.input);
        const Rendered rendered = render(
            {c.input, c.output}, !c.without.empty() ? without_plugins(dir_, c.without)
                                                    : std::vector<desktop::Process::Setting>{});
        EXPECT_GT(rendered.status, 0);
        EXPECT_LT(rendered.status, 128);
        const std::string line = last_said(rendered.err);
        EXPECT_EQ(lines(line), 1) << rendered.err;
        if (c.tail.empty()) {
            EXPECT_EQ(line, c.head);
        } else {
            EXPECT_TRUE(line.starts_with(c.head)) << line;
            EXPECT_TRUE(line.ends_with(c.tail)) << line;
            EXPECT_GT(line.size(), c.head.size() + c.tail.size()) << line;
        }
        EXPECT_FALSE(fs::exists(c.output));
        for (const std::string& name : written()) {
            EXPECT_FALSE(name.ends_with(".part")) << name;
        }
    }
}

// The bytes of a file.
std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// OUT that is IN, by any name of it, is refused in one line even with
// --overwrite, and an existing OUT without it; nothing is written and
// every file keeps its bytes.  With --overwrite an existing OUT is replaced.
TEST_F(RenderTest, OutputThatIsTheInputOrExistsIsLeftAsItWas) {
    const std::string mine = dir_ + "/mine.webm";
    std::ofstream(mine) << "the user's own";
    const std::string link = dir_ + "/link.webm";
    fs::create_symlink(clip_, link);
    const std::string hard = dir_ + "/hard.webm";
    fs::create_hard_link(clip_, hard);
    const std::string clip_bytes = bytes_of(clip_);
    const std::string relative = fs::relative(clip_, fs::current_path());
    const struct {
        std::string output;
        bool overwrite;
        std::string line;
    } cases[] = {
        {clip_, false, "flarewake: cannot write '" + clip_ + "': it is the input '" + clip_ + "'"},
        {clip_, true, "flarewake: cannot write '" + clip_ + "': it is the input '" + clip_ + "'"},
        {link, true, "flarewake: cannot write '" + link + "': it is the input '" + clip_ + "'"},
        {hard, true, "flarewake: cannot write '" + hard + "': it is the input '" + clip_ + "'"},
        {relative, true,
         "flarewake: cannot write '" + relative + "': it is the input '" + clip_ + "'"},
        {mine, false,
         "flarewake: '" + mine + "' already exists; give --overwrite (or -y) to replace it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> arguments = {clip_, c.output};
        if (c.overwrite) {
            arguments.push_back("-y");
        }
        const Rendered rendered = render(arguments);
        EXPECT_EQ(rendered.status, 1);
        EXPECT_TRUE(last_said(rendered.err).starts_with(c.line)) << rendered.err;
        EXPECT_EQ(lines(rendered.err), 1) << rendered.err;
        EXPECT_EQ(bytes_of(clip_), clip_bytes);
        EXPECT_EQ(bytes_of(mine), "the user's own");
        EXPECT_EQ(written(), (std::vector<std::string>{"hard.webm", "link.webm", "mine.webm"}));
    }
    const Rendered replaced = render({clip_, mine, "--overwrite"});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(video_file::decode(mine).size(), static_cast<size_t>(CLIP_FRAMES));
}

// What ffprobe says of a file's streams: the picture's size, its display
// matrix's turn, and the sound's codec; "" where there is none.
struct Probed {
    int width = 0;
    int height = 0;
    std::string audio;
    double duration = 0;
};

Probed probe(const std::string& path) {
    const std::string command =
        "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height:format=duration "
        "-of compact=p=0 '" +
        path + "' 2>&1";
    Probed probed;
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) {
        return probed;
    }
    char line[512];
    while (std::fgets(line, sizeof line, out) != nullptr) {
        const std::string text = line;
        auto field = [&text](const std::string& key) {
            const size_t at = text.find(key + "=");
            if (at == std::string::npos) {
                return std::string();
            }
            const size_t from = at + key.size() + 1;
            return text.substr(from, text.find_first_of("|\n", from) - from);
        };
        if (field("codec_type") == "video") {
            probed.width = std::atoi(field("width").c_str());
            probed.height = std::atoi(field("height").c_str());
        } else if (field("codec_type") == "audio") {
            probed.audio = field("codec_name");
        } else if (!field("duration").empty()) {
            probed.duration = std::atof(field("duration").c_str());
        }
    }
    pclose(out);
    return probed;
}

// The mean column and row of a frame's brightest pixels (the trail's head,
// green full and red rising), as fractions of its width and height; -1
// where none is.
std::pair<double, double> head_of(const video_file::Frame& frame) {
    double columns = 0;
    double rows = 0;
    long count = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const uint8_t* p = &frame.bytes[(static_cast<size_t>(y) * frame.width + x) * 4];
            if (p[1] > 200 && p[2] > 60) {
                columns += x;
                rows += y;
                ++count;
            }
        }
    }
    if (count == 0) {
        return {-1, -1};
    }
    return {columns / count / frame.width, rows / count / frame.height};
}

class ClipsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/flarewake-clips-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    static std::string clip(const char* name) { return std::string(RENDER_CLIPS) + "/" + name; }

    std::string dir_;
};

// Each kind of source renders at its own size as shown (the phone's
// portrait upright), with its sound copied or encoded for the file, or
// none; a light moving up the left side of the picture draws its trail up
// the right side; a GIF keeps its length; a still picture is refused.
TEST_F(ClipsTest, SourcesRenderAtTheirOwnSizeShapeAndSound) {
    const struct {
        const char* clip;
        const char* output;
        bool no_audio;
        int width, height;
        const char* audio;
        bool light;  // the clip's light up the left side
    } cases[] = {
        {"phone.mp4", "phone.mp4", false, 180, 320, "aac", true},
        {"phone.mp4", "quiet.mp4", true, 180, 320, "", true},
        {"wide.mp4", "wide.webm", false, 320, 180, "opus", true},
        {"box.webm", "box.mkv", false, 320, 240, "opus", true},
        {"vfr.mp4", "vfr.mp4", false, 320, 240, "", true},
        {"anim.gif", "anim.mp4", false, 160, 120, "", true},
        {"silent.webm", "silent.webm", false, 320, 240, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.clip) + " to " + c.output);
        const std::string out = dir_ + "/" + c.output;
        std::vector<std::string> arguments = {clip(c.clip), out};
        if (c.no_audio) {
            arguments.push_back("--no-audio");
        }
        const Rendered rendered = render(arguments);
        ASSERT_EQ(rendered.status, 0) << rendered.err;
        const Probed probed = probe(out);
        EXPECT_EQ(probed.width, c.width);
        EXPECT_EQ(probed.height, c.height);
        EXPECT_EQ(probed.audio, c.audio);
        // Every clip is 2 s long but two: the VFR clip's slow first second
        // makes it 3, and the GIF is 4 s of frames all stamped at 0, each
        // kept 7/100 s long.
        const double length = std::string(c.clip) == "vfr.mp4"    ? 3.0
                              : std::string(c.clip) == "anim.gif" ? 4.2
                                                                  : 2.0;
        EXPECT_NEAR(probed.duration, length, 0.15);

        const std::vector<video_file::Frame> frames = video_file::decode(out);
        ASSERT_GT(frames.size(), 20u);
        // A quarter and half way through, while the light has just moved.
        const auto [early_column, early_row] = head_of(frames[frames.size() / 4]);
        const auto [late_column, late_row] = head_of(frames[frames.size() / 2]);
        EXPECT_GT(early_column, 0.6);
        EXPECT_GT(late_column, 0.6);
        EXPECT_LT(late_row, early_row);
    }
}

// A still picture is refused in one line, and nothing is written.
TEST_F(ClipsTest, StillPictureIsRefused) {
    const std::string out = dir_ + "/still.mp4";
    const Rendered rendered = render({clip("still.jpg"), out});
    EXPECT_EQ(rendered.status, 1);
    EXPECT_EQ(last_said(rendered.err), "flarewake: cannot render '" + clip("still.jpg") +
                                           "': it is a still picture, not a video\n");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out + ".part"));
}

}  // namespace
