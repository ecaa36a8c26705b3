// The glow accumulator: stamping soft spots along the trail, and the fade
// of every count once per pass.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "effect/effect.h"
#include "effect/stage_loops.h"

void glow_forget_lit(Effect& effect) {
    effect.glow_lit_known = false;
}

void glow_clear(Effect& effect) {
    std::memset(effect.pictures.glow, 0, sizeof(uint16_t) * GLOW_ENTRIES);
    std::memset(effect.glow_lit, 0, sizeof effect.glow_lit);
    effect.glow_lit_known = true;
}

void glow_stamp_segment(Effect& effect, const TrailSegment& segment) {
    // 39 spots at 1/40 to 39/40 of the way, so neither end point is stamped:
    // the start is where the previous move already ended.  The weighted sums
    // are exact and only the division truncates, toward zero.
    for (int32_t k = 0; k < TRAIL_STEPS; ++k) {
        const int64_t a = TRAIL_STEPS - k;
        const int64_t b = k + 1;
        const int64_t parts = TRAIL_STEPS + 1;
        const auto r =
            static_cast<int32_t>((segment.from_radius * a + segment.to_radius * b) / parts);
        const auto cy = static_cast<int32_t>((segment.from_y * a + segment.to_y * b) / parts);
        const auto cx = static_cast<int32_t>((segment.from_x * a + segment.to_x * b) / parts);
        glow_stamp_spot(effect, cx, cy, r);
    }
}

void glow_stamp_spot(Effect& effect, int32_t cx, int32_t cy, int32_t r) {
    const int64_t h = r / 3;
    if (h < 0) {
        return;
    }
    // A square that would reach past any edge is dropped whole, never
    // clipped: its size, not its lit core, decides.
    const int64_t left = cx - h + GLOW_CENTRE_X;
    const int64_t right = cx + h + GLOW_CENTRE_X;
    const int64_t top = cy - h + GLOW_CENTRE_Y;
    const int64_t bottom = cy + h + GLOW_CENTRE_Y;
    if (top < 0 || left < 0 || right >= GLOW_WIDTH || bottom >= GLOW_HEIGHT) {
        return;
    }
    // An entry is stamped when d2 < r^2.  For r of 1 or more that holds in
    // the whole square, since d2 is at most 2h^2 and h is at most r / 3; for
    // r of -1 and -2 the square is the centre alone, where d2 is 0.  Only
    // r = 0 fails it, at its one entry.
    if (r == 0) {
        return;
    }
    const auto reach = static_cast<int32_t>(std::min<int64_t>(h, SPOT_REACH));
    const int32_t column = cx + GLOW_CENTRE_X;
    const int32_t row = cy + GLOW_CENTRE_Y;
    glow_loops->add_spot(effect.pictures.glow, column, row, reach);

    if (effect.glow_lit_known) {
        // The blocks of columns column - reach to column + reach.
        const uint64_t blocks =
            (GLOW_ALL_BLOCKS << ((column - reach) / GLOW_BLOCK)) &
            (GLOW_ALL_BLOCKS >> (GLOW_BLOCKS - 1 - (column + reach) / GLOW_BLOCK));
        for (int32_t dy = -reach; dy <= reach; ++dy) {
            effect.glow_lit[row + dy] |= blocks;
        }
    }
}

void glow_decay(Effect& effect) {
    const auto fade = static_cast<uint32_t>(effect.controls.fade);
    if (effect.glow_lit_known) {
        glow_loops->decay_lit(effect.pictures.glow, effect.glow_lit, fade);
    } else {
        glow_loops->decay_all(effect.pictures.glow, fade);
    }
}
