// The glow's stamping and decay, one copy of their vectorised loops (see
// stage_loops.h).
#include <cstddef>

#include "effect/stage_loops.h"

// A spot adds 256000 / (d2 + 1)^2 at squared distance d2 from its centre.
// From d2 = 505 on the quotient is 0 (506^2 = 256036 > 256000), so only
// entries within 22 columns and rows of the centre (22^2 = 484, 23^2 = 529)
// can change, and the square (d2 + 1)^2 is never formed where it could leave
// 32 bits.
constexpr int32_t SPOT_ADDEND_LIMIT = 505;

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
// Each sum is clamped at GLOW_MAX, so an addend of more than GLOW_MAX adds
// what GLOW_MAX does and is kept as it: every addend then fits the
// entries' 16 bits.
constexpr int32_t SPOT_SIDE = 2 * SPOT_REACH + 1;
struct SpotStencil {
    uint16_t addend[SPOT_SIDE][SPOT_SIDE];
};
static constexpr SpotStencil spot_stencil_make() {
    SpotStencil stencil{};
    for (int32_t dy = -SPOT_REACH; dy <= SPOT_REACH; ++dy) {
        for (int32_t dx = -SPOT_REACH; dx <= SPOT_REACH; ++dx) {
            const uint32_t addend = spot_addend(dx * dx + dy * dy);
            stencil.addend[dy + SPOT_REACH][dx + SPOT_REACH] =
                static_cast<uint16_t>(addend < GLOW_MAX ? addend : GLOW_MAX);
        }
    }
    return stencil;
}
static constexpr SpotStencil spot_stencil = spot_stencil_make();

// One entry plus its addend, clamped at GLOW_MAX.  The clamp comes before
// the sum: an entry above GLOW_MAX - addend gives GLOW_MAX, and the sum
// never passes 16 bits, whatever an accumulator written by other means
// holds.  Every step is one of 16 bits, which a vector unit takes for a
// whole run of entries at once.
__attribute__((always_inline)) static inline uint16_t glow_added(uint16_t entry, uint16_t addend) {
    const auto room = static_cast<uint16_t>(GLOW_MAX - addend);
    return static_cast<uint16_t>((entry < room ? entry : room) + addend);
}

// The rows of a spot within reach of its centre.  Inlined into both calls
// below, so that the spot of full reach, the one every large light stamps,
// runs with its row length known to the compiler.
__attribute__((always_inline)) static inline void glow_add_rows(uint16_t* glow, int32_t column,
                                                                int32_t row, int32_t reach) {
    for (int32_t dy = -reach; dy <= reach; ++dy) {
        uint16_t* __restrict line = glow + static_cast<ptrdiff_t>(row + dy) * GLOW_WIDTH + column;
        const uint16_t* __restrict addend = spot_stencil.addend[dy + SPOT_REACH] + SPOT_REACH;
        for (int32_t dx = -reach; dx <= reach; ++dx) {
            line[dx] = glow_added(line[dx], addend[dx]);
        }
    }
}

// Every addend is non-negative and each sum is clamped at once, so the
// result does not depend on the order of visiting.
static void glow_add_spot(uint16_t* glow, int32_t column, int32_t row, int32_t reach) {
    if (reach == SPOT_REACH) {
        glow_add_rows(glow, column, row, SPOT_REACH);
    } else {
        glow_add_rows(glow, column, row, reach);
    }
}

// v x fade / 256 rounds down, so with fade below 256 every nonzero count
// loses at least 1 and a count of 0 stays 0: decay never has to look at a
// dark block.  Taken as the high half of v x (fade x 256), the same
// quotient, which a vector unit forms for a whole run of 16-bit entries in
// one instruction.
static uint16_t glow_decayed(uint16_t v, uint16_t lifted_fade) {
    return static_cast<uint16_t>((uint32_t{v} * lifted_fade) >> 16);
}
static_assert(EFFECT_FADE_SHIFT == 8 && (EFFECT_FADE_MAX << EFFECT_FADE_SHIFT) <= UINT16_MAX,
              "the lifted fade is a 16-bit factor");

static uint16_t glow_lifted_fade(uint32_t fade) {
    return static_cast<uint16_t>(fade << (16 - EFFECT_FADE_SHIFT));
}

// Returns whether anything in the entries is still lit.
static bool glow_decay_entries(uint16_t* entries, int32_t count, uint16_t lifted_fade) {
    uint16_t lit = 0;
    for (int32_t c = 0; c < count; ++c) {
        const uint16_t v = glow_decayed(entries[c], lifted_fade);
        entries[c] = v;
        lit |= v;
    }
    return lit != 0;
}

static void glow_decay_all(uint16_t* glow, uint32_t fade) {
    const uint16_t lifted_fade = glow_lifted_fade(fade);
    for (int32_t c = 0; c < GLOW_ENTRIES; ++c) {
        glow[c] = glow_decayed(glow[c], lifted_fade);
    }
}

constexpr int32_t GLOW_PREFETCH_ROWS = 8;

static void glow_decay_lit(uint16_t* glow, uint64_t* lit, uint32_t fade) {
    const uint16_t lifted_fade = glow_lifted_fade(fade);
    for (int32_t row = 0; row < GLOW_HEIGHT; ++row) {
        // Lit blocks lie scattered over rows far apart in memory, where the
        // processor does not guess the next one: ask for a later row's
        // blocks while this row is worked on.
        const int32_t ahead = row + GLOW_PREFETCH_ROWS;
        if (ahead < GLOW_HEIGHT) {
            const uint16_t* later = glow + static_cast<ptrdiff_t>(ahead) * GLOW_WIDTH;
            for (uint64_t blocks = lit[ahead]; blocks != 0; blocks &= blocks - 1) {
                // A block of 16-bit entries is one cache line where the
                // accumulator starts on one (the slots' pages do), two
                // lines at most.
                const uint16_t* block = later + __builtin_ctzll(blocks) * GLOW_BLOCK;
                __builtin_prefetch(block);
                __builtin_prefetch(block + GLOW_BLOCK - 1);
            }
        }
        uint16_t* line = glow + static_cast<ptrdiff_t>(row) * GLOW_WIDTH;
        for (uint64_t blocks = lit[row]; blocks != 0; blocks &= blocks - 1) {
            const int32_t block = __builtin_ctzll(blocks);
            if (!glow_decay_entries(line + block * GLOW_BLOCK, GLOW_BLOCK, lifted_fade)) {
                lit[row] &= ~(uint64_t{1} << block);
            }
        }
    }
}

extern const GlowLoops STAGE_COPY(glow_loops) = {glow_add_spot, glow_decay_all, glow_decay_lit};
