// The program's outputs under faults, as a user meets them: a sink or a
// source that blocks, a file that fails, a window destroyed by another
// client, signals, two writers to one file.  Each row ends the program its
// way and is held to the status, the time the end took, the one line the
// program says and the files left on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "video_file.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include "desktop.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char CAMERA[] = "videotestsrc pattern=ball";
// Whatever a sink or a source does, the program ends this soon after it is
// asked to (Escape, a signal, its window destroyed).
constexpr int END_LIMIT_MS = 1000;
// How long the test waits for what it waits for (a window, a line) before
// it calls the row failed: a loaded machine is slow, not stuck.
constexpr int WAIT_LIMIT_MS = 15000;
// A window that opened runs this long before it is ended.
constexpr milliseconds SHOWN{1500};

class Faults;

// One row.  start gives the command line, once the row's files are made;
// provoke does what goes wrong, asks for the end and gives the time it
// asked; then the program must have ended within end_limit_ms with status,
// said says (a part of its one line; empty: nothing), and left the files
// that files checks.
struct FaultCase {
    const char* name;
    bool window;  // started with the ball as its camera on an X server of the row's own
    std::function<std::vector<std::string>(Faults&)> start;
    std::function<Clock::time_point(Faults&, desktop::Process&)> provoke;
    int status;
    std::function<std::string(Faults&)> says;
    std::function<void(Faults&)> files;
    int end_limit_ms = END_LIMIT_MS;
};

// A row is shown by its name.
void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

class Faults : public ::testing::TestWithParam<FaultCase> {
public:
    void SetUp() override {
        char pattern[] = "/tmp/flarewake-faults-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        if (held_fd >= 0) {
            close(held_fd);
        }
        fs::remove_all(dir);
    }

    std::string at(const std::string& name) const { return dir + "/" + name; }

    // The names in the row's folder, sorted, those of hidden files too.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir)) {
            found.push_back(entry.path().filename());
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    // The temporary files writers left: ".NAME.XXXXXX.part".
    std::vector<std::string> temporaries() const {
        std::vector<std::string> found;
        for (const std::string& name : names()) {
            if (name.front() == '.' && name.ends_with(".part")) {
                found.push_back(name);
            }
        }
        return found;
    }

    void make_fifo(const std::string& name) { ASSERT_EQ(mkfifo(at(name).c_str(), 0600), 0); }

    Window wait_for_window() {
        Window window = None;
        desktop::wait_until(
            [&] {
                window = desktop::find_window(screen->x(), "Flarewake");
                return window != None;
            },
            WAIT_LIMIT_MS);
        return window;
    }
    Clock::time_point press_escape() {
        const Clock::time_point asked = Clock::now();
        EXPECT_EQ(desktop::run({"xdotool", "key", "Escape"}, screen->name()), 0);
        return asked;
    }
    // Waits until the program has said a line of its own (not the start
    // line, not the render's progress).
    void wait_for_line(const desktop::Process& program) {
        desktop::wait_until([&] { return !said(program.err()).empty(); }, WAIT_LIMIT_MS);
    }

    // What the program said but its start line and the render's progress.
    static std::string said(const std::string& err) {
        std::istringstream lines(desktop::without_start_line(err));
        std::string kept;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("flarewake: rendering ", 0) != 0) {
                kept += line + "\n";
            }
        }
        return kept;
    }

    std::string dir;
    std::unique_ptr<desktop::XServer> screen;
    int held_fd = -1;
};

std::vector<std::string> program(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), FLAREWAKE_EXE);
    return arguments;
}

// The window's end, once it has run a while.
Clock::time_point escape_after_shown(Faults& t, desktop::Process&) {
    EXPECT_NE(t.wait_for_window(), None);
    std::this_thread::sleep_for(SHOWN);
    return t.press_escape();
}

// The window's end, once it has said a line of its own.
Clock::time_point escape_after_line(Faults& t, desktop::Process& p) {
    EXPECT_NE(t.wait_for_window(), None);
    t.wait_for_line(p);
    return t.press_escape();
}

