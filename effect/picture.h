// The effect's pictures at other sizes and shapes than its own.  The effect
// always reads a 320 x 240 analysis picture; a host whose frames have
// another size, shape or orientation fits them into it (picture_fit_*),
// keeping their shape: the picture is centred, and the bars beside it are
// black, which is never bright.  The trail is then drawn at the output's
// own size straight from the glow accumulator (glow_compose_scaled), with
// the bars cropped away, so that the output has the source's shape and
// the accumulator's four entries to every screen pixel show in it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effect/effect.h"

// The largest pictures a host fits or composes: 8K UHD.
constexpr int32_t PICTURE_MAX_WIDTH = 7680;
constexpr int32_t PICTURE_MAX_HEIGHT = 4320;

// How a frame as stored is turned to be shown: GStreamer's image
// orientations, in its order (rotations are clockwise).
enum class PictureOrientation : uint8_t {
    identity,
    rotate_90,
    rotate_180,
    rotate_270,
    flip_horizontal,
    flip_vertical,
    transpose,      // flipped about the diagonal from the top-left corner
    antitranspose,  // flipped about the diagonal from the top-right corner
};

// True for the orientations that swap width and height.
bool picture_orientation_swaps(PictureOrientation orientation);

// Where the source's picture lies in the analysis picture: an even-sized
// rectangle centred on it, so that its centre is the screen's.
struct PictureBox {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// The box of a picture whose display shape is aspect_width : aspect_height
// (both positive): as large as the analysis picture allows.
PictureBox picture_box(int64_t aspect_width, int64_t aspect_height);

// How frames of one size and orientation are fitted: each box column and
// row takes the mean of a run of the shown picture's columns and rows.
struct PictureFit {
    int32_t width;  // the frame as stored
    int32_t height;
    PictureOrientation orientation;
    PictureBox box;
    // True when the frame is the analysis picture as it is (320 x 240 as
    // shown, unturned, filling the box): it is read in place.
    bool direct;
    // Box column j takes the frame's stored lines from column_from[j] to
    // column_to[j] - 1: its columns, or its rows when the orientation
    // swaps the sides.  Box rows likewise take row_from[i] to row_to[i] - 1
    // of the other side.
    int32_t column_from[EFFECT_WIDTH];
    int32_t column_to[EFFECT_WIDTH];
    int32_t row_from[EFFECT_HEIGHT];
    int32_t row_to[EFFECT_HEIGHT];
    // Every box column takes column_lines or column_lines + 1 lines, every
    // row row_lines or row_lines + 1; the means divide by the reciprocals
    // of the four products, reciprocal[columns - column_lines][rows -
    // row_lines], in 32 fraction bits.
    int32_t column_lines;
    int32_t row_lines;
    uint64_t reciprocal[2][2];
    // The fit's working rows: a box row's stored rows summed column by
    // column, red and blue in the halves of one word, green in another.
    uint32_t summed_red_blue[PICTURE_MAX_WIDTH];
    uint32_t summed_green[PICTURE_MAX_WIDTH];
};

// Plans the fit of width x height frames (each 1 to PICTURE_MAX_*) turned
// by orientation, whose shown picture has the display shape aspect_width :
// aspect_height.
void picture_fit_plan(PictureFit& fit, int32_t width, int32_t height,
                      PictureOrientation orientation, int64_t aspect_width, int64_t aspect_height);
// Fits the frame (top row at top_row, rows stride bytes apart, 0x00RRGGBB
// words whose top byte is ignored) into analysis (EFFECT_WIDTH x
// EFFECT_HEIGHT words, no gap), bars black, and gives the frame the effect
// reads: analysis, or the frame itself when the fit is direct.
EffectFrame picture_fit_frame(PictureFit& fit, const uint8_t* top_row, ptrdiff_t stride,
                              uint32_t* analysis);

// The composition at an output size: for every output column and row, the
// two accumulator columns (rows) it lies between and the weight of each,
// in 1/COMPOSE_WEIGHT_ONE.  Planned for each picture (the zoom moves them),
// in a plan the host keeps, so that a pass allocates nothing.
constexpr int32_t COMPOSE_WEIGHT_BITS = 7;
constexpr int32_t COMPOSE_WEIGHT_ONE = 1 << COMPOSE_WEIGHT_BITS;

struct ComposeAxis {
    int32_t index[2];
    uint16_t weight[2];
};

struct ComposeScaled {
    int32_t width;  // the output
    int32_t height;
    // The output's view of the screen, in 16.16 screen pixels: its left
    // and top edges and the width and height of one output pixel.
    int64_t left_fx;
    int64_t top_fx;
    int64_t step_x_fx;
    int64_t step_y_fx;
    // Each output column reads the pair of neighbouring entries that
    // starts at column_pair[x] (the entries of a row packed two to a word,
    // pairs[] below), with the weights in the low and high halves of
    // column_weights[x]; an entry outside the grid weighs nothing.
    int32_t column_pair[PICTURE_MAX_WIDTH];
    uint32_t column_weights[PICTURE_MAX_WIDTH];
    // The entries the columns read: the pairs' first entries from
    // pair_from to pair_to - 1.
    int32_t pair_from;
    int32_t pair_to;
    uint32_t pairs[GLOW_WIDTH];
    ComposeAxis rows[PICTURE_MAX_HEIGHT];
    // The output columns that read each block of entries: first to end - 1.
    int32_t block_first[GLOW_BLOCKS];
    int32_t block_end[GLOW_BLOCKS];
    uint64_t blocks_seen;
    // Two accumulator rows interpolated along the output's columns, and
    // the rows they are (-1: none yet).
    uint16_t across[2][PICTURE_MAX_WIDTH];
    int32_t across_row[2];
    // The picture under the trail, where the controls ask for it: the
    // fast averages' pixel nearest to each output column and row (the
    // columns mirrored as the trail is), -1 off the screen; the output
    // columns from picture_from to picture_to - 1 lie on it.
    int32_t picture_column[PICTURE_MAX_WIDTH];
    int32_t picture_row[PICTURE_MAX_HEIGHT];
    int32_t picture_from;
    int32_t picture_to;
};

// Sets the output's size (1 to PICTURE_MAX_*), the shape of its pixels
// (pixel_width : pixel_height, 1 : 1 for square ones) and its view: the
// smallest rectangle of the output's display shape around the screen's
// centre that holds the box.  An output of the box's shape shows the box
// alone.
void compose_scaled_plan(ComposeScaled& plan, const PictureBox& box, int32_t width, int32_t height,
                         int32_t pixel_width, int32_t pixel_height);
// Draws the last pass's picture into out (plan.width x plan.height words,
// rows stride words apart), every output pixel from the accumulator at its
// own place, between entries where the output is finer than they are;
// coloured, mirrored and zoomed as the controls say, with the picture
// under the trail when they ask for it, each output pixel from the fast
// averages' pixel nearest to it.
void glow_compose_scaled(const Effect& effect, ComposeScaled& plan, uint32_t* out,
                         ptrdiff_t stride);
