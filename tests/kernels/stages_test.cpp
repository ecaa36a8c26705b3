// The effect's stages at every level of processor features above plain,
// each against the plain level on the same seeded inputs: the region's
// measures, the glow after stamping and decay (its entries and its record
// of lit blocks), and the composed screen; and the screen composed into
// rows with a gap between them at every level, the plain one included.
// The exact values of the stages are the engine's own tests
// (tests/effect), which run at whatever level FLAREWAKE_CPU allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <random>
#include <vector>

#include "effect/picture.h"
#include "effect/stage_loops.h"
#include "tests/effect/effect_fixture.h"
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

// The stages' table entries.
uintptr_t region_entry() {
    return kernel_address(region_loops);
}
uintptr_t glow_entry() {
    return kernel_address(glow_loops);
}
uintptr_t compose_entry() {
    return kernel_address(compose_loops);
}

// Whether the level below holds all these copies and tested them.
bool tested_below(const KernelLevel& level, std::initializer_list<KernelEntry> entries) {
    kernel_level_enter(level);
    for (KernelEntry entry : entries) {
        if (!kernel_tested_below(level, entry)) {
            return false;
        }
    }
    return true;
}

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

// The controls each comparison runs under: the defaults, and settings that
// move every parameter a kernel takes (the thresholds and the dark rows'
// channel tops, the fade, the ramp, the mirror, the picture under the
// trail and its weight).
struct ControlCase {
    const char* name;
    EffectSettings settings;
};
ControlCase control_case(const char* name, void (*change)(EffectSettings&)) {
    EffectSettings settings = EFFECT_SETTINGS_DEFAULT;
    change(settings);
    return {name, settings};
}
const std::vector<ControlCase>& control_cases() {
    static const std::vector<ControlCase> cases = {
        control_case("defaults", [](EffectSettings&) {}),
        control_case("low thresholds, short trail, fire, not mirrored",
                     [](EffectSettings& s) {
                         s.sensitivity = 20;
                         s.motion = 3;
                         s.trail = 0.2;
                         s.colour = EFFECT_COLOUR_FIRE;
                         s.mirror = false;
                     }),
        control_case("high thresholds, long trail, ice, picture at 60%",
                     [](EffectSettings& s) {
                         s.sensitivity = 200;
                         s.motion = 90;
                         s.trail = EFFECT_TRAIL_MAX;
                         s.colour = EFFECT_COLOUR_ICE;
                         s.background = EFFECT_BACKGROUND_PICTURE;
                         s.strength = 60;
                     }),
        control_case("nothing bright, white, picture in full, not mirrored",
                     [](EffectSettings& s) {
                         s.sensitivity = EFFECT_LEVEL_MAX;
                         s.motion = 0;
                         s.colour = EFFECT_COLOUR_WHITE;
                         s.mirror = false;
                         s.background = EFFECT_BACKGROUND_PICTURE;
                         s.strength = EFFECT_STRENGTH_MAX;
                     }),
    };
    return cases;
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

// The fast picture and the slow averages from a seed.  Each row is dark (every
// channel below 128, which the sweep passes over), sparsely, half or
// densely lit; a lit pixel's channels lie around the bright threshold
// (grey 129 to 130), a quarter of them exactly at its edges, and its slow
// averages equal its own or differ by up to 80 in each channel, half of
// those differences exactly at the edges of the motion threshold.  The top byte is
// noise, which every copy must ignore.
void fill_region_inputs(Effect& effect, uint32_t seed) {
    std::mt19937 random(seed);
    const uint32_t densities[] = {0, 8, 128, 240};  // of 256
    uint32_t* picture = effect.pictures.fast;
    uint8_t* slow[] = {effect.slow_r, effect.slow_g, effect.slow_b};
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

Region measure(Effect& effect) {
    measure_bright_region(effect);
    return {effect.region_count, effect.region_sum_x, effect.region_sum_y};
}

Region measure_at(Effect& effect, const KernelLevel& level) {
    kernel_level_enter(level);
    return measure(effect);
}

TEST_P(StageTest, RegionMeasuresMatchThePlainCopy) {
    if (tested_below(GetParam(), {region_entry})) {
        GTEST_SKIP() << KERNEL_TESTED_BELOW;
    }
    for (const ControlCase& control : control_cases()) {
        ASSERT_TRUE(effect_set_controls(*effect, control.settings));
        for (uint32_t seed = 1; seed <= 16; ++seed) {
            SCOPED_TRACE(::testing::Message() << control.name << ", seed " << seed);
            fill_region_inputs(*effect, seed);
            const Region plain = measure_at(*effect, PLAIN);
            ASSERT_EQ(measure_at(*effect, GetParam()), plain);
        }
    }
}

// The rows' ORs, as ingestion gives them, in place of the search for lit
// rows: the same measures, with the dark rows, the lit ones and the top
// byte's noise of the seeded inputs.
TEST_P(StageTest, KnownRowsGiveTheSweepsMeasures) {
    if (tested_below(GetParam(), {region_entry})) {
        GTEST_SKIP() << KERNEL_TESTED_BELOW;
    }
    for (const ControlCase& control : control_cases()) {
        ASSERT_TRUE(effect_set_controls(*effect, control.settings));
        for (uint32_t seed = 1; seed <= 16; ++seed) {
            SCOPED_TRACE(::testing::Message() << control.name << ", seed " << seed);
            fill_region_inputs(*effect, seed);
            effect->ingest_wrote_picture = false;
            const Region swept = measure(*effect);
            std::fill(effect->ingest_row_or, effect->ingest_row_or + EFFECT_HEIGHT, 0);
            for (int32_t i = 0; i < EFFECT_PIXELS; ++i) {
                effect->ingest_row_or[i / EFFECT_WIDTH] |= effect->pictures.fast[i];
            }
            effect->ingest_wrote_picture = true;
            ASSERT_EQ(measure(*effect), swept);
        }
    }
}

// The rows the sweep passes over are dark at every threshold: the
// brightest pixel without any of the channel tops (each channel just below
// the lowest top bit) is not bright, so no pixel without them is.  At the
// default threshold the tops are the channels' top bits.
TEST(RegionChannelTops, LeaveOutOnlyPixelsThatCannotBeBright) {
    EffectHandle effect = effect_make();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->controls.channel_tops, 0x808080u);
    for (double level :
         {0.0, 0.6, 1.0, 9.0, 60.0, 127.0, EFFECT_SENSITIVITY_DEFAULT, 200.0, EFFECT_LEVEL_MAX}) {
        SCOPED_TRACE(::testing::Message() << "sensitivity " << level);
        EffectSettings settings = EFFECT_SETTINGS_DEFAULT;
        settings.sensitivity = level;
        ASSERT_TRUE(effect_set_controls(*effect, settings));
        const uint32_t tops = effect->controls.channel_tops;
        const int32_t below = static_cast<int32_t>(~tops & 0xFF);
        EXPECT_LE(3 * below * below, effect->controls.bright_sum);
        EXPECT_EQ(tops & 0xFF, (tops >> 8) & 0xFF);
        EXPECT_EQ(tops & 0xFF, (tops >> 16) & 0xFF);
    }
}

// ---- the glow and the composition ----------------------------------------

// Stamps and decays as passes do, from a seed: each pass a segment (short
// ones pile spots onto one place up to the clamp, long ones cross the grid,
// some reach past an edge and are dropped) and a few spots of small radii
// down to the negative ones, then the decay.
void run_glow_passes(Effect& effect, uint32_t seed) {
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
        glow_stamp_segment(effect, segment);
        for (int32_t spot = 0; spot < 8; ++spot) {
            glow_stamp_spot(effect, between(-630, 630), between(-470, 470), between(-3, 70));
        }
        glow_decay(effect);
    }
}

