// The composition at an output size other than the screen's: the same
// window around the accumulator's centre, scaled by the zoom, mirrored and
// coloured as the controls say, with each output pixel read at its own
// place in the accumulator, between entries (bilinear) where the output is
// finer than the entries it shows.  The picture under the trail, when the
// controls ask for it, is the screen's: the fast averages at 320 x 240,
// each output pixel taking the nearest of them (the picture has no finer
// detail to show, and the nearest keeps its pixels' values exact).
#include <cstring>

#include "effect/picture.h"
#include "effect/stage_loops.h"

namespace {

// Positions are 16.16 fixed point, in screen pixels or accumulator entries.
constexpr int64_t HALF_FX = int64_t{1} << (FIXED_SHIFT - 1);
// The fraction bits of a position below the weights' own.
constexpr int32_t WEIGHT_SHIFT = FIXED_SHIFT - COMPOSE_WEIGHT_BITS;
constexpr uint16_t WEIGHT_MASK = COMPOSE_WEIGHT_ONE - 1;
// The accumulator offset, from its centre, that a screen position d (from
// the screen's centre pixel, 16.16) shows at the zoom: d x zoom, the
// composition's mapping.
int64_t scaled_offset(int64_t d_fx, int32_t zoom_fx) {
    return (d_fx * zoom_fx) >> FIXED_SHIFT;
}

// One output line's two entries and their weights, from its position in
// the accumulator (16.16) along an axis of count entries.  Finer than the
// entries: between the two around it; coarser: the nearest alone.  An
// entry outside the grid weighs nothing, so it shows black.
ComposeAxis scaled_axis(int64_t position_fx, int32_t count, bool between) {
    int64_t first;
    uint16_t fraction;
    if (between) {
        first = position_fx >> FIXED_SHIFT;
        fraction = static_cast<uint16_t>((position_fx >> WEIGHT_SHIFT) & WEIGHT_MASK);
    } else {
        first = (position_fx + HALF_FX) >> FIXED_SHIFT;
        fraction = 0;
    }
    ComposeAxis axis{};
    const uint16_t weights[2] = {static_cast<uint16_t>(COMPOSE_WEIGHT_ONE - fraction), fraction};
    for (int32_t k = 0; k < 2; ++k) {
        const int64_t entry = first + k;
        const bool inside = entry >= 0 && entry < count;
        axis.index[k] = inside ? static_cast<int32_t>(entry) : 0;
        axis.weight[k] = inside ? weights[k] : 0;
    }
    return axis;
}

// The centres of output column x and row y on the screen, 16.16 screen
// pixels from its left and top edges.
int64_t scaled_column_centre(const ComposeScaled& plan, int32_t x) {
    return plan.left_fx + plan.step_x_fx * x + plan.step_x_fx / 2;
}
int64_t scaled_row_centre(const ComposeScaled& plan, int32_t y) {
    return plan.top_fx + plan.step_y_fx * y + plan.step_y_fx / 2;
}

// Where output column x lies in the accumulator.  Screen pixel j, whose
// centre is j + 0.5 screen pixels from the screen's left edge, reads the
// entry at offset floor((j - 160) x zoom) from the centre, or mirrored
// centre - floor((j - 160) x zoom); that entry is the nearest to the
// position below, so the output's pixels lie where the screen's reads do,
// each at its own centre.  Mirrored, output columns right of the centre
// read accumulator columns left of it.
int64_t scaled_column_position(const ComposeScaled& plan, int32_t x, int32_t zoom_fx, bool mirror) {
    const int64_t d_fx =
        scaled_column_centre(plan, x) - (int64_t{EFFECT_WIDTH / 2} << FIXED_SHIFT) - HALF_FX;
    const int64_t offset_fx = scaled_offset(d_fx, zoom_fx);
    const int64_t centre_fx = int64_t{GLOW_CENTRE_X} << FIXED_SHIFT;
    return mirror ? centre_fx - offset_fx + HALF_FX : centre_fx + offset_fx - HALF_FX;
}

// Rows likewise, never mirrored: the screen's row floor((i - 120) x zoom)
// is the nearest entry to this position.
int64_t scaled_row_position(const ComposeScaled& plan, int32_t y, int32_t zoom_fx) {
    const int64_t d_fx =
        scaled_row_centre(plan, y) - (int64_t{EFFECT_HEIGHT / 2} << FIXED_SHIFT) - HALF_FX;
    return (int64_t{GLOW_CENTRE_Y} << FIXED_SHIFT) + scaled_offset(d_fx, zoom_fx) - HALF_FX;
}

// The screen pixel whose area holds centre_fx along an axis of count
// pixels, -1 off the screen.
int32_t scaled_screen_pixel(int64_t centre_fx, int32_t count) {
    const int64_t pixel = centre_fx >> FIXED_SHIFT;
    return pixel >= 0 && pixel < count ? static_cast<int32_t>(pixel) : -1;
}

// The picture's pixels under the output: the nearest screen pixel to each
// output pixel's centre, read from the picture's mirror image when the
// trail is mirrored, as the screen's blend does.  The columns on the
// screen lie side by side, so they are one span.
void scaled_picture_axes(ComposeScaled& plan, bool mirror) {
    plan.picture_from = plan.width;
    plan.picture_to = 0;
    for (int32_t x = 0; x < plan.width; ++x) {
        const int32_t j = scaled_screen_pixel(scaled_column_centre(plan, x), EFFECT_WIDTH);
        plan.picture_column[x] = j >= 0 && mirror ? EFFECT_WIDTH - 1 - j : j;
        if (j >= 0) {
            plan.picture_from = x < plan.picture_from ? x : plan.picture_from;
            plan.picture_to = x + 1;
        }
    }
    for (int32_t y = 0; y < plan.height; ++y) {
        plan.picture_row[y] = scaled_screen_pixel(scaled_row_centre(plan, y), EFFECT_HEIGHT);
    }
}

// Output column x's pair of entries and their weights: the pair that
// starts at its first entry, or, when only its second is inside the grid
// (the first is column -1), the pair that starts there with the weights
// moved down.
void scaled_pair(ComposeScaled& plan, int32_t x, const ComposeAxis& axis) {
    const bool second_alone = axis.weight[0] == 0 && axis.weight[1] != 0 && axis.index[1] == 0;
    plan.column_pair[x] = second_alone ? 0 : axis.index[0];
    plan.column_weights[x] =
        second_alone ? axis.weight[1] : (uint32_t{axis.weight[1]} << 16) | uint32_t{axis.weight[0]};
}

// Whether output lines step_fx screen pixels apart are finer than the
// entries at this zoom.
bool scaled_between(int64_t step_fx, int32_t zoom_fx) {
    return ((step_fx * zoom_fx) >> FIXED_SHIFT) < (int64_t{1} << FIXED_SHIFT);
}

// Every output column's and row's entries at this zoom, and the output
// columns that read each block of entries (they lie side by side, since the
// columns move one way only along the row).
void scaled_axes(ComposeScaled& plan, int32_t zoom_fx, bool mirror) {
    const bool between = scaled_between(plan.step_x_fx, zoom_fx);
    plan.blocks_seen = 0;
    plan.pair_from = GLOW_WIDTH;
    plan.pair_to = 0;
    for (int32_t x = 0; x < plan.width; ++x) {
        const ComposeAxis axis =
            scaled_axis(scaled_column_position(plan, x, zoom_fx, mirror), GLOW_WIDTH, between);
        scaled_pair(plan, x, axis);
        for (int32_t k = 0; k < 2; ++k) {
            if (axis.weight[k] == 0) {
                continue;
            }
            const int32_t b = axis.index[k] / GLOW_BLOCK;
            if ((plan.blocks_seen & (uint64_t{1} << b)) == 0) {
                plan.blocks_seen |= uint64_t{1} << b;
                plan.block_first[b] = x;
            }
            plan.block_end[b] = x + 1;
        }
        const int32_t pair = plan.column_pair[x];
        plan.pair_from = pair < plan.pair_from ? pair : plan.pair_from;
        plan.pair_to = pair + 1 > plan.pair_to ? pair + 1 : plan.pair_to;
    }
    for (int32_t y = 0; y < plan.height; ++y) {
        plan.rows[y] = scaled_axis(scaled_row_position(plan, y, zoom_fx), GLOW_HEIGHT,
                                   scaled_between(plan.step_y_fx, zoom_fx));
    }
}

// The output columns from..to - 1 that read blocks low to high (a run of
// neighbouring blocks): from the lowest block's columns to the highest's,
// in whichever order the mirror puts them.
void scaled_span(const ComposeScaled& plan, int32_t low, int32_t high, int32_t& from, int32_t& to) {
    from = plan.block_first[low] < plan.block_first[high] ? plan.block_first[low]
                                                          : plan.block_first[high];
    to = plan.block_end[low] > plan.block_end[high] ? plan.block_end[low] : plan.block_end[high];
}

// The output spans of each run of neighbouring blocks in blocks, left to
// right; runs apart by a dark block read no column in common.
struct ScaledSpans {
    int32_t count;
    int32_t from[GLOW_BLOCKS];
    int32_t to[GLOW_BLOCKS];
};

ScaledSpans scaled_spans(const ComposeScaled& plan, uint64_t blocks) {
    ScaledSpans spans{};
    while (blocks != 0) {
        const int32_t low = __builtin_ctzll(blocks);
        const int32_t count = __builtin_ctzll(~(blocks >> low));
        const int32_t high = low + count - 1;
        blocks &= ~(((uint64_t{2} << high) - 1) ^ ((uint64_t{1} << low) - 1));
        int32_t from = 0;
        int32_t to = 0;
        scaled_span(plan, low, high, from, to);
        // Kept in order of columns: the mirror puts later blocks leftward.
        int32_t at = spans.count++;
        while (at > 0 && spans.from[at - 1] > from) {
            spans.from[at] = spans.from[at - 1];
            spans.to[at] = spans.to[at - 1];
            --at;
        }
        spans.from[at] = from;
        spans.to[at] = to;
    }
    return spans;
}

uint64_t scaled_lit_blocks(const Effect& effect, const ComposeScaled& plan, int32_t row) {
    const uint64_t lit = effect.glow_lit_known ? effect.glow_lit[row] : GLOW_ALL_BLOCKS;
    return lit & plan.blocks_seen;
}

// Accumulator row `row` interpolated along the output's columns into
// slot: its lit runs, the rest 0 (a dark block's entries are all 0).
void scaled_across(const Effect& effect, ComposeScaled& plan, int32_t slot, int32_t row) {
    uint16_t* out = plan.across[slot];
    plan.across_row[slot] = row;
    std::memset(out, 0, sizeof(uint16_t) * plan.width);
    const ScaledSpans spans = scaled_spans(plan, scaled_lit_blocks(effect, plan, row));
    if (spans.count == 0) {
        return;
    }
    const uint16_t* line = effect.pictures.glow + static_cast<ptrdiff_t>(row) * GLOW_WIDTH;
    compose_loops->scaled_pairs(line, plan.pairs, plan.pair_from, plan.pair_to);
    for (int32_t k = 0; k < spans.count; ++k) {
        compose_loops->scaled_across(plan.pairs, plan.column_pair, plan.column_weights, out,
                                     spans.from[k], spans.to[k]);
    }
}

// The slot that holds accumulator row `row`, filled if neither does; keep
// is a slot that must not be taken (the other row of the output row).
int32_t scaled_slot(const Effect& effect, ComposeScaled& plan, int32_t row, int32_t keep) {
    for (int32_t slot = 0; slot < 2; ++slot) {
        if (plan.across_row[slot] == row) {
            return slot;
        }
    }
    const int32_t slot = keep == 0 ? 1 : 0;
    scaled_across(effect, plan, slot, row);
    return slot;
}

// One output row: its lit runs between its two accumulator rows, black
// between and beside them, each pixel written once.
void scaled_row(const Effect& effect, ComposeScaled& plan, const ComposeAxis& r,
                const uint32_t* ramp, uint32_t* out) {
    uint64_t blocks = 0;
    for (int32_t k = 0; k < 2; ++k) {
        blocks |= r.weight[k] != 0 ? scaled_lit_blocks(effect, plan, r.index[k]) : 0;
    }
    const ScaledSpans spans = scaled_spans(plan, blocks);
    int32_t upper = 0;
    int32_t lower = 0;
    if (spans.count > 0) {
        // The slot of the second row is kept while the first is filled.
        const int32_t held = plan.across_row[0] == r.index[1] ? 0 : 1;
        upper = scaled_slot(effect, plan, r.index[0], r.weight[1] != 0 ? held : -1);
        lower = r.weight[1] != 0 ? scaled_slot(effect, plan, r.index[1], upper) : upper;
    }
    int32_t done = 0;
    for (int32_t k = 0; k < spans.count; ++k) {
        std::memset(out + done, 0, sizeof(uint32_t) * (spans.from[k] - done));
        compose_loops->scaled_run(plan.across[upper], plan.across[lower], r.weight[0], r.weight[1],
                                  ramp, out, spans.from[k], spans.to[k]);
        done = spans.to[k];
    }
    std::memset(out + done, 0, sizeof(uint32_t) * (plan.width - done));
}

}  // namespace