Clock::time_point signal_after_shown(Faults& t, desktop::Process& p, int signal_number) {
    EXPECT_NE(t.wait_for_window(), None);
    std::this_thread::sleep_for(SHOWN);
    const Clock::time_point asked = Clock::now();
    kill(p.pid(), signal_number);
    return asked;
}

// A render blocked in its start: signalled once it has had time to block.
Clock::time_point signal_while_blocked(desktop::Process& p, int signal_number) {
    std::this_thread::sleep_for(milliseconds(1000));
    EXPECT_TRUE(p.running());
    const Clock::time_point asked = Clock::now();
    kill(p.pid(), signal_number);
    return asked;
}

std::function<std::string(Faults&)> nothing() {
    return [](Faults&) { return std::string(); };
}

// The frames a recording of the window shown for SHOWN has at least.  One
// whose encoder cannot keep up has only those it finished, as few as 10 on
// two busy cores: two show that it went on after its first.
constexpr size_t RECORDED_FRAMES_MIN = 11;
constexpr size_t LAGGING_RECORDING_FRAMES_MIN = 2;

// The recording in the folder: its name alone, decoding to at least
// frames_min frames (scaled down as they are decoded: a large recording's
// frames would fill the memory).
void recording_plays(Faults& t, const std::string& name, size_t frames_min = RECORDED_FRAMES_MIN) {
    EXPECT_EQ(t.names(), std::vector<std::string>{name});
    EXPECT_GE(video_file::decode(t.at(name), video_file::DECODED_AS_RENDERED).size(), frames_min);
}

// What a row leaves when it must leave nothing but the files it made.
std::function<void(Faults&)> only(std::vector<std::string> expected) {
    return [expected](Faults& t) { EXPECT_EQ(t.names(), expected); };
}

