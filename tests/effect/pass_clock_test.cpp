// The pass clock: which ticks fall on a frame, the passes they run and the
// clock readings those passes take.  Each run is held to a second instance
// that runs the same passes itself, effect_step at the readings worked out
// here, so that a pass missed, run twice or run at another reading shows in
// the picture and the trail.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "effect/pass_clock.h"
#include "tests/app/moving_disc.h"
#include "tests/effect/effect_fixture.h"

namespace {

constexpr int64_t NONE = PASS_CLOCK_NONE;
// Frames of 30 and 25 a second: frame n at n x 10^9 / fps ns, rounded
// down, until the next one.
constexpr int64_t AT_30[] = {0, 33333333, 66666666, 100000000, 133333333};
constexpr int64_t MS = PASS_CLOCK_NS_PER_MS;
constexpr int64_t FAR = 1000000000000000;  // 10^15 ns, some 11.6 days

struct ClockFrame {
    int64_t time_ns;
    int64_t duration_ns;
    // The passes the frame runs and their readings, in order.
    std::vector<int32_t> readings;
};

struct ClockCase {
    const char* name;
    int32_t rate;
    std::vector<ClockFrame> frames;
};

ClockFrame frame_30(int32_t n, std::vector<int32_t> readings) {
    return {AT_30[n], AT_30[n + 1] - AT_30[n], std::move(readings)};
}

const ClockCase CLOCK_CASES[] = {
    // Ticks at 0, 16.7, 33.3, 50 ms ...: two to each frame.
    {"60 a second, 30 fps",
     60,
     {frame_30(0, {0, 16}), frame_30(1, {33, 50}), frame_30(2, {66, 83}), frame_30(3, {100, 116})}},
    {"60 a second, 25 fps",
     60,
     {{0, 40 * MS, {0, 16, 33}},
      {40 * MS, 40 * MS, {50, 66}},
      {80 * MS, 40 * MS, {83, 100, 116}},
      {120 * MS, 40 * MS, {133, 150}}}},
    // Ticks at 0, 100, 200 ms: the second and third frames have none and
    // show the first one's picture again.
    {"10 a second, 30 fps",
     10,
     {frame_30(0, {0}), frame_30(1, {}), frame_30(2, {}), frame_30(3, {100})}},
    // One pass per frame at its time, however long the frame, and whatever
    // ran before it.
    {"one pass per frame",
     PASS_RATE_PER_FRAME,
     {{0, 1000 * MS, {0}},
      {AT_30[1], AT_30[2] - AT_30[1], {33}},
      {20 * MS + 999999, NONE, {20}},
      {AT_30[2], NONE, {66}}}},
    // A frame without a length takes one pass at its time, and the ticks up
    // to it are past; tick 2 (33.3 ms) is the first a later frame runs.
    {"a frame without a duration",
     60,
     {{20 * MS, NONE, {20}}, {0, 50 * MS, {33}}, {50 * MS, 10 * MS, {50}}}},
    // A frame without a time takes one pass at the last pass's reading (0
    // before any) and uses up no tick.
    {"frames without a time",
     60,
     {{NONE, NONE, {0}},
      frame_30(0, {0, 16}),
      {NONE, NONE, {16}},
      {NONE, 33333333, {16}},
      frame_30(1, {33, 50})}},
    // A tick runs once: a frame that reaches back over ticks that ran takes
    // only the later ones, and one wholly in the past takes none.
    {"overlapping frames",
     60,
     {{0, 50 * MS, {0, 16, 33}},
      {20 * MS, 50 * MS, {50, 66}},
      {0, 40 * MS, {}},
      {60 * MS, 40 * MS, {83}}}},
    // Tick 6 x 10^7 falls at 10^15 ns; at 5 x 10^15 ns the reading is 5 x
    // 10^9 ms, which the window's 32-bit clock shows as 705,032,704.
    {"far into the stream",
     60,
     {{FAR, 33333333, {1000000000, 1000000016}},
      {FAR + 33333333, 33333333, {1000000033, 1000000050}},
      {5 * FAR, 33333333, {705032704, 705032720}}}},
};

// The frames a case's frames carry: the moving disc, from the point where
// the warm-up leaves it.
constexpr int32_t WARM_UP_PASSES = 8;
std::vector<uint32_t> disc_frame(int32_t n) {
    return scene::moving_disc_frame(n, EFFECT_WIDTH, EFFECT_HEIGHT).bottom_up();
}

bool same_trail(const TrailState& a, const TrailState& b) {
    return a.trail_x == b.trail_x && a.trail_y == b.trail_y && a.trail_radius == b.trail_radius &&
           a.trail_radius_smooth == b.trail_radius_smooth;
}

TEST(PassClockTest, FramesRunTheTicksThatFallOnThem) {
    for (const ClockCase& c : CLOCK_CASES) {
        SCOPED_TRACE(c.name);
        const EffectHandle clocked = effect_make();
        const EffectHandle replayed = effect_make();
        ASSERT_NE(clocked, nullptr);
        ASSERT_NE(replayed, nullptr);
        // Both instances first follow the disc for a while, so that the
        // picture is lit and the trail moves.
        for (int32_t n = 0; n < WARM_UP_PASSES; ++n) {
            const std::vector<uint32_t> pixels = disc_frame(n);
            const EffectFrame frame = bottom_up_frame(pixels, EFFECT_WIDTH, EFFECT_HEIGHT);
            effect_step(*clocked, &frame, 40 * n);
            effect_step(*replayed, &frame, 40 * n);
        }
        PassClock clock = pass_clock_start(c.rate);
        int32_t last_ms = 0;
        std::vector<uint32_t> shown(EFFECT_PIXELS);
        std::vector<uint32_t> want(EFFECT_PIXELS);
        for (size_t k = 0; k < c.frames.size(); ++k) {
            const ClockFrame& f = c.frames[k];
            SCOPED_TRACE(testing::Message() << "frame " << k);
            const std::vector<uint32_t> pixels =
                disc_frame(WARM_UP_PASSES + static_cast<int32_t>(k));
            const EffectFrame frame = bottom_up_frame(pixels, EFFECT_WIDTH, EFFECT_HEIGHT);
            const std::vector<uint32_t> before = shown;
            const TrailState trail_before = clocked->trail_state;

            const int32_t passes = effect_run_frame(*clocked, clock, frame, f.time_ns,
                                                    f.duration_ns, shown.data(), EFFECT_WIDTH);
            for (int32_t ms : f.readings) {
                effect_step(*replayed, &frame, ms);
                last_ms = ms;
            }
            effect_draw(*replayed, want.data(), EFFECT_WIDTH);

            ASSERT_EQ(passes, static_cast<int32_t>(f.readings.size()));
            EXPECT_EQ(clock.last_ms, last_ms);
            EXPECT_EQ(clocked->zoom_fx, zoom_compute(last_ms));
            EXPECT_TRUE(same_trail(clocked->trail_state, replayed->trail_state));
            ASSERT_TRUE(shown == want);
            if (passes == 0) {
                // The last pass's picture again (no case starts with such
                // a frame).
                EXPECT_TRUE(shown == before);
            } else {
                // Each frame with passes moves the trail, so that the
                // comparison above tells one reading from another.
                EXPECT_FALSE(same_trail(clocked->trail_state, trail_before));
            }
        }
        // The averages too: a frame that ran no pass was not folded in.
        EXPECT_TRUE(std::equal(clocked->fast_r, clocked->fast_r + EFFECT_PIXELS, replayed->fast_r));
        EXPECT_TRUE(std::equal(clocked->slow_g, clocked->slow_g + EFFECT_PIXELS, replayed->slow_g));
    }
}

}  // namespace
