// The whole pipeline on the fake capture object, as the main loop runs it:
// scripted camera frames in, the screen picture in SLOT_SCREEN out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_effect.h"
#include "camera/camera.h"
#include "framework/framework.h"
#include "platform/fake/fake.h"
#include "tests/app/moving_disc.h"
#include "tests/app/program_state.h"

namespace {

using scene::Picture;
using scene::WHITE;

// Hands the picture to the fake camera as its next frame.
void hand_out(const Picture& picture) {
    fake::camera_set_frame(picture.bottom_up(), picture.width(), picture.height());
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
        ASSERT_EQ(camera_open(), CAMERA_OPENED);
        ASSERT_EQ(app_effect_start(), EFFECT_STARTED);
    }
    void TearDown() override {
        app_effect_stop();
        scene::forget_program_state();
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

// The moving disc's screen after its last pass is kept as a golden
// picture.  At a larger camera size the same disc sits in the top-left
// 320 x 240 and moving light outside it must change nothing.  Passes whose
// picture nobody sees (a minimised window) make none, and the picture
// made after them is the same.
TEST_F(PipelineTest, MovingDiscMatchesTheGoldenPicture) {
    const std::string golden = scene::MOVING_DISC_GOLDEN;
    const struct {
        int32_t width, height;
        bool unseen_until_last;
    } sizes[] = {{320, 240, false}, {400, 300, false}, {320, 240, true}};
    for (const auto& size : sizes) {
        const std::string name = "moving_disc_" + std::to_string(size.width) + "x" +
                                 std::to_string(size.height) +
                                 (size.unseen_until_last ? "_unseen" : "");
        SCOPED_TRACE(name);
        open(size.width, size.height);
        for (int32_t pass = 0; pass < scene::MOVING_DISC_PASSES; ++pass) {
            hand_out(scene::moving_disc_frame(pass, size.width, size.height));
            const bool last = pass == scene::MOVING_DISC_PASSES - 1;
            app_effect_pass(scene::MOVING_DISC_STEP_MS * pass, last || !size.unseen_until_last);
        }
        const std::vector<uint32_t> actual = screen();

        if (std::getenv("FLAREWAKE_UPDATE_GOLDEN") != nullptr) {
            ASSERT_TRUE(scene::write_ppm(golden, actual));
            GTEST_SKIP() << "golden picture written to " << golden;
        }
        const std::vector<uint32_t> expected = scene::read_ppm(golden);
        ASSERT_FALSE(expected.empty()) << "cannot read " << golden;
        int32_t differing = 0;
        for (int32_t i = 0; i < EFFECT_PIXELS; ++i) {
            differing += actual[i] != expected[i] ? 1 : 0;
        }
        if (differing != 0) {
            const std::string base = FLAREWAKE_TEST_OUTPUT_DIR "/" + name;
            scene::write_ppm(base + ".actual.ppm", actual);
            scene::write_ppm(base + ".expected.ppm", expected);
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
        hand_out(picture);
        app_effect_pass(40 * pass, true);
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
        hand_out(picture);
    };
    frame(-1);
    for (int32_t pass = 0; pass < 250; ++pass) {
        app_effect_pass(33 * pass, true);
        if (pass >= 100) {
            ASSERT_EQ(app_effect->region_count, 0) << pass;
        }
    }
    for (uint32_t p : screen()) {
        ASSERT_EQ(p, 0u);
    }

    for (int32_t pass = 0; pass < 25; ++pass) {
        frame(pass);
        app_effect_pass(33 * (250 + pass), true);
        ASSERT_LT(app_effect->region_count, 400) << "the lamp is counted again";
    }
    EXPECT_GT(app_effect->region_count, 0);
    // The region is the disc's alone: its mean is on the disc's row.
    EXPECT_LT(std::abs(app_effect->region_sum_y / app_effect->region_count - 40), 3);
}

}  // namespace
