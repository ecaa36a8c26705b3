// Instances share nothing: two fed different frames, one pass of each in
// turn on one thread, draw what each draws alone.  One of them runs the
// golden scene, whose last picture the engine must draw as the program
// does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/app/moving_disc.h"
#include "tests/effect/effect_fixture.h"

namespace {

// The first: the moving disc, bottom-up, at its clock readings.
std::vector<uint32_t> first_frame(int32_t pass) {
    return scene::moving_disc_frame(pass, EFFECT_WIDTH, EFFECT_HEIGHT).bottom_up();
}

// The second: a still lamp and a disc moving the other way, top-down
// in rows of 400 pixels, every 33 ms.
constexpr int32_t OTHER_WIDTH = 400;
std::vector<uint32_t> other_frame(int32_t pass) {
    scene::Picture picture(OTHER_WIDTH, EFFECT_HEIGHT);
    picture.block(40, 150, 30, 30, scene::WHITE);
    picture.disc(290 - 6 * pass, 200 - 4 * pass, 9, 0xFFC040);
    return picture.top_down();
}

// The pictures the second instance works on are the host's: the instance
// draws where it is told.
struct HostPictures {
    std::vector<uint32_t> fast = std::vector<uint32_t>(EFFECT_PIXELS);
    std::vector<uint16_t> glow = std::vector<uint16_t>(GLOW_ENTRIES);
    std::vector<uint32_t> screen = std::vector<uint32_t>(EFFECT_PIXELS);
};

EffectHandle make_on(HostPictures& host) {
    const EffectPictures pictures{host.fast.data(), host.glow.data(), host.screen.data()};
    return EffectHandle(effect_create(&pictures), effect_destroy);
}

void disc_pass(Effect& effect, int32_t pass) {
    const std::vector<uint32_t> pixels = first_frame(pass);
    const EffectFrame frame = bottom_up_frame(pixels, EFFECT_WIDTH, EFFECT_HEIGHT);
    effect_pass(effect, &frame, scene::MOVING_DISC_STEP_MS * pass);
}

void other_pass(Effect& effect, int32_t pass) {
    const std::vector<uint32_t> pixels = other_frame(pass);
    const EffectFrame frame{reinterpret_cast<const uint8_t*>(pixels.data()),
                            static_cast<ptrdiff_t>(OTHER_WIDTH * sizeof(uint32_t))};
    effect_pass(effect, &frame, 33 * pass);
}

std::vector<uint32_t> screen_of(const Effect& effect) {
    return std::vector<uint32_t>(effect.pictures.screen, effect.pictures.screen + EFFECT_PIXELS);
}

TEST(EffectInstancesTest, InterleavedInstancesDrawWhatEachDrawsAlone) {
    constexpr int32_t PASSES = scene::MOVING_DISC_PASSES;
    std::vector<std::vector<uint32_t>> disc_alone;
    std::vector<std::vector<uint32_t>> other_alone;
    {
        const EffectHandle disc = effect_make();
        ASSERT_NE(disc, nullptr);
        for (int32_t pass = 0; pass < PASSES; ++pass) {
            disc_pass(*disc, pass);
            disc_alone.push_back(screen_of(*disc));
        }
    }
    {
        HostPictures host;
        const EffectHandle other = make_on(host);
        ASSERT_NE(other, nullptr);
        for (int32_t pass = 0; pass < PASSES; ++pass) {
            other_pass(*other, pass);
            other_alone.push_back(host.screen);
        }
    }
    // Each scene lights its picture, and differently.
    ASSERT_FALSE(disc_alone.back() == other_alone.back());
    ASSERT_FALSE(other_alone.back() == std::vector<uint32_t>(EFFECT_PIXELS, 0));

    const std::string golden = scene::MOVING_DISC_GOLDEN;
    const std::vector<uint32_t> expected = scene::read_ppm(golden);
    ASSERT_FALSE(expected.empty()) << "cannot read " << golden;
    EXPECT_TRUE(disc_alone.back() == expected) << "the engine's moving disc is not the golden one";

    HostPictures host;
    const EffectHandle disc = effect_make();
    const EffectHandle other = make_on(host);
    ASSERT_NE(disc, nullptr);
    ASSERT_NE(other, nullptr);
    for (int32_t pass = 0; pass < PASSES; ++pass) {
        SCOPED_TRACE(pass);
        disc_pass(*disc, pass);
        other_pass(*other, pass);
        ASSERT_TRUE(screen_of(*disc) == disc_alone[pass]);
        ASSERT_TRUE(host.screen == other_alone[pass]);
    }
}

// Two instances with different controls, fed the same frames in turn:
// each draws what it draws alone, the one with the defaults the golden
// picture, the other its own look.
TEST(EffectInstancesTest, EachInstanceCarriesItsOwnControls) {
    EffectSettings other = EFFECT_SETTINGS_DEFAULT;
    other.colour = EFFECT_COLOUR_FIRE;
    other.mirror = false;
    other.trail = 1.0;
    std::vector<uint32_t> alone;
    {
        const EffectHandle solo = effect_make();
        ASSERT_NE(solo, nullptr);
        ASSERT_TRUE(effect_set_controls(*solo, other));
        for (int32_t pass = 0; pass < scene::MOVING_DISC_PASSES; ++pass) {
            disc_pass(*solo, pass);
        }
        alone = screen_of(*solo);
    }
    const EffectHandle plain = effect_make();
    const EffectHandle styled = effect_make();
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(styled, nullptr);
    ASSERT_TRUE(effect_set_controls(*styled, other));
    for (int32_t pass = 0; pass < scene::MOVING_DISC_PASSES; ++pass) {
        disc_pass(*plain, pass);
        disc_pass(*styled, pass);
    }
    const std::string golden = scene::MOVING_DISC_GOLDEN;
    EXPECT_TRUE(screen_of(*plain) == scene::read_ppm(golden));
    EXPECT_TRUE(screen_of(*styled) == alone);
    EXPECT_FALSE(screen_of(*styled) == screen_of(*plain));
}

}  // namespace