const FaultCase CASES[] = {
    // A sink that cannot start (a named pipe nobody opens blocks its open)
    // is given up after 2 s and the window opens without it.
    {"OutputToAPipeNobodyReads", true,
     [](Faults& t) {
         t.make_fifo("g");
         return program({"--output", "filesink location=" + t.at("g")});
     },
     escape_after_shown, 0,
     [](Faults&) {
         return std::string("flarewake: cannot start the --output: it did not start within 2 s");
     },
     only({"g"})},
    // A sink blocked in write (a pipe held open that nobody reads) is
    // given up once it has taken nothing for 2 s; the window goes on.
    {"OutputBlockedInWrite", true,
     [](Faults& t) {
         t.make_fifo("f");
         t.held_fd = open(t.at("f").c_str(), O_RDWR);
         EXPECT_GE(t.held_fd, 0);
         return program({"--output", "filesink location=" + t.at("f")});
     },
     escape_after_line, 0,
     [](Faults&) {
         return std::string(
             "flarewake: the --output stopped: it took no frame for 2 s (its sink is blocked); "
             "the window goes on without it");
     },
     only({"f"})},
    // And blocked at Escape, before it has been given up: left behind.
    {"OutputBlockedInWriteAtEscape", true,
     [](Faults& t) {
         t.make_fifo("f");
         t.held_fd = open(t.at("f").c_str(), O_RDWR);
         return program({"--output", "filesink location=" + t.at("f")});
     },
     [](Faults& t, desktop::Process&) {
         EXPECT_NE(t.wait_for_window(), None);
         std::this_thread::sleep_for(milliseconds(700));
         return t.press_escape();
     },
     0, [](Faults&) { return std::string("flarewake: --output: "); }, only({"f"})},
    // A sink slower than the window loses frames, counted at the end.
    {"OutputThatSleeps", true,
     [](Faults&) {
         return program({"--output", "identity sleep-time=200000 ! fakesink"});
     },
     escape_after_shown, 0,
     [](Faults&) { return std::string("frames dropped: its sink did not keep up"); }, only({})},
    // A sink that sleeps for good is given up, and left behind at the end.
    {"OutputThatSleepsForGood", true,
     [](Faults&) {
         return program({"--output", "identity sleep-time=60000000 ! fakesink"});
     },
     escape_after_line, 0, [](Faults&) { return std::string("it took no frame for 2 s"); },
     only({})},
    // A recording whose file fails (here its size limit) while its encoder
    // lags behind a large picture: the window goes on, what was written is
    // kept under its temporary name, and Escape ends the program.
    {"RecordingWhoseFileFails", true,
     [](Faults& t) {
         return std::vector<std::string>{
             "bash", "-c",
             "trap '' XFSZ; ulimit -f 300; exec \"$0\" --record \"$1\" --size 2560x1920",
             FLAREWAKE_EXE, t.at("r.webm")};
     },
     escape_after_line, 0,
     [](Faults& t) { return "flarewake: the recording to '" + t.at("r.webm") + "' stopped: "; },
     [](Faults& t) {
         EXPECT_EQ(t.names(), t.temporaries());
         ASSERT_EQ(t.temporaries().size(), 1u);
         EXPECT_GT(fs::file_size(t.at(t.temporaries()[0])), 0u);
     }},
    // A recording whose encoder cannot keep up with the window (a picture
    // of 5 million pixels, 60 times a second) drops frames instead of
    // slowing the window, and counts them in its last line.
    {"RecordingThatCannotKeepUp", true,
     [](Faults& t) {
         return program({"--record", t.at("r.webm"), "--size", "2560x1920"});
     },
     escape_after_shown, 0,
     [](Faults&) { return std::string("frames dropped: the encoder did not keep up)"); },
     [](Faults& t) { recording_plays(t, "r.webm", LAGGING_RECORDING_FRAMES_MIN); }},
    // A closed terminal finishes the recording as SIGTERM does.
    {"RecordingEndedBySighup", true,
     [](Faults& t) {
         return program({"--record", t.at("r.mkv")});
     },
     [](Faults& t, desktop::Process& p) { return signal_after_shown(t, p, SIGHUP); }, 0,
     [](Faults& t) { return " frames to '" + t.at("r.mkv") + "'"; },
     [](Faults& t) { recording_plays(t, "r.mkv"); }},
    // The window destroyed by another client while it records: status 0,
    // the recording finished.
    {"WindowDestroyedWhileRecording", true,
     [](Faults& t) {
         return program({"--record", t.at("r.webm")});
     },
     [](Faults& t, desktop::Process&) {
         const Window window = t.wait_for_window();
         EXPECT_NE(window, None);
         std::this_thread::sleep_for(SHOWN);
         const Clock::time_point asked = Clock::now();
         XDestroyWindow(t.screen->x(), window);
         XFlush(t.screen->x());
         return asked;
     },
     0, [](Faults& t) { return " frames to '" + t.at("r.webm") + "'"; },
     [](Faults& t) { recording_plays(t, "r.webm"); }},
    // The window's connection killed by another client (xkill): one line
    // that says so, not that the server was lost.
    {"WindowKilledByXkill", true, [](Faults&) { return program({}); },
     [](Faults& t, desktop::Process&) {
         const Window window = t.wait_for_window();
         EXPECT_NE(window, None);
         std::this_thread::sleep_for(SHOWN);
         const Clock::time_point asked = Clock::now();
         EXPECT_EQ(desktop::run({"xkill", "-id", std::to_string(window)}, t.screen->name()), 0);
         return asked;
     },
     1,
     [](Faults& t) {
         return "flarewake: the X server at DISPLAY=" + t.screen->name() +
                " closed the window's connection";
     },
     only({})},
    // An MP4 recording killed outright still plays up to its last second:
    // it is written in fragments.
    {"Mp4RecordingKilled", true,
     [](Faults& t) {
         return program({"--record", t.at("r.mp4")});
     },
     [](Faults& t, desktop::Process& p) {
         EXPECT_NE(t.wait_for_window(), None);
         std::this_thread::sleep_for(milliseconds(3500));
         const Clock::time_point asked = Clock::now();
         kill(p.pid(), SIGKILL);
         return asked;
     },
     128 + SIGKILL, nothing(),
     [](Faults& t) {
         ASSERT_EQ(t.temporaries().size(), 1u);
         EXPECT_EQ(t.names(), t.temporaries());
         EXPECT_GE(video_file::decode(t.at(t.temporaries()[0])).size(), 30u);
     }},
    // A folder, or a file of the user's, under the recording's name: refused
    // before any work, and left as it was.
    {"RecordingIntoAFolder", false,
     [](Faults& t) {
         fs::create_directory(t.at("d.webm"));
         return program({"--record", t.at("d.webm")});
     },
     [](Faults&, desktop::Process&) { return Clock::now(); }, 1,
     [](Faults& t) { return "flarewake: cannot write '" + t.at("d.webm") + "': it is a folder"; },
     [](Faults& t) {
         EXPECT_EQ(t.names(), std::vector<std::string>{"d.webm"});
         EXPECT_TRUE(fs::is_empty(t.at("d.webm")));
     },
     WAIT_LIMIT_MS},
    {"RecordingOverAnExistingFile", false,
     [](Faults& t) {
         std::ofstream(t.at("mine.webm")) << "the user's own";
         return program({"--record", t.at("mine.webm")});
     },
     [](Faults&, desktop::Process&) { return Clock::now(); }, 1,
     [](Faults& t) {
         return "flarewake: '" + t.at("mine.webm") +
                "' already exists; give --overwrite (or -y) to replace it";
     },
     [](Faults& t) {
         EXPECT_EQ(t.names(), std::vector<std::string>{"mine.webm"});
         std::ifstream in(t.at("mine.webm"));
         EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own");
     },
     WAIT_LIMIT_MS},
    // A render of a named pipe nobody writes blocks in its start; each of
    // the signals a user or a closed terminal sends ends it at once.
    {"RenderOfABlockedPipeInterruptedByCtrlC", false,
     [](Faults& t) {
         t.make_fifo("i.webm");
         return program({"--render", t.at("i.webm"), t.at("o.webm")});
     },
     [](Faults&, desktop::Process& p) { return signal_while_blocked(p, SIGINT); }, 130,
     [](Faults& t) {
         return "flarewake: render interrupted; '" + t.at("o.webm") + "' not written";
     },
     only({"i.webm"})},
    {"RenderOfABlockedPipeEndedBySigterm", false,
     [](Faults& t) {
         t.make_fifo("i.webm");
         return program({"--render", t.at("i.webm"), t.at("o.webm")});
     },
     [](Faults&, desktop::Process& p) { return signal_while_blocked(p, SIGTERM); }, 130,
     [](Faults& t) {
         return "flarewake: render interrupted; '" + t.at("o.webm") + "' not written";
     },
     only({"i.webm"})},
    {"RenderOfABlockedPipeEndedBySighup", false,
     [](Faults& t) {
         t.make_fifo("i.webm");
         return program({"--render", t.at("i.webm"), t.at("o.webm")});
     },
     [](Faults&, desktop::Process& p) { return signal_while_blocked(p, SIGHUP); }, 130,
     [](Faults& t) {
         return "flarewake: render interrupted; '" + t.at("o.webm") + "' not written";
     },
     only({"i.webm"})},
    // Under the address-space limit a user met it stalling at: the
    // render's threads reserve little enough for it to run to its end.
    {"RenderUnderATightAddressSpace", false,
     [](Faults& t) {
         EXPECT_TRUE(video_file::make_ball_clip(t.at("in.webm"), 30));
         return std::vector<std::string>{"bash",
                                         "-c",
                                         "ulimit -v 300000 && exec \"$0\" --render \"$1\" \"$2\"",
                                         FLAREWAKE_EXE,
                                         t.at("in.webm"),
                                         t.at("o.webm")};
     },
     [](Faults&, desktop::Process&) { return Clock::now(); }, 0,
     [](Faults&) { return std::string("flarewake: rendered 30 frames in "); },
     [](Faults& t) {
         EXPECT_EQ(t.names(), (std::vector<std::string>{"in.webm", "o.webm"}));
         EXPECT_EQ(video_file::decode(t.at("o.webm")).size(), 30u);
     },
     WAIT_LIMIT_MS},
    // A user's own file or folder named as the old temporary files were is
    // not the render's: it is left as it was.
    {"RenderBesideAUsersPartFolder", false,
     [](Faults& t) {
         EXPECT_TRUE(video_file::make_ball_clip(t.at("in.webm"), 30));
         fs::create_directory(t.at("e.webm.part"));
         std::ofstream(t.at("e.webm.part/keep")) << "mine";
         return program({"--render", t.at("in.webm"), t.at("e.webm")});
     },
     [](Faults&, desktop::Process&) { return Clock::now(); }, 0,
     [](Faults& t) { return " frames/s) to '" + t.at("e.webm") + "'"; },
     [](Faults& t) {
         EXPECT_EQ(t.names(), (std::vector<std::string>{"e.webm", "e.webm.part", "in.webm"}));
         EXPECT_TRUE(fs::exists(t.at("e.webm.part/keep")));
         EXPECT_EQ(video_file::decode(t.at("e.webm")).size(), 30u);
     },
     WAIT_LIMIT_MS},
};

