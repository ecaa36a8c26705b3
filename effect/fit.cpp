// Frames of any size, shape and orientation fitted into the analysis
// picture: each box pixel is the mean of the frame's pixels that it covers.
#include <cstring>

#include "effect/picture.h"

bool picture_orientation_swaps(PictureOrientation orientation) {
    switch (orientation) {
        case PictureOrientation::rotate_90:
        case PictureOrientation::rotate_270:
        case PictureOrientation::transpose:
        case PictureOrientation::antitranspose:
            return true;
        default:
            return false;
    }
}

// The nearest even number to n * numerator / denominator, at least 2 and at
// most limit: the box is even-sized so that it centres exactly.
static int32_t even_share(int32_t n, int64_t numerator, int64_t denominator, int32_t limit) {
    const int64_t halves = (n * numerator + denominator) / (2 * denominator);
    const int64_t side = 2 * halves;
    return static_cast<int32_t>(side < 2 ? 2 : (side > limit ? limit : side));
}

PictureBox picture_box(int64_t aspect_width, int64_t aspect_height) {
    PictureBox box{0, 0, EFFECT_WIDTH, EFFECT_HEIGHT};
    if (aspect_width * EFFECT_HEIGHT >= aspect_height * EFFECT_WIDTH) {
        box.height = even_share(EFFECT_WIDTH, aspect_height, aspect_width, EFFECT_HEIGHT);
    } else {
        box.width = even_share(EFFECT_HEIGHT, aspect_width, aspect_height, EFFECT_WIDTH);
    }
    box.x = (EFFECT_WIDTH - box.width) / 2;
    box.y = (EFFECT_HEIGHT - box.height) / 2;
    return box;
}

// The shown lines that box line k of count takes from a picture of length
// lines: an even share, at least one line (a picture smaller than the box
// repeats its lines); as stored, counted from the other end when the
// orientation runs the shown lines backwards.  Gives the fewest lines a box
// line takes.
static int32_t fit_lines(int32_t count, int32_t lines, bool backwards, int32_t* from, int32_t* to) {
    int32_t fewest = lines;
    for (int32_t k = 0; k < count; ++k) {
        const auto edge = static_cast<int32_t>(static_cast<int64_t>(k) * lines / count);
        const auto next = static_cast<int32_t>(static_cast<int64_t>(k + 1) * lines / count);
        const int32_t end = next > edge ? next : edge + 1;
        from[k] = backwards ? lines - end : edge;
        to[k] = backwards ? lines - edge : end;
        fewest = end - edge < fewest ? end - edge : fewest;
    }
    return fewest;
}

// Whether the shown columns, and the shown rows, run backwards along the
// stored lines they come from: shown (u, v) is stored at column u or v and
// row v or u, counted from either end.
static bool columns_backwards(PictureOrientation orientation) {
    switch (orientation) {
        case PictureOrientation::rotate_90:        // stored row h - 1 - u
        case PictureOrientation::rotate_180:       // stored column w - 1 - u
        case PictureOrientation::flip_horizontal:  // stored column w - 1 - u
        case PictureOrientation::antitranspose:    // stored row h - 1 - u
            return true;
        default:
            return false;
    }
}

static bool rows_backwards(PictureOrientation orientation) {
    switch (orientation) {
        case PictureOrientation::rotate_180:     // stored row h - 1 - v
        case PictureOrientation::rotate_270:     // stored column w - 1 - v
        case PictureOrientation::flip_vertical:  // stored row h - 1 - v
        case PictureOrientation::antitranspose:  // stored column w - 1 - v
            return true;
        default:
            return false;
    }
}

