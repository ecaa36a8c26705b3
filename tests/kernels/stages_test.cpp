// The effect's stages at every level of processor features above plain,
// each against the plain level on the same seeded inputs: the region's
// measures, the glow after stamping and decay (its entries and its record
// of lit blocks), and the composed screen.  The exact values of the stages
// are the effect's own tests (tests/app), which run at whatever level
// FLAREWAKE_CPU allows.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "app/glow_blocks.h"
#include "tests/app/effect_fixture.h"
#include "tests/kernels/kernel_levels.h"

namespace {

constexpr KernelLevel PLAIN = {"plain", CPU_LEVEL_PLAIN};

class StageTest : public EffectTest, public ::testing::WithParamInterface<KernelLevel> {
protected:
    void TearDown() override {
        kernel_level_leave();
        EffectTest::TearDown();
    }
};

// The same words, or where the first difference lies.
template <typename Word>
::testing::AssertionResult same_words(const std::vector<Word>& actual,
                                      const std::vector<Word>& expected) {
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << actual.size() << " words, expected " << expected.size();
    }
    for (size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            return ::testing::AssertionFailure() << "word " << i << " is 0x" << std::hex
                                                 << actual[i] << ", expected 0x" << expected[i];
        }
    }
    return ::testing::AssertionSuccess();
}

// ---- the region ---------------------------------------------------------

struct Region {
    int32_t count, sum_x, sum_y;
    bool operator==(const Region&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Region& r) {
    return out << "{" << r.count << ", " << r.sum_x << ", " << r.sum_y << "}";
}

// Pixels on either side of the bright threshold: squares summing to
// 50,000 and 50,201, greys 129 and 130.
constexpr uint32_t BRIGHT_EDGES[] = {0x00C864, 0x00C865, 0x818181, 0x828282};
// Differences from the slow averages on either side of the motion
// threshold: squared distances 5,000 (twice) and 5,001, 5,041.
constexpr int32_t MOVING_EDGES[][3] = {{50, 50, 0}, {70, 10, 0}, {50, 50, 1}, {71, 0, 0}};

// SLOT_FAST and the slow averages from a seed.  Each row is dark (every
// channel below 128, which the sweep passes over), sparsely, half or
// densely lit; a lit pixel's channels lie around the bright threshold
// (grey 129 to 130), a quarter of them exactly at its edges, and its slow
// averages equal its own or differ by up to 80 in each channel, half of
// those differences exactly at the edges of the motion threshold.  The top byte is
// noise, which every copy must ignore.
void fill_region_inputs(uint32_t seed) {
    std::mt19937 random(seed);
    const uint32_t densities[] = {0, 8, 128, 240};  // of 256
    uint32_t* picture = slot_table[SLOT_FAST].pixels;
    uint8_t* slow[] = {slow_r, slow_g, slow_b};
    for (int32_t y = 0; y < EFFECT_HEIGHT; ++y) {
        const uint32_t density = densities[random() % 4];
        for (int32_t x = 0; x < EFFECT_WIDTH; ++x) {
            const int32_t i = y * EFFECT_WIDTH + x;
            const bool lit = (random() & 255) < density;
            uint32_t pixel = 0;
            if (lit && random() % 4 == 0) {
                pixel = BRIGHT_EDGES[random() % 4];
            } else {
                for (int32_t c = 0; c < 3; ++c) {
                    pixel = pixel << 8 | (lit ? 100 + random() % 156 : random() % 128);
                }
            }
            picture[i] = (random() & 0xFF000000u) | pixel;
            // Still half the time, an edge of the threshold added or
            // taken away a quarter, anything within 80 the rest.
            int32_t offsets[3] = {};
            const uint32_t motion = random() % 8;
            const int32_t* edge = MOVING_EDGES[random() % 4];
            for (int32_t c = 0; c < 3; ++c) {
                if (motion >= 6) {
                    offsets[c] = motion == 6 ? edge[c] : -edge[c];
                } else if (motion >= 4) {
                    offsets[c] = static_cast<int32_t>(random() % 161) - 80;
                }
            }
            for (int32_t c = 0; c < 3; ++c) {
                const int32_t value =
                    static_cast<int32_t>((pixel >> (16 - 8 * c)) & 0xFF) + offsets[c];
                slow[c][i] = static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
            }
        }
    }
}

Region measure_at(const KernelLevel& level) {
    kernel_level_enter(level);
    measure_bright_region();
    return {region_count, region_sum_x, region_sum_y};
}

TEST_P(StageTest, RegionMeasuresMatchThePlainCopy) {
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        fill_region_inputs(seed);
        const Region plain = measure_at(PLAIN);
        ASSERT_EQ(measure_at(GetParam()), plain);
    }
}

