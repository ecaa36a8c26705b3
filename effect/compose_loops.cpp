// The composition, one copy of its loops (see stage_loops.h).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "effect/stage_loops.h"

// Counts up to 255 are green of that brightness; above, green stays full
// and red and blue rise together toward white (the rise is v - 256).  The
// top byte stays 0.  Written without a branch, as a minimum and a maximum,
// so that the compiler can work on a whole run of entries at once: a lit
// trail's counts cross 256 unpredictably from one entry to the next.
static uint32_t compose_colour(uint32_t v) {
    const uint32_t green = v < 255u ? v : 255u;
    const uint32_t rise = (v > 256u ? v : 256u) - 256u;
    return (rise << 16) | (green << 8) | rise;
}

// The accumulator index that screen offset n (a column or row counted from
// the screen's centre) reads, relative to the accumulator's centre: an
// arithmetic shift, so the offset rounds toward minus infinity (-1.2 gives
// -2), unlike the placement, which truncates.
static int64_t compose_offset(int32_t n, int32_t zoom_fx) {
    return (static_cast<int64_t>(n) * zoom_fx) >> FIXED_SHIFT;
}

// Entries from to to - 1 of an accumulator row widened to 32 bits: the
// runs below read entries at scattered columns, which a vector unit reads
// in one instruction from 32-bit words and has no instruction for at 16.
static void compose_widen(const uint16_t* __restrict line, uint32_t* __restrict wide, int32_t from,
                          int32_t to) {
    for (int32_t c = from; c < to; ++c) {
        wide[c] = line[c];
    }
}

// Screen columns from to to - 1 of one row, each from the entry of line
// that columns names.
static void compose_run(const uint32_t* __restrict line, const int32_t* __restrict columns,
                        uint32_t* __restrict out, int32_t from, int32_t to) {
    for (int32_t j = from; j < to; ++j) {
        out[j] = compose_colour(line[columns[j]]);
    }
}

// The same through a ramp's table.  Counts above GLOW_MAX are clamped to
// it, so that an accumulator written by other means cannot read past the
// table; the stages never leave one.
static void compose_run_ramp(const uint32_t* __restrict line, const int32_t* __restrict columns,
                             const uint32_t* __restrict ramp, uint32_t* __restrict out,
                             int32_t from, int32_t to) {
    for (int32_t j = from; j < to; ++j) {
        const uint32_t v = line[columns[j]];
        out[j] = ramp[v < GLOW_MAX ? v : GLOW_MAX];
    }
}

