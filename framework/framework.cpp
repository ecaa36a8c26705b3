// The framework's opening and closing: the display and the slots together.
#include "framework/framework.h"

#include <windows.h>

#include <cstdio>

#include "display/display.h"

void (*framework_on_close)() = nullptr;

void framework_open(const char* title, int32_t width, int32_t height, int32_t windowed) {
    slots_reset();
    if (display_open(title, width, height, windowed) == 0) {
        // Without a display the program would run on unseen: say why and
        // end, rather than report a silent success.
        std::fprintf(stderr, "flarewake: %s\n", display_failure());
        framework_close(1);
    }
    slot_create(SLOT_SCREEN, width, height);
    timer_start();
}

void framework_close(uint32_t exit_code) {
    if (framework_on_close != nullptr) {
        framework_on_close();
    }
    for (int32_t index = 0; index < SLOT_COUNT; ++index) {
        if (slot_is_empty(index) == 0) {
            slot_free(index);
        }
    }
    display_close();
    ExitProcess(exit_code);
}