TEST_P(Faults, EndsAsItShould) {
    const FaultCase& c = GetParam();
    std::vector<desktop::Process::Setting> settings = {{"FLAREWAKE_CAMERA", CAMERA},
                                                       {"FLAREWAKE_CAMERA_SIZE", std::nullopt}};
    if (c.window) {
        screen = std::make_unique<desktop::XServer>();
        ASSERT_TRUE(screen->ok()) << "Xvfb did not start";
        settings.push_back({"DISPLAY", screen->name()});
    } else {
        settings.push_back({"DISPLAY", std::nullopt});
    }
    const std::vector<std::string> argv = c.start(*this);
    desktop::Process process(argv, settings);
    const Clock::time_point asked = c.provoke(*this, process);
    const std::optional<int> status = process.wait_exit(c.end_limit_ms + WAIT_LIMIT_MS);
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - asked);
    ASSERT_EQ(status, std::optional<int>(c.status)) << process.err();
    EXPECT_LE(took.count(), c.end_limit_ms) << process.err();

    const std::string lines = said(process.err());
    const std::string says = c.says(*this);
    if (says.empty()) {
        EXPECT_EQ(lines, "");
    } else {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
        EXPECT_NE(lines.find(says), std::string::npos) << lines;
    }
    c.files(*this);
}

