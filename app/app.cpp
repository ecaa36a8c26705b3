// The life of the process: start-up, the main loop, the end.
#include "app/app.h"

#include <windows.h>

#include <mmsystem.h>

#include <cstdio>

#include "app/app_effect.h"
#include "app/app_keys.h"
#include "camera/camera.h"
#include "display/display.h"
#include "framework/framework.h"

void (*app_picture_shown)(const uint32_t* screen, int32_t elapsed_ms) = nullptr;
void (*app_pictures_end)() = nullptr;
bool app_escape_in_window_only = false;

// Escape from the keyboard's state, whichever window has the focus, unless
// only the window's own Escape counts (which its key handler turns into a
// close request).
static bool app_escape_pressed() {
    return !app_escape_in_window_only && GetAsyncKeyState(VK_ESCAPE) != 0;
}

// The stages write into their slots without looking: a slot that could not
// be allocated must end the program here, with a word to the user, and
// never be written through.
[[noreturn]] static void app_out_of_memory(int32_t index) {
    if (index == EFFECT_NO_MEMORY) {
        std::fprintf(stderr, "flarewake: out of memory: cannot allocate the effect's state\n");
        framework_close(1);
    }
    const ImageSlot& slot = slot_table[index];
    std::fprintf(stderr, "flarewake: out of memory: cannot allocate image slot %d (%d x %d)\n",
                 static_cast<int>(index), static_cast<int>(slot.width),
                 static_cast<int>(slot.height));
    framework_close(1);
}

// Room for the camera's words: its name and a user's value of at most 200
// characters among them.
constexpr uint32_t START_LINE_CAMERA_SIZE = 1024;

// One line on what was opened, so that a user knows which camera, mode and
// screen format are in use.
static void app_report_start() {
    char camera[START_LINE_CAMERA_SIZE];
    camera_describe(camera, sizeof camera);
    std::fprintf(stderr, "flarewake: %s; screen %s\n", camera, display_format_name());
}

void app_main() {
    // The camera comes first so that its format dialog shows before the
    // window opens; without a camera every pass simply has no new frame.
    const CameraOpen camera = camera_open();
    // Every end of the program goes through framework_close, the failures
    // of its start included: the camera is given back there.
    framework_on_close = camera_close;
    if (camera == CAMERA_OUT_OF_MEMORY) {
        std::fprintf(stderr, "flarewake: out of memory: cannot set up the camera\n");
        framework_close(1);
    }
    framework_open("Flarewake", EFFECT_WIDTH, EFFECT_HEIGHT, 1);
    timer_base = timeGetTime();

    const int32_t missing = app_effect_start();
    if (missing != EFFECT_STARTED) {
        app_out_of_memory(missing);
    }
    quit_requested = 0;
    app_keys_start();
    app_report_start();

    // Escape is read from the keyboard state, not from the window's
    // messages, so it ends the program whichever window has the focus.
    while (!app_escape_pressed() && quit_requested == 0) {
        const int32_t elapsed_ms = timer_elapsed_ms();
        // A picture nobody sees (a minimised window, no recording or live
        // output) is not made.
        app_effect_pass(elapsed_ms, display_picture_seen() != 0 || app_picture_shown != nullptr);
        // A close request is handled inside this call; the loop sees it at
        // its next test.
        display_update(slot_table[SLOT_SCREEN].pixels);
        if (app_picture_shown != nullptr) {
            app_picture_shown(slot_table[SLOT_SCREEN].pixels, elapsed_ms);
        }
    }
    // Escape, a close request, Ctrl+C and SIGTERM all end here, so that a
    // recording is finished whichever ended the window.
    if (app_pictures_end != nullptr) {
        app_pictures_end();
    }
    framework_close();
}