// Zooms in and out, mirrored, to one centre column, so far out that most
// reads leave the grid, and those whose reads reach its first and last
// columns and rows: 4 reads row 0 and just past the last column,
// 261,734 / 65,536 column 1279, 263,795 / 65,536 column 0.
constexpr int32_t COMPOSE_ZOOMS[] = {
    FIXED_ONE,  FIXED_ONE / 2, 3 * FIXED_ONE + 12345, 5 * FIXED_ONE, 0,
    -FIXED_ONE, 1 << 22,       4 * FIXED_ONE,         261734,        263795};

void compose_every_zoom(const Effect& effect, std::vector<uint32_t>& screens) {
    std::vector<uint32_t> screen(EFFECT_PIXELS);
    for (int32_t zoom_fx : COMPOSE_ZOOMS) {
        glow_compose(effect, screen.data(), EFFECT_WIDTH, zoom_fx);
        screens.insert(screens.end(), screen.begin(), screen.end());
    }
}

// What the glow stages and the composition leave, at one level.
struct GlowResult {
    std::vector<uint16_t> glow;
    std::vector<uint64_t> lit;
    std::vector<uint32_t> screens;
};

// The blocks of a row that may be lit: all of them while no record is kept.
uint64_t row_blocks(const Effect& effect, int32_t row) {
    return effect.glow_lit_known ? effect.glow_lit[row] : GLOW_ALL_BLOCKS;
}

