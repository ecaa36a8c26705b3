// The zoom oscillator and the trail's tracking of the bright region.
#include <gtest/gtest.h>

#include "effect/effect.h"

namespace {

constexpr int32_t ZOOM_ONE = 65536;

// The rate is the float nearest 1/1150, widened: at every reading after
// the first four the exact 1/1150 gives a zoom one step off.
TEST(ZoomTest, KnownReadings) {
    const struct {
        int32_t elapsed_ms;
        int32_t zoom_fx;
    } cases[] = {{0, 131072},   {1000, 122160}, {2000, 183472}, {5000, 82378}, {337, 169783},
                 {925, 105014}, {985, 118679},  {2430, 159329}, {2717, 98813}, {50000, 165725}};
    for (const auto& c : cases) {
        EXPECT_EQ(zoom_compute(c.elapsed_ms), c.zoom_fx) << c.elapsed_ms << " ms";
    }
}

// The factor swings between 1.2 and 2.8 and reaches both ends within one
// period of the inner sine (about 7.2 s); a clock read past 2^31 ms, which
// the loop sees as negative, stays in range too.
TEST(ZoomTest, StaysWithinItsRange) {
    int32_t lowest = INT32_MAX;
    int32_t highest = INT32_MIN;
    for (int32_t ms = 0; ms < 7300; ++ms) {
        const int32_t zoom = zoom_compute(ms);
        lowest = std::min(lowest, zoom);
        highest = std::max(highest, zoom);
    }
    EXPECT_EQ(lowest, 78643);
    EXPECT_EQ(highest, 183500);
    for (int32_t ms : {-1, -123456, INT32_MIN, INT32_MAX}) {
        EXPECT_GE(zoom_compute(ms), 78643) << ms;
        EXPECT_LE(zoom_compute(ms), 183500) << ms;
    }
}

// The smallest region whose radius at zoom 1.0 is `radius` (isqrt(2n + 50)).
int32_t count_for_radius(int32_t radius) {
    return std::max(1, (radius * radius - 50 + 1) / 2);
}

struct TrackCase {
    const char* name;
    TrailState before;
    int32_t count, sum_x, sum_y, zoom_fx;
    bool moves;
    TrailSegment segment;  // when it moves
};

// A segment runs from the last move's target and smoothed radius to the new
// target; a target equal to the last in any one value is dropped.
TEST(TrailTrackTest, Moves) {
    const TrackCase cases[] = {
        {"first move from the centre",
         {0, 0, 0, 0},
         10,
         1000,
         600,
         131072,
         true,
         {0, 0, 0, -120, -120, 0}},  // radius isqrt(70) x 2 = 16, smoothed to 0
        {"truncates toward zero", {5, 5, 5, 0}, 1, 159, 1, 78643, true, {5, 5, 0, -1, -142, 0}},
        {"right of and below the centre",
         {0, 0, 0, 0},
         1,
         319,
         239,
         ZOOM_ONE,
         true,
         {0, 0, 0, 159, 119, 0}},
        {"largest region, largest zoom",
         {0, 0, 0, 1000},
         76241,
         76241 * 300,
         76241 * 200,
         183500,
         true,
         {0, 0, 1000, 391, 223, 1004}},  // radius 390 x 2.8 = 1091
        {"empty region", {1, 2, 3, 4}, 0, 0, 0, ZOOM_ONE, false, {}},
        {"same x", {-120, 7, 7, 7}, 10, 1000, 600, 131072, false, {}},
        {"same y", {7, -120, 7, 7}, 10, 1000, 600, 131072, false, {}},
        {"same radius", {7, 7, 16, 7}, 10, 1000, 600, 131072, false, {}},
        // A mean column of 160 gives x 0 at every zoom: from the start state
        // the trail never moves while the light stays on that column.
        {"centre column from the start", {0, 0, 0, 0}, 4, 640, 40, 183500, false, {}},
        {"centre row from the start", {0, 0, 0, 0}, 4, 40, 480, 78643, false, {}},
    };
    for (const TrackCase& c : cases) {
        SCOPED_TRACE(c.name);
        TrailState state = c.before;
        const TrailSegment untouched{11, 12, 13, 14, 15, 16};
        TrailSegment segment = untouched;
        ASSERT_EQ(trail_track(state, c.count, c.sum_x, c.sum_y, c.zoom_fx, segment), c.moves);
        const TrailSegment& want = c.moves ? c.segment : untouched;
        EXPECT_EQ(segment.from_x, want.from_x);
        EXPECT_EQ(segment.from_y, want.from_y);
        EXPECT_EQ(segment.from_radius, want.from_radius);
        EXPECT_EQ(segment.to_x, want.to_x);
        EXPECT_EQ(segment.to_y, want.to_y);
        EXPECT_EQ(segment.to_radius, want.to_radius);
        if (!c.moves) {
            EXPECT_EQ(state.trail_x, c.before.trail_x);
            EXPECT_EQ(state.trail_y, c.before.trail_y);
            EXPECT_EQ(state.trail_radius, c.before.trail_radius);
            EXPECT_EQ(state.trail_radius_smooth, c.before.trail_radius_smooth);
        }
    }
}

// At a fixed zoom a change of place is enough: the same radius, or the
// same column or row, moves the trail there, while the swing's rule keeps
// it; the same place keeps it under both.  Mean (100, 60), 10 pixels at
// zoom 2 give the target (-120, -120) of radius 16.
TEST(TrailTrackTest, AtAFixedZoomAChangeOfPlaceIsEnough) {
    const struct {
        const char* name;
        TrailState before;
        bool moves_fixed;
    } cases[] = {
        {"same radius", {7, 7, 16, 7}, true},
        {"same x", {-120, 7, 7, 7}, true},
        {"same y", {7, -120, 7, 7}, true},
        {"same place", {-120, -120, 7, 7}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool fixed : {false, true}) {
            TrailState state = c.before;
            TrailSegment segment{};
            EXPECT_EQ(trail_track(state, 10, 1000, 600, 131072, segment, fixed),
                      fixed && c.moves_fixed)
                << (fixed ? "fixed zoom" : "swing");
        }
    }
}

// The state keeps the target and its unsmoothed radius, and the smoothed
// radius climbs only while the target is 21 or more above it.
TEST(TrailTrackTest, SmoothsTheRadius) {
    const struct {
        int32_t smooth_before, target, smooth_after;
    } cases[] = {{0, 20, 0}, {0, 21, 1}, {10, 30, 10}, {10, 31, 11}, {100, 99, 99}, {100, 50, 97}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.smooth_before << " toward " << c.target);
        const int32_t count = count_for_radius(c.target);
        TrailState state{-1, -1, -1, c.smooth_before};
        TrailSegment segment{};
        ASSERT_TRUE(trail_track(state, count, 170 * count, 130 * count, ZOOM_ONE, segment));
        EXPECT_EQ(segment.from_radius, c.smooth_before);
        EXPECT_EQ(segment.to_radius, c.smooth_after);
        EXPECT_EQ(state.trail_x, 10);
        EXPECT_EQ(state.trail_y, 10);
        EXPECT_EQ(state.trail_radius, c.target);
        EXPECT_EQ(state.trail_radius_smooth, c.smooth_after);
    }
}

}  // namespace
