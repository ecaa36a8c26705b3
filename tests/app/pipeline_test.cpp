// The whole pipeline on the fake capture object: scripted camera frames in,
// the screen picture out.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/app/effect_fixture.h"

namespace {

constexpr uint32_t WHITE = 0xFFFFFF;

// A camera picture, drawn top-down and stored bottom-up as the camera
// delivers it.
class Picture {
public:
    Picture(int32_t width, int32_t height)
        : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, 0) {}

    void disc(int32_t cx, int32_t cy, int32_t radius, uint32_t colour) {
        for (int32_t y = cy - radius; y <= cy + radius; ++y) {
            for (int32_t x = cx - radius; x <= cx + radius; ++x) {
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) {
                    put(x, y, colour);
                }
            }
        }
    }
    void block(int32_t left, int32_t top, int32_t width, int32_t height, uint32_t colour) {
        for (int32_t y = top; y < top + height; ++y) {
            for (int32_t x = left; x < left + width; ++x) {
                put(x, y, colour);
            }
        }
    }
    void hand_out() const { fake::camera_set_frame(pixels_, width_, height_); }

private:
    void put(int32_t x, int32_t y, uint32_t colour) {
        if (x >= 0 && x < width_ && y >= 0 && y < height_) {
            pixels_[static_cast<size_t>(height_ - 1 - y) * width_ + x] = colour;
        }
    }
    int32_t width_;
    int32_t height_;
    std::vector<uint32_t> pixels_;
};

// A screen picture as a binary PPM file.
bool write_ppm(const std::string& path, const std::vector<uint32_t>& screen) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << EFFECT_WIDTH << " " << EFFECT_HEIGHT << "\n255\n";
    for (uint32_t p : screen) {
        const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8),
                             static_cast<char>(p)};
        out.write(rgb, 3);
    }
    return static_cast<bool>(out);
}

// The pixels of a PPM file written by write_ppm; empty if there is none.
std::vector<uint32_t> read_ppm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int32_t width = 0, height = 0, depth = 0;
    in >> magic >> width >> height >> depth;
    in.get();
    if (!in || magic != "P6" || width != EFFECT_WIDTH || height != EFFECT_HEIGHT || depth != 255) {
        return {};
    }
    std::vector<uint32_t> screen(EFFECT_PIXELS);
    for (uint32_t& p : screen) {
        unsigned char rgb[3];
        in.read(reinterpret_cast<char*>(rgb), 3);
        p = static_cast<uint32_t>(rgb[0]) << 16 | rgb[1] << 8 | rgb[2];
    }
    return in ? screen : std::vector<uint32_t>{};
}

class PipelineTest : public ::testing::Test {
protected:
    // Opens the fake camera at the given size and creates the effect's
    // images as the start-up does.
    void open(int32_t camera_width_given, int32_t camera_height_given) {
        fake::reset();
        delete camera_source;
        camera_source = nullptr;
        fake::CameraScript script;
        script.width = camera_width_given;
        script.height = camera_height_given;
        fake::camera_script(script);
        ASSERT_TRUE(camera_open());
        ASSERT_EQ(effect_start(), EFFECT_STARTED);
    }
    void TearDown() override {
        for (int32_t slot = 0; slot < SLOT_COUNT; ++slot) {
            slot_free(slot);
        }
        glow_forget_lit();
        delete camera_source;
        camera_source = nullptr;
        camera_width = 0;
        camera_height = 0;
    }

    static std::vector<uint32_t> screen() {
        const uint32_t* pixels = slot_table[SLOT_SCREEN].pixels;
        return std::vector<uint32_t>(pixels, pixels + EFFECT_PIXELS);
    }
    static uint32_t screen_at(int32_t j, int32_t i) {
        return slot_table[SLOT_SCREEN].pixels[i * EFFECT_WIDTH + j];
    }
};

// The glow count a screen colour shows (255 and 256 look the same).
int32_t count_shown(uint32_t pixel) {
    const int32_t red = pixel >> 16 & 0xFF;
    const int32_t green = pixel >> 8 & 0xFF;
    return green + red;
}

