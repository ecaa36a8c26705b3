// The zoom oscillator and the tracking that turns the bright region into
// the trail's next move.
#include <cmath>
#include <cstdint>

#include "effect/effect.h"

// The oscillator's rate in radians per millisecond: the single-precision
// number nearest to 1/1150 (14939017 / 2^34), widened to double where it is
// used.  The float is the rate itself, not a rounding of it: 1/1150 in
// double would change about one reading in seven.
constexpr float ZOOM_RATE = 0.00086956524f;

// The centre of the camera picture, from which the trail is placed.
constexpr int32_t TRAIL_CENTRE_X = EFFECT_WIDTH / 2;
constexpr int32_t TRAIL_CENTRE_Y = EFFECT_HEIGHT / 2;

int32_t zoom_compute(int32_t elapsed_ms) {
    const double phase = static_cast<double>(elapsed_ms) * static_cast<double>(ZOOM_RATE);
    const double s = std::sin(std::sin(phase) * 8.0);
    // s from -1 to 1 gives a factor from 1.2 to 2.8, so the result always
    // fits and truncation toward zero is the plain conversion.
    return static_cast<int32_t>(((s + 2.0) * 4.0 + 2.0) * 0.2 * static_cast<double>(FIXED_ONE));
}

// The square root of n rounded down.  The double root is within one of the
// answer for every 63-bit n; the two corrections make it exact.
static int64_t trail_isqrt(int64_t n) {
    int64_t root = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
    while (root > 0 && root * root > n) {
        --root;
    }
    while ((root + 1) * (root + 1) <= n) {
        ++root;
    }
    return root;
}

bool trail_track(TrailState& state, int32_t region_count, int32_t region_sum_x,
                 int32_t region_sum_y, int32_t zoom_fx, TrailSegment& segment, bool fixed_zoom) {
    if (region_count <= 0) {
        return false;
    }
    const int64_t mean_x = region_sum_x / region_count;
    const int64_t mean_y = region_sum_y / region_count;
    // Division, not a shift: the placement truncates toward zero, so that a
    // mean just left of the centre lands on column -1 and not -2.
    const auto target_x = static_cast<int32_t>((mean_x - TRAIL_CENTRE_X) * zoom_fx / FIXED_ONE);
    const auto target_y = static_cast<int32_t>((mean_y - TRAIL_CENTRE_Y) * zoom_fx / FIXED_ONE);
    // Both factors are non-negative here, so the shift rounds down.
    const auto target_radius = static_cast<int32_t>(
        (trail_isqrt(2 * static_cast<int64_t>(region_count) + 50) * zoom_fx) >> FIXED_SHIFT);

    // The trail moves only when all three differ from the last move: a light
    // that holds still in any one of them leaves no mark.  The swinging
    // zoom changes all three nearly every pass; at a fixed zoom a light of
    // steady size would never move the trail, so there a change of place
    // is enough.
    const bool same_place = target_x == state.trail_x && target_y == state.trail_y;
    const bool held = fixed_zoom ? same_place
                                 : target_x == state.trail_x || target_y == state.trail_y ||
                                       target_radius == state.trail_radius;
    if (held) {
        return false;
    }
    // Truncating: the smoothed radius climbs only while the target is 21 or
    // more above it, and falls by at least 1 per move toward a smaller one.
    const auto smooth = static_cast<int32_t>(
        (20 * static_cast<int64_t>(state.trail_radius_smooth) + target_radius) / 21);

    segment.from_x = state.trail_x;
    segment.from_y = state.trail_y;
    segment.from_radius = state.trail_radius_smooth;
    segment.to_x = target_x;
    segment.to_y = target_y;
    segment.to_radius = smooth;

    state.trail_x = target_x;
    state.trail_y = target_y;
    state.trail_radius = target_radius;
    state.trail_radius_smooth = smooth;
    return true;
}
