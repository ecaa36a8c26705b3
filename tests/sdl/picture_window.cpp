// A small program of the framework that shows a known test picture through
// the display, its converters and the desktop backend: the program's whole
// path to the screen without the effect and the camera.  The desktop tests
// run it under Xvfb and look at the screen.
//
//   sdl_picture_window             in a window, as the program opens it
//   sdl_picture_window fullscreen  with windowed 0
//
// It ends as the program does: Escape (whichever window has the focus) or
// a close request ends it with status 0; a display that cannot open ends it
// with the framework's one line on stderr and status 1.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "display/display.h"
#include "framework/framework.h"

constexpr int32_t PICTURE_WIDTH = 320;
constexpr int32_t PICTURE_HEIGHT = 240;

// Eight bars (white, yellow, cyan, green, magenta, red, blue, black) over
// the top half; the bottom half grey on the left and orange on the right,
// so that a mirror, a turn or a swap of channels shows.
static uint32_t picture_pixel(int32_t x, int32_t y) {
    static const uint32_t bars[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                     0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
    if (y < PICTURE_HEIGHT / 2) {
        return bars[x * 8 / PICTURE_WIDTH];
    }
    return x < PICTURE_WIDTH / 2 ? 0x808080 : 0xFF8000;
}

int main(int argc, char** argv) {
    int32_t windowed = (argc > 1 && std::strcmp(argv[1], "fullscreen") == 0) ? 0 : 1;
    framework_open("Flarewake", PICTURE_WIDTH, PICTURE_HEIGHT, windowed);
    ImageSlot& screen = slot_table[SLOT_SCREEN];
    for (int32_t y = 0; y < PICTURE_HEIGHT; ++y) {
        for (int32_t x = 0; x < PICTURE_WIDTH; ++x) {
            screen.pixels[y * PICTURE_WIDTH + x] = picture_pixel(x, y);
        }
    }
    quit_requested = 0;
    while (GetAsyncKeyState(VK_ESCAPE) == 0 && quit_requested == 0) {
        display_update(screen.pixels);
    }
    framework_close();
}