void picture_fit_plan(PictureFit& fit, int32_t width, int32_t height,
                      PictureOrientation orientation, int64_t aspect_width, int64_t aspect_height) {
    fit.width = width;
    fit.height = height;
    fit.orientation = orientation;
    fit.box = picture_box(aspect_width, aspect_height);
    const bool swaps = picture_orientation_swaps(orientation);
    fit.direct = orientation == PictureOrientation::identity && width == EFFECT_WIDTH &&
                 height == EFFECT_HEIGHT && fit.box.width == EFFECT_WIDTH &&
                 fit.box.height == EFFECT_HEIGHT;
    fit.column_lines = fit_lines(fit.box.width, swaps ? height : width,
                                 columns_backwards(orientation), fit.column_from, fit.column_to);
    fit.row_lines = fit_lines(fit.box.height, swaps ? width : height, rows_backwards(orientation),
                              fit.row_from, fit.row_to);
    // Rounded up, so that a count's own multiple divides exactly.
    for (int32_t a = 0; a < 2; ++a) {
        for (int32_t b = 0; b < 2; ++b) {
            const auto count = static_cast<uint64_t>(fit.column_lines + a) *
                               static_cast<uint64_t>(fit.row_lines + b);
            fit.reciprocal[a][b] = ((uint64_t{1} << 32) + count - 1) / count;
        }
    }
}

namespace {

// The mean of the stored pixels of columns x0 to x1 - 1 and rows y0 to
// y1 - 1, each channel rounded to nearest: the sum and half the count,
// times the count's reciprocal.
uint32_t rect_mean(const uint8_t* top_row, ptrdiff_t stride, int32_t x0, int32_t x1, int32_t y0,
                   int32_t y1, uint64_t reciprocal) {
    uint32_t red = 0;
    uint32_t green = 0;
    uint32_t blue = 0;
    for (int32_t y = y0; y < y1; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(top_row + y * stride);
        for (int32_t x = x0; x < x1; ++x) {
            const uint32_t p = row[x];
            red += p >> 16 & 0xFFu;
            green += p >> 8 & 0xFFu;
            blue += p & 0xFFu;
        }
    }
    const auto half = static_cast<uint32_t>((x1 - x0) * (y1 - y0) / 2);
    auto mean = [reciprocal, half](uint32_t sum) {
        return static_cast<uint32_t>(((sum + half) * reciprocal) >> 32);
    };
    return mean(red) << 16 | mean(green) << 8 | mean(blue);
}

// The means of one line of the box by stored rows: rows y0 to y1 - 1 of
// the frame summed column by column first, in one sweep along each row
// that the compiler vectorises, then each run from[k] to to[k] - 1 (k
// below count) of those sums, its mean written to out[k x step].  The
// reciprocal of run k's count is reciprocals[(to[k] - from[k] - lines) x
// reciprocal_step].
struct SummedRuns {
    const int32_t* from;
    const int32_t* to;
    int32_t count;
    int32_t lines;
    const uint64_t* reciprocals;
    ptrdiff_t reciprocal_step;
};

void fit_line_by_sums(PictureFit& fit, const uint8_t* top_row, ptrdiff_t stride, int32_t y0,
                      int32_t y1, const SummedRuns& runs, uint32_t* out, ptrdiff_t step) {
    uint32_t* __restrict red_blue = fit.summed_red_blue;
    uint32_t* __restrict green = fit.summed_green;
    const int32_t width = fit.width;
    std::memset(red_blue, 0, sizeof(uint32_t) * width);
    std::memset(green, 0, sizeof(uint32_t) * width);
    for (int32_t y = y0; y < y1; ++y) {
        const auto* __restrict row = reinterpret_cast<const uint32_t*>(top_row + y * stride);
        for (int32_t x = 0; x < width; ++x) {
            red_blue[x] += row[x] & 0x00FF00FFu;
            green[x] += row[x] >> 8 & 0xFFu;
        }
    }
    const auto rows = static_cast<uint32_t>(y1 - y0);
    for (int32_t k = 0; k < runs.count; ++k) {
        uint32_t red = 0;
        uint32_t blue = 0;
        uint32_t g = 0;
        for (int32_t x = runs.from[k]; x < runs.to[k]; ++x) {
            red += red_blue[x] >> 16;
            blue += red_blue[x] & 0xFFFFu;
            g += green[x];
        }
        const int32_t columns = runs.to[k] - runs.from[k];
        const uint64_t reciprocal = runs.reciprocals[(columns - runs.lines) * runs.reciprocal_step];
        const uint32_t half = rows * static_cast<uint32_t>(columns) / 2;
        auto mean = [reciprocal, half](uint32_t sum) {
            return static_cast<uint32_t>(((sum + half) * reciprocal) >> 32);
        };
        out[k * step] = mean(red) << 16 | mean(g) << 8 | mean(blue);
    }
}

}  // namespace

