// The controls on the program's instance, its camera the fake: each row
// of the controls' table (control_scenes.h) runs its scene through the
// program's passes and looks at the screen after the last one.  With no
// control set the program's pictures are the golden ones
// (pipeline_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "app/app_effect.h"
#include "camera/camera.h"
#include "framework/framework.h"
#include "platform/fake/fake.h"
#include "tests/app/control_scenes.h"
#include "tests/app/program_state.h"

namespace {

// The screen after the scene's passes on the program's instance started
// with these controls.
scene::Screen program_screen(const EffectSettings& settings, const scene::ControlScene& run) {
    fake::reset();
    fake::camera_script(fake::CameraScript{});
    EXPECT_EQ(camera_open(), CAMERA_OPENED);
    app_effect_configure(settings);
    EXPECT_EQ(app_effect_start(), EFFECT_STARTED);
    for (int32_t pass = 0; pass < run.passes; ++pass) {
        const scene::Picture picture = run.frame(pass);
        fake::camera_set_frame(picture.bottom_up(), picture.width(), picture.height());
        app_effect_pass(pass * scene::CONTROL_STEP_MS, true);
    }
    const uint32_t* pixels = slot_table[SLOT_SCREEN].pixels;
    scene::Screen screen(pixels, pixels + EFFECT_PIXELS);
    app_effect_stop();
    app_effect_configure(EFFECT_SETTINGS_DEFAULT);
    scene::forget_program_state();
    return screen;
}

// A row that fails writes its screen out for a person to look at.
TEST(ProgramControls, EachControlChangesThePictureAsItSays) {
    int row = 0;
    for (const scene::ControlCase& c : scene::control_cases()) {
        SCOPED_TRACE(std::string(c.control) + ", " + c.scene->name + ": " + c.seen);
        const scene::Screen screen = program_screen(c.settings, *c.scene);
        const std::string wrong = c.check(screen);
        EXPECT_EQ(wrong, "");
        if (!wrong.empty()) {
            const std::string path = std::string(FLAREWAKE_TEST_OUTPUT_DIR "/controls_row") +
                                     std::to_string(row) + ".ppm";
            scene::write_ppm(path, screen);
            ADD_FAILURE() << "the screen is in " << path;
        }
        ++row;
    }
}

// The controls the program starts with are the instance's: the command
// line's settings reach the stages, and the defaults are the effect's.
TEST(ProgramControls, TheConfiguredControlsAreTheInstances) {
    fake::reset();
    fake::camera_script(fake::CameraScript{});
    ASSERT_EQ(camera_open(), CAMERA_OPENED);
    ASSERT_EQ(app_effect_start(), EFFECT_STARTED);
    EXPECT_EQ(app_effect->controls.fade, EFFECT_FADE_DEFAULT);
    app_effect_stop();
    EffectSettings settings = EFFECT_SETTINGS_DEFAULT;
    settings.trail = 0.3;
    settings.colour = EFFECT_COLOUR_ICE;
    app_effect_configure(settings);
    ASSERT_EQ(app_effect_start(), EFFECT_STARTED);
    EXPECT_LT(app_effect->controls.fade, EFFECT_FADE_DEFAULT);
    EXPECT_EQ(app_effect->controls.settings.colour, EFFECT_COLOUR_ICE);
    app_effect_stop();
    app_effect_configure(EFFECT_SETTINGS_DEFAULT);
    scene::forget_program_state();
}

}  // namespace
