// Frame ingestion: the running averages and SLOT_FAST from camera frames.
#include <random>

#include "tests/app/effect_fixture.h"

namespace {

using IngestTest = EffectTest;

uint32_t rgb(uint32_t red, uint32_t green, uint32_t blue) {
    return red << 16 | green << 8 | blue;
}

// A new frame counts a quarter in the fast average (steady white settles at
// 252) and a twenty-first in the slow one (at 235); the top byte of the
// camera's pixel is ignored.
TEST_F(IngestTest, AveragesFollowTheFrames) {
    const int32_t fast_up[] = {63,  111, 147, 174, 194, 209, 220, 228, 234,
                               239, 243, 246, 248, 249, 250, 251, 252, 252};
    const int32_t slow_up[] = {12, 23, 34, 44, 54, 63};
    set_uniform_frame(0xFFFFFFFF);
    for (size_t pass = 0; pass < std::size(fast_up); ++pass) {
        SCOPED_TRACE(pass);
        ingest_frame();
        const int32_t f = fast_up[pass];
        EXPECT_EQ(fast_r[0], f);
        EXPECT_EQ(fast_g[EFFECT_PIXELS / 2], f);
        EXPECT_EQ(fast_b[EFFECT_PIXELS - 1], f);
        EXPECT_EQ(fast_picture()[EFFECT_PIXELS - 1], rgb(f, f, f));
        if (pass < std::size(slow_up)) {
            EXPECT_EQ(slow_g[EFFECT_PIXELS - 1], slow_up[pass]);
        }
    }
    for (int32_t pass = 0; pass < 100; ++pass) {
        ingest_frame();
    }
    EXPECT_EQ(fast_r[123], 252);
    EXPECT_EQ(slow_r[123], 235);
    EXPECT_EQ(slow_b[123], 235);
}

// 235 x 20 / 21, truncated, 18 times over.
constexpr int32_t SLOW_AFTER_18 = 92;

TEST_F(IngestTest, AveragesFallToBlack) {
    const int32_t fast_down[] = {191, 143, 107, 80, 60, 45, 33, 24, 18, 13, 9, 6, 4, 3, 2, 1, 0, 0};
    std::fill(fast_r, fast_r + EFFECT_PIXELS, 255);
    std::fill(slow_b, slow_b + EFFECT_PIXELS, 235);
    set_uniform_frame(0);
    for (size_t pass = 0; pass < std::size(fast_down); ++pass) {
        SCOPED_TRACE(pass);
        ingest_frame();
        EXPECT_EQ(fast_r[4321], fast_down[pass]);
        EXPECT_EQ(fast_picture()[4321], rgb(fast_down[pass], 0, 0));
    }
    EXPECT_EQ(slow_b[4321], SLOW_AFTER_18);
}

// Rows are stored bottom-up; only the top-left 320 x 240 of the picture is
// read, whatever the frame's size.
TEST_F(IngestTest, ReadsTheTopLeftOfABottomUpFrame) {
    const struct {
        int32_t width, height;
    } sizes[] = {{320, 240}, {400, 300}, {321, 241}, {640, 480}};
    std::mt19937 random(11);
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        SetUp();
        camera_width = size.width;
        camera_height = size.height;
        std::vector<uint32_t> frame(static_cast<size_t>(size.width) * size.height);
        for (uint32_t& p : frame) {
            p = random();
        }
        fake::camera_set_frame(frame, size.width, size.height);
        ingest_frame();
        for (int32_t y = 0; y < EFFECT_HEIGHT; ++y) {
            for (int32_t x = 0; x < EFFECT_WIDTH; ++x) {
                const uint32_t p = frame[(size.height - 1 - y) * size.width + x];
                const int32_t i = y * EFFECT_WIDTH + x;
                ASSERT_EQ(fast_r[i], static_cast<int32_t>((p >> 16 & 0xFF) / 4)) << x << ", " << y;
                ASSERT_EQ(fast_g[i], static_cast<int32_t>((p >> 8 & 0xFF) / 4));
                ASSERT_EQ(fast_b[i], static_cast<int32_t>((p & 0xFF) / 4));
                ASSERT_EQ(slow_r[i], static_cast<int32_t>((p >> 16 & 0xFF) / 21));
                ASSERT_EQ(fast_picture()[i], (p >> 2) & 0x3F3F3F) << x << ", " << y;
            }
        }
        EXPECT_EQ(fast_r[0],
                  static_cast<int32_t>((frame[(size.height - 1) * size.width] >> 16 & 0xFF) / 4));
    }
}

// The frame is given back at once, with the handle it came with.
TEST_F(IngestTest, ChecksTheFrameBackIn) {
    set_uniform_frame(rgb(200, 100, 50));
    ingest_frame();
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
TEST_F(IngestTest, NoFrameKeepsEverything) {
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
        SetUp();
        set_uniform_frame(rgb(255, 255, 255), 640, 480);
        ingest_frame();  // something to keep
        const std::vector<uint32_t> picture = fast_picture_copy();
        const std::vector<int32_t> red(fast_r, fast_r + EFFECT_PIXELS);
        const std::vector<int32_t> slow(slow_g, slow_g + EFFECT_PIXELS);
        fake::reset();
        set_uniform_frame(rgb(10, 20, 30), 640, 480);
        fake::camera_fail_next_checkouts(c.failed_checkouts);
        camera_width = c.width;
        camera_height = c.height;
        DSVL_VideoSource* source = camera_source;
        if (!c.source) {
            camera_source = nullptr;
        }

        ingest_frame();
        EXPECT_EQ(fake::camera_calls().size(), c.camera_calls);
        for (const fake::CameraCall& call : fake::camera_calls()) {
            EXPECT_EQ(call.name, "Checkout");
            EXPECT_LT(call.status, 0);
        }
        EXPECT_TRUE(fast_picture_copy() == picture);
        EXPECT_TRUE(std::vector<int32_t>(fast_r, fast_r + EFFECT_PIXELS) == red);
        EXPECT_TRUE(std::vector<int32_t>(slow_g, slow_g + EFFECT_PIXELS) == slow);
        camera_source = source;
    }
}

}  // namespace
