// Frame ingestion: the running averages and the fast picture from camera
// frames.
#include <cstddef>
#include <random>
#include <vector>

#include "tests/effect/effect_fixture.h"

namespace {

using IngestTest = EffectTest;

// A new frame counts a quarter in the fast average (steady white settles at
// 252) and a twenty-first in the slow one (at 235); the top byte of the
// camera's pixel is ignored.
TEST_F(IngestTest, AveragesFollowTheFrames) {
    const int32_t fast_up[] = {63,  111, 147, 174, 194, 209, 220, 228, 234,
                               239, 243, 246, 248, 249, 250, 251, 252, 252};
    const int32_t slow_up[] = {12, 23, 34, 44, 54, 63};
    for (size_t pass = 0; pass < std::size(fast_up); ++pass) {
        SCOPED_TRACE(pass);
        ingest_uniform(0xFFFFFFFF);
        const int32_t f = fast_up[pass];
        EXPECT_EQ(effect->fast_r[0], f);
        EXPECT_EQ(effect->fast_g[EFFECT_PIXELS / 2], f);
        EXPECT_EQ(effect->fast_b[EFFECT_PIXELS - 1], f);
        EXPECT_EQ(fast_picture()[EFFECT_PIXELS - 1], rgb(f, f, f));
        if (pass < std::size(slow_up)) {
            EXPECT_EQ(effect->slow_g[EFFECT_PIXELS - 1], slow_up[pass]);
        }
    }
    for (int32_t pass = 0; pass < 100; ++pass) {
        ingest_uniform(0xFFFFFFFF);
    }
    EXPECT_EQ(effect->fast_r[123], 252);
    EXPECT_EQ(effect->slow_r[123], 235);
    EXPECT_EQ(effect->slow_b[123], 235);
}

// 235 x 20 / 21, truncated, 18 times over.
constexpr int32_t SLOW_AFTER_18 = 92;

TEST_F(IngestTest, AveragesFallToBlack) {
    const int32_t fast_down[] = {191, 143, 107, 80, 60, 45, 33, 24, 18, 13, 9, 6, 4, 3, 2, 1, 0, 0};
    std::fill(effect->fast_r, effect->fast_r + EFFECT_PIXELS, 255);
    std::fill(effect->slow_b, effect->slow_b + EFFECT_PIXELS, 235);
    for (size_t pass = 0; pass < std::size(fast_down); ++pass) {
        SCOPED_TRACE(pass);
        ingest_uniform(0);
        EXPECT_EQ(effect->fast_r[4321], fast_down[pass]);
        EXPECT_EQ(fast_picture()[4321], rgb(fast_down[pass], 0, 0));
    }
    EXPECT_EQ(effect->slow_b[4321], SLOW_AFTER_18);
}

// A frame is read from its top row on, each row stride bytes after the one
// above: top-down with rows as long as the picture's, with longer rows and
// a stride that is no whole number of pixels, and bottom-up (the top row
// last in memory, a negative stride).  Only the 320 x 240 pixels from the
// top row's start are read, and the rows' ORs are those of the picture
// written.
TEST_F(IngestTest, ReadsTheFrameFromItsTopRowByItsStride) {
    const struct {
        const char* name;
        int32_t row_bytes;
        bool bottom_up;
    } layouts[] = {
        {"top-down", 320 * 4, false},
        {"top-down, longer rows", 400 * 4, false},
        {"bottom-up", 320 * 4, true},
        {"bottom-up, longer rows", 641 * 4, true},
    };
    std::mt19937 random(11);
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        effect_clear(*effect);
        // Noise everywhere, also where no pixel is read: a row's end, and
        // a row below the 240th.
        std::vector<uint8_t> bytes(static_cast<size_t>(layout.row_bytes) * (EFFECT_HEIGHT + 1));
        for (uint8_t& byte : bytes) {
            byte = static_cast<uint8_t>(random());
        }
        const ptrdiff_t stride = layout.bottom_up ? -layout.row_bytes : layout.row_bytes;
        const uint8_t* top =
            bytes.data() + (layout.bottom_up ? bytes.size() - layout.row_bytes : 0);
        ingest_frame(*effect, EffectFrame{top, stride});
        ASSERT_TRUE(effect->ingest_wrote_picture);
        for (int32_t y = 0; y < EFFECT_HEIGHT; ++y) {
            uint32_t row_or = 0;
            for (int32_t x = 0; x < EFFECT_WIDTH; ++x) {
                const uint8_t* at = top + y * stride + x * 4;
                // 0x00RRGGBB words in the machine's order: blue first.
                const uint32_t blue = at[0], green = at[1], red = at[2];
                const int32_t i = y * EFFECT_WIDTH + x;
                ASSERT_EQ(effect->fast_r[i], static_cast<int32_t>(red / 4)) << x << ", " << y;
                ASSERT_EQ(effect->fast_g[i], static_cast<int32_t>(green / 4));
                ASSERT_EQ(effect->fast_b[i], static_cast<int32_t>(blue / 4));
                ASSERT_EQ(effect->slow_r[i], static_cast<int32_t>(red / 21));
                ASSERT_EQ(effect->slow_b[i], static_cast<int32_t>(blue / 21));
                ASSERT_EQ(fast_picture()[i], rgb(red / 4, green / 4, blue / 4)) << x << ", " << y;
                row_or |= fast_picture()[i];
            }
            ASSERT_EQ(effect->ingest_row_or[y], row_or) << "row " << y;
        }
    }
}

// A pass without a frame goes on with the averages and the fast picture as
// they are, and leaves the sweep to read the picture's rows itself.
TEST_F(IngestTest, APassWithoutAFrameKeepsEverything) {
    ingest_uniform(rgb(255, 255, 255));
    const std::vector<uint32_t> picture = fast_picture_copy();
    const std::vector<int32_t> red(effect->fast_r, effect->fast_r + EFFECT_PIXELS);
    const std::vector<uint8_t> slow(effect->slow_g, effect->slow_g + EFFECT_PIXELS);
    effect_step(*effect, nullptr, 40);
    EXPECT_FALSE(effect->ingest_wrote_picture);
    EXPECT_TRUE(fast_picture_copy() == picture);
    EXPECT_TRUE(std::vector<int32_t>(effect->fast_r, effect->fast_r + EFFECT_PIXELS) == red);
    EXPECT_TRUE(std::vector<uint8_t>(effect->slow_g, effect->slow_g + EFFECT_PIXELS) == slow);
}

}  // namespace