// tracked: the glow starts cleared and the stages keep their record of its
// lit blocks; otherwise it starts as seeded noise (dark half the time,
// above the clamp now and then, now and then any 16-bit entry, whose
// stamped sum must still clamp) with no record, so every entry is decayed and
// read.  The instance's glow is left as the passes leave it.
GlowResult run_glow_at(Effect& effect, const KernelLevel& level, uint32_t seed, bool tracked) {
    kernel_level_enter(level);
    GlowResult result{{}, std::vector<uint64_t>(GLOW_HEIGHT), {}};
    uint16_t* glow = effect.pictures.glow;
    if (tracked) {
        glow_clear(effect);
    } else {
        glow_forget_lit(effect);
        std::mt19937 random(seed + 1000);
        for (int32_t i = 0; i < GLOW_ENTRIES; ++i) {
            const uint32_t kind = random() % 16;
            glow[i] = static_cast<uint16_t>(kind < 8 ? 0 : (kind < 15 ? random() % 600 : random()));
        }
    }
    // The noise holds every count the colours distinguish; the passes
    // leave counts as the effect does.
    compose_every_zoom(effect, result.screens);
    run_glow_passes(effect, seed);
    for (int32_t row = 0; row < GLOW_HEIGHT; ++row) {
        result.lit[row] = row_blocks(effect, row);
    }
    compose_every_zoom(effect, result.screens);
    result.glow.assign(glow, glow + GLOW_ENTRIES);
    return result;
}

// The picture laid under the trail: seeded noise in every channel, the
// top byte included, which the blend must ignore.
void fill_fast_picture(Effect& effect, uint32_t seed) {
    std::mt19937 random(seed + 2000);
    std::generate(effect.pictures.fast, effect.pictures.fast + EFFECT_PIXELS,
                  [&random] { return static_cast<uint32_t>(random()); });
}

TEST_P(StageTest, GlowAndScreenMatchThePlainCopy) {
    if (tested_below(GetParam(), {glow_entry, compose_entry})) {
        GTEST_SKIP() << KERNEL_TESTED_BELOW;
    }
    for (const ControlCase& control : control_cases()) {
        ASSERT_TRUE(effect_set_controls(*effect, control.settings));
        for (bool tracked : {true, false}) {
            for (uint32_t seed = 1; seed <= 3; ++seed) {
                SCOPED_TRACE(::testing::Message() << control.name << ", "
                                                  << (tracked ? "lit blocks recorded" : "no record")
                                                  << ", seed " << seed);
                fill_fast_picture(*effect, seed);
                const GlowResult plain = run_glow_at(*effect, PLAIN, seed, tracked);
                const GlowResult level = run_glow_at(*effect, GetParam(), seed, tracked);
                EXPECT_TRUE(same_words(level.glow, plain.glow));
                EXPECT_TRUE(same_words(level.lit, plain.lit));
                EXPECT_TRUE(same_words(level.screens, plain.screens));
            }
        }
    }
}

