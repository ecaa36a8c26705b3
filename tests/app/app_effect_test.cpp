// The program's instance of the effect and the camera: each pass checks the
// current frame out, reads the top-left 320 x 240 of its bottom-up rows and
// checks it back in at once; a pass without a frame goes on with the
// averages as they were.
#include "app/app_effect.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "camera/camera.h"
#include "framework/framework.h"
#include "platform/fake/fake.h"
#include "tests/app/program_state.h"

namespace {

uint32_t rgb(uint32_t red, uint32_t green, uint32_t blue) {
    return red << 16 | green << 8 | blue;
}

// The effect as the start-up leaves it, on a fake capture object with a
// 320 x 240 format and no frame yet.
class AppEffectTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void TearDown() override {
        app_effect_stop();
        scene::forget_program_state();
    }

    static void start() {
        fake::reset();
        delete camera_source;
        camera_source = new DSVL_VideoSource();
        camera_width = EFFECT_WIDTH;
        camera_height = EFFECT_HEIGHT;
        ASSERT_EQ(app_effect_start(), EFFECT_STARTED);
    }
    static uint32_t* fast_picture() { return slot_table[SLOT_FAST].pixels; }
    static std::vector<uint32_t> fast_picture_copy() {
        return std::vector<uint32_t>(fast_picture(), fast_picture() + EFFECT_PIXELS);
    }
    // Hands out a frame of one colour.
    static void set_uniform_frame(uint32_t pixel, int32_t width = EFFECT_WIDTH,
                                  int32_t height = EFFECT_HEIGHT) {
        fake::camera_set_frame(std::vector<uint32_t>(static_cast<size_t>(width) * height, pixel),
                               width, height);
    }
};

// Rows are stored bottom-up; only the top-left 320 x 240 of the picture is
// read, whatever the frame's size.
TEST_F(AppEffectTest, ReadsTheTopLeftOfABottomUpFrame) {
    const struct {
        int32_t width, height;
    } sizes[] = {{320, 240}, {400, 300}, {321, 241}, {640, 480}};
    std::mt19937 random(11);
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        start();
        camera_width = size.width;
        camera_height = size.height;
        std::vector<uint32_t> frame(static_cast<size_t>(size.width) * size.height);
        for (uint32_t& p : frame) {
            p = random();
        }
        fake::camera_set_frame(frame, size.width, size.height);
        app_effect_pass(0, true);
        const Effect& effect = *app_effect;
        for (int32_t y = 0; y < EFFECT_HEIGHT; ++y) {
            for (int32_t x = 0; x < EFFECT_WIDTH; ++x) {
                const uint32_t p = frame[(size.height - 1 - y) * size.width + x];
                const int32_t i = y * EFFECT_WIDTH + x;
                ASSERT_EQ(effect.fast_r[i], static_cast<int32_t>((p >> 16 & 0xFF) / 4))
                    << x << ", " << y;
                ASSERT_EQ(effect.fast_g[i], static_cast<int32_t>((p >> 8 & 0xFF) / 4));
                ASSERT_EQ(effect.fast_b[i], static_cast<int32_t>((p & 0xFF) / 4));
                ASSERT_EQ(effect.slow_r[i], static_cast<int32_t>((p >> 16 & 0xFF) / 21));
                ASSERT_EQ(fast_picture()[i], (p >> 2) & 0x3F3F3F) << x << ", " << y;
            }
        }
        EXPECT_EQ(effect.fast_r[0],
                  static_cast<int32_t>((frame[(size.height - 1) * size.width] >> 16 & 0xFF) / 4));
    }
}

// The frame is given back at once, with the handle it came with.
TEST_F(AppEffectTest, ChecksTheFrameBackIn) {
    set_uniform_frame(rgb(200, 100, 50));
    app_effect_pass(0, true);
    const std::vector<fake::CameraCall> calls = fake::camera_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "Checkout");
    EXPECT_GE(calls[0].status, 0);
    EXPECT_EQ(calls[1].name, "Checkin");
    EXPECT_EQ(calls[1].handle.n, calls[0].handle.n);
    EXPECT_FALSE(calls[1].force_release);
}

// Without a frame the pass goes on with the averages as they were: a failed
// check-out reads nothing and gives nothing back; with no capture object,
// or a frame size too small to read, nothing is even asked for.
TEST_F(AppEffectTest, NoFrameKeepsEverything) {
    const struct {
        const char* name;
        bool source;
        int32_t width, height;
        int failed_checkouts;
        size_t camera_calls;
    } cases[] = {
        {"failed check-out", true, 320, 240, 1, 1},
        {"no capture object", false, 320, 240, 0, 0},
        {"too narrow", true, 319, 480, 0, 0},
        {"too low", true, 640, 239, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        set_uniform_frame(rgb(255, 255, 255), 640, 480);
        app_effect_pass(0, true);  // something to keep
        const Effect& effect = *app_effect;
        const std::vector<uint32_t> picture = fast_picture_copy();
        const std::vector<int32_t> red(effect.fast_r, effect.fast_r + EFFECT_PIXELS);
        const std::vector<uint8_t> slow(effect.slow_g, effect.slow_g + EFFECT_PIXELS);
        fake::reset();
        set_uniform_frame(rgb(10, 20, 30), 640, 480);
        fake::camera_fail_next_checkouts(c.failed_checkouts);
        camera_width = c.width;
        camera_height = c.height;
        DSVL_VideoSource* source = camera_source;
        if (!c.source) {
            camera_source = nullptr;
        }

        app_effect_pass(40, true);
        EXPECT_EQ(fake::camera_calls().size(), c.camera_calls);
        for (const fake::CameraCall& call : fake::camera_calls()) {
            EXPECT_EQ(call.name, "Checkout");
            EXPECT_LT(call.status, 0);
        }
        EXPECT_TRUE(fast_picture_copy() == picture);
        EXPECT_TRUE(std::vector<int32_t>(effect.fast_r, effect.fast_r + EFFECT_PIXELS) == red);
        EXPECT_TRUE(std::vector<uint8_t>(effect.slow_g, effect.slow_g + EFFECT_PIXELS) == slow);
        camera_source = source;
    }
}

}  // namespace
