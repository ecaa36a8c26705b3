#include "camera/camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/fake/fake.h"

namespace {

const char CONFIG_TEXT[] =
    "<?xml version=\"1.0\"?><dsvl_input><camera show_format_dialog=\"true\"><pixel_format>"
    "<RGB32/></pixel_format></camera></dsvl_input>";

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        delete camera_source;
        forget_camera();
    }
    void TearDown() override {
        delete camera_source;
        forget_camera();
    }
    static void forget_camera() {
        camera_source = nullptr;
        camera_width = 0;
        camera_height = 0;
        camera_rows_top_down = false;
    }
};

TEST_F(CameraTest, OpenRunsEveryStepInOrderAndStartsTwoHolders) {
    fake::CameraScript script;
    script.width = 640;
    script.height = 480;
    script.second_width = 1280;  // the second query's answers are not used
    script.second_height = 720;
    fake::camera_script(script);

    EXPECT_EQ(camera_open(), CAMERA_OPENED);
    EXPECT_NE(camera_source, nullptr);
    EXPECT_EQ(camera_width, 640);
    EXPECT_EQ(camera_height, 480);
    EXPECT_EQ(fake::camera_config_text(), CONFIG_TEXT);
    EXPECT_EQ(fake::calls(), (std::vector<std::string>{
                                 "CoInitialize",
                                 "BuildGraphFromXMLString -> 0x00000000",
                                 "GetCurrentMediaFormat(without pixel format) -> 0x00000000",
                                 "GetCurrentMediaFormat(with pixel format) -> 0x00000000",
                                 "EnableMemoryBuffer(3, 3) -> 0x00000000",
                                 "Run -> 0x00000000",
                                 "CreateThread(30)",
                                 "CreateThread(157)",
                             }));
}

// A failing step returns false at once and leaves the earlier steps in
// place: the calls made stop at the failing one, and the frame size is
// known exactly when the first format query succeeded.
TEST_F(CameraTest, AFailingStepEndsTheOpenThere) {
    struct Case {
        const char* name;
        HRESULT fake::CameraScript::*status;
        HRESULT failure;
        size_t calls_made;
        int32_t width_known;
        CameraOpen said;
    };
    const Case cases[] = {
        {"build", &fake::CameraScript::build_status, E_FAIL, 2, 0, CAMERA_UNAVAILABLE},
        {"memory for the build", &fake::CameraScript::build_status, E_OUTOFMEMORY, 2, 0,
         CAMERA_OUT_OF_MEMORY},
        {"first format query", &fake::CameraScript::first_format_status, E_FAIL, 3, 0,
         CAMERA_UNAVAILABLE},
        {"second format query", &fake::CameraScript::second_format_status, E_FAIL, 4, 320,
         CAMERA_UNAVAILABLE},
        {"memory buffers", &fake::CameraScript::enable_status, E_FAIL, 5, 320, CAMERA_UNAVAILABLE},
        {"memory for the buffers", &fake::CameraScript::enable_status, E_OUTOFMEMORY, 5, 320,
         CAMERA_OUT_OF_MEMORY},
        {"run", &fake::CameraScript::run_status, E_FAIL, 6, 320, CAMERA_UNAVAILABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fake::CameraScript script;
        script.*c.status = c.failure;
        fake::camera_script(script);

        EXPECT_EQ(camera_open(), c.said);
        EXPECT_NE(camera_source, nullptr);
        EXPECT_EQ(camera_width, c.width_known);
        EXPECT_EQ(fake::calls().size(), c.calls_made);
        EXPECT_TRUE(fake::calls_starting("CreateThread").empty());
    }
}

// The effect reads the top-left 320 x 240 of each frame: a smaller format
// is refused from the first query, before any buffer or thread exists.
TEST_F(CameraTest, AFormatSmallerThanTheEffectReadsIsRefused) {
    struct Case {
        LONG width;
        LONG height;
        bool accepted;
    };
    const Case cases[] = {{160, 120, false},
                          {319, 240, false},
                          {320, 239, false},
                          {320, 240, true},
                          {1920, 1080, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        SetUp();
        fake::CameraScript script;
        script.width = c.width;
        script.height = c.height;
        fake::camera_script(script);
        testing::internal::CaptureStderr();
        EXPECT_EQ(camera_open() == CAMERA_OPENED, c.accepted);
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fake::calls_starting("CreateThread").size(), c.accepted ? 2u : 0u);
        EXPECT_EQ(fake::calls_starting("EnableMemoryBuffer").size(), c.accepted ? 1u : 0u);
        if (c.accepted) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find("320 x 240"), std::string::npos) << said;
        }
    }
}