// The rows' ORs, as ingestion gives them, in place of the search for lit
// rows: the same measures, with the dark rows, the lit ones and the top
// byte's noise of the seeded inputs.
TEST_P(StageTest, KnownRowsGiveTheSweepsMeasures) {
    kernel_level_enter(GetParam());
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        fill_region_inputs(seed);
        uint32_t row_or[EFFECT_HEIGHT] = {};
        for (int32_t i = 0; i < EFFECT_PIXELS; ++i) {
            row_or[i / EFFECT_WIDTH] |= slot_table[SLOT_FAST].pixels[i];
        }
        measure_bright_region();
        const Region swept{region_count, region_sum_x, region_sum_y};
        measure_bright_region_rows(row_or);
        ASSERT_EQ((Region{region_count, region_sum_x, region_sum_y}), swept);
    }
}

// ---- the glow and the composition ----------------------------------------

// Stamps and decays as passes do, from a seed: each pass a segment (short
// ones pile spots onto one place up to the clamp, long ones cross the grid,
// some reach past an edge and are dropped) and a few spots of small radii
// down to the negative ones, then the decay.
void run_glow_passes(uint32_t* glow, uint32_t seed) {
    std::mt19937 random(seed);
    auto between = [&random](int32_t low, int32_t high) {
        return low + static_cast<int32_t>(random() % static_cast<uint32_t>(high - low + 1));
    };
    for (int32_t pass = 0; pass < 16; ++pass) {
        const int32_t from_x = between(-620, 620);
        const int32_t from_y = between(-460, 460);
        const int32_t length = (random() & 1) != 0 ? 4 : 300;
        const int32_t from_radius = (random() & 3) == 0 ? between(-4, 1200) : between(-4, 90);
        const TrailSegment segment{from_x,
                                   from_y,
                                   from_radius,
                                   from_x + between(-length, length),
                                   from_y + between(-length, length),
                                   between(-4, 90)};
        glow_stamp_segment(glow, segment);
        for (int32_t spot = 0; spot < 8; ++spot) {
            glow_stamp_spot(glow, between(-630, 630), between(-470, 470), between(-3, 70));
        }
        glow_decay(glow);
    }
}

// Zooms in and out, mirrored, to one centre column, so far out that most
// reads leave the grid, and those whose reads reach its first and last
// columns and rows: 4 reads row 0 and just past the last column,
// 261,734 / 65,536 column 1279, 263,795 / 65,536 column 0.
constexpr int32_t COMPOSE_ZOOMS[] = {
    FIXED_ONE,  FIXED_ONE / 2, 3 * FIXED_ONE + 12345, 5 * FIXED_ONE, 0,
    -FIXED_ONE, 1 << 22,       4 * FIXED_ONE,         261734,        263795};

void compose_every_zoom(const uint32_t* glow, std::vector<uint32_t>& screens) {
    std::vector<uint32_t> screen(EFFECT_PIXELS);
    for (int32_t zoom_fx : COMPOSE_ZOOMS) {
        glow_compose(glow, screen.data(), zoom_fx);
        screens.insert(screens.end(), screen.begin(), screen.end());
    }
}

// What the glow stages and the composition leave, at one level.
struct GlowResult {
    std::vector<uint32_t> glow;
    std::vector<uint64_t> lit;
    std::vector<uint32_t> screens;
};

// tracked: the glow starts cleared and the stages keep their record of its
// lit blocks; otherwise it starts as seeded noise (dark half the time,
// above the clamp now and then, now and then a full 32-bit word that the
// decay's product wraps) with no record, so every entry is decayed and
// read.
GlowResult run_glow_at(const KernelLevel& level, uint32_t seed, bool tracked) {
    kernel_level_enter(level);
    GlowResult result{std::vector<uint32_t>(GLOW_ENTRIES), std::vector<uint64_t>(GLOW_HEIGHT), {}};
    uint32_t* glow = result.glow.data();
    if (tracked) {
        glow_clear(glow);
    } else {
        glow_forget_lit();
        std::mt19937 random(seed + 1000);
        for (uint32_t& entry : result.glow) {
            const uint32_t kind = random() % 16;
            entry = kind < 8 ? 0 : (kind < 15 ? random() % 600 : random());
        }
    }
    // The noise holds every count the colours distinguish; the passes
    // leave counts as the effect does.
    compose_every_zoom(glow, result.screens);
    run_glow_passes(glow, seed);
    for (int32_t row = 0; row < GLOW_HEIGHT; ++row) {
        result.lit[row] = glow_row_blocks(glow, row);
    }
    compose_every_zoom(glow, result.screens);
    return result;
}

TEST_P(StageTest, GlowAndScreenMatchThePlainCopy) {
    for (bool tracked : {true, false}) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(::testing::Message()
                         << (tracked ? "lit blocks recorded" : "no record") << ", seed " << seed);
            const GlowResult plain = run_glow_at(PLAIN, seed, tracked);
            const GlowResult level = run_glow_at(GetParam(), seed, tracked);
            EXPECT_TRUE(same_words(level.glow, plain.glow));
            EXPECT_TRUE(same_words(level.lit, plain.lit));
            EXPECT_TRUE(same_words(level.screens, plain.screens));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, StageTest, ::testing::ValuesIn(kernel_levels_above_plain()),
                         kernel_level_name);
// Under FLAREWAKE_CPU=plain there is no level to compare.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(StageTest);

}  // namespace
