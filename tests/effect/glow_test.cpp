// Stamping spots and segments into the glow accumulator, and its decay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "effect/effect.h"
#include "tests/effect/effect_fixture.h"

namespace {

// The instance's accumulator, filled with noise and then cleared: an entry
// that glow_clear leaves shows.
class GlowTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        glow = effect->pictures.glow;
        std::fill(glow, glow + GLOW_ENTRIES, uint16_t{0xBEEF});
        glow_clear(*effect);
    }

    // The entry at offset (x, y) from the centre.
    uint16_t& at(int32_t x, int32_t y) const { return glow[(y + 480) * GLOW_WIDTH + x + 640]; }
    int64_t lit_entries() const {
        return std::count_if(glow, glow + GLOW_ENTRIES, [](uint32_t v) { return v != 0; });
    }
    bool glow_is(const std::vector<uint32_t>& want) const {
        return std::equal(want.begin(), want.end(), glow);
    }

    uint16_t* glow = nullptr;
};

// A spot as written down: the whole square of side 2h + 1 is visited and
// every addend is computed in 64 bits.
void reference_spot(std::vector<uint32_t>& glow, int64_t cx, int64_t cy, int64_t r) {
    const int64_t h = r / 3;
    if (cy - h + 480 < 0 || cx - h + 640 < 0 || cx + h + 640 >= 1280 || cy + h + 480 >= 960) {
        return;
    }
    for (int64_t y = cy - h; y <= cy + h; ++y) {
        for (int64_t x = cx - h; x <= cx + h; ++x) {
            const int64_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            if (d2 < r * r) {
                uint32_t& v = glow[(y + 480) * 1280 + x + 640];
                v = static_cast<uint32_t>(
                    std::min<int64_t>(v + 256000 / ((d2 + 1) * (d2 + 1)), 511));
            }
        }
    }
}

// Small spots cut to a square, the radius where the square just covers the
// lit core (h = 22) and just passes it, edges of the grid on all four sides,
// and the largest spots, whose d2 would wrap a 32-bit (d2 + 1)^2.  Spots
// land on one another, so the clamp is met as well.
TEST_F(GlowTest, SpotsMatchTheWholeSquareWorkedOut) {
    const struct {
        int32_t cx, cy, r;
    } spots[] = {{0, 0, 0},      {0, 0, 1},      {0, 0, 2},         {3, -2, 9},    {0, 0, 15},
                 {100, -50, 40}, {0, 0, 66},     {0, 1, 69},        {600, 0, 117}, {601, 0, 117},
                 {-601, 0, 117}, {-602, 0, 117}, {0, 440, 117},     {0, 441, 117}, {0, -441, 117},
                 {0, -442, 117}, {0, 0, 1091},   {-270, 110, 1091}, {-50, -4, -2}, {7, 7, -3}};
    std::vector<uint32_t> want(GLOW_ENTRIES, 0);
    for (const auto& s : spots) {
        SCOPED_TRACE(testing::Message() << "spot (" << s.cx << ", " << s.cy << ") r " << s.r);
        glow_stamp_spot(*effect, s.cx, s.cy, s.r);
        reference_spot(want, s.cx, s.cy, s.r);
        ASSERT_TRUE(glow_is(want));
    }
}

TEST_F(GlowTest, SmallSpotsOnAnEmptyGrid) {
    glow_stamp_spot(*effect, 0, 0, 9);  // h = 3: corners at d2 = 18 still clamp
    for (int32_t y = -3; y <= 3; ++y) {
        for (int32_t x = -3; x <= 3; ++x) {
            EXPECT_EQ(at(x, y), 511u) << x << ", " << y;
        }
    }
    EXPECT_EQ(lit_entries(), 49);

    glow_clear(*effect);
    glow_stamp_spot(*effect, 0, 0, 15);  // h = 5
    const struct {
        int32_t dx, dy;
        uint32_t value;
    } entries[] = {{0, 0, 511}, {3, 3, 511}, {4, 0, 511},  {5, 0, 378}, {0, -5, 378},
                   {4, 4, 235}, {5, 5, 98},  {-5, -5, 98}, {6, 0, 0}};
    for (const auto& e : entries) {
        EXPECT_EQ(at(e.dx, e.dy), e.value) << e.dx << ", " << e.dy;
    }
    EXPECT_EQ(lit_entries(), 121);
}

