// The program's whole life on the fake: start-up, passes, the end.  Each
// run ends the process, so these are death tests; an exit hook reports on
// stderr what the run did, and the tests match that report.
#include "app/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>

#include "app/app_effect.h"
#include "framework/framework.h"
#include "platform/fake/fake.h"

namespace {

constexpr SHORT KEY_DOWN = static_cast<SHORT>(0x8000);
constexpr SHORT KEY_PRESSED_SINCE = 0x0001;

// Each pass checks a frame out exactly once.
void report_passes(UINT) {
    int checkouts = 0;
    int checkins = 0;
    for (const fake::CameraCall& call : fake::camera_calls()) {
        (call.name == "Checkout" ? checkouts : checkins) += 1;
    }
    std::fprintf(stderr, "passes=%d checkins=%d\n", checkouts, checkins);
}

// The fake's calls in this order, other calls between them (read without a
// regular expression: GoogleTest's own on Windows has no groups).
bool calls_in_order(const std::string& err, std::initializer_list<const char*> calls) {
    size_t at = 0;
    for (const char* call : calls) {
        at = err.find(std::string("fake-call: ") + call, at);
        if (at == std::string::npos) {
            return false;
        }
        at += std::strlen(call);
    }
    return true;
}

// Every line is a fake's call whose name starts with one of these.
bool only_calls(const std::string& lines, std::initializer_list<const char*> names) {
    size_t begin = 0;
    while (begin < lines.size()) {
        size_t end = lines.find('\n', begin);
        end = end == std::string::npos ? lines.size() : end;
        const std::string line = lines.substr(begin, end - begin);
        bool known = false;
        for (const char* name : names) {
            known = known || line.starts_with(std::string("fake-call: ") + name);
        }
        if (!known) {
            return false;
        }
        begin = end + 1;
    }
    return true;
}

class MainLoopDeathTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        fake::set_exit_hook(report_passes);
        fake::camera_set_frame(std::vector<uint32_t>(EFFECT_PIXELS), EFFECT_WIDTH, EFFECT_HEIGHT);
    }
};

TEST_F(MainLoopDeathTest, EscapeDownBeforeTheFirstPassEndsWithoutAPass) {
    fake::set_key_state(VK_ESCAPE, KEY_DOWN);
    EXPECT_EXIT(app_main(), ::testing::ExitedWithCode(0), "passes=0 checkins=0");
}

// Either bit of the key state ends the loop: down now, or pressed since the
// previous query (a quick tap between two passes).
TEST_F(MainLoopDeathTest, EscapeEndsTheLoopAfterThePassesBeforeIt) {
    for (SHORT state : {KEY_DOWN, KEY_PRESSED_SINCE}) {
        SCOPED_TRACE(state);
        fake::script_key_states(VK_ESCAPE, {0, 0, 0, state});
        EXPECT_EXIT(app_main(), ::testing::ExitedWithCode(0), "passes=3 checkins=3");
    }
}

// Without a frame each pass checks out in vain, makes no check-in, and the
// program runs on until Escape.
TEST_F(MainLoopDeathTest, PassesWithoutACameraFrameMakeNoCheckIn) {
    fake::camera_clear_frame();
    fake::script_key_states(VK_ESCAPE, {0, 0, KEY_DOWN});
    EXPECT_EXIT(app_main(), ::testing::ExitedWithCode(0), "passes=2 checkins=0");
}

// The camera is opened before the framework, so that its format dialog
// comes before the window, and the clock is started by the framework.
TEST_F(MainLoopDeathTest, StartUpOpensTheCameraFirst) {
    fake::set_key_state(VK_ESCAPE, KEY_DOWN);
    fake::set_dump_calls_on_exit(true);
    EXPECT_EXIT(app_main(), ::testing::ExitedWithCode(0),
                ::testing::Truly([](const std::string& err) {
                    return calls_in_order(
                        err, {"CoInitialize\n", "CreateThread(157)\n", "timeEndPeriod(1)\n"});
                }));
}

// The camera is stopped at the end, before the process ends: a capture
// graph still alive at ExitProcess can crash the process's end.
TEST_F(MainLoopDeathTest, TheEndStopsTheCameraBeforeTheProcessEnds) {
    fake::set_key_state(VK_ESCAPE, KEY_DOWN);
    fake::set_dump_calls_on_exit(true);
    EXPECT_EXIT(app_main(), ::testing::ExitedWithCode(0),
                ::testing::Truly([](const std::string& err) {
                    return calls_in_order(
                        err, {"Run -> ", "DirectDrawCreate", "Stop -> ", "Release(ddraw)"});
                }));
}

// The camera is set up before the window: without the memory for its
// frames the program says so and ends before opening the window, with the
// camera stopped and nothing else called.
TEST_F(MainLoopDeathTest, ACameraWithoutMemoryForItsFramesEndsTheProgramBeforeTheWindow) {
    fake::CameraScript script;
    script.enable_status = E_OUTOFMEMORY;
    fake::camera_script(script);
    // Were the program to go on, it would end at the first pass.
    fake::set_key_state(VK_ESCAPE, KEY_DOWN);
    fake::set_dump_calls_on_exit(true);
    EXPECT_EXIT(
        app_main(), ::testing::ExitedWithCode(1), ::testing::Truly([](const std::string& err) {
            const std::string first = "flarewake: out of memory: cannot set up the camera\n";
            const std::string last = "passes=0 checkins=0\n";
            return err.starts_with(first) && err.ends_with(last) &&
                   only_calls(err.substr(first.size(), err.size() - first.size() - last.size()),
                              {"CoInitialize", "BuildGraph", "GetCurrent", "EnableMemory", "Stop"});
        }));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
// Runs the program with the address space capped at what is in use now
// plus extra bytes.
[[noreturn]] void run_with_address_space_cap(size_t extra) {
    size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlim_t cap = pages * 4096 + extra;
    rlimit limit{cap, cap};
    setrlimit(RLIMIT_AS, &limit);
    app_main();
}

#endif

// With the address space capped a little above what the start-up needs for
// its small images (the screen and ten 320 x 240 images, about 3.4 MB), the
// 4.9 MB glow accumulator cannot be allocated: the program must say so and
// end, and never write through the empty slot.
TEST_F(MainLoopDeathTest, AnImageThatCannotBeAllocatedEndsTheProgramWithItsName) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not live under an address-space cap";
#elif defined(_WIN32)
    GTEST_SKIP() << "Windows has no address-space cap of the process's own";
#else
    fake::set_key_state(VK_ESCAPE, 0);
    EXPECT_EXIT(run_with_address_space_cap(4u * 1024 * 1024), ::testing::ExitedWithCode(1),
                "flarewake: out of memory: cannot allocate image slot 20 \\(1280 x 960\\)\n"
                "passes=0 checkins=0");
#endif
}

}  // namespace
