// Times for frames without usable ones: increasing times are kept, and
// missing or repeated ones follow the frame before by its length.
#include <gtest/gtest.h>

#include <vector>

#include "platform/capture/frame_times.h"

namespace {

constexpr int64_t MS = 1000000;

struct Given {
    int64_t pts, duration;
};

std::vector<int64_t> times_of(const std::vector<Given>& frames, int64_t frame_ns) {
    FrameTimes times = frame_times_start();
    std::vector<int64_t> result;
    for (const Given& frame : frames) {
        result.push_back(frame_times_next(times, frame.pts, frame.duration, frame_ns));
    }
    return result;
}

TEST(FrameTimes, UnusableTimesFollowTheFrameBefore) {
    const struct {
        const char* name;
        std::vector<Given> frames;
        int64_t frame_ns;
        std::vector<int64_t> want;
    } cases[] = {
        // A clip's own times, even uneven ones, are kept.
        {"increasing",
         {{0, 33 * MS}, {33 * MS, 33 * MS}, {100 * MS, 10 * MS}},
         0,
         {0, 33 * MS, 100 * MS}},
        // An animated GIF: every frame at 0, each 70 ms long.
        {"all at 0",
         {{0, 70 * MS}, {0, 70 * MS}, {0, 70 * MS}, {0, 70 * MS}},
         0,
         {0, 70 * MS, 140 * MS, 210 * MS}},
        // No time and no length: the rate's frame, else a 30th of a second.
        {"none, at the rate", {{-1, -1}, {-1, -1}, {-1, -1}}, 40 * MS, {0, 40 * MS, 80 * MS}},
        {"none, no rate", {{-1, -1}, {-1, -1}}, 0, {0, FRAME_TIME_FALLBACK_NS}},
        // A stream that starts late keeps its start; a time that goes
        // back is taken as unusable.
        {"goes back",
         {{500 * MS, 20 * MS}, {520 * MS, 20 * MS}, {100 * MS, 20 * MS}},
         0,
         {500 * MS, 520 * MS, 540 * MS}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(times_of(c.frames, c.frame_ns), c.want);
    }
}

}  // namespace
