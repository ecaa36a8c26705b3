// The keyboard: virtual keys for SDL's keys, and GetAsyncKeyState.
//
// On X11 the state comes from the X server (sdl_x11.cpp) and covers every
// window.  Elsewhere SDL's own view is all there is: a key counts only while
// one of the backend's windows has the focus, pressed keys are latched as
// SDL queues them, and a key that went down and up between two queries is
// still reported once.
#include <X11/keysym.h>

#include <mutex>

#include "sdl_backend.h"

namespace {
struct KeyName {
    int virtual_key;
    SDL_Keycode sdl;
    unsigned long keysym;
};
}  // namespace

static const KeyName key_names[] = {
    {0x08, SDLK_BACKSPACE, XK_BackSpace},
    {0x09, SDLK_TAB, XK_Tab},
    {0x0D, SDLK_RETURN, XK_Return},
    {0x0D, SDLK_KP_ENTER, XK_KP_Enter},
    {0x10, SDLK_LSHIFT, XK_Shift_L},
    {0x10, SDLK_RSHIFT, XK_Shift_R},
    {0x11, SDLK_LCTRL, XK_Control_L},
    {0x11, SDLK_RCTRL, XK_Control_R},
    {0x12, SDLK_LALT, XK_Alt_L},
    {0x12, SDLK_RALT, XK_Alt_R},
    {0x13, SDLK_PAUSE, XK_Pause},
    {VK_ESCAPE, SDLK_ESCAPE, XK_Escape},
    {0x20, SDLK_SPACE, XK_space},
    {0x21, SDLK_PAGEUP, XK_Prior},
    {0x22, SDLK_PAGEDOWN, XK_Next},
    {0x23, SDLK_END, XK_End},
    {0x24, SDLK_HOME, XK_Home},
    {0x25, SDLK_LEFT, XK_Left},
    {0x26, SDLK_UP, XK_Up},
    {0x27, SDLK_RIGHT, XK_Right},
    {0x28, SDLK_DOWN, XK_Down},
    {0x2D, SDLK_INSERT, XK_Insert},
    {0x2E, SDLK_DELETE, XK_Delete},
    {0x5D, SDLK_APPLICATION, XK_Menu},
    {VK_OEM_4, SDLK_LEFTBRACKET, XK_bracketleft},
    {VK_OEM_6, SDLK_RIGHTBRACKET, XK_bracketright},
};

// Letters and digits are their own virtual keys ('A', '0'); SDL names
// letters in lower case.  Function keys F1 to F12 are 0x70 to 0x7B.
int sdl_virtual_key(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) {
        return 'A' + (key - SDLK_a);
    }
    if (key >= SDLK_0 && key <= SDLK_9) {
        return '0' + (key - SDLK_0);
    }
    if (key >= SDLK_F1 && key <= SDLK_F12) {
        return 0x70 + (key - SDLK_F1);
    }
    for (const KeyName& name : key_names) {
        if (name.sdl == key) {
            return name.virtual_key;
        }
    }
    return 0;
}

// The X keysyms of a virtual key; the count is 0 for keys not named here.
static int keysyms_of(int virtual_key, unsigned long* keysyms, int room) {
    int count = 0;
    if (virtual_key >= 'A' && virtual_key <= 'Z') {
        keysyms[count++] = XK_a + (virtual_key - 'A');
    } else if (virtual_key >= '0' && virtual_key <= '9') {
        keysyms[count++] = XK_0 + (virtual_key - '0');
    } else if (virtual_key >= 0x70 && virtual_key <= 0x7B) {
        keysyms[count++] = XK_F1 + (virtual_key - 0x70);
    } else {
        for (const KeyName& name : key_names) {
            if (name.virtual_key == virtual_key && count < room) {
                keysyms[count++] = name.keysym;
            }
        }
    }
    return count;
}

// ---- SDL's view, where the session is not X11 ----------------------------------

static std::mutex latch_mutex;
static bool sdl_latch[256];
static bool x11_keys = false;

static int SDLCALL latch_press(void*, SDL_Event* event) {
    if (event->type == SDL_KEYDOWN && event->key.repeat == 0) {
        int virtual_key = sdl_virtual_key(event->key.keysym.sym);
        std::lock_guard<std::mutex> lock(latch_mutex);
        sdl_latch[virtual_key & 0xFF] = true;
    }
    return 0;
}

void sdl_keys_start() {
    static bool started = false;
    if (started) {
        return;
    }
    started = true;
    x11_keys = sdl_x11_keys_start();
    if (!x11_keys) {
        SDL_AddEventWatch(latch_press, nullptr);
    }
}

void sdl_keys_forget() {
    if (x11_keys) {
        sdl_x11_keys_forget();
        return;
    }
    SDL_PumpEvents();
    std::lock_guard<std::mutex> lock(latch_mutex);
    for (bool& pressed : sdl_latch) {
        pressed = false;
    }
}

static bool sdl_key_down(int virtual_key) {
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    for (SDL_Scancode code = SDL_SCANCODE_UNKNOWN; code < count;
         code = static_cast<SDL_Scancode>(code + 1)) {
        if (state[code] && sdl_virtual_key(SDL_GetKeyFromScancode(code)) == virtual_key) {
            return true;
        }
    }
    return false;
}

// The top bit: the key is down now; the low bit: it was pressed since the
// previous query of the same key.
SHORT WINAPI GetAsyncKeyState(int virtual_key) {
    constexpr SHORT KEY_DOWN = static_cast<SHORT>(0x8000);
    constexpr SHORT KEY_PRESSED = 0x0001;
    if (virtual_key <= 0 || virtual_key > 0xFF) {
        return 0;
    }
    unsigned long keysyms[4];
    int count = keysyms_of(virtual_key, keysyms, 4);
    int state = sdl_x11_key_state(keysyms, count);
    if (state >= 0) {
        return static_cast<SHORT>(((state & SDL_X11_KEY_DOWN) ? KEY_DOWN : 0) |
                                  ((state & SDL_X11_KEY_PRESSED) ? KEY_PRESSED : 0));
    }
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        return 0;
    }
    // SDL's key state moves only when its events are pumped; the events
    // themselves stay queued for PeekMessageA.
    SDL_PumpEvents();
    bool pressed;
    {
        std::lock_guard<std::mutex> lock(latch_mutex);
        pressed = sdl_latch[virtual_key];
        sdl_latch[virtual_key] = false;
    }
    return static_cast<SHORT>((sdl_key_down(virtual_key) ? KEY_DOWN : 0) |
                              (pressed ? KEY_PRESSED : 0));
}