// The frames' row order is the format's sign, as a DIB's biHeight gives
// it: the frame rows lead from the picture's top row down, either way.
TEST_F(CameraTest, FrameRowsFollowTheOrderTheFormatSays) {
    struct Case {
        LONG height;
        bool top_down;
    };
    for (const Case& c : {Case{240, false}, Case{-240, true}}) {
        SCOPED_TRACE(c.height);
        SetUp();
        fake::CameraScript script;
        script.width = 320;
        script.height = c.height;
        fake::camera_script(script);
        ASSERT_EQ(camera_open(), CAMERA_OPENED);
        EXPECT_EQ(camera_height, 240);
        EXPECT_EQ(camera_rows_top_down, c.top_down);
        // Each row holds its number from the top of the picture, stored in
        // the order the format says.
        std::vector<uint32_t> frame(320 * 240);
        for (int32_t y = 0; y < 240; y++) {
            const int32_t stored = c.top_down ? y : 239 - y;
            std::fill_n(frame.begin() + stored * 320, 320, static_cast<uint32_t>(y));
        }
        const CameraRows rows = camera_frame_rows(reinterpret_cast<const BYTE*>(frame.data()));
        for (int32_t y : {0, 1, 120, 239}) {
            uint32_t word;
            std::memcpy(&word, rows.top_row + y * rows.stride + 319 * 4, 4);
            EXPECT_EQ(word, static_cast<uint32_t>(y)) << "row " << y;
        }
    }
}

// The holder threads run for the life of the process; each test here runs
// in a process of its own under ctest.
class HolderThreadTest : public CameraTest {
protected:
    void SetUp() override {
        fake::reset();
        // The object a holder thread of an earlier test may still reach is
        // kept, as the program keeps its one object for its life.
        static std::vector<DSVL_VideoSource*>& kept_for_holders =
            *new std::vector<DSVL_VideoSource*>;
        kept_for_holders.push_back(camera_source);
        forget_camera();
        ASSERT_EQ(camera_open(), CAMERA_OPENED);
        fake::clear_calls();
    }
    void TearDown() override {}
    static void start_holder(uintptr_t hold_ms) {
        std::thread(camera_hold_thread, reinterpret_cast<LPVOID>(hold_ms)).detach();
    }
};

TEST_F(HolderThreadTest, EachSampleIsHeldForTheThreadsTimeThenCheckedIn) {
    fake::camera_set_frame(std::vector<uint32_t>(320 * 240), 320, 240);
    start_holder(157);
    ASSERT_TRUE(fake::camera_wait_for_waits(1, 5000));
    fake::camera_signal_sample();
    ASSERT_TRUE(fake::camera_wait_for_waits(2, 5000));

    std::vector<fake::CameraCall> buffers = fake::camera_calls();
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers[0].name, "Checkout");
    EXPECT_GE(buffers[0].status, 0);
    EXPECT_EQ(buffers[1].name, "Checkin");
    EXPECT_EQ(buffers[1].handle.n, buffers[0].handle.n);
    EXPECT_FALSE(buffers[1].force_release);
    EXPECT_EQ(fake::calls(),
              (std::vector<std::string>{"CheckoutMemoryBuffer -> 0x00000000", "Sleep(157)",
                                        "CheckinMemoryBuffer(1) -> 0x00000000"}));
}

TEST_F(HolderThreadTest, AFailedCheckoutGoesStraightBackToWaiting) {
    // No frame set: the check-out fails.
    start_holder(30);
    ASSERT_TRUE(fake::camera_wait_for_waits(1, 5000));
    fake::camera_signal_sample();
    ASSERT_TRUE(fake::camera_wait_for_waits(2, 5000));

    std::vector<fake::CameraCall> buffers = fake::camera_calls();
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0].name, "Checkout");
    EXPECT_LT(buffers[0].status, 0);
    EXPECT_EQ(fake::calls(), std::vector<std::string>{"CheckoutMemoryBuffer -> 0x80004005"})
        << "no sleep and no check-in after a failed check-out";
}

}  // namespace
