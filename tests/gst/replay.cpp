// The program's effect on the fake, driven as its main loop drives it: the
// clock read once per pass, the camera's current frame checked out by the
// pass.  Kept apart from the tests that compare with it, which include
// GStreamer's headers, since the platform's declarations and GLib's share
// names.
#include "replay.h"

#include <algorithm>
#include <cstdlib>

#include "app/app_effect.h"
#include "camera/camera.h"
#include "framework/framework.h"
#include "platform/fake/fake.h"
#include "tests/app/program_state.h"

namespace replay {

namespace {

constexpr int64_t NS_PER_S = 1000000000;
constexpr int64_t NS_PER_MS = 1000000;

// The camera stores rows bottom-up.
std::vector<uint32_t> bottom_up(const std::vector<uint32_t>& top_down) {
    std::vector<uint32_t> rows(top_down.size());
    for (int32_t y = 0; y < EFFECT_HEIGHT; ++y) {
        std::copy_n(top_down.begin() + y * EFFECT_WIDTH, EFFECT_WIDTH,
                    rows.begin() + (EFFECT_HEIGHT - 1 - y) * EFFECT_WIDTH);
    }
    return rows;
}

void program_pass(const Frame& frame, int64_t at_ns) {
    fake::camera_set_frame(bottom_up(frame.top_down), EFFECT_WIDTH, EFFECT_HEIGHT);
    fake::set_time(static_cast<uint32_t>(at_ns / NS_PER_MS));
    app_effect_pass(timer_elapsed_ms(), true);
}

}  // namespace

std::vector<Screen> program_screens(const std::vector<Frame>& frames, int32_t rate,
                                    const EffectSettings& settings) {
    fake::reset();
    fake::CameraScript script;
    fake::camera_script(script);
    app_effect_configure(settings);
    if (camera_open() != CAMERA_OPENED || app_effect_start() != EFFECT_STARTED) {
        std::abort();
    }
    timer_base = 0;

    std::vector<Screen> screens;
    Screen shown(EFFECT_PIXELS, 0);
    int64_t tick = 0;
    for (const Frame& frame : frames) {
        bool passed = false;
        if (frame.duration_ns < 0) {
            program_pass(frame, frame.time_ns);
            passed = true;
            while (tick * NS_PER_S / rate <= frame.time_ns) {
                ++tick;
            }
        } else {
            // Every pass from the first at or after the frame's time until
            // the next frame's.
            while (tick * NS_PER_S / rate < frame.time_ns) {
                ++tick;
            }
            for (; tick * NS_PER_S / rate < frame.time_ns + frame.duration_ns; ++tick) {
                program_pass(frame, tick * NS_PER_S / rate);
                passed = true;
            }
        }
        if (passed) {
            const uint32_t* screen = slot_table[SLOT_SCREEN].pixels;
            shown.assign(screen, screen + EFFECT_PIXELS);
        }
        screens.push_back(shown);
    }

    app_effect_stop();
    app_effect_configure(EFFECT_SETTINGS_DEFAULT);
    scene::forget_program_state();
    return screens;
}

}  // namespace replay
