// A window's picture in X shared memory: where the software renderer would
// copy a surface into its texture, then the texture into SDL's window
// surface, then wait for the X server to have taken that (SDL's update of
// a window surface ends in XSync), a blit here goes from the surface's own
// memory straight into a shared image at the window's size, and the
// server is asked to copy it into the window without a round trip.  The
// server tells with a completion event, which SDL's pump reads along with
// the rest, when it is done with the image; only a blit that comes before
// that waits for it.
#include "sdl_backend.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

struct SdlX11Image {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    SDL_Surface* surface = nullptr;  // over the image's memory
    bool attached = false;           // the server has the segment
    unsigned long last_put = 0;      // the request of the last put, 0 before one
};

// Set once, for all windows, when a shared image could not be made: the
// server, its connection, the window's visual or the system's shared
// memory that refused it refuse it again, so that the presents that follow
// go the renderer's way without asking the server each time.
static bool shared_images_refused = false;

static bool attach_failed = false;
static int attach_error(Display*, XErrorEvent*) {
    attach_failed = true;
    return 0;
}

static void free_image(SdlX11Image* image) {
    if (image->surface != nullptr) {
        SDL_FreeSurface(image->surface);
    }
    if (image->attached) {
        XShmDetach(image->display, &image->segment);
    }
    // A shared image's own destruction leaves its memory alone.
    if (image->image != nullptr) {
        XDestroyImage(image->image);
    }
    if (image->segment.shmaddr != nullptr) {
        shmdt(image->segment.shmaddr);
    }
    if (image->gc != nullptr) {
        XFreeGC(image->display, image->gc);
    }
    delete image;
}

// Attaches the segment on the server's side; a server that cannot reach
// this process's memory (another machine's) fails the request.
static bool attach(SdlX11Image* image) {
    XSync(image->display, False);
    attach_failed = false;
    auto* handler = XSetErrorHandler(attach_error);
    XShmAttach(image->display, &image->segment);
    XSync(image->display, False);
    XSetErrorHandler(handler);
    image->attached = !attach_failed;
    return image->attached;
}

// A shared image for the window at its size, in the window's own format;
// null when the server offers none.
static SdlX11Image* make_image(SdlWindow* window, int width, int height) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window->sdl, &info) || info.subsystem != SDL_SYSWM_X11) {
        return nullptr;
    }
    Display* display = info.info.x11.display;
    Uint32 format = SDL_GetWindowPixelFormat(window->sdl);
    XWindowAttributes attributes;
    if (format == SDL_PIXELFORMAT_UNKNOWN || !XShmQueryExtension(display) ||
        XGetWindowAttributes(display, info.info.x11.window, &attributes) == 0) {
        return nullptr;
    }
    auto* image = new SdlX11Image{};
    image->display = display;
    image->window = info.info.x11.window;
    image->segment.shmid = -1;
    image->image = XShmCreateImage(display, attributes.visual, attributes.depth, ZPixmap, nullptr,
                                   &image->segment, width, height);
    // SDL names a 32-bit window's format by its 24 bits of colour.
    if (image->image == nullptr ||
        image->image->bits_per_pixel != static_cast<int>(SDL_BYTESPERPIXEL(format)) * 8) {
        free_image(image);
        return nullptr;
    }
    const size_t bytes = static_cast<size_t>(image->image->bytes_per_line) * height;
    image->segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (image->segment.shmid < 0) {
        free_image(image);
        return nullptr;
    }
    void* memory = shmat(image->segment.shmid, nullptr, 0);
    // Marked for removal at once: it goes with the last detach, also when
    // the process ends without one.
    shmctl(image->segment.shmid, IPC_RMID, nullptr);
    if (memory == reinterpret_cast<void*>(-1)) {
        free_image(image);
        return nullptr;
    }
    image->segment.shmaddr = static_cast<char*>(memory);
    image->image->data = image->segment.shmaddr;
    image->segment.readOnly = True;
    if (!attach(image)) {
        free_image(image);
        return nullptr;
    }
    image->gc = XCreateGC(display, image->window, 0, nullptr);
    image->surface = SDL_CreateRGBSurfaceWithFormatFrom(image->segment.shmaddr, width, height,
                                                        SDL_BITSPERPIXEL(format),
                                                        image->image->bytes_per_line, format);
    if (image->surface == nullptr) {
        free_image(image);
        return nullptr;
    }
    return image;
}

void sdl_x11_image_drop(SdlWindow* window) {
    if (window->image != nullptr) {
        sdl_ddraw_image_going(window);
        free_image(window->image);
        window->image = nullptr;
    }
}

SDL_Surface* sdl_x11_image_surface(SdlWindow* window, int width, int height) {
    SdlX11Image* image = window->image;
    if (image != nullptr && (image->surface->w != width || image->surface->h != height)) {
        sdl_x11_image_drop(window);
        image = nullptr;
    }
    if (image == nullptr) {
        if (shared_images_refused) {
            return nullptr;
        }
        image = make_image(window, width, height);
        window->image = image;
        if (image == nullptr) {
            shared_images_refused = true;
            return nullptr;
        }
    }
    sdl_x11_image_wait(window);
    return image->surface;
}

SDL_Surface* sdl_x11_image_held(SdlWindow* window) {
    return window->image != nullptr ? window->image->surface : nullptr;
}

// The server may still be reading the last picture: its completion event,
// once read, moves the last request the server is known to have processed
// past that put.
void sdl_x11_image_wait(SdlWindow* window) {
    const SdlX11Image* image = window->image;
    if (image != nullptr && image->last_put != 0 &&
        static_cast<long>(LastKnownRequestProcessed(image->display) - image->last_put) < 0) {
        XSync(image->display, False);
    }
}

void sdl_x11_image_put(SdlWindow* window) {
    SdlX11Image* image = window->image;
    image->last_put = NextRequest(image->display);
    XShmPutImage(image->display, image->window, image->gc, image->image, 0, 0, 0, 0,
                 static_cast<unsigned>(image->surface->w), static_cast<unsigned>(image->surface->h),
                 True);
    XFlush(image->display);
}
