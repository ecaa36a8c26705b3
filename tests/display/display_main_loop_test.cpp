// The program's main loop with this display on the fake.  Each run ends the
// process, so these are death tests: an exit hook reports on stderr what
// the run did, and the tests match that report.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/app.h"
#include "platform/fake/fake.h"
#include "platform/fake/fake_display.h"

namespace {

int32_t count_calls(const char* prefix) {
    return static_cast<int32_t>(fake::calls_starting(prefix).size());
}

void report_run(UINT exit_code) {
    bool destroyed = !fake::windows().empty() && fake::windows().back().destroyed;
    std::fprintf(stderr, "code=%u locks=%d blits=%d escape_tests=%d destroyed=%d\n", exit_code,
                 count_calls("Lock("), count_calls("Blt("), fake::key_queries(VK_ESCAPE),
                 destroyed ? 1 : 0);
}

class DisplayMainLoopDeathTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        fake::set_exit_hook(report_run);
    }
};

// The request arrives while the first pass presents its frame, after that
// pass's pump: the second pass takes it in its pump and still shows its
// frame, Escape is tested once more, and no third pass follows.
TEST_F(DisplayMainLoopDeathTest, CloseRequestDuringAPassEndsTheProgramAfterThePassThatTakesIt) {
    fake::on_call("Lock", [] {
        if (fake::calls_starting("Lock(").size() == 1) {
            fake::post_message(fake::last_window(), WM_CLOSE);
        }
    });
    EXPECT_EXIT(app_main(), ::testing::ExitedWithCode(0),
                "code=0 locks=2 blits=2 escape_tests=3 destroyed=1");
}

// A display that cannot open ends the program at once with its reason and a
// failing status, after closing what was made: no pass runs.
TEST_F(DisplayMainLoopDeathTest, DisplayThatCannotOpenEndsTheProgramWithItsReason) {
    fake::set_pixel_format(fake::palette_format());
    EXPECT_EXIT(
        app_main(), ::testing::ExitedWithCode(1),
        "flarewake: the screen has no RGB pixel format, and Flarewake needs one \\(flags 0x20, 8 "
        "bits\\)\n"
        "code=1 locks=0 blits=0 escape_tests=0 destroyed=1");
}

}  // namespace
