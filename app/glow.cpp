// The glow accumulator: stamping soft spots along the trail, and the fade
// of every count once per pass.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/effect.h"
#include "app/effect_target.h"
#include "app/glow_blocks.h"

// A spot adds 256000 / (d2 + 1)^2 at squared distance d2 from its centre.
// From d2 = 505 on the quotient is 0 (506^2 = 256036 > 256000), so only
// entries within 22 columns and rows of the centre (22^2 = 484, 23^2 = 529)
// can change, and the square (d2 + 1)^2 is never formed where it could leave
// 32 bits.
constexpr int32_t SPOT_ADDEND_LIMIT = 505;
constexpr int32_t SPOT_REACH = 22;

static constexpr uint32_t spot_addend(int32_t d2) {
    return d2 < SPOT_ADDEND_LIMIT ? 256000u / static_cast<uint32_t>((d2 + 1) * (d2 + 1)) : 0u;
}
static_assert(spot_addend(21) >= 512 && spot_addend(22) == 483 && spot_addend(504) == 1,
              "the addend falls from a full count to 1");
static_assert(SPOT_REACH * SPOT_REACH < SPOT_ADDEND_LIMIT &&
                  (SPOT_REACH + 1) * (SPOT_REACH + 1) >= SPOT_ADDEND_LIMIT,
              "the reach covers every d2 whose addend is nonzero");

// The addends of the lit core, by offset from the centre: a row of the
// stencil is added to a row of the accumulator in one vectorisable sweep.
constexpr int32_t SPOT_SIDE = 2 * SPOT_REACH + 1;
struct SpotStencil {
    uint32_t addend[SPOT_SIDE][SPOT_SIDE];
};
static constexpr SpotStencil spot_stencil_make() {
    SpotStencil stencil{};
    for (int32_t dy = -SPOT_REACH; dy <= SPOT_REACH; ++dy) {
        for (int32_t dx = -SPOT_REACH; dx <= SPOT_REACH; ++dx) {
            stencil.addend[dy + SPOT_REACH][dx + SPOT_REACH] = spot_addend(dx * dx + dy * dy);
        }
    }
    return stencil;
}
static constexpr SpotStencil spot_stencil = spot_stencil_make();

// Per row, the blocks that may hold nonzero entries, for the accumulator
// glow_clear was last given (and only while nothing but these stages writes
// it).  Stamping sets a block's bit; decay clears it once the block is dark.
static const uint32_t* glow_tracked = nullptr;
static uint64_t glow_lit[GLOW_HEIGHT];

uint64_t glow_row_blocks(const uint32_t* glow, int32_t row) {
    return glow == glow_tracked ? glow_lit[row] : GLOW_ALL_BLOCKS;
}

void glow_forget_lit() {
    glow_tracked = nullptr;
}

void glow_clear(uint32_t* glow) {
    std::memset(glow, 0, sizeof(uint32_t) * GLOW_ENTRIES);
    glow_tracked = glow;
    std::memset(glow_lit, 0, sizeof glow_lit);
}

void glow_stamp_segment(uint32_t* glow, const TrailSegment& segment) {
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
        glow_stamp_spot(glow, cx, cy, r);
    }
}

EFFECT_VECTOR_LOOPS
void glow_stamp_spot(uint32_t* glow, int32_t cx, int32_t cy, int32_t r) {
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

    // Every addend is non-negative and each sum is clamped at once, so the
    // result does not depend on the order of visiting.
    for (int32_t dy = -reach; dy <= reach; ++dy) {
        uint32_t* __restrict line = glow + static_cast<ptrdiff_t>(row + dy) * GLOW_WIDTH + column;
        const uint32_t* __restrict addend = spot_stencil.addend[dy + SPOT_REACH] + SPOT_REACH;
        for (int32_t dx = -reach; dx <= reach; ++dx) {
            line[dx] = std::min<uint32_t>(line[dx] + addend[dx], GLOW_MAX);
        }
    }

    if (glow == glow_tracked) {
        // The blocks of columns column - reach to column + reach.
        const uint64_t blocks =
            (GLOW_ALL_BLOCKS << ((column - reach) / GLOW_BLOCK)) &
            (GLOW_ALL_BLOCKS >> (GLOW_BLOCKS - 1 - (column + reach) / GLOW_BLOCK));
        for (int32_t dy = -reach; dy <= reach; ++dy) {
            glow_lit[row + dy] |= blocks;
        }
    }
}

constexpr int32_t GLOW_PREFETCH_ROWS = 8;

// v x 250 / 256 rounds down, so every nonzero count loses at least 1 and a
// count of 0 stays 0: decay never has to look at a dark block.  Returns
// whether anything in the entries is still lit.
static bool glow_decay_entries(uint32_t* entries, int32_t count) {
    uint32_t lit = 0;
    for (int32_t c = 0; c < count; ++c) {
        const uint32_t v = (entries[c] * 250u) >> 8;
        entries[c] = v;
        lit |= v;
    }
    return lit != 0;
}

EFFECT_VECTOR_LOOPS
void glow_decay(uint32_t* glow) {
    if (glow != glow_tracked) {
        glow_decay_entries(glow, GLOW_ENTRIES);
        return;
    }
    for (int32_t row = 0; row < GLOW_HEIGHT; ++row) {
        // Lit blocks lie scattered over rows far apart in memory, where the
        // processor does not guess the next one: ask for a later row's
        // blocks while this row is worked on.
        const int32_t ahead = row + GLOW_PREFETCH_ROWS;
        if (ahead < GLOW_HEIGHT) {
            const uint32_t* later = glow + static_cast<ptrdiff_t>(ahead) * GLOW_WIDTH;
            for (uint64_t blocks = glow_lit[ahead]; blocks != 0; blocks &= blocks - 1) {
                const uint32_t* block = later + __builtin_ctzll(blocks) * GLOW_BLOCK;
                __builtin_prefetch(block);
                __builtin_prefetch(block + GLOW_BLOCK / 2);
            }
        }
        uint32_t* line = glow + static_cast<ptrdiff_t>(row) * GLOW_WIDTH;
        for (uint64_t blocks = glow_lit[row]; blocks != 0; blocks &= blocks - 1) {
            const int32_t block = __builtin_ctzll(blocks);
            if (!glow_decay_entries(line + block * GLOW_BLOCK, GLOW_BLOCK)) {
                glow_lit[row] &= ~(uint64_t{1} << block);
            }
        }
    }
}
