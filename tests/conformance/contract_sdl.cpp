// The contract's suite on the desktop backend: an X server of the process's
// own with a window manager (full screen needs one), started by the first
// test and kept for the others, since SDL's video stays on the first
// desktop a process opens.  The screen is taken away by moving the focus
// to the root window, as switching to another program does.
#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>

#include "contract.h"
#include "desktop.h"

namespace {

std::unique_ptr<desktop::XServer> server;

}  // namespace

bool backend_start() {
    if (server != nullptr) {
        return server->ok();
    }
    server = std::make_unique<desktop::XServer>();
    if (!server->ok() || !server->start_window_manager()) {
        return false;
    }
    setenv("DISPLAY", server->name().c_str(), 1);
    unsetenv("FLAREWAKE_SCREEN_FORMAT");
    return true;
}

std::string backend_name() {
    return "the desktop backend";
}

// Only an exclusive full screen gives up its surfaces with the focus.
bool backend_lose_screen(HWND window, bool full_screen) {
    if (!full_screen) {
        return false;
    }
    // The window has had the focus first, so that its loss is seen.
    pump_until_message(window, WM_ACTIVATEAPP, TRUE);
    Display* x = server->x();
    XSetInputFocus(x, DefaultRootWindow(x), RevertToPointerRoot, CurrentTime);
    XSync(x, False);
    return pump_until_message(window, WM_ACTIVATEAPP, FALSE);
}

void backend_regain_screen(HWND window) {
    Display* x = server->x();
    Window shown = desktop::find_window(x, "Contract");
    if (shown != None) {
        XSetInputFocus(x, shown, RevertToPointerRoot, CurrentTime);
        XSync(x, False);
        pump_until_message(window, WM_ACTIVATEAPP, TRUE);
    }
}

int backend_misuses() {
    return -1;
}