// The glow's row loops on their own, over every length they are given from
// short to past two groups of the widest copy (16 entries of 16 bits), and
// from every place within a group: the spot's rows (2 reach + 1 entries) on
// an accumulator of seeded noise that holds every kind of entry (0, below
// the clamp, at and above it, up to 16 bits), and the pairs of entries that
// the composition at an output's size reads (0 and more entries, the row's
// end included).
std::vector<uint16_t> glow_noise(size_t entries, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint16_t> glow(entries);
    for (uint16_t& entry : glow) {
        const uint32_t kind = random() % 8;
        entry = static_cast<uint16_t>(kind < 2   ? 0
                                      : kind < 5 ? random() % GLOW_MAX
                                      : kind < 6 ? GLOW_MAX
                                                 : random());
    }
    return glow;
}

TEST_P(StageTest, GlowRowsOfEveryLengthMatchThePlainCopy) {
    if (tested_below(GetParam(), {glow_entry, compose_entry})) {
        GTEST_SKIP() << KERNEL_TESTED_BELOW;
    }
    const GlowLoops& level_glow = *glow_loops;
    const ComposeLoops& level_compose = *compose_loops;
    // The spot's rows lie within reach of its row, one row of noise above
    // and below them that no loop may change.
    constexpr int32_t ROWS = 2 * SPOT_REACH + 3;
    constexpr int32_t ROW = SPOT_REACH + 1;
    const std::vector<uint16_t> noise = glow_noise(static_cast<size_t>(ROWS) * GLOW_WIDTH, 1);
    for (int32_t reach = 0; reach <= SPOT_REACH; ++reach) {
        for (int32_t offset = 0; offset < 16; ++offset) {
            SCOPED_TRACE(::testing::Message()
                         << "spot of reach " << reach << " at offset " << offset);
            const int32_t column = 64 + offset + reach;
            std::vector<uint16_t> plain = noise;
            std::vector<uint16_t> level = plain;
            glow_loops_c.add_spot(plain.data(), column, ROW, reach);
            level_glow.add_spot(level.data(), column, ROW, reach);
            ASSERT_TRUE(same_words(level, plain));
        }
    }
    const std::vector<uint16_t> line = glow_noise(GLOW_WIDTH, 99);
    for (int32_t from : {0, 1, 3, 7, 8, 15, 16, 100, GLOW_WIDTH - 72, GLOW_WIDTH - 9}) {
        for (int32_t count = 0; count <= 72 && from + count <= GLOW_WIDTH; ++count) {
            SCOPED_TRACE(::testing::Message() << count << " pairs from " << from);
            // Guard words around the pairs written, which must stay.
            std::vector<uint32_t> plain(GLOW_WIDTH + 2, 0xDEADBEEF);
            std::vector<uint32_t> level = plain;
            compose_loops_c.scaled_pairs(line.data(), plain.data() + 1, from, from + count);
            level_compose.scaled_pairs(line.data(), level.data() + 1, from, from + count);
            ASSERT_TRUE(same_words(level, plain));
        }
    }
}

// The composition at outputs' sizes: every level gives the plain copy's
// pictures, for outputs finer and coarser than the entries, of odd sizes,
// of the box's shape and of others, at zooms that read past the grid,
// under the controls that change it (the ramp, the mirror, the picture
// under the trail and its weight).
std::vector<uint32_t> scaled_pictures(Effect& effect, const KernelLevel& level) {
    kernel_level_enter(level);
    static ComposeScaled plan;
    const struct {
        int32_t width, height;
        PictureBox box;
    } outputs[] = {
        {1280, 960, {0, 0, 320, 240}},
        {1921, 1081, {0, 30, 320, 180}},
        {137, 241, {92, 0, 136, 240}},
        {700, 300, {0, 0, 320, 240}},
    };
    // Reserved whole: grown picture by picture, it was copied and its pages
    // mapped anew at each growth, a fifth of the test's time under ASan.
    size_t words = 0;
    for (const auto& output : outputs) {
        words += static_cast<size_t>(output.width) * output.height * std::size(COMPOSE_ZOOMS);
    }
    std::vector<uint32_t> pictures;
    pictures.reserve(words);
    for (const auto& output : outputs) {
        compose_scaled_plan(plan, output.box, output.width, output.height, 1, 1);
        std::vector<uint32_t> picture(static_cast<size_t>(output.width) * output.height);
        for (int32_t zoom_fx : COMPOSE_ZOOMS) {
            effect.zoom_fx = zoom_fx;
            glow_compose_scaled(effect, plan, picture.data(), output.width);
            pictures.insert(pictures.end(), picture.begin(), picture.end());
        }
    }
    return pictures;
}