static void compose_picture(const uint16_t* glow, const uint64_t* lit, uint32_t* screen,
                            ptrdiff_t stride, int32_t zoom_fx, ComposeStyle style) {
    // The columns read are the same in every row: take them once.
    // Mirrored, screen columns right of the centre read accumulator columns
    // left of it: effect_mirror_column's rule, taken once as a sign so that
    // the loop stays one the compiler works on a run of columns at once.
    // Reads outside the grid (only a zoom far beyond the oscillator's range
    // gives them) show black.
    const int64_t sign = effect_mirror_column(style.mirror, 1);
    int32_t columns[EFFECT_WIDTH];
    for (int32_t j = 0; j < EFFECT_WIDTH; ++j) {
        const int64_t c = GLOW_CENTRE_X + sign * compose_offset(j - EFFECT_WIDTH / 2, zoom_fx);
        columns[j] = (c < 0 || c >= GLOW_WIDTH) ? -1 : static_cast<int32_t>(c);
    }
    // The columns move one way only along the row, so the screen columns
    // that read one block of entries lie side by side, first[b] to end[b],
    // and so do those that read a run of neighbouring blocks.
    int32_t first[GLOW_BLOCKS] = {};
    int32_t end[GLOW_BLOCKS] = {};
    uint64_t seen = 0;
    for (int32_t j = 0; j < EFFECT_WIDTH; ++j) {
        if (columns[j] < 0) {
            continue;
        }
        const int32_t b = columns[j] / GLOW_BLOCK;
        if ((seen & (uint64_t{1} << b)) == 0) {
            seen |= uint64_t{1} << b;
            first[b] = j;
        }
        end[b] = j + 1;
    }

    // Black first, in one sweep where the rows have no gap between them
    // (row by row, the compiler makes a slow string store of it), then the
    // lit runs of each row over it.
    if (stride == EFFECT_WIDTH) {
        std::memset(screen, 0, sizeof(uint32_t) * EFFECT_PIXELS);
    } else {
        for (int32_t i = 0; i < EFFECT_HEIGHT; ++i) {
            std::memset(screen + i * stride, 0, sizeof(uint32_t) * EFFECT_WIDTH);
        }
    }
    for (int32_t i = 0; i < EFFECT_HEIGHT; ++i) {
        uint32_t* __restrict out = screen + i * stride;
        const int64_t r = GLOW_CENTRE_Y + compose_offset(i - EFFECT_HEIGHT / 2, zoom_fx);
        if (r < 0 || r >= GLOW_HEIGHT) {
            continue;
        }
        const uint16_t* __restrict line = glow + r * GLOW_WIDTH;
        uint32_t wide[GLOW_WIDTH];
        // Dark blocks are left black without being read; each run of lit
        // blocks is drawn in one sweep.
        uint64_t blocks = (lit != nullptr ? lit[r] : GLOW_ALL_BLOCKS) & seen;
        while (blocks != 0) {
            const int32_t low = __builtin_ctzll(blocks);
            const int32_t count = __builtin_ctzll(~(blocks >> low));
            const int32_t high = low + count - 1;
            blocks &= ~(((uint64_t{2} << high) - 1) ^ ((uint64_t{1} << low) - 1));
            const int32_t from = first[low] < first[high] ? first[low] : first[high];
            const int32_t to = end[low] > end[high] ? end[low] : end[high];
            compose_widen(line, wide, low * GLOW_BLOCK, (high + 1) * GLOW_BLOCK);
            if (style.ramp != nullptr) {
                compose_run_ramp(wide, columns, style.ramp, out, from, to);
            } else {
                compose_run(wide, columns, out, from, to);
            }
        }
    }
}

// One channel (at shift) of the picture's pixel, weighted, against the
// screen's: the larger of the two, in place.
static uint32_t blend_channel(uint32_t screen, uint32_t picture, uint32_t weight, int32_t shift) {
    const uint32_t under = (((picture >> shift) & 0xFFu) * weight) >> 8;
    const uint32_t over = (screen >> shift) & 0xFFu;
    return (under > over ? under : over) << shift;
}

// A lighten blend: the trail shows where it is brighter than the picture,
// the picture elsewhere.  The top byte is 0, as the composition leaves it.
static uint32_t blend_pixel(uint32_t screen, uint32_t picture, uint32_t weight) {
    return blend_channel(screen, picture, weight, 16) | blend_channel(screen, picture, weight, 8) |
           blend_channel(screen, picture, weight, 0);
}

static void blend_picture(const uint32_t* picture, uint32_t* screen, ptrdiff_t stride,
                          int32_t weight, bool mirror) {
    const auto w = static_cast<uint32_t>(weight);
    for (int32_t i = 0; i < EFFECT_HEIGHT; ++i) {
        const uint32_t* __restrict in = picture + static_cast<ptrdiff_t>(i) * EFFECT_WIDTH;
        uint32_t* __restrict out = screen + i * stride;
        if (mirror) {
            for (int32_t j = 0; j < EFFECT_WIDTH; ++j) {
                out[j] = blend_pixel(out[j], in[EFFECT_WIDTH - 1 - j], w);
            }
        } else {
            for (int32_t j = 0; j < EFFECT_WIDTH; ++j) {
                out[j] = blend_pixel(out[j], in[j], w);
            }
        }
    }
}

// ---- at an output's size ----------------------------------------------------