INSTANTIATE_TEST_SUITE_P(Rows, Faults, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

// The window destroyed by another client ends the program with status 0
// and nothing said, within the bound, every time: the end must not wait
// for an event the server never sends for a window it no longer has.
TEST(WindowDestroyed, EndsAtOnceEveryTime) {
    constexpr int RUNS = 8;
    desktop::XServer screen;
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    for (int run = 0; run < RUNS; ++run) {
        SCOPED_TRACE(run);
        desktop::Process program({FLAREWAKE_EXE}, {{"DISPLAY", screen.name()},
                                                   {"FLAREWAKE_CAMERA", CAMERA},
                                                   {"FLAREWAKE_CAMERA_SIZE", std::nullopt}});
        Window window = None;
        ASSERT_TRUE(desktop::wait_until(
            [&] {
                window = desktop::find_window(screen.x(), "Flarewake");
                return window != None;
            },
            WAIT_LIMIT_MS));
        std::this_thread::sleep_for(milliseconds(300 + 100 * run));
        const Clock::time_point asked = Clock::now();
        XDestroyWindow(screen.x(), window);
        XFlush(screen.x());
        ASSERT_EQ(program.wait_exit(WAIT_LIMIT_MS), std::optional<int>(0)) << program.err();
        EXPECT_LE(std::chrono::duration_cast<milliseconds>(Clock::now() - asked).count(),
                  END_LIMIT_MS);
        EXPECT_EQ(desktop::without_start_line(program.err()), "");
    }
}

// Two renders to one name at once: the file under the name is one whole
// render, never a mix; without --overwrite the first to finish keeps the
// name and the other's finished file is kept beside it, said in its line.
TEST(RenderWriters, TwoRendersToOneNameNeverMix) {
    char pattern[] = "/tmp/flarewake-writers-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string out = dir + "/o.webm";
    const size_t lengths[] = {60, 90};
    for (size_t length : lengths) {
        ASSERT_TRUE(video_file::make_ball_clip(dir + "/in" + std::to_string(length) + ".webm",
                                               static_cast<int>(length)));
    }
    desktop::Process first(program({"--render", dir + "/in60.webm", out}), {});
    desktop::Process second(program({"--render", dir + "/in90.webm", out}), {});
    const std::optional<int> first_status = first.wait_exit(WAIT_LIMIT_MS * 4);
    const std::optional<int> second_status = second.wait_exit(WAIT_LIMIT_MS * 4);
    ASSERT_TRUE(first_status.has_value() && second_status.has_value());
    // One wins the name; the other either found it there at its start or
    // finished second.
    EXPECT_EQ(*first_status + *second_status, 1) << first.err() << second.err();
    const size_t frames = video_file::decode(out).size();
    EXPECT_TRUE(frames == 60 || frames == 90) << frames;
    const std::string loser = Faults::said(*first_status == 0 ? second.err() : first.err());
    EXPECT_EQ(std::count(loser.begin(), loser.end(), '\n'), 1) << loser;
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().ends_with(".part")) {
            kept.push_back(entry.path());
        }
    }
    if (loser.find("already exists") == std::string::npos) {
        EXPECT_NE(loser.find("was written by another program meanwhile; the finished file is "
                             "kept as '"),
                  std::string::npos)
            << loser;
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_NE(loser.find(kept[0]), std::string::npos) << loser;
        EXPECT_EQ(video_file::decode(kept[0]).size(), frames == 60 ? 90u : 60u);
    } else {
        EXPECT_TRUE(kept.empty());
    }
    fs::remove_all(dir);
}

