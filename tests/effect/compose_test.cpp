// Composition: where each screen pixel reads the accumulator, and the
// colour ramp.
#include <gtest/gtest.h>

#include <vector>

#include "app/effect.h"

namespace {

// Counts up to 255 are shown as that much green and nothing else.
int32_t green_of(uint32_t pixel) {
    return (pixel & 0xFF00FFu) == 0 ? static_cast<int32_t>(pixel >> 8) : -1;
}
constexpr uint32_t COUNT_300 = 0x2CFF2Cu;

class ComposeTest : public ::testing::Test {
protected:
    // Entries written directly: the accumulator is read in full.
    void SetUp() override { glow_forget_lit(); }

    // Each entry holds a count from its position that changes by 1 from
    // column to column and by 37 from row to row (modulo 256), so a read one
    // entry off in either direction shows.
    static int32_t pattern(int32_t column, int32_t row) { return (column + 37 * row) % 256; }
    void fill_pattern() {
        for (int32_t r = 0; r < GLOW_HEIGHT; ++r) {
            for (int32_t c = 0; c < GLOW_WIDTH; ++c) {
                glow[r * GLOW_WIDTH + c] = static_cast<uint32_t>(pattern(c, r));
            }
        }
    }
    void compose(int32_t zoom_fx) { glow_compose(glow.data(), screen.data(), zoom_fx); }
    uint32_t pixel(int32_t j, int32_t i) const { return screen[i * EFFECT_WIDTH + j]; }

    std::vector<uint32_t> glow = std::vector<uint32_t>(GLOW_ENTRIES, 0);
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
        std::fill(glow.begin(), glow.end(), c.count);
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
    glow_clear(glow.data());
    compose(183500);
    for (uint32_t p : screen) {
        ASSERT_EQ(p, 0u);
    }
}

// 261734 is the largest zoom whose reads all fall inside the grid.  Beyond
// it, which the oscillator never gives, reads past the edge show black
// instead of reading outside the accumulator.
TEST_F(ComposeTest, ReadsStayInsideTheGrid) {
    std::fill(glow.begin(), glow.end(), 300);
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

}  // namespace
