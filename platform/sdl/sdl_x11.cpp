// What SDL cannot tell on X11, asked of the X server directly: keys pressed
// in any window, whether a window manager runs, and the way back from SDL's
// screen-saver suspension; and the X server's errors, which Xlib would
// otherwise answer by ending the process.
//
// Keys use a connection of the backend's own, so that the raw key events it
// selects are not swallowed by SDL's event loop: raw key presses and
// releases on the root window, which the server sends whichever window has
// the focus, keep which keys are down and latch the keys pressed since the
// last query even when they were released again in between.  One
// XQueryKeymap when the connection opens tells the keys that were down
// before it; after that a query reads the events already waiting and never
// waits for the server's answer, which the program's loop asks every pass.
// Every key query reads the connection; a query of whether a window is
// covered reads it only when nothing did since the last refresh wait, so
// that a pass of the program, which asks both, reads it once.  A read
// first asks the socket whether the server sent anything: Xlib's own look
// for events reads the socket once for events and, while the last request
// it had an answer to is not known to be done (on a connection that sends
// no more requests, for ever), once more for that request's answers.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/scrnsaver.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "sdl_backend.h"

static std::mutex x11_mutex;
static Display* key_display = nullptr;
static bool key_display_tried = false;
static int xinput_opcode = 0;
static bool key_latch[256];
// Which keys are down, by keycode: the keymap when the connection opened,
// then each raw press and release.
static bool key_down[256];
// The windows of the backend that others cover wholly, as the server's
// visibility events on the key connection tell.
static std::set<Window> covered_windows;
// Whether the connection was read since the last refresh wait.
static bool read_this_pass = false;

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
    XISetMask(bits, XI_RawKeyRelease);
    // Master devices only: each press then comes once, whichever physical or
    // simulated keyboard made it.
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    // After the selection: a key that changes after this answer comes as an
    // event, which the queries read in order after it.
    char keymap[32];
    XQueryKeymap(display, keymap);
    for (int code = 0; code < 256; ++code) {
        key_down[code] = (keymap[code >> 3] & (1 << (code & 7))) != 0;
    }
    key_display = display;
    return display;
}

// Whether events wait: in Xlib's queue (where Xlib's round trips leave
// those that came before their answer), or unread on the socket.
static bool key_events_waiting(Display* display) {
    if (XEventsQueued(display, QueuedAlready) > 0) {
        return true;
    }
    pollfd socket{ConnectionNumber(display), POLLIN, 0};
    return poll(&socket, 1, 0) == 1;
}

// Moves every raw press waiting on the connection into the latch.
// Called with x11_mutex held.
static void drain_key_events(Display* display) {
    read_this_pass = true;
    if (!key_events_waiting(display)) {
        return;
    }
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            continue;
        }
        if (event.type == VisibilityNotify) {
            if (event.xvisibility.state == VisibilityFullyObscured) {
                covered_windows.insert(event.xvisibility.window);
            } else {
                covered_windows.erase(event.xvisibility.window);
            }
            continue;
        }
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xinput_opcode ||
            !XGetEventData(display, cookie)) {
            continue;
        }
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        if (cookie->evtype == XI_RawKeyPress) {
            key_latch[raw->detail & 0xFF] = true;
            key_down[raw->detail & 0xFF] = true;
        } else if (cookie->evtype == XI_RawKeyRelease) {
            key_down[raw->detail & 0xFF] = false;
        }
        XFreeEventData(display, cookie);
    }
}

void sdl_x11_pass_ended() {
    std::lock_guard<std::mutex> lock(x11_mutex);
    read_this_pass = false;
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
    // Down and pressed come from the same events, so a key seen down for
    // the first time is also seen pressed.
    drain_key_events(display);
    bool down = false;
    bool pressed = false;
    for (int i = 0; i < count; ++i) {
        KeyCode code = XKeysymToKeycode(display, static_cast<KeySym>(keysyms[i]));
        if (code == 0) {
            continue;
        }
        down = down || key_down[code];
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
        return "DISPLAY is not set; run it from a desktop session, or start Xvfb and set DISPLAY";
    }
    if (has_x) {
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            return "no X server answers at DISPLAY=" + posix_quoted(x_display) +
                   "; is the desktop session still running?";
        }
        XCloseDisplay(display);
    }
    return "";
}

static Display* sdl_display = nullptr;

// ---- the X server's errors -----------------------------------------------------
//
// Xlib's own handlers print several lines and end the process, with exit
// handlers running under live threads.  These handle the errors the way
// the program does: the window destroyed by another client is a close
// request, another refused request is one line and the program goes on,
// and a lost server is one line and the end.