// Only entries within d2 of 504 change, however large the square: 256000 /
// (d2 + 1)^2 is 1 at 504 and 0 from 505 on.
TEST_F(GlowTest, LargestSpotLightsOnlyItsCore) {
    glow_stamp_spot(*effect, 0, 0, 1091);
    int64_t core = 0;
    for (int32_t y = -22; y <= 22; ++y) {
        for (int32_t x = -22; x <= 22; ++x) {
            core += x * x + y * y <= 504 ? 1 : 0;
        }
    }
    EXPECT_EQ(lit_entries(), core);
    EXPECT_EQ(at(0, 0), 511u);
    EXPECT_EQ(at(22, 0), 1u);  // d2 484
    EXPECT_EQ(at(22, 5), 0u);  // d2 509
    EXPECT_EQ(at(256, 0), 0u);
}

TEST_F(GlowTest, SpotsReachingPastAnEdgeAreDropped) {
    const struct {
        int32_t cx, cy;
        bool stamped;
    } cases[] = {{600, 0, true}, {601, 0, false}, {-601, 0, true}, {-602, 0, false},
                 {0, 440, true}, {0, 441, false}, {0, -441, true}, {0, -442, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.cx << ", " << c.cy << ")");
        glow_clear(*effect);
        glow_stamp_spot(*effect, c.cx, c.cy, 117);
        EXPECT_EQ(at(c.cx, c.cy), c.stamped ? 511u : 0u);
        EXPECT_EQ(lit_entries() > 0, c.stamped);
    }
}

TEST_F(GlowTest, AddsClampAt511) {
    glow_forget_lit(*effect);
    at(5, 5) = 500;  // a corner of an r = 15 spot receives 98
    at(-5, 5) = 300;
    glow_stamp_spot(*effect, 0, 0, 15);
    EXPECT_EQ(at(5, 5), 511u);
    EXPECT_EQ(at(-5, 5), 398u);
}

struct Spot {
    int32_t cx, cy, r;
};

// The spots a segment should stamp: the k-th of 39 lies (k + 1) / 40 of the
// way, truncated toward zero.  The quotient in double is exact wherever it
// is a whole number and at least 1/40 from one elsewhere, so trunc is right.
std::vector<Spot> segment_spots(const TrailSegment& s) {
    std::vector<Spot> spots;
    for (int32_t k = 0; k < 39; ++k) {
        auto between = [k](int32_t from, int32_t to) {
            return static_cast<int32_t>(std::trunc((from * (39.0 - k) + to * (k + 1.0)) / 40.0));
        };
        spots.push_back({between(s.from_x, s.to_x), between(s.from_y, s.to_y),
                         between(s.from_radius, s.to_radius)});
    }
    return spots;
}

