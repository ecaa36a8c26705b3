// What SDL cannot tell on X11, asked of the X server directly: keys pressed
// in any window, whether a window manager runs, and the way back from SDL's
// screen-saver suspension.
//
// Keys use a connection of the backend's own, so that the raw key events it
// selects are not swallowed by SDL's event loop: XQueryKeymap tells which
// keys are down now, and raw key presses on the root window, which the
// server sends whichever window has the focus, latch the keys pressed since
// the last query even when they were released again in between.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "sdl_backend.h"

static std::mutex x11_mutex;
static Display* key_display = nullptr;
static bool key_display_tried = false;
static int xinput_opcode = 0;
static bool key_latch[256];

// Opens the backend's own connection once; null when there is no X server
// or it lacks XInput 2.  Called with x11_mutex held.
static Display* open_key_display() {
    if (key_display_tried) {
        return key_display;
    }
    key_display_tried = true;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return nullptr;
    }
    int event_base;
    int error_base;
    int major = 2;
    int minor = 0;
    if (!XQueryExtension(display, "XInputExtension", &xinput_opcode, &event_base, &error_base) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        XCloseDisplay(display);
        return nullptr;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    // Master devices only: each press then comes once, whichever physical or
    // simulated keyboard made it.
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XFlush(display);
    key_display = display;
    return display;
}

// Moves every raw press waiting on the connection into the latch.
// Called with x11_mutex held.
static void drain_key_events(Display* display) {
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            continue;
        }
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xinput_opcode ||
            !XGetEventData(display, cookie)) {
            continue;
        }
        if (cookie->evtype == XI_RawKeyPress) {
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            key_latch[raw->detail & 0xFF] = true;
        }
        XFreeEventData(display, cookie);
    }
}

bool sdl_x11_keys_start() {
    std::lock_guard<std::mutex> lock(x11_mutex);
    return open_key_display() != nullptr;
}

void sdl_x11_keys_forget() {
    std::lock_guard<std::mutex> lock(x11_mutex);
    if (key_display != nullptr) {
        drain_key_events(key_display);
        std::memset(key_latch, 0, sizeof key_latch);
    }
}

int sdl_x11_key_state(const unsigned long* keysyms, int count) {
    std::lock_guard<std::mutex> lock(x11_mutex);
    Display* display = open_key_display();
    if (display == nullptr) {
        return -1;
    }
    // The server sends a key's raw press before it answers a keymap query
    // that finds the key down, so the press is drained after the answer:
    // a key seen down for the first time is also seen pressed.
    char keymap[32];
    XQueryKeymap(display, keymap);
    drain_key_events(display);
    bool down = false;
    bool pressed = false;
    for (int i = 0; i < count; ++i) {
        KeyCode code = XKeysymToKeycode(display, static_cast<KeySym>(keysyms[i]));
        if (code == 0) {
            continue;
        }
        down = down || (keymap[code >> 3] & (1 << (code & 7))) != 0;
        pressed = pressed || key_latch[code];
        key_latch[code] = false;
    }
    return (down ? SDL_X11_KEY_DOWN : 0) | (pressed ? SDL_X11_KEY_PRESSED : 0);
}

// A window manager announces itself with a window named in this root
// property (the "supporting WM check" of the desktop conventions).
bool sdl_x11_window_manager_present() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "x11") != 0) {
        return true;  // SDL's windows are not X windows: the X server's manager is not theirs
    }
    std::lock_guard<std::mutex> lock(x11_mutex);
    Display* display = open_key_display();
    if (display == nullptr) {
        return true;  // not X11 (or no XInput): nothing says it cannot
    }
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) {
        return false;
    }
    Atom type;
    int format;
    unsigned long count;
    unsigned long after;
    unsigned char* data = nullptr;
    bool present = false;
    if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        present = type == XA_WINDOW && count == 1 && *reinterpret_cast<Window*>(data) != None;
    }
    if (data != nullptr) {
        XFree(data);
    }
    return present;
}

std::string sdl_x11_missing_display() {
    const char* x_display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool has_x = x_display != nullptr && x_display[0] != '\0';
    bool has_wayland = wayland != nullptr && wayland[0] != '\0';
    if (!has_x && !has_wayland) {
        return "no desktop: neither DISPLAY nor WAYLAND_DISPLAY is set";
    }
    if (has_x) {
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            return std::string("no X server answers at DISPLAY=") + x_display;
        }
        XCloseDisplay(display);
    }
    return "";
}

static Display* sdl_display = nullptr;

void sdl_x11_remember_connection(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdl_display == nullptr && SDL_GetWindowWMInfo(window, &info) &&
        info.subsystem == SDL_SYSWM_X11) {
        sdl_display = info.info.x11.display;
    }
}

// SDL's connection, learnt from a window, or from a hidden one that is
// never mapped when no window told it yet; null when SDL's video is not X11.
static Display* sdl_connection() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) {
        return nullptr;
    }
    if (sdl_display == nullptr) {
        if (SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN)) {
            sdl_x11_remember_connection(window);
            SDL_DestroyWindow(window);
        }
    }
    return sdl_display;
}

// SDL leaves its screen-saver request in the connection's buffer until its
// next event pump; the request must reach the server now.
void sdl_x11_flush() {
    if (Display* display = sdl_connection()) {
        XFlush(display);
    }
}

// The server counts suspensions per client and ignores a resume from a
// client that holds none, so this is safe whichever way SDL went.
void sdl_x11_resume_screen_saver() {
    Display* display = sdl_connection();
    int event_base;
    int error_base;
    if (display != nullptr && XScreenSaverQueryExtension(display, &event_base, &error_base)) {
        XScreenSaverSuspend(display, False);
        XFlush(display);
    }
}
