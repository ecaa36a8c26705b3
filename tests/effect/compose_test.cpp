// Composition: where each screen pixel reads the accumulator, and the
// colour ramp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "effect/effect.h"
#include "tests/effect/effect_fixture.h"

namespace {

// Counts up to 255 are shown as that much green and nothing else.
int32_t green_of(uint32_t pixel) {
    return (pixel & 0xFF00FFu) == 0 ? static_cast<int32_t>(pixel >> 8) : -1;
}
constexpr uint32_t COUNT_300 = 0x2CFF2Cu;

class ComposeTest : public EffectTest {
protected:
    // Entries written directly: the accumulator is read in full.
    void SetUp() override {
        EffectTest::SetUp();
        glow = effect->pictures.glow;
        glow_forget_lit(*effect);
    }

    // Each entry holds a count from its position that changes by 1 from
    // column to column and by 37 from row to row (modulo 256), so a read one
    // entry off in either direction shows.
    static int32_t pattern(int32_t column, int32_t row) { return (column + 37 * row) % 256; }
    void fill_pattern() {
        for (int32_t r = 0; r < GLOW_HEIGHT; ++r) {
            for (int32_t c = 0; c < GLOW_WIDTH; ++c) {
                glow[r * GLOW_WIDTH + c] = static_cast<uint16_t>(pattern(c, r));
            }
        }
    }
    void fill(uint16_t count) { std::fill(glow, glow + GLOW_ENTRIES, count); }
    void compose(int32_t zoom_fx) { glow_compose(*effect, screen.data(), EFFECT_WIDTH, zoom_fx); }
    uint32_t pixel(int32_t j, int32_t i) const { return screen[i * EFFECT_WIDTH + j]; }

    uint16_t* glow = nullptr;
    std::vector<uint32_t> screen = std::vector<uint32_t>(EFFECT_PIXELS, 0xDEADBEEF);
};

TEST_F(ComposeTest, ColourRamp) {
    const struct {
        uint32_t count;
        uint32_t red, green, blue;
    } cases[] = {{0, 0, 0, 0},     {1, 0, 1, 0},       {128, 0, 128, 0},     {255, 0, 255, 0},
                 {256, 0, 255, 0}, {300, 44, 255, 44}, {499, 243, 255, 243}, {511, 255, 255, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        fill(c.count);
        compose(131072);
        const uint32_t want = c.red << 16 | c.green << 8 | c.blue;
        for (uint32_t p : screen) {
            ASSERT_EQ(p, want);
        }
    }
}

// Every screen pixel at the zooms whose read positions are whole numbers;
// columns are mirrored about the centre.
TEST_F(ComposeTest, ReadPositions) {
    fill_pattern();
    const struct {
        int32_t zoom_fx;
        int32_t column_at_0, column_step, row_at_0, row_step;
    } cases[] = {{131072, 960, -2, 240, 2}, {65536, 800, -1, 360, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom_fx);
        compose(c.zoom_fx);
        for (int32_t i = 0; i < EFFECT_HEIGHT; ++i) {
            for (int32_t j = 0; j < EFFECT_WIDTH; ++j) {
                const int32_t want =
                    pattern(c.column_at_0 + c.column_step * j, c.row_at_0 + c.row_step * i);
                ASSERT_EQ(green_of(pixel(j, i)), want) << "screen (" << j << ", " << i << ")";
            }
        }
    }
    compose(131072);
    EXPECT_EQ(green_of(pixel(319, 239)), pattern(322, 718));
    compose(65536);
    EXPECT_EQ(green_of(pixel(319, 239)), pattern(481, 599));
}

// The read offset rounds toward minus infinity: at 1.2, columns 159, 160
// and 161 read 642, 640 and 639, and 641 is skipped; rows likewise.
TEST_F(ComposeTest, OffsetsRoundDown) {
    fill_pattern();
    compose(78643);
    EXPECT_EQ(green_of(pixel(159, 120)), pattern(642, 480));
    EXPECT_EQ(green_of(pixel(160, 120)), pattern(640, 480));
    EXPECT_EQ(green_of(pixel(161, 120)), pattern(639, 480));
    EXPECT_EQ(green_of(pixel(160, 119)), pattern(640, 478));
    EXPECT_EQ(green_of(pixel(160, 121)), pattern(640, 481));
}

TEST_F(ComposeTest, EmptyAccumulatorGivesBlackScreen) {
    glow_clear(*effect);
    compose(183500);
    for (uint32_t p : screen) {
        ASSERT_EQ(p, 0u);
    }
}

// 261734 is the largest zoom whose reads all fall inside the grid.  Beyond
// it, which the oscillator never gives, reads past the edge show black
// instead of reading outside the accumulator.
TEST_F(ComposeTest, ReadsStayInsideTheGrid) {
    fill(300);
    compose(261734);
    EXPECT_EQ(pixel(0, 0), COUNT_300);
    EXPECT_EQ(pixel(319, 239), COUNT_300);
    compose(261735);
    EXPECT_EQ(pixel(0, 120), 0u);
    EXPECT_EQ(pixel(1, 120), COUNT_300);
    compose(10000000);
    EXPECT_EQ(pixel(0, 0), 0u);
    EXPECT_EQ(pixel(160, 120), COUNT_300);
}

// The picture into rows stride words apart: a gap of guard words between
// the rows, which stay as they were, and rows stored bottom-up (the screen
// given at its last row, a negative stride).  Each row is the one drawn
// with no gap.
TEST_F(ComposeTest, DrawsIntoRowsStrideApart) {
    fill_pattern();
    constexpr uint32_t GUARD = 0xDEADBEEF;
    const int32_t zoom_fx = 78643;
    compose(zoom_fx);
    const struct {
        ptrdiff_t stride;
        ptrdiff_t first_row;  // the offset of row 0 in the buffer
    } cases[] = {{EFFECT_WIDTH + 7, 0}, {-EFFECT_WIDTH, EFFECT_PIXELS - EFFECT_WIDTH}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stride);
        const ptrdiff_t pitch = c.stride < 0 ? -c.stride : c.stride;
        std::vector<uint32_t> rows(pitch * EFFECT_HEIGHT, GUARD);
        effect->zoom_fx = zoom_fx;
        effect_draw(*effect, rows.data() + c.first_row, c.stride);
        for (int32_t i = 0; i < EFFECT_HEIGHT; ++i) {
            const uint32_t* row = rows.data() + c.first_row + i * c.stride;
            ASSERT_TRUE(std::equal(row, row + EFFECT_WIDTH, screen.begin() + i * EFFECT_WIDTH))
                << "row " << i;
            ASSERT_TRUE(std::all_of(row + EFFECT_WIDTH, row + pitch,
                                    [](uint32_t word) { return word == GUARD; }))
                << "after row " << i;
        }
    }
}

}  // namespace