EffectFrame picture_fit_frame(PictureFit& fit, const uint8_t* top_row, ptrdiff_t stride,
                              uint32_t* analysis) {
    if (fit.direct) {
        return EffectFrame{top_row, stride};
    }
    const PictureBox& box = fit.box;
    const bool swaps = picture_orientation_swaps(fit.orientation);
    // The bars first, then the box over them.
    std::memset(analysis, 0, sizeof(uint32_t) * EFFECT_PIXELS);
    uint32_t* const corner = analysis + box.y * EFFECT_WIDTH + box.x;
    // The stored rows of a box line are summed at most this many at a
    // time in 16-bit halves of a word: 257 x 255 is the most that fits.
    constexpr int32_t SUMMED_ROWS_MAX = 257;
    if (!swaps && fit.row_lines + 1 <= SUMMED_ROWS_MAX) {
        // Box rows are runs of stored rows: each row of the box at once.
        for (int32_t i = 0; i < box.height; ++i) {
            const int32_t b = fit.row_to[i] - fit.row_from[i] - fit.row_lines;
            const SummedRuns runs{fit.column_from,  fit.column_to,         box.width,
                                  fit.column_lines, &fit.reciprocal[0][b], 2};
            fit_line_by_sums(fit, top_row, stride, fit.row_from[i], fit.row_to[i], runs,
                             corner + i * EFFECT_WIDTH, 1);
        }
    } else if (swaps && fit.column_lines + 1 <= SUMMED_ROWS_MAX) {
        // Box columns are runs of stored rows: each column of the box.
        for (int32_t j = 0; j < box.width; ++j) {
            const int32_t a = fit.column_to[j] - fit.column_from[j] - fit.column_lines;
            const SummedRuns runs{fit.row_from,          fit.row_to, box.height, fit.row_lines,
                                  &fit.reciprocal[a][0], 1};
            fit_line_by_sums(fit, top_row, stride, fit.column_from[j], fit.column_to[j], runs,
                             corner + j, EFFECT_WIDTH);
        }
    } else {
        // A box line of more stored rows than the sums hold (a picture
        // thousands of times longer than wide): pixel by pixel.
        for (int32_t i = 0; i < box.height; ++i) {
            uint32_t* out = corner + i * EFFECT_WIDTH;
            const int32_t b = fit.row_to[i] - fit.row_from[i] - fit.row_lines;
            for (int32_t j = 0; j < box.width; ++j) {
                const uint64_t reciprocal =
                    fit.reciprocal[fit.column_to[j] - fit.column_from[j] - fit.column_lines][b];
                out[j] = swaps ? rect_mean(top_row, stride, fit.row_from[i], fit.row_to[i],
                                           fit.column_from[j], fit.column_to[j], reciprocal)
                               : rect_mean(top_row, stride, fit.column_from[j], fit.column_to[j],
                                           fit.row_from[i], fit.row_to[i], reciprocal);
            }
        }
    }
    return EffectFrame{reinterpret_cast<const uint8_t*>(analysis),
                       static_cast<ptrdiff_t>(EFFECT_WIDTH * sizeof(uint32_t))};
}