static void compose_scaled_pairs(const uint16_t* __restrict line, uint32_t* __restrict pairs,
                                 int32_t from, int32_t to) {
    const int32_t inside = to < GLOW_WIDTH ? to : GLOW_WIDTH - 1;
    for (int32_t c = from; c < inside; ++c) {
        pairs[c] = uint32_t{line[c]} | uint32_t{line[c + 1]} << 16;
    }
    if (inside < to) {
        pairs[inside] = line[inside];
    }
}

static void compose_scaled_across(const uint32_t* __restrict pairs, const int32_t* __restrict pair,
                                  const uint32_t* __restrict weights, uint16_t* __restrict out,
                                  int32_t from, int32_t to) {
    // At most 511 x COMPOSE_WEIGHT_ONE: a 16-bit value.
    for (int32_t x = from; x < to; ++x) {
        const uint32_t p = pairs[pair[x]];
        const uint32_t w = weights[x];
        out[x] = static_cast<uint16_t>((p & 0xFFFFu) * (w & 0xFFFFu) + (p >> 16) * (w >> 16));
    }
}

// A value between entries carries the weights of both axes.  Each row's
// share is taken as the high half of a 16-bit product (what one vector
// instruction gives for a whole run of pixels): the value, 7 fraction bits,
// times the weight shifted up by 8, over 65536, leaves 6 fraction bits
// (rounded down); the sum of the two is rounded to a count.
constexpr uint32_t SCALED_WEIGHT_LIFT = 8;
constexpr uint32_t SCALED_SHARE_SHIFT = 16;
constexpr uint32_t SCALED_VALUE_SHIFT = 2 * COMPOSE_WEIGHT_BITS - SCALED_WEIGHT_LIFT;
constexpr uint32_t SCALED_VALUE_HALF = uint32_t{1} << (SCALED_VALUE_SHIFT - 1);

// The count between the two rows' values at x, each row's weight lifted
// as above.
static uint32_t compose_scaled_value(const uint16_t* __restrict upper,
                                     const uint16_t* __restrict lower, uint16_t upper_lift,
                                     uint16_t lower_lift, int32_t x) {
    const auto up = static_cast<uint16_t>((uint32_t{upper[x]} * upper_lift) >> SCALED_SHARE_SHIFT);
    const auto down =
        static_cast<uint16_t>((uint32_t{lower[x]} * lower_lift) >> SCALED_SHARE_SHIFT);
    return (uint32_t{up} + down + SCALED_VALUE_HALF) >> SCALED_VALUE_SHIFT;
}

// The ramp is chosen once for the run, so that each loop stays one the
// compiler works on a run of pixels at once.
static void compose_scaled_run(const uint16_t* __restrict upper, const uint16_t* __restrict lower,
                               uint32_t upper_weight, uint32_t lower_weight,
                               const uint32_t* __restrict ramp, uint32_t* __restrict out,
                               int32_t from, int32_t to) {
    const auto upper_lift = static_cast<uint16_t>(upper_weight << SCALED_WEIGHT_LIFT);
    const auto lower_lift = static_cast<uint16_t>(lower_weight << SCALED_WEIGHT_LIFT);
    if (ramp == nullptr) {
        for (int32_t x = from; x < to; ++x) {
            out[x] = compose_colour(compose_scaled_value(upper, lower, upper_lift, lower_lift, x));
        }
        return;
    }
    for (int32_t x = from; x < to; ++x) {
        const uint32_t v = compose_scaled_value(upper, lower, upper_lift, lower_lift, x);
        out[x] = ramp[v < GLOW_MAX ? v : GLOW_MAX];
    }
}

static void compose_scaled_blend(const uint32_t* __restrict picture,
                                 const int32_t* __restrict columns, int32_t weight,
                                 uint32_t* __restrict out, int32_t from, int32_t to) {
    const auto w = static_cast<uint32_t>(weight);
    for (int32_t x = from; x < to; ++x) {
        out[x] = blend_pixel(out[x], picture[columns[x]], w);
    }
}

extern const ComposeLoops STAGE_COPY(compose_loops) = {compose_picture,      blend_picture,
                                                       compose_scaled_pairs, compose_scaled_across,
                                                       compose_scaled_run,   compose_scaled_blend};
