// Pictures of other sizes and shapes: frames fitted into the analysis
// picture (turned, scaled, between black bars) and the trail composed at
// an output's own size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "effect/effect.h"
#include "effect/picture.h"
#include "tests/effect/effect_fixture.h"

namespace {

constexpr uint32_t RED = 0xFF0000;
constexpr uint32_t GREEN = 0x00FF00;

struct Fitted {
    std::vector<uint32_t> analysis = std::vector<uint32_t>(EFFECT_PIXELS, 0xDEADBEEF);
    EffectFrame frame{};

    uint32_t at(int32_t x, int32_t y) const {
        const auto* row = reinterpret_cast<const uint32_t*>(frame.top_row + y * frame.stride);
        return row[x] & 0xFFFFFF;
    }
};

Fitted fit_frame(const std::vector<uint32_t>& stored, int32_t width, int32_t height,
                 PictureOrientation orientation, int64_t aspect_width, int64_t aspect_height) {
    static PictureFit fit;
    picture_fit_plan(fit, width, height, orientation, aspect_width, aspect_height);
    Fitted fitted;
    fitted.frame =
        picture_fit_frame(fit, reinterpret_cast<const uint8_t*>(stored.data()),
                          static_cast<ptrdiff_t>(width * sizeof(uint32_t)), fitted.analysis.data());
    return fitted;
}

// Each orientation turns the frame as GStreamer's image orientations say:
// the stored top-left pixel (red) and top-right pixel (green) land on the
// shown corners in the table, pixel for pixel.
TEST(PictureFit, OrientationsTurnTheFrame) {
    const struct {
        PictureOrientation orientation;
        int32_t red_x, red_y, green_x, green_y;
    } cases[] = {
        {PictureOrientation::identity, 0, 0, 319, 0},
        {PictureOrientation::rotate_90, 319, 0, 319, 239},
        {PictureOrientation::rotate_180, 319, 239, 0, 239},
        {PictureOrientation::rotate_270, 0, 239, 0, 0},
        {PictureOrientation::flip_horizontal, 319, 0, 0, 0},
        {PictureOrientation::flip_vertical, 0, 239, 319, 239},
        {PictureOrientation::transpose, 0, 0, 0, 239},
        {PictureOrientation::antitranspose, 319, 239, 319, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        const bool swaps = picture_orientation_swaps(c.orientation);
        const int32_t width = swaps ? EFFECT_HEIGHT : EFFECT_WIDTH;
        const int32_t height = swaps ? EFFECT_WIDTH : EFFECT_HEIGHT;
        std::vector<uint32_t> stored(static_cast<size_t>(width) * height, 0x101010);
        stored[0] = RED;
        stored[width - 1] = GREEN;
        const Fitted fitted = fit_frame(stored, width, height, c.orientation, 4, 3);
        int32_t marked = 0;
        for (int32_t y = 0; y < EFFECT_HEIGHT; ++y) {
            for (int32_t x = 0; x < EFFECT_WIDTH; ++x) {
                marked += fitted.at(x, y) != 0x101010 ? 1 : 0;
            }
        }
        EXPECT_EQ(marked, 2);
        EXPECT_EQ(fitted.at(c.red_x, c.red_y), RED);
        EXPECT_EQ(fitted.at(c.green_x, c.green_y), GREEN);
    }
}

// A 320 x 240 frame as it is is read in place; other shapes are scaled
// into a centred box of their shape, each box pixel the mean of what it
// covers, and the bars are black.
TEST(PictureFit, OtherShapesKeepTheirShapeBetweenBlackBars) {
    {
        const std::vector<uint32_t> stored(EFFECT_PIXELS, 0x123456);
        const Fitted fitted =
            fit_frame(stored, EFFECT_WIDTH, EFFECT_HEIGHT, PictureOrientation::identity, 4, 3);
        EXPECT_EQ(fitted.frame.top_row, reinterpret_cast<const uint8_t*>(stored.data()));
    }
    const struct {
        int32_t width, height;
        PictureOrientation orientation;
        int64_t aspect_width, aspect_height;
        PictureBox box;
    } cases[] = {
        {1920, 1080, PictureOrientation::identity, 16, 9, {0, 30, 320, 180}},
        {1920, 1080, PictureOrientation::rotate_90, 9, 16, {92, 0, 136, 240}},
        {640, 480, PictureOrientation::identity, 4, 3, {0, 0, 320, 240}},
        {160, 160, PictureOrientation::identity, 1, 1, {40, 0, 240, 240}},
        // Pixels twice as wide as high: a square frame shows 2:1.
        {200, 200, PictureOrientation::identity, 2, 1, {0, 40, 320, 160}},
        // Pixels a thousand times wider than high: over 300 stored rows to
        // a box row, more than the fit's column sums hold.
        {100, 4320, PictureOrientation::identity, 100000, 4320, {0, 113, 320, 14}},
        {100, 4320, PictureOrientation::rotate_90, 4320, 100000, {155, 0, 10, 240}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Columns alternate between two greys: every box pixel that
        // covers an even number of them is their mean.
        std::vector<uint32_t> stored(static_cast<size_t>(c.width) * c.height);
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                stored[static_cast<size_t>(y) * c.width + x] =
                    (x + y) % 2 == 0 ? 0x808080 : 0x404040;
            }
        }
        const Fitted fitted =
            fit_frame(stored, c.width, c.height, c.orientation, c.aspect_width, c.aspect_height);
        const PictureBox& b = c.box;
        for (int32_t y = 0; y < EFFECT_HEIGHT; ++y) {
            for (int32_t x = 0; x < EFFECT_WIDTH; ++x) {
                const bool inside = x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
                const uint32_t p = fitted.at(x, y);
                if (!inside) {
                    ASSERT_EQ(p, 0u) << x << "," << y;
                    continue;
                }
                // Every channel between the two greys, and their mean where
                // the covered run is even.
                const uint32_t green = p >> 8 & 0xFF;
                ASSERT_GE(green, 0x40u) << x << "," << y;
                ASSERT_LE(green, 0x80u) << x << "," << y;
                ASSERT_EQ(p >> 16, green);
                ASSERT_EQ(p & 0xFF, green);
            }
        }
        if (c.width == 1920) {
            // 6 x 6 pixels to a box pixel: the two greys half each.
            EXPECT_EQ(fitted.at(b.x + b.width / 2, b.y + b.height / 2), 0x606060u);
        }
    }
}

class ComposeScaledTest : public EffectTest {
protected:
    // A trail as a light circling the picture leaves it, at the zoom of
    // the pass.
    void light_trail() {
        for (int32_t step = 0; step < 40; ++step) {
            auto at = [](int32_t k, int32_t radius, int32_t phase) {
                const int32_t table[8] = {100, 71, 0, -71, -100, -71, 0, 71};
                return table[(k + phase) % 8] * radius / 100;
            };
            const TrailSegment segment{at(step, 150, 0),     at(step, 100, 2),     30 + step,
                                       at(step + 1, 150, 0), at(step + 1, 100, 2), 31 + step};
            glow_stamp_segment(*effect, segment);
            glow_decay(*effect);
        }
    }
    std::vector<uint32_t> screen_at(int32_t zoom_fx) {
        std::vector<uint32_t> screen(EFFECT_PIXELS);
        glow_compose(*effect, screen.data(), EFFECT_WIDTH, zoom_fx);
        return screen;
    }
    std::vector<uint32_t> scaled_at(int32_t zoom_fx, const PictureBox& box, int32_t width,
                                    int32_t height, int32_t pixel_width = 1,
                                    int32_t pixel_height = 1) {
        static ComposeScaled plan;
        compose_scaled_plan(plan, box, width, height, pixel_width, pixel_height);
        effect->zoom_fx = zoom_fx;
        std::vector<uint32_t> out(static_cast<size_t>(width) * height, 0xDEADBEEF);
        glow_compose_scaled(*effect, plan, out.data(), width);
        return out;
    }
};

int32_t channel(uint32_t p, int32_t shift) {
    return static_cast<int32_t>(p >> shift & 0xFF);
}

struct OutputCase {
    int32_t width, height, factor;
    PictureBox box;
};
const OutputCase OUTPUTS[] = {
    {1280, 960, 4, {0, 0, 320, 240}},
    {640, 480, 2, {0, 0, 320, 240}},
    {1920, 1080, 6, {0, 30, 320, 180}},
};
const int32_t ZOOMS[] = {78643, 131072, 183500};

// The output box-filtered down by the case's factor, against the screen's
// pixels of the box: the largest difference of a channel, and how many of
// the screen's lit pixels beside a different neighbour (where the glow
// changes) come from blocks that are not one colour.
struct Comparison {
    int32_t worst = 0;
    // The mean difference over the screen's lit pixels.
    double mean = 0;
    int64_t lit = 0;
    int32_t edges = 0;
    int32_t varied_edges = 0;
};

Comparison compare(const std::vector<uint32_t>& screen, const std::vector<uint32_t>& out,
                   const OutputCase& c) {
    Comparison result;
    const int32_t area = c.factor * c.factor;
    for (int32_t i = 0; i < c.box.height; ++i) {
        for (int32_t j = 0; j < c.box.width; ++j) {
            const int32_t at = (c.box.y + i) * EFFECT_WIDTH + c.box.x + j;
            const uint32_t want = screen[at];
            int32_t sums[3] = {};
            bool varied = false;
            const size_t corner = static_cast<size_t>(i * c.factor) * c.width + j * c.factor;
            for (int32_t y = 0; y < c.factor; ++y) {
                for (int32_t x = 0; x < c.factor; ++x) {
                    const uint32_t p = out[corner + static_cast<size_t>(y) * c.width + x];
                    varied = varied || p != out[corner];
                    for (int32_t k = 0; k < 3; ++k) {
                        sums[k] += channel(p, 8 * k);
                    }
                }
            }
            for (int32_t k = 0; k < 3; ++k) {
                const int32_t d = std::abs((sums[k] + area / 2) / area - channel(want, 8 * k));
                result.worst = d > result.worst ? d : result.worst;
                if (want != 0) {
                    result.mean += d;
                }
            }
            result.lit += want != 0 ? 3 : 0;
            if (channel(want, 8) > 64 && j + 1 < c.box.width && screen[at + 1] != want) {
                ++result.edges;
                result.varied_edges += varied ? 1 : 0;
            }
        }
    }
    result.mean /= static_cast<double>(result.lit > 0 ? result.lit : 1);
    return result;
}

// A broad glow off the centre, its count falling by 4 an entry from 480:
// smooth enough that the screen's reads, half an entry at most from where
// the output's lie, see the same levels within a few.  At every pixel of
// every output and zoom, the output box-filtered to the screen's scale is
// within those few levels of the screen, and on the whole within one or
// so: the same place, mirror and zoom (a screen pixel off would be 5).
TEST_F(ComposeScaledTest, OutputsShowTheScreensPictureAtTheirScale) {
    glow_forget_lit(*effect);
    for (int32_t r = 0; r < GLOW_HEIGHT; ++r) {
        for (int32_t c = 0; c < GLOW_WIDTH; ++c) {
            const int32_t v = 480 - 4 * (std::abs(c - 700) + std::abs(r - 450));
            effect->pictures.glow[r * GLOW_WIDTH + c] = static_cast<uint16_t>(v > 0 ? v : 0);
        }
    }
    for (const int32_t zoom_fx : ZOOMS) {
        const std::vector<uint32_t> screen = screen_at(zoom_fx);
        for (const OutputCase& c : OUTPUTS) {
            SCOPED_TRACE(std::to_string(c.width) + " at zoom " + std::to_string(zoom_fx));
            const Comparison result =
                compare(screen, scaled_at(zoom_fx, c.box, c.width, c.height), c);
            EXPECT_GT(result.lit, 3000);
            EXPECT_LE(result.worst, 6);
            EXPECT_LE(result.mean, 1.5);
        }
    }
}

// A trail as the stamping leaves it: its lit edges are drawn finer than
// the screen's pixels, not as blocks of one colour, and the record of lit
// blocks changes no pixel.
TEST_F(ComposeScaledTest, TrailsAreDrawnFinerThanTheScreen) {
    for (const int32_t zoom_fx : ZOOMS) {
        glow_clear(*effect);
        light_trail();
        const std::vector<uint32_t> screen = screen_at(zoom_fx);
        for (const OutputCase& c : OUTPUTS) {
            SCOPED_TRACE(std::to_string(c.width) + " at zoom " + std::to_string(zoom_fx));
            const std::vector<uint32_t> out = scaled_at(zoom_fx, c.box, c.width, c.height);
            const Comparison result = compare(screen, out, c);
            ASSERT_GT(result.edges, 200);
            EXPECT_GE(result.varied_edges * 10, result.edges * 9)
                << result.varied_edges << " of " << result.edges;
            glow_forget_lit(*effect);
            EXPECT_EQ(scaled_at(zoom_fx, c.box, c.width, c.height), out);
            glow_clear(*effect);
            light_trail();
        }
    }
}

// An output of another shape than the box shows more of the screen around
// it, never less; a zoom that reads past the grid shows black there.
TEST_F(ComposeScaledTest, OtherShapesShowTheBoxWhole) {
    glow_forget_lit(*effect);
    std::fill(effect->pictures.glow, effect->pictures.glow + GLOW_ENTRIES, 100u);
    // 16:9 output of a 4:3 box: the screen's height, more than its width.
    const std::vector<uint32_t> wide = scaled_at(FIXED_ONE, {0, 0, 320, 240}, 1600, 900);
    for (uint32_t p : wide) {
        ASSERT_EQ(p, 100u << 8);
    }
    // At a zoom that reads past the left and right of the grid, the
    // output's sides are black and its middle is lit.
    const std::vector<uint32_t> far = scaled_at(4 * FIXED_ONE, {0, 0, 320, 240}, 1600, 900);
    EXPECT_EQ(far[450 * 1600], 0u);
    EXPECT_EQ(far[450 * 1600 + 1599], 0u);
    EXPECT_EQ(far[450 * 1600 + 800], 100u << 8);

    // Pixels a third wider than high (HDV's 1440 x 1080 for 16:9) show
    // what square ones at 1920 x 1080 do: here, as many rows lit above an
    // edge off the centre.
    glow_forget_lit(*effect);
    for (int32_t i = 0; i < GLOW_ENTRIES; ++i) {
        effect->pictures.glow[i] = i / GLOW_WIDTH < 400 ? 200u : 0u;
    }
    const PictureBox wide_box{0, 30, 320, 180};
    auto lit_rows = [](const std::vector<uint32_t>& out, int32_t width) {
        int32_t rows = 0;
        for (size_t i = static_cast<size_t>(width / 2); i < out.size(); i += width) {
            rows += out[i] != 0 ? 1 : 0;
        }
        return rows;
    };
    const int32_t square = lit_rows(scaled_at(2 * FIXED_ONE, wide_box, 1920, 1080), 1920);
    const int32_t hdv = lit_rows(scaled_at(2 * FIXED_ONE, wide_box, 1440, 1080, 4, 3), 1440);
    EXPECT_GT(square, 100);
    EXPECT_LT(square, 1000);
    EXPECT_NEAR(hdv, square, 2);
}

// The controls at an output's size, each exactly as they say: the ramp's
// colour of every count, a glow on the accumulator's left drawn on the
// left without the mirror and on the right with it, and the picture under
// the trail at its nearest pixels, bars cropped, mirrored with the trail,
// weighted by its strength, lighter than the trail wherever it is.
TEST_F(ComposeScaledTest, ControlsShowAtTheOutputsSize) {
    glow_forget_lit(*effect);
    std::fill(effect->pictures.glow, effect->pictures.glow + GLOW_ENTRIES, 300u);
    EffectSettings fire = EFFECT_SETTINGS_DEFAULT;
    fire.colour = EFFECT_COLOUR_FIRE;
    ASSERT_TRUE(effect_set_controls(*effect, fire));
    for (uint32_t p : scaled_at(2 * FIXED_ONE, {0, 0, 320, 240}, 640, 480)) {
        ASSERT_EQ(p, effect_ramp_colour(EFFECT_COLOUR_FIRE, 300));
    }

    // The accumulator's left half lit: at zoom 1 it shows left of the
    // centre unmirrored, right of it mirrored.
    for (int32_t i = 0; i < GLOW_ENTRIES; ++i) {
        effect->pictures.glow[i] = i % GLOW_WIDTH < GLOW_CENTRE_X ? 200u : 0u;
    }
    for (bool mirror : {false, true}) {
        SCOPED_TRACE(mirror ? "mirrored" : "not mirrored");
        EffectSettings settings = EFFECT_SETTINGS_DEFAULT;
        settings.mirror = mirror;
        ASSERT_TRUE(effect_set_controls(*effect, settings));
        const std::vector<uint32_t> out = scaled_at(FIXED_ONE, {0, 0, 320, 240}, 640, 480);
        const uint32_t left = out[240 * 640 + 100];
        const uint32_t right = out[240 * 640 + 540];
        EXPECT_EQ(mirror ? right : left, 200u << 8);
        EXPECT_EQ(mirror ? left : right, 0u);
    }

    // The picture under a dark glow: a pattern whose every pixel differs.
    glow_clear(*effect);
    for (int32_t i = 0; i < EFFECT_PIXELS; ++i) {
        effect->pictures.fast[i] = static_cast<uint32_t>(i % EFFECT_WIDTH) << 16 |
                                   static_cast<uint32_t>(i / EFFECT_WIDTH) << 8 | 0x40u;
    }
    const struct {
        PictureBox box;
        int32_t width, height, factor;
    } outputs[] = {
        {{0, 0, 320, 240}, 640, 480, 2},
        {{0, 30, 320, 180}, 1280, 720, 4},
    };
    for (const auto& o : outputs) {
        for (bool mirror : {false, true}) {
            for (int32_t strength : {100, 50}) {
                SCOPED_TRACE(::testing::Message() << o.width << (mirror ? " mirrored" : "")
                                                  << " at " << strength << "%");
                EffectSettings settings = EFFECT_SETTINGS_DEFAULT;
                settings.mirror = mirror;
                settings.background = EFFECT_BACKGROUND_PICTURE;
                settings.strength = strength;
                ASSERT_TRUE(effect_set_controls(*effect, settings));
                const uint32_t weight = static_cast<uint32_t>(effect->controls.picture_weight);
                const std::vector<uint32_t> out = scaled_at(FIXED_ONE, o.box, o.width, o.height);
                for (int32_t y = 0; y < o.height; y += 7) {
                    for (int32_t x = 0; x < o.width; x += 5) {
                        const int32_t column = o.box.x + x / o.factor;
                        const uint32_t p =
                            effect->pictures.fast[(o.box.y + y / o.factor) * EFFECT_WIDTH +
                                                  (mirror ? EFFECT_WIDTH - 1 - column : column)];
                        uint32_t want = 0;
                        for (int32_t shift : {0, 8, 16}) {
                            want |= (((p >> shift & 0xFFu) * weight) >> 8) << shift;
                        }
                        ASSERT_EQ(out[static_cast<size_t>(y) * o.width + x], want) << x << "," << y;
                    }
                }
            }
        }
    }

    // Where the trail is brighter than the picture, the trail shows.
    EffectSettings under = EFFECT_SETTINGS_DEFAULT;
    under.background = EFFECT_BACKGROUND_PICTURE;
    ASSERT_TRUE(effect_set_controls(*effect, under));
    std::fill(effect->pictures.fast, effect->pictures.fast + EFFECT_PIXELS, 0x101010u);
    glow_forget_lit(*effect);
    std::fill(effect->pictures.glow, effect->pictures.glow + GLOW_ENTRIES, 100u);
    const std::vector<uint32_t> lit = scaled_at(FIXED_ONE, {0, 0, 320, 240}, 640, 480);
    EXPECT_EQ(lit[240 * 640 + 320], 0x106410u);
}

}  // namespace