// The window watched, by its X id and SDL's id; set on the main thread
// before the handlers are installed.
static Window watched_window = 0;
static Uint32 watched_window_id = 0;
// A window made only to learn SDL's connection is not watched.
static bool probing = false;
// Set by the error handler, which must not call back into SDL: the window
// is gone, and the message pump is yet to turn that into a close request.
static std::atomic<bool> window_destroyed{false};
static std::atomic<bool> close_requested{false};

constexpr unsigned char X_BAD_WINDOW = 3;
constexpr unsigned char X_BAD_DRAWABLE = 9;

static int x11_error(Display* display, XErrorEvent* error) {
    const bool on_window =
        error->resourceid == watched_window &&
        (error->error_code == X_BAD_WINDOW || error->error_code == X_BAD_DRAWABLE);
    if (on_window && !window_destroyed.exchange(true)) {
        close_requested = true;
    }
    // Once the window is gone every call on it and its drawables fails
    // until the program has ended: nothing to tell the user.
    if (window_destroyed) {
        return 0;
    }
    // Each refusal once, by its request and its error.
    static std::set<std::pair<int, int>> told;
    if (!told.insert({error->request_code, error->error_code}).second) {
        return 0;
    }
    char what[128] = "";
    XGetErrorText(display, error->error_code, what, sizeof what);
    char number[16];
    std::snprintf(number, sizeof number, "%d", error->request_code);
    char request[128] = "";
    XGetErrorDatabaseText(display, "XRequest", number, number, request, sizeof request);
    std::fprintf(stderr, "flarewake: the X server refused a request (%s, request %s)\n", what,
                 request);
    std::fflush(stderr);
    return 0;
}

// The server tells each client that asks when a window becomes covered or
// uncovered, whoever else listens to the window: the key connection asks,
// so that SDL's own events stay as SDL selected them.
static void watch_visibility(Window window) {
    std::lock_guard<std::mutex> lock(x11_mutex);
    if (Display* display = open_key_display()) {
        covered_windows.erase(window);
        XSelectInput(display, window, VisibilityChangeMask);
        XFlush(display);
    }
}

bool sdl_x11_window_covered(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    std::lock_guard<std::mutex> lock(x11_mutex);
    if (key_display != nullptr && !read_this_pass) {
        drain_key_events(key_display);
    }
    return covered_windows.count(info.info.x11.window) != 0;
}

// A connection can end two ways: the server went (the session ended, the
// server crashed), or the server closed this client's connection while it
// goes on (xkill, or another client's XKillClient).  A new connection tells
// them apart.
static bool x11_server_answers() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    XCloseDisplay(display);
    return true;
}

[[noreturn]] static int x11_io_error(Display*) {
    const char* name = std::getenv("DISPLAY");
    if (x11_server_answers()) {
        std::fprintf(stderr,
                     "flarewake: the X server at DISPLAY=%s closed the window's connection "
                     "(another client killed it, as xkill does)\n",
                     name != nullptr ? name : "");
    } else {
        std::fprintf(stderr, "flarewake: lost the X server at DISPLAY=%s\n",
                     name != nullptr ? name : "");
    }
    std::fflush(nullptr);
    _exit(1);
}

void sdl_x11_remember_connection(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    if (sdl_display == nullptr) {
        sdl_display = info.info.x11.display;
    }
    // One program window: the first that is not the probe below.
    if (watched_window == 0 && !probing) {
        watched_window = info.info.x11.window;
        watched_window_id = SDL_GetWindowID(window);
    }
    if (!probing) {
        watch_visibility(info.info.x11.window);
    }
    sdl_x11_handle_errors();
}

void sdl_x11_handle_errors() {
    // After SDL's start, which installs handlers of its own; SDL's
    // temporary handlers give these back when they are done.
    XSetErrorHandler(x11_error);
    XSetIOErrorHandler(x11_io_error);
}

// Swallows the error of the one request below, which is expected to fail.
static int x11_expected_error(Display*, XErrorEvent*) {
    return 0;
}

bool sdl_x11_window_gone(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    const Window x_window = info.info.x11.window;
    if (x_window == watched_window && window_destroyed) {
        return true;
    }
    // Asked on the backend's own connection, whose answer does not depend
    // on what SDL's queue holds; a window the server does not know is gone.
    std::lock_guard<std::mutex> lock(x11_mutex);
    if (key_display == nullptr) {
        return false;
    }
    XSync(key_display, False);
    auto* handler = XSetErrorHandler(x11_expected_error);
    XWindowAttributes attributes;
    const Status known = XGetWindowAttributes(key_display, x_window, &attributes);
    XSync(key_display, False);
    XSetErrorHandler(handler);
    return known == 0;
}

Uint32 sdl_x11_take_destroyed_window() {
    return close_requested.exchange(false) ? watched_window_id : 0;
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
            probing = true;
            sdl_x11_remember_connection(window);
            probing = false;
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
