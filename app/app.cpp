// The life of the process: start-up, the main loop, the end.
#include "app/app.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "app/effect.h"
#include "app/quit.h"
#include "camera/camera.h"
#include "display/display.h"
#include "framework/framework.h"

static TrailState trail_state;

// The stages write into these slots without looking: a slot that could not
// be allocated must end the program here, with a word to the user, and
// never be written through.
static void app_require_slot(int32_t index) {
    if (slot_is_empty(index) == 0) {
        return;
    }
    const ImageSlot& slot = slot_table[index];
    std::fprintf(stderr, "flarewake: out of memory: cannot allocate image slot %d (%d x %d)\n",
                 static_cast<int>(index), static_cast<int>(slot.width),
                 static_cast<int>(slot.height));
    framework_close(1);
}

void app_main() {
    // The camera comes first so that its format dialog shows before the
    // window opens; without a camera every pass simply has no new frame.
    camera_open();
    framework_open("Flarewake", EFFECT_WIDTH, EFFECT_HEIGHT, 1);
    timer_base = timeGetTime();

    for (int32_t index = SLOT_FAST; index <= SLOT_LAST_SPARE; ++index) {
        slot_create(index, EFFECT_WIDTH, EFFECT_HEIGHT);
    }
    slot_create(SLOT_GLOW, GLOW_WIDTH, GLOW_HEIGHT);
    app_require_slot(SLOT_SCREEN);
    app_require_slot(SLOT_FAST);
    app_require_slot(SLOT_GLOW);

    glow_clear(slot_table[SLOT_GLOW].pixels);
    ingest_clear();
    std::memset(slot_table[SLOT_FAST].pixels, 0, sizeof(uint32_t) * EFFECT_PIXELS);
    quit_requested = 0;
    trail_state = TrailState{};

    // Escape is read from the keyboard state, not from the window's
    // messages, so it ends the program whichever window has the focus.
    while (GetAsyncKeyState(VK_ESCAPE) == 0 && quit_requested == 0) {
        effect_pass(trail_state, timer_elapsed_ms());
        // A close request is handled inside this call; the loop sees it at
        // its next test.
        display_update(slot_table[SLOT_SCREEN].pixels);
    }
    framework_close();
}