// A final rename that fails (the name taken by a folder meanwhile) keeps
// the finished file under its temporary name, and the line says where.
TEST(RenderWriters, AFailedRenameKeepsTheFinishedFile) {
    char pattern[] = "/tmp/flarewake-rename-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string out = dir + "/o.webm";
    constexpr int FRAMES = 600;
    ASSERT_TRUE(video_file::make_ball_clip(dir + "/in.webm", FRAMES));
    desktop::Process render(program({"--render", dir + "/in.webm", out, "--overwrite"}), {});
    ASSERT_TRUE(desktop::wait_until(
        [&] { return render.err().find("rendering") != std::string::npos; }, WAIT_LIMIT_MS));
    fs::create_directory(out);
    ASSERT_EQ(render.wait_exit(WAIT_LIMIT_MS * 4), std::optional<int>(1)) << render.err();
    const std::string line = Faults::said(render.err());
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_EQ(line.rfind("flarewake: cannot write '" + out +
                             "': Is a directory; the finished file "
                             "is kept as '",
                         0),
              0u)
        << line;
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().ends_with(".part")) {
            kept.push_back(entry.path());
        }
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(line.find(kept[0]), std::string::npos);
    EXPECT_EQ(video_file::decode(kept[0]).size(), static_cast<size_t>(FRAMES));
    EXPECT_TRUE(fs::is_empty(out));
    fs::remove_all(dir);
}

}  // namespace