// A white disc of radius 10 crosses the picture diagonally over 44 passes
// while the zoom swings; the screen after the last pass is kept as a
// golden picture.  At a larger camera size the same disc sits in the
// top-left 320 x 240 and moving light outside it must change nothing.
TEST_F(PipelineTest, MovingDiscMatchesTheGoldenPicture) {
    const std::string golden = FLAREWAKE_GOLDEN_DIR "/moving_disc.ppm";
    const struct { int32_t width, height; } sizes[] = {{320, 240}, {400, 300}};
    for (const auto& size : sizes) {
        const std::string name =
            "moving_disc_" + std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(name);
        open(size.width, size.height);
        for (int32_t pass = 0; pass < 44; ++pass) {
            Picture picture(size.width, size.height);
            picture.disc(40 + 5 * pass, 50 + 3 * pass, 10, WHITE);
            picture.block(330 + 2 * pass, 20, 40, 40, WHITE);   // right of the read area
            picture.block(100 + 5 * pass, 250, 60, 30, WHITE);  // below it
            picture.hand_out();
            effect_pass(40 * pass);
        }
        const std::vector<uint32_t> actual = screen();

        if (std::getenv("FLAREWAKE_UPDATE_GOLDEN") != nullptr) {
            ASSERT_TRUE(write_ppm(golden, actual));
            GTEST_SKIP() << "golden picture written to " << golden;
        }
        const std::vector<uint32_t> expected = read_ppm(golden);
        ASSERT_FALSE(expected.empty()) << "cannot read " << golden;
        int32_t differing = 0;
        for (int32_t i = 0; i < EFFECT_PIXELS; ++i) {
            differing += actual[i] != expected[i] ? 1 : 0;
        }
        if (differing != 0) {
            const std::string base = FLAREWAKE_TEST_OUTPUT_DIR "/" + name;
            write_ppm(base + ".actual.ppm", actual);
            write_ppm(base + ".expected.ppm", expected);
            ADD_FAILURE() << differing << " pixels differ from the golden picture; see " << base
                          << ".actual.ppm and " << base << ".expected.ppm";
        }
    }
}

// What the user sees: a disc moving down and to the right through the upper
// right of the picture leaves its trail in the upper left of the screen,
// toward white at its brightest, where the light is now, and pure green at
// its far, faint end.  Whatever the zoom, light right of and above the
// picture's centre is shown left of and above the screen's centre.
TEST_F(PipelineTest, TrailFollowsTheMirroredLight) {
    open(320, 240);
    int32_t light_x = 0;
    int32_t light_y = 0;
    for (int32_t pass = 0; pass < 40; ++pass) {
        light_x = 180 + 3 * pass;
        light_y = 20 + 2 * pass;
        Picture picture(320, 240);
        picture.disc(light_x, light_y, 7, WHITE);
        picture.hand_out();
        effect_pass(40 * pass);
    }
    struct Lit {
        int32_t j, i, count;
    };
    std::vector<Lit> lit;
    for (int32_t i = 0; i < EFFECT_HEIGHT; ++i) {
        for (int32_t j = 0; j < EFFECT_WIDTH; ++j) {
            const uint32_t p = screen_at(j, i);
            // Every colour is on the ramp: pure green, or full green with
            // red and blue equal.
            const uint32_t red = p >> 16 & 0xFF, green = p >> 8 & 0xFF, blue = p & 0xFF;
            ASSERT_EQ(p >> 24, 0u);
            ASSERT_EQ(red, blue);
            ASSERT_TRUE(red == 0 || green == 255);
            if (p != 0) {
                lit.push_back({j, i, count_shown(p)});
            }
        }
    }
    ASSERT_FALSE(lit.empty());
    Lit head = lit.front();
    for (const Lit& l : lit) {
        // The spots' lit cores reach 22 entries, 19 screen pixels at the
        // smallest zoom, from a position in the quadrant.
        ASSERT_LT(l.j, 160 + 19) << "(" << l.j << ", " << l.i << ")";
        ASSERT_LT(l.i, 120 + 19) << "(" << l.j << ", " << l.i << ")";
        head = l.count > head.count ? l : head;
    }
    EXPECT_GT(head.count, 255);
    EXPECT_LT(std::abs(head.j - (320 - light_x)), 25) << head.j;
    EXPECT_LT(std::abs(head.i - light_y), 25) << head.i;

    Lit tail = head;
    auto distance = [&head](const Lit& l) {
        return (l.j - head.j) * (l.j - head.j) + (l.i - head.i) * (l.i - head.i);
    };
    for (const Lit& l : lit) {
        tail = distance(l) > distance(tail) ? l : tail;
    }
    EXPECT_GT(distance(tail), 50 * 50);
    EXPECT_LT(tail.count, 256) << "(" << tail.j << ", " << tail.i << ")";
}

// A lamp that stands still stops counting once the slow average has caught
// up, and its trail fades out; a light moving beside it is then followed
// alone.
TEST_F(PipelineTest, StillLampLeavesNoTrail) {
    open(320, 240);
    auto frame = [](int32_t disc_pass) {
        Picture picture(320, 240);
        picture.block(240, 180, 20, 20, WHITE);
        if (disc_pass >= 0) {
            picture.disc(30 + 4 * disc_pass, 40, 5, WHITE);
        }
        picture.hand_out();
    };
    frame(-1);
    for (int32_t pass = 0; pass < 250; ++pass) {
        effect_pass(33 * pass);
        if (pass >= 100) {
            ASSERT_EQ(region_count, 0) << pass;
        }
    }
    for (uint32_t p : screen()) {
        ASSERT_EQ(p, 0u);
    }

    for (int32_t pass = 0; pass < 25; ++pass) {
        frame(pass);
        effect_pass(33 * (250 + pass));
        ASSERT_LT(region_count, 400) << "the lamp is counted again";
    }
    EXPECT_GT(region_count, 0);
    // The region is the disc's alone: its mean is on the disc's row.
    EXPECT_LT(std::abs(region_sum_y / region_count - 40), 3);
}

}  // namespace
