// Stand-in display that opens nothing: lets the framework and the main loop
// run on the test double until the window and its surfaces exist.
#include "display/display.h"

int32_t display_open(const char*, int32_t, int32_t, int32_t) {
    return 1;
}

void display_close() {}

const char* display_failure() {
    return "";
}

LRESULT CALLBACK display_window_proc(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

int32_t display_update(const uint32_t*) {
    return 1;
}
