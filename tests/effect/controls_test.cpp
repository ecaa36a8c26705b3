// The controls of an instance: their defaults are the effect's constants,
// each user value maps to the stages' value it says, settings out of range
// are refused whole, the colour ramps, the mirror and the fixed zoom as
// every composition reads them, and what clearing keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effect/effect.h"
#include "tests/effect/effect_fixture.h"

namespace {

using ControlsTest = EffectTest;

TEST_F(ControlsTest, DefaultsAreTheEffectsOwnConstants) {
    const EffectControls& c = effect->controls;
    EXPECT_EQ(c.fade, 250);
    EXPECT_EQ(c.bright_sum, 50000);
    EXPECT_EQ(c.moving_sum, 5000);
    EXPECT_EQ(c.channel_tops, 0x808080u);
    EXPECT_EQ(c.zoom_fx, 0);
    EXPECT_EQ(c.picture_weight, 0);
    EXPECT_EQ(c.ramp, nullptr);
    EXPECT_TRUE(c.settings.mirror);
    EXPECT_EQ(effect_zoom_at(c, 1000), zoom_compute(1000));
}

// A full count fades out in the trail's time: every factor's own fade-out
// time maps back to it, and longer trails never fade faster.
TEST(ControlsTrail, SecondsMapToTheFactorThatFadesOutInThem) {
    EXPECT_EQ(effect_fade_for_trail(EFFECT_TRAIL_DEFAULT), EFFECT_FADE_DEFAULT);
    // 131 passes from 511 to 0 at 250/256; 383 at 255.
    EXPECT_EQ(effect_fade_for_trail(131.0 / 60), 250);
    EXPECT_EQ(effect_fade_for_trail(383.0 / 60), 255);
    EXPECT_EQ(effect_fade_for_trail(EFFECT_TRAIL_MAX), EFFECT_FADE_MAX);
    int32_t before = 0;
    for (double trail = EFFECT_TRAIL_MIN; trail <= EFFECT_TRAIL_MAX; trail += 0.05) {
        const int32_t fade = effect_fade_for_trail(trail);
        EXPECT_GE(fade, before) << trail;
        EXPECT_GE(fade, EFFECT_FADE_MIN);
        EXPECT_LE(fade, EFFECT_FADE_MAX);
        before = fade;
    }
    EXPECT_LT(effect_fade_for_trail(0.3), effect_fade_for_trail(1.0));
}

TEST(ControlsLevels, GreyLevelsMapToTheSumsOfSquares) {
    EXPECT_EQ(effect_threshold_for_level(EFFECT_SENSITIVITY_DEFAULT), 50000);
    EXPECT_EQ(effect_threshold_for_level(EFFECT_MOTION_DEFAULT), 5000);
    EXPECT_EQ(effect_threshold_for_level(0), 0);
    EXPECT_EQ(effect_threshold_for_level(255), 195075);
    EXPECT_EQ(effect_threshold_for_level(100), 30000);
}

// Out of range, each setting alone: refused, and the controls stay.
TEST_F(ControlsTest, SettingsOutOfRangeAreRefusedWhole) {
    EffectSettings changed = EFFECT_SETTINGS_DEFAULT;
    changed.colour = EFFECT_COLOUR_ICE;
    ASSERT_TRUE(effect_set_controls(*effect, changed));
    const struct {
        const char* what;
        void (*set)(EffectSettings&);
    } cases[] = {
        {"trail too short", [](EffectSettings& s) { s.trail = 0.05; }},
        {"trail too long", [](EffectSettings& s) { s.trail = 6.5; }},
        {"trail NaN", [](EffectSettings& s) { s.trail = std::nan(""); }},
        {"sensitivity below 0", [](EffectSettings& s) { s.sensitivity = -1; }},
        {"motion above 255", [](EffectSettings& s) { s.motion = 256; }},
        {"an unknown colour", [](EffectSettings& s) { s.colour = EFFECT_COLOUR_COUNT; }},
        {"zoom between the swing and 1", [](EffectSettings& s) { s.zoom = 0.5; }},
        {"zoom above 2.8", [](EffectSettings& s) { s.zoom = 2.9; }},
        {"an unknown background", [](EffectSettings& s) { s.background = 2; }},
        {"strength above 100", [](EffectSettings& s) { s.strength = 101; }},
        {"strength below 0", [](EffectSettings& s) { s.strength = -1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EffectSettings wrong = EFFECT_SETTINGS_DEFAULT;
        c.set(wrong);
        EXPECT_FALSE(effect_settings_valid(wrong));
        EXPECT_FALSE(effect_set_controls(*effect, wrong));
        EXPECT_EQ(effect->controls.settings.colour, EFFECT_COLOUR_ICE);
        EXPECT_NE(effect->controls.ramp, nullptr);
    }
}

TEST_F(ControlsTest, SettingsGiveTheStagesValues) {
    EffectSettings s = EFFECT_SETTINGS_DEFAULT;
    s.zoom = 1.0;
    s.background = EFFECT_BACKGROUND_PICTURE;
    s.strength = 50;
    ASSERT_TRUE(effect_set_controls(*effect, s));
    EXPECT_EQ(effect->controls.zoom_fx, FIXED_ONE);
    EXPECT_EQ(effect_zoom_at(effect->controls, 1234), FIXED_ONE);
    EXPECT_EQ(effect->controls.picture_weight, 128);
    s.strength = 100;
    s.zoom = EFFECT_ZOOM_MAX;
    ASSERT_TRUE(effect_set_controls(*effect, s));
    EXPECT_EQ(effect->controls.picture_weight, 256);
    EXPECT_EQ(effect->controls.zoom_fx, 183501);  // 2.8 x 65536, rounded
    s.background = EFFECT_BACKGROUND_NONE;
    ASSERT_TRUE(effect_set_controls(*effect, s));
    EXPECT_EQ(effect->controls.picture_weight, 0);
}

// The green ramp is the composition's own (the counts' colours of the
// effect), and its table gives the same screen as the computed ramp.
TEST(ControlsRamp, GreenIsTheEffectsRamp) {
    const struct {
        uint32_t count;
        uint32_t colour;
    } colours[] = {{0, 0x000000},   {1, 0x000100},   {128, 0x008000}, {255, 0x00FF00},
                   {256, 0x00FF00}, {300, 0x2CFF2C}, {499, 0xF3FFF3}, {511, 0xFFFFFF}};
    for (const auto& c : colours) {
        EXPECT_EQ(effect_ramp_colour(EFFECT_COLOUR_GREEN, c.count), c.colour) << c.count;
    }
    EffectHandle computed = effect_make();
    EffectHandle tabled = effect_make();
    ASSERT_NE(computed, nullptr);
    ASSERT_NE(tabled, nullptr);
    for (Effect* e : {computed.get(), tabled.get()}) {
        glow_forget_lit(*e);
        for (int32_t i = 0; i < GLOW_ENTRIES; ++i) {
            e->pictures.glow[i] = static_cast<uint16_t>(i % (GLOW_MAX + 1));
        }
    }
    tabled->controls.ramp = tabled->controls.ramp_table.colour;
    std::vector<uint32_t> a(EFFECT_PIXELS);
    std::vector<uint32_t> b(EFFECT_PIXELS);
    for (int32_t zoom_fx : {FIXED_ONE, 78643, 131072, 183500}) {
        glow_compose(*computed, a.data(), EFFECT_WIDTH, zoom_fx);
        glow_compose(*tabled, b.data(), EFFECT_WIDTH, zoom_fx);
        EXPECT_EQ(a, b) << zoom_fx;
    }
}

// Every ramp starts black, never darkens in any channel as the count
// grows, and ends at or near white; each keeps its own leading channel.
TEST(ControlsRamp, RampsClimbFromBlackTowardWhite) {
    for (int32_t colour = 0; colour < EFFECT_COLOUR_COUNT; ++colour) {
        SCOPED_TRACE(colour);
        EXPECT_EQ(effect_ramp_colour(colour, 0), 0u);
        uint32_t before = 0;
        for (uint32_t v = 1; v <= GLOW_MAX; ++v) {
            const uint32_t now = effect_ramp_colour(colour, v);
            for (int32_t shift : {0, 8, 16}) {
                EXPECT_GE(now >> shift & 0xFF, before >> shift & 0xFF) << v;
            }
            before = now;
        }
        // 499 is the brightest count a pass shows.
        const uint32_t top = effect_ramp_colour(colour, 499);
        for (int32_t shift : {0, 8, 16}) {
            EXPECT_GE(top >> shift & 0xFF, 0xF0u);
        }
    }
    EXPECT_EQ(effect_ramp_colour(EFFECT_COLOUR_FIRE, 100), 0x960000u);
    EXPECT_EQ(effect_ramp_colour(EFFECT_COLOUR_ICE, 100), 0x000096u);
    EXPECT_EQ(effect_ramp_colour(EFFECT_COLOUR_WHITE, 499), 0xFFFFFFu);
}

TEST(ControlsMirror, MirroredColumnsReadTheOtherSide) {
    EXPECT_EQ(effect_mirror_column(true, 5), -5);
    EXPECT_EQ(effect_mirror_column(false, 5), 5);
    EXPECT_EQ(effect_mirror_column(true, -7), 7);
}

// Clearing starts the effect afresh but keeps its look; clearing the trail
// keeps the averages and the trail's place too.
TEST_F(ControlsTest, ClearingKeepsTheControlsAndClearingTheTrailKeepsTheAverages) {
    EffectSettings s = EFFECT_SETTINGS_DEFAULT;
    s.colour = EFFECT_COLOUR_FIRE;
    ASSERT_TRUE(effect_set_controls(*effect, s));
    ingest_uniform(0x808080);
    glow_stamp_spot(*effect, 0, 0, 30);
    effect->trail_state = TrailState{10, 20, 30, 40};
    effect_clear_trail(*effect);
    EXPECT_EQ(effect->pictures.glow[GLOW_CENTRE_Y * GLOW_WIDTH + GLOW_CENTRE_X], 0u);
    EXPECT_NE(effect->fast_r[0], 0);
    EXPECT_EQ(effect->trail_state.trail_x, 10);
    effect_clear(*effect);
    EXPECT_EQ(effect->fast_r[0], 0);
    EXPECT_EQ(effect->controls.settings.colour, EFFECT_COLOUR_FIRE);
}

}  // namespace