TEST_F(GlowTest, SegmentStampsThirtyNineSpotsBetweenItsEnds) {
    const struct {
        const char* name;
        TrailSegment segment;
        Spot first, last;
    } cases[] = {
        {"growing along x", {0, 0, 0, 40, 0, 40}, {1, 0, 1}, {39, 0, 39}},
        {"y truncated toward zero", {10, -5, 30, -30, 5, 30}, {9, -4, 30}, {-29, 4, 30}},
        {"long and large", {-300, 200, 900, 250, -180, 1004}, {-286, 190, 902}, {236, -170, 1001}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Spot> spots = segment_spots(c.segment);
        EXPECT_EQ(spots.front().cx, c.first.cx);
        EXPECT_EQ(spots.front().cy, c.first.cy);
        EXPECT_EQ(spots.front().r, c.first.r);
        EXPECT_EQ(spots.back().cx, c.last.cx);
        EXPECT_EQ(spots.back().cy, c.last.cy);
        EXPECT_EQ(spots.back().r, c.last.r);

        std::vector<uint32_t> want(GLOW_ENTRIES, 0);
        for (const Spot& s : spots) {
            reference_spot(want, s.cx, s.cy, s.r);
        }
        glow_clear(*effect);
        glow_stamp_segment(*effect, c.segment);
        EXPECT_TRUE(glow_is(want));
    }
}

// With radii 0 and 1 every spot has r 0; with 0 and 2, steps 19 to 38 have
// r 1, a single entry each.
TEST_F(GlowTest, SegmentsOfTinyRadii) {
    glow_stamp_segment(*effect, {0, 0, 0, 40, 0, 1});
    EXPECT_EQ(lit_entries(), 0);

    glow_stamp_segment(*effect, {0, 0, 0, 40, 0, 2});
    EXPECT_EQ(lit_entries(), 20);
    for (int32_t x = 20; x <= 39; ++x) {
        EXPECT_EQ(at(x, 0), 511u) << x;
    }
}

TEST_F(GlowTest, DecayFadesEveryEntry) {
    glow_forget_lit(*effect);
    const uint32_t before[] = {0, 1, 2, 10, 128, 255, 256, 499, 511};
    const uint32_t after[] = {0, 0, 1, 9, 125, 249, 250, 487, 499};
    std::fill(glow, glow + GLOW_ENTRIES, 0);
    for (size_t k = 0; k < std::size(before); ++k) {
        at(static_cast<int32_t>(k) * 97 - 600, static_cast<int32_t>(k) * 101 - 470) = before[k];
    }
    glow[0] = 511;  // the grid's corners are decayed like the rest
    glow[GLOW_ENTRIES - 1] = 256;
    glow_decay(*effect);
    for (size_t k = 0; k < std::size(before); ++k) {
        EXPECT_EQ(at(static_cast<int32_t>(k) * 97 - 600, static_cast<int32_t>(k) * 101 - 470),
                  after[k])
            << before[k];
    }
    EXPECT_EQ(glow[0], 499u);
    EXPECT_EQ(glow[GLOW_ENTRIES - 1], 250u);
}

// A stamped 511 is read as 499 in its own pass; unstamped, it falls to 252
// after 28 passes and to 0 after 131.
TEST_F(GlowTest, AStampedEntryFadesOut) {
    glow_stamp_spot(*effect, 0, 0, 9);
    int32_t passes = 0;
    std::vector<uint32_t> values;
    while (at(0, 0) != 0 && passes < 200) {
        glow_decay(*effect);
        values.push_back(at(0, 0));
        ++passes;
    }
    EXPECT_EQ(values[0], 499u);
    EXPECT_EQ(values[26], 259u);
    EXPECT_EQ(values[27], 252u);
    EXPECT_EQ(passes, 131);
    EXPECT_EQ(lit_entries(), 0);
}

// The record of lit blocks must not change a single entry: the same
// random stamps and decays on an instance without the record (every entry
// decayed and read) give the same grid and the same picture.
TEST_F(GlowTest, SkippingDarkEntriesChangesNothing) {
    const EffectHandle plain = effect_make();
    ASSERT_NE(plain, nullptr);
    glow_forget_lit(*plain);
    const uint16_t* plain_glow = plain->pictures.glow;
    std::vector<uint32_t> screen(EFFECT_PIXELS);
    std::vector<uint32_t> plain_screen(EFFECT_PIXELS);
    std::mt19937 random(7);
    auto uniform = [&random](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    for (int32_t pass = 0; pass < 400; ++pass) {
        SCOPED_TRACE(pass);
        // Busy at first, then quiet so that the spans shrink and empty.
        const int32_t spots = pass < 250 ? uniform(0, 4) : 0;
        for (int32_t k = 0; k < spots; ++k) {
            const int32_t cx = uniform(-660, 660);
            const int32_t cy = uniform(-500, 500);
            const int32_t r = uniform(0, 80);
            glow_stamp_spot(*effect, cx, cy, r);
            glow_stamp_spot(*plain, cx, cy, r);
        }
        glow_decay(*effect);
        glow_decay(*plain);
        ASSERT_TRUE(std::equal(glow, glow + GLOW_ENTRIES, plain_glow));
        if (pass % 25 == 0 || pass == 399) {
            const int32_t zoom = uniform(0, 261734);
            glow_compose(*effect, screen.data(), EFFECT_WIDTH, zoom);
            glow_compose(*plain, plain_screen.data(), EFFECT_WIDTH, zoom);
            ASSERT_TRUE(screen == plain_screen) << "zoom " << zoom;
        }
    }
    EXPECT_TRUE(effect->glow_lit_known);
    EXPECT_FALSE(plain->glow_lit_known);
    EXPECT_EQ(lit_entries(), 0);
}

}  // namespace
