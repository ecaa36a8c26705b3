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
// repeats its lines).
static void fit_edges(int32_t count, int32_t lines, int32_t* edge, int32_t* end) {
    for (int32_t k = 0; k < count; ++k) {
        edge[k] = static_cast<int32_t>(static_cast<int64_t>(k) * lines / count);
        const auto next = static_cast<int32_t>(static_cast<int64_t>(k + 1) * lines / count);
        end[k] = next > edge[k] ? next : edge[k] + 1;
    }
}

void picture_fit_plan(PictureFit& fit, int32_t width, int32_t height,
                      PictureOrientation orientation, int64_t aspect_width, int64_t aspect_height) {
    fit.width = width;
    fit.height = height;
    fit.orientation = orientation;
    fit.box = picture_box(aspect_width, aspect_height);
    const bool swaps = picture_orientation_swaps(orientation);
    const int32_t shown_width = swaps ? height : width;
    const int32_t shown_height = swaps ? width : height;
    fit.direct = orientation == PictureOrientation::identity && width == EFFECT_WIDTH &&
                 height == EFFECT_HEIGHT && fit.box.width == EFFECT_WIDTH &&
                 fit.box.height == EFFECT_HEIGHT;
    fit_edges(fit.box.width, shown_width, fit.column_edge, fit.column_end);
    fit_edges(fit.box.height, shown_height, fit.row_edge, fit.row_end);
}

namespace {

// A rectangle of the frame as stored: columns x0 to x1 - 1, rows y0 to
// y1 - 1.
struct StoredRect {
    int32_t x0, y0, x1, y1;
};

// Where shown pixel (u, v) is stored.
void stored_at(const PictureFit& fit, int32_t u, int32_t v, int32_t& x, int32_t& y) {
    const int32_t w = fit.width;
    const int32_t h = fit.height;
    switch (fit.orientation) {
        case PictureOrientation::identity:
            x = u, y = v;
            break;
        case PictureOrientation::rotate_90:
            x = v, y = h - 1 - u;
            break;
        case PictureOrientation::rotate_180:
            x = w - 1 - u, y = h - 1 - v;
            break;
        case PictureOrientation::rotate_270:
            x = w - 1 - v, y = u;
            break;
        case PictureOrientation::flip_horizontal:
            x = w - 1 - u, y = v;
            break;
        case PictureOrientation::flip_vertical:
            x = u, y = h - 1 - v;
            break;
        case PictureOrientation::transpose:
            x = v, y = u;
            break;
        case PictureOrientation::antitranspose:
            x = w - 1 - v, y = h - 1 - u;
            break;
    }
}

// The stored rectangle of the shown one from (u0, v0) to (u1 - 1, v1 - 1):
// turning keeps a rectangle a rectangle, so its two corners give it.
StoredRect stored_rect(const PictureFit& fit, int32_t u0, int32_t v0, int32_t u1, int32_t v1) {
    int32_t xa, ya, xb, yb;
    stored_at(fit, u0, v0, xa, ya);
    stored_at(fit, u1 - 1, v1 - 1, xb, yb);
    return StoredRect{xa < xb ? xa : xb, ya < yb ? ya : yb, (xa > xb ? xa : xb) + 1,
                      (ya > yb ? ya : yb) + 1};
}

// The mean of the rectangle's pixels, each channel rounded to nearest.
uint32_t rect_mean(const uint8_t* top_row, ptrdiff_t stride, const StoredRect& r) {
    uint32_t red = 0, green = 0, blue = 0;
    for (int32_t y = r.y0; y < r.y1; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(top_row + y * stride);
        for (int32_t x = r.x0; x < r.x1; ++x) {
            const uint32_t p = row[x];
            red += p >> 16 & 0xFFu;
            green += p >> 8 & 0xFFu;
            blue += p & 0xFFu;
        }
    }
    const auto count = static_cast<uint32_t>((r.x1 - r.x0) * (r.y1 - r.y0));
    if (count == 1) {
        return (red << 16) | (green << 8) | blue;
    }
    const uint32_t half = count / 2;
    return ((red + half) / count) << 16 | ((green + half) / count) << 8 | (blue + half) / count;
}

}  // namespace

EffectFrame picture_fit_frame(const PictureFit& fit, const uint8_t* top_row, ptrdiff_t stride,
                              uint32_t* analysis) {
    if (fit.direct) {
        return EffectFrame{top_row, stride};
    }
    const PictureBox& box = fit.box;
    // The bars first, then the box over them.
    std::memset(analysis, 0, sizeof(uint32_t) * EFFECT_PIXELS);
    for (int32_t i = 0; i < box.height; ++i) {
        uint32_t* out = analysis + (box.y + i) * EFFECT_WIDTH + box.x;
        for (int32_t j = 0; j < box.width; ++j) {
            const StoredRect r = stored_rect(fit, fit.column_edge[j], fit.row_edge[i],
                                             fit.column_end[j], fit.row_end[i]);
            out[j] = rect_mean(top_row, stride, r);
        }
    }
    return EffectFrame{reinterpret_cast<const uint8_t*>(analysis),
                       static_cast<ptrdiff_t>(EFFECT_WIDTH * sizeof(uint32_t))};
}