TEST_P(StageTest, ScaledPicturesMatchThePlainCopy) {
    if (tested_below(GetParam(), {compose_entry})) {
        GTEST_SKIP() << KERNEL_TESTED_BELOW;
    }
    for (const ControlCase& control : control_cases()) {
        ASSERT_TRUE(effect_set_controls(*effect, control.settings));
        fill_fast_picture(*effect, 2);
        for (bool tracked : {true, false}) {
            SCOPED_TRACE(::testing::Message() << control.name << ", "
                                              << (tracked ? "lit blocks recorded" : "no record"));
            run_glow_at(*effect, PLAIN, 2, tracked);
            const std::vector<uint32_t> plain = scaled_pictures(*effect, PLAIN);
            const std::vector<uint32_t> level = scaled_pictures(*effect, GetParam());
            EXPECT_TRUE(same_words(level, plain));
        }
    }
}

// The composition into rows stride words apart, 7 guard words after each
// row, at every level the plain one included: each row is the plain copy's
// row of the picture with no gap, and no guard word is written.
using ComposeStrideTest = StageTest;

TEST_P(ComposeStrideTest, RowsApartMatchThePlainCopyAndLeaveTheGap) {
    if (tested_below(GetParam(), {glow_entry, compose_entry})) {
        GTEST_SKIP() << KERNEL_TESTED_BELOW;
    }
    constexpr ptrdiff_t STRIDE = EFFECT_WIDTH + 7;
    constexpr uint32_t GUARD = 0xDEADBEEF;
    // The defaults, and a ramp's table with the picture under the trail.
    for (const ControlCase& control : {control_cases()[0], control_cases()[2]}) {
        ASSERT_TRUE(effect_set_controls(*effect, control.settings));
        const EffectControls& controls = effect->controls;
        fill_fast_picture(*effect, 1);
        for (bool tracked : {true, false}) {
            SCOPED_TRACE(::testing::Message() << control.name << ", "
                                              << (tracked ? "lit blocks recorded" : "no record"));
            run_glow_at(*effect, GetParam(), 1, tracked);
            const uint64_t* lit = effect->glow_lit_known ? effect->glow_lit : nullptr;
            ASSERT_EQ(lit != nullptr, tracked);
            std::vector<uint32_t> plain(EFFECT_PIXELS);
            std::vector<uint32_t> rows(STRIDE * EFFECT_HEIGHT);
            for (int32_t zoom_fx : COMPOSE_ZOOMS) {
                SCOPED_TRACE(::testing::Message() << "zoom " << zoom_fx);
                compose_loops_c.compose(effect->pictures.glow, lit, plain.data(), EFFECT_WIDTH,
                                        zoom_fx,
                                        ComposeStyle{controls.ramp, controls.settings.mirror});
                if (controls.picture_weight > 0) {
                    compose_loops_c.blend_picture(effect->pictures.fast, plain.data(), EFFECT_WIDTH,
                                                  controls.picture_weight,
                                                  controls.settings.mirror);
                }
                std::fill(rows.begin(), rows.end(), GUARD);
                glow_compose(*effect, rows.data(), STRIDE, zoom_fx);
                for (int32_t i = 0; i < EFFECT_HEIGHT; ++i) {
                    const auto row = rows.begin() + i * STRIDE;
                    ASSERT_TRUE(
                        std::equal(row, row + EFFECT_WIDTH, plain.begin() + i * EFFECT_WIDTH))
                        << "row " << i;
                    ASSERT_TRUE(std::all_of(row + EFFECT_WIDTH, row + STRIDE,
                                            [](uint32_t word) { return word == GUARD; }))
                        << "the gap after row " << i;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ComposeStrideTest, ::testing::ValuesIn(kernel_levels()),
                         kernel_level_name);

INSTANTIATE_TEST_SUITE_P(Levels, StageTest, ::testing::ValuesIn(kernel_levels_above_plain()),
                         kernel_level_name);
// Under FLAREWAKE_CPU=plain there is no level to compare.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(StageTest);

}  // namespace