void compose_scaled_plan(ComposeScaled& plan, const PictureBox& box, int32_t width, int32_t height,
                         int32_t pixel_width, int32_t pixel_height) {
    plan.width = width;
    plan.height = height;
    // The output's display width, in units of pixel_height.
    const int64_t shown_width = static_cast<int64_t>(width) * pixel_width;
    // Wider than the box: its height fills the output's; otherwise its width.
    const bool wider =
        shown_width * box.height >= static_cast<int64_t>(height) * pixel_height * box.width;
    if (wider) {
        plan.step_y_fx = (int64_t{box.height} << FIXED_SHIFT) / height;
        plan.step_x_fx = (int64_t{box.height} * pixel_width << FIXED_SHIFT) /
                         (static_cast<int64_t>(height) * pixel_height);
    } else {
        plan.step_x_fx = (int64_t{box.width} << FIXED_SHIFT) / width;
        plan.step_y_fx = (int64_t{box.width} * pixel_height << FIXED_SHIFT) / shown_width;
    }
    plan.left_fx = (int64_t{EFFECT_WIDTH / 2} << FIXED_SHIFT) - plan.step_x_fx * width / 2;
    plan.top_fx = (int64_t{EFFECT_HEIGHT / 2} << FIXED_SHIFT) - plan.step_y_fx * height / 2;
    plan.across_row[0] = plan.across_row[1] = -1;
}

void glow_compose_scaled(const Effect& effect, ComposeScaled& plan, uint32_t* out,
                         ptrdiff_t stride) {
    const EffectControls& controls = effect.controls;
    const bool mirror = controls.settings.mirror;
    scaled_axes(plan, effect.zoom_fx, mirror);
    // The glow has changed since the last picture.
    plan.across_row[0] = plan.across_row[1] = -1;
    for (int32_t y = 0; y < plan.height; ++y) {
        scaled_row(effect, plan, plan.rows[y], controls.ramp, out + y * stride);
    }
    if (controls.picture_weight == 0) {
        return;
    }
    // The picture under the trail: unzoomed, as the screen's is.
    scaled_picture_axes(plan, mirror);
    for (int32_t y = 0; y < plan.height; ++y) {
        const int32_t row = plan.picture_row[y];
        if (row < 0 || plan.picture_from >= plan.picture_to) {
            continue;
        }
        compose_loops->scaled_blend(
            effect.pictures.fast + static_cast<ptrdiff_t>(row) * EFFECT_WIDTH, plan.picture_column,
            controls.picture_weight, out + y * stride, plan.picture_from, plan.picture_to);
    }
}
