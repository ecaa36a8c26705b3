// Asks a window to close as a window manager's close button does: the
// client message WM_PROTOCOLS / WM_DELETE_WINDOW, sent to the window with
// the given name on $DISPLAY.  Status 0 when sent, 1 when no such window.
//
//   x11_close_request Flarewake
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

// Windows may go while the tree is walked (SDL destroys a window it
// replaces): a question about one that is gone answers nothing.
static int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

static Window find_named(Display* display, Window parent, const char* name) {
    Window root;
    Window up;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) {
        return None;
    }
    Window found = None;
    for (unsigned int i = 0; i < count && found == None; ++i) {
        char* window_name = nullptr;
        if (XFetchName(display, children[i], &window_name) && window_name != nullptr) {
            if (std::strcmp(window_name, name) == 0) {
                found = children[i];
            }
            XFree(window_name);
        }
        if (found == None) {
            found = find_named(display, children[i], name);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: x11_close_request WINDOW_NAME\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x11_close_request: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignore_x_error);
    Window window = find_named(display, DefaultRootWindow(display), argv[1]);
    // The message itself must reach its window: an error there ends the tool.
    XSetErrorHandler(nullptr);
    if (window == None) {
        std::fprintf(stderr, "x11_close_request: no window named %s\n", argv[1]);
        return 1;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
