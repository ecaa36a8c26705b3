// DirectDraw over SDL's renderer: the driver of the shared object model
// (platform/ddraw_core) that shows pictures.
//
// Surfaces are memory of their own pixel format; showing one uploads it
// into a streaming texture of that same format and lets the renderer
// convert and stretch it, or (with the software renderer on X11) draws it
// into the window's shared image; a surface shown there pixel for pixel
// over the whole window keeps its contents in that image, and its locks
// reach it.  The windowed primary surface stands for the
// window's client area (it has no memory to lock): a blit onto it draws the
// source over the destination rectangle and presents.  A full-screen
// primary is the front of a flipping chain at the display mode's size; the
// window covers the desktop and the renderer scales the mode's picture up
// to the screen, keeping its shape.  Each presentation keeps to the
// display's refresh rate by a wait of its own (FLAREWAKE_VSYNC=0 turns
// that off); a window that cannot be seen is not drawn, but its blits keep
// the same pace.
//
// The screen format is the desktop's own, or the one named by the setting
// FLAREWAKE_SCREEN_FORMAT (xrgb32, xbgr32, rgb24, bgr24, rgb565, bgr565,
// rgb555, bgr555, or palette for a screen without RGB), so that every
// format can be seen in a real window on any desktop.
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ddraw_core.h"
#include "sdl_backend.h"

// Rows of surface memory start on this boundary, as in video memory.
constexpr LONG SURFACE_ROW_ALIGN = 256;
// How long a window manager may take to put a window in full screen.
constexpr Uint32 FULLSCREEN_WAIT_MS = 2000;

// HRESULT results that also leave a reason in the last error.
static HRESULT fail(HRESULT result, const std::string& reason) {
    posix_fail(reason);
    return result;
}

// ---- pixel formats -------------------------------------------------------------

namespace {
struct PixelFormat {
    DWORD flags;
    DWORD bits;
    DWORD red;
    DWORD green;
    DWORD blue;
    DWORD alpha;
    Uint32 sdl;  // the texture format with the same memory layout
};

struct NamedFormat {
    const char* name;
    PixelFormat format;
};
}  // namespace

// SDL names packed formats by the word (RGB565: red in the top bits) but
// 24-bit ones by bytes in memory, so red in bits 16 to 23 of a 24-bit
// pixel (bytes B, G, R) is SDL's BGR24.
static const NamedFormat named_formats[] = {
    {"xrgb32", {DDPF_RGB, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0, SDL_PIXELFORMAT_RGB888}},
    {"xbgr32", {DDPF_RGB, 32, 0x0000FF, 0x00FF00, 0xFF0000, 0, SDL_PIXELFORMAT_BGR888}},
    {"rgb24", {DDPF_RGB, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0, SDL_PIXELFORMAT_BGR24}},
    {"bgr24", {DDPF_RGB, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0, SDL_PIXELFORMAT_RGB24}},
    {"rgb565", {DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0, SDL_PIXELFORMAT_RGB565}},
    {"bgr565", {DDPF_RGB, 16, 0x001F, 0x07E0, 0xF800, 0, SDL_PIXELFORMAT_BGR565}},
    {"rgb555", {DDPF_RGB, 16, 0x7C00, 0x03E0, 0x001F, 0, SDL_PIXELFORMAT_RGB555}},
    {"bgr555", {DDPF_RGB, 16, 0x001F, 0x03E0, 0x7C00, 0, SDL_PIXELFORMAT_BGR555}},
    {"palette", {DDPF_PALETTEINDEXED8, 8, 0, 0, 0, 0, SDL_PIXELFORMAT_INDEX8}},
};

static const char* const SCREEN_FORMAT_SETTING = "FLAREWAKE_SCREEN_FORMAT";

// The setting's format, or null when it is not set.  A value that names no
// format fails with a reason.
static bool read_format_setting(const PixelFormat** format) {
    *format = nullptr;
    const char* value = std::getenv(SCREEN_FORMAT_SETTING);
    if (value == nullptr || value[0] == '\0') {
        return true;
    }
    std::string known;
    for (const NamedFormat& named : named_formats) {
        if (std::strcmp(value, named.name) == 0) {
            *format = &named.format;
            return true;
        }
        // "palette" stands for a screen that cannot be shown on; it is no
        // format to offer.
        if (named.format.flags == DDPF_RGB) {
            known += known.empty() ? "" : ", ";
            known += named.name;
        }
    }
    posix_fail(std::string(SCREEN_FORMAT_SETTING) + "=" + posix_quoted(value) +
               " is not a screen format; the formats are " + known);
    return false;
}

// A format SDL cannot name (as an 8-bit PseudoColor X screen) is reported
// as neither RGB nor anything else.
static PixelFormat format_of_sdl(Uint32 sdl) {
    PixelFormat format{};
    format.sdl = sdl;
    if (sdl == SDL_PIXELFORMAT_UNKNOWN) {
        return format;
    }
    if (SDL_ISPIXELFORMAT_INDEXED(sdl)) {
        format.bits = SDL_BITSPERPIXEL(sdl);
        format.flags = format.bits == 8 ? DDPF_PALETTEINDEXED8 : 0;
        return format;
    }
    int bits;
    Uint32 red;
    Uint32 green;
    Uint32 blue;
    Uint32 alpha;
    if (SDL_ISPIXELFORMAT_FOURCC(sdl) ||
        !SDL_PixelFormatEnumToMasks(sdl, &bits, &red, &green, &blue, &alpha)) {
        return format;
    }
    // The count of bits a pixel takes in memory: 5-5-5 is a 16-bit format.
    format.bits = SDL_BYTESPERPIXEL(sdl) * 8;
    format.flags = DDPF_RGB | (alpha != 0 ? DDPF_ALPHAPIXELS : 0);
    format.red = red;
    format.green = green;
    format.blue = blue;
    format.alpha = alpha;
    return format;
}

static DDPIXELFORMAT ddraw_format(const PixelFormat& format) {
    DDPIXELFORMAT described{};
    described.dwSize = sizeof(DDPIXELFORMAT);
    described.dwFlags = format.flags;
    described.dwRGBBitCount = format.bits;
    described.dwRBitMask = format.red;
    described.dwGBitMask = format.green;
    described.dwBBitMask = format.blue;
    described.dwRGBAlphaBitMask = format.alpha;
    return described;
}

// The texture format with a surface's memory layout.  SDL's table gives 24
// bits with red in bits 16 to 23 as BGR24, as named_formats does.
static Uint32 sdl_format_of(const DDPIXELFORMAT& format) {
    return SDL_MasksToPixelFormatEnum(static_cast<int>(format.dwRGBBitCount), format.dwRBitMask,
                                      format.dwGBitMask, format.dwBBitMask,
                                      format.dwRGBAlphaBitMask);
}

// ---- what the driver keeps -------------------------------------------------------

namespace {

// A surface's texture, made on its first showing, and whether the memory
// changed since the last upload.
struct SurfaceTexture {
    SDL_Texture* texture = nullptr;
    SDL_Renderer* renderer = nullptr;
    bool dirty = true;
    SDL_Surface* memory = nullptr;  // over the surface's memory, to blit from
};

// The window's last picture: the source and rectangles of the last blit
// onto it, so the menu and exposures can draw it again.
struct Picture {
    SdlWindow* window;
    DdrawSurface* source;
    SDL_Rect from;
    SDL_Rect to;
};

}  // namespace

static std::vector<Picture> pictures;

// The surface whose contents the window's shared image holds in place of
// its own memory: its locks give the image's memory, so that what the
// program draws into the surface is what is put into the window, with no
// copy between.  A surface shares from a blit of the whole of it over the
// whole window unstretched, in the window's own format and row pitch, and
// takes its contents back into its own memory when anything else is to
// read them or the image is to change.
namespace {
struct ImageShare {
    DdrawSurface* surface = nullptr;
    SdlWindow* window = nullptr;
};
}  // namespace

static ImageShare share;

// Copies the surface's rows between its memory and an image of its size.
static void copy_rows(uint8_t* to, LONG to_pitch, const uint8_t* from, LONG from_pitch,
                      const DdrawSurface* surface) {
    const size_t row_bytes =
        static_cast<size_t>(surface->width) * std::max<DWORD>(1, surface->format.dwRGBBitCount / 8);
    for (LONG y = 0; y < surface->height; ++y) {
        std::memcpy(to + static_cast<size_t>(y) * static_cast<size_t>(to_pitch),
                    from + static_cast<size_t>(y) * static_cast<size_t>(from_pitch), row_bytes);
    }
}

// The shared surface's contents back into its own memory; the image is
// then free for other pictures.
static void end_share() {
    if (share.surface == nullptr) {
        return;
    }
    if (SDL_Surface* image = sdl_x11_image_held(share.window)) {
        copy_rows(share.surface->memory.data(), share.surface->pitch,
                  static_cast<const uint8_t*>(image->pixels), image->pitch, share.surface);
    }
    share = ImageShare{};
}

// A surface whose contents are gone (restored from a loss, destroyed)
// shares no more, with nothing to take back.
static void forget_share(const DdrawSurface* surface) {
    if (share.surface == surface) {
        share = ImageShare{};
    }
}

static uint8_t* lock_memory(DdrawSurface* surface) {
    if (share.surface != surface) {
        return nullptr;
    }
    SDL_Surface* image = sdl_x11_image_held(share.window);
    if (image == nullptr) {
        share = ImageShare{};
        return nullptr;
    }
    // The lock writes where the server reads the last put from.
    sdl_x11_image_wait(share.window);
    return static_cast<uint8_t*>(image->pixels);
}

void sdl_ddraw_image_going(SdlWindow* window) {
    if (share.window == window) {
        end_share();
    }
}

static SurfaceTexture* texture_of(DdrawSurface* surface) {
    if (surface->driver_data == nullptr) {
        surface->driver_data = new SurfaceTexture();
    }
    return static_cast<SurfaceTexture*>(surface->driver_data);
}

static void drop_texture(DdrawSurface* surface) {
    SurfaceTexture* kept = static_cast<SurfaceTexture*>(surface->driver_data);
    if (kept == nullptr) {
        return;
    }
    if (kept->memory != nullptr) {
        SDL_FreeSurface(kept->memory);
        kept->memory = nullptr;
    }
    if (kept->texture != nullptr) {
        SDL_DestroyTexture(kept->texture);
    }
    kept->texture = nullptr;
    kept->renderer = nullptr;
    kept->dirty = true;
}

// Uploads the memory into a texture of the renderer when it changed.
static SDL_Texture* texture_for(DdrawSurface* surface, SDL_Renderer* renderer) {
    if (share.surface == surface) {
        end_share();
    }
    SurfaceTexture* kept = texture_of(surface);
    if (kept->texture != nullptr && kept->renderer != renderer) {
        drop_texture(surface);
    }
    if (kept->texture == nullptr) {
        kept->texture =
            SDL_CreateTexture(renderer, sdl_format_of(surface->format), SDL_TEXTUREACCESS_STREAMING,
                              static_cast<int>(surface->width), static_cast<int>(surface->height));
        if (kept->texture == nullptr) {
            sdl_fail_sdl("SDL_CreateTexture");
            return nullptr;
        }
        kept->renderer = renderer;
        kept->dirty = true;
    }
    if (kept->dirty) {
        if (SDL_UpdateTexture(kept->texture, nullptr, surface->memory.data(), surface->pitch) !=
            0) {
            sdl_fail_sdl("SDL_UpdateTexture");
            return nullptr;
        }
        kept->dirty = false;
    }
    return kept->texture;
}

static void forget_pictures_of(DdrawSurface* source) {
    pictures.erase(std::remove_if(pictures.begin(), pictures.end(),
                                  [source](const Picture& p) { return p.source == source; }),
                   pictures.end());
}

static const PixelFormat* setting_of(const DdrawObject* ddraw) {
    return static_cast<const PixelFormat*>(ddraw->driver_data);
}

static SdlWindow* window_of(const DdrawObject* ddraw) {
    return sdl_window_from(ddraw->window);
}

// ---- the screen and its modes ---------------------------------------------------

// The format of the screen as the program sees it: the setting's, the
// display mode's in full screen, or else the desktop's.
static DDPIXELFORMAT screen_format(const DdrawObject* ddraw) {
    if (const PixelFormat* setting = setting_of(ddraw)) {
        return ddraw_format(*setting);
    }
    if (ddraw->mode_set) {
        return ddraw->mode_format;
    }
    SdlWindow* window = window_of(ddraw);
    int display = window != nullptr ? SDL_GetWindowDisplayIndex(window->sdl) : 0;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode) != 0) {
        return DDPIXELFORMAT{};
    }
    return ddraw_format(format_of_sdl(mode.format));
}

// The windowed primary surface is the desktop's: it has no memory.
static void desktop_size(const DdrawObject*, LONG* width, LONG* height) {
    *width = 0;
    *height = 0;
}

static LONG row_pitch(LONG width, DWORD bits) {
    LONG bytes = static_cast<LONG>((static_cast<DWORD>(width) * bits + 7) / 8);
    return (bytes + SURFACE_ROW_ALIGN - 1) / SURFACE_ROW_ALIGN * SURFACE_ROW_ALIGN;
}

static HRESULT check_primary(const DdrawObject* ddraw, DWORD back_buffers) {
    if (back_buffers > 0 && !ddraw->mode_set) {
        return fail(DDERR_UNSUPPORTED,
                    "a flipping chain needs full screen: a display mode set at the "
                    "exclusive level");
    }
    return DD_OK;
}

static bool format_from_desc(const DDPIXELFORMAT& wanted, PixelFormat* format) {
    for (const NamedFormat& named : named_formats) {
        const PixelFormat& f = named.format;
        if ((wanted.dwFlags & DDPF_RGB) && f.flags == DDPF_RGB && f.bits == wanted.dwRGBBitCount &&
            f.red == wanted.dwRBitMask && f.green == wanted.dwGBitMask &&
            f.blue == wanted.dwBBitMask) {
            *format = f;
            return true;
        }
    }
    return false;
}

static HRESULT offscreen_format(const DdrawObject*, const DDSURFACEDESC& desc,
                                DDPIXELFORMAT* format) {
    if (desc.dwFlags & DDSD_PIXELFORMAT) {
        PixelFormat asked;
        if (!format_from_desc(desc.ddpfPixelFormat, &asked)) {
            return fail(DDERR_UNSUPPORTED, "offscreen surfaces come in the eight RGB formats only");
        }
        *format = ddraw_format(asked);
    }
    if (format->dwRGBBitCount == 0) {
        return fail(DDERR_UNSUPPORTED, "the screen's pixel format is unknown");
    }
    return DD_OK;
}

static bool mode_format(const PixelFormat* setting, DWORD bits_per_pixel, PixelFormat* format) {
    if (setting != nullptr) {
        // The set screen format has one depth: every other is refused, so a
        // program that tries 32, 24 and 16 bits ends in the set format.
        *format = *setting;
        return setting->bits == bits_per_pixel;
    }
    for (const char* name : {"xrgb32", "rgb24", "rgb565"}) {
        for (const NamedFormat& named : named_formats) {
            if (std::strcmp(named.name, name) == 0 && named.format.bits == bits_per_pixel) {
                *format = named.format;
                return true;
            }
        }
    }
    return false;
}

// Waits, within the bound, for the window to take the desktop's size.
static bool wait_for_size(SdlWindow* window, const SDL_DisplayMode& desktop) {
    Uint32 start = SDL_GetTicks();
    int width = 0;
    int height = 0;
    for (;;) {
        SDL_PumpEvents();
        SDL_GetWindowSize(window->sdl, &width, &height);
        if (width == desktop.w && height == desktop.h) {
            return true;
        }
        if (SDL_GetTicks() - start >= FULLSCREEN_WAIT_MS) {
            return false;
        }
        SDL_Delay(10);
    }
}

// Desktop full screen: the window covers the screen without changing the
// screen's own mode.  Under X11 that needs a window manager; without one
// SDL reports success while the window stays small, so that is asked
// first, and the window's size is checked afterwards all the same.
static HRESULT enter_full_screen(SdlWindow* window) {
    if (!sdl_x11_window_manager_present()) {
        return fail(DDERR_UNSUPPORTED,
                    "full screen needs a window manager, and the X server "
                    "has none");
    }
    SDL_DisplayMode desktop;
    int display = SDL_GetWindowDisplayIndex(window->sdl);
    if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &desktop) != 0) {
        sdl_fail_sdl("SDL_GetDesktopDisplayMode");
        return DDERR_GENERIC;
    }
    SDL_ShowWindow(window->sdl);
    if (SDL_SetWindowFullscreen(window->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        sdl_fail_sdl("SDL_SetWindowFullscreen");
        return DDERR_UNSUPPORTED;
    }
    if (!wait_for_size(window, desktop)) {
        SDL_SetWindowFullscreen(window->sdl, 0);
        return fail(DDERR_UNSUPPORTED, "the window manager did not put the window in full screen");
    }
    SDL_RaiseWindow(window->sdl);
    // The GL drawable takes a new size at its next swap, so the first frame
    // after a resize would still be drawn at the old one: a black frame
    // takes that place.
    SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 0xFF);
    SDL_RenderClear(window->renderer);
    SDL_RenderPresent(window->renderer);
    return DD_OK;
}

static HRESULT enter_mode(DdrawObject* ddraw, DWORD width, DWORD height, DWORD bits_per_pixel,
                          DDPIXELFORMAT* format) {
    SdlWindow* window = window_of(ddraw);
    if (window == nullptr) {
        return fail(DDERR_GENERIC, "the window of the exclusive level is gone");
    }
    if (width > DDRAW_MAX_SIDE || height > DDRAW_MAX_SIDE) {
        return DDERR_INVALIDPARAMS;
    }
    PixelFormat chosen;
    if (!mode_format(setting_of(ddraw), bits_per_pixel, &chosen)) {
        return fail(DDERR_INVALIDMODE,
                    "no display mode of " + std::to_string(bits_per_pixel) + " bits per pixel");
    }
    if (!ddraw->mode_set) {
        if (HRESULT status = enter_full_screen(window); FAILED(status)) {
            return status;
        }
    }
    SDL_RenderSetLogicalSize(window->renderer, static_cast<int>(width), static_cast<int>(height));
    *format = ddraw_format(chosen);
    return DD_OK;
}

static void leave_mode(DdrawObject* ddraw) {
    if (SdlWindow* window = window_of(ddraw)) {
        SDL_RenderSetLogicalSize(window->renderer, 0, 0);
        SDL_SetWindowFullscreen(window->sdl, 0);
    }
}

// ---- pace ------------------------------------------------------------------------

// The rate SDL reports none for (as a virtual X server's).
constexpr int DEFAULT_REFRESH_HZ = 60;
constexpr int64_t NANOSECONDS_PER_SECOND = 1000000000;

// When the last presentation was due, on the monotonic clock; zero before
// the first.
static int64_t last_due_ns = 0;

// FLAREWAKE_VSYNC=0 turns the wait off: presentations then follow each
// other as fast as the program makes them.
static bool pacing_wanted() {
    const char* setting = std::getenv("FLAREWAKE_VSYNC");
    return setting == nullptr || std::strcmp(setting, "0") != 0;
}

static int64_t monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * NANOSECONDS_PER_SECOND + now.tv_nsec;
}

static int64_t refresh_period_ns(SdlWindow* window) {
    int display = SDL_GetWindowDisplayIndex(window->sdl);
    SDL_DisplayMode mode;
    int hz = DEFAULT_REFRESH_HZ;
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0) {
        hz = mode.refresh_rate;
    }
    return NANOSECONDS_PER_SECOND / hz;
}

// Sleeps until a refresh period after the last presentation was due.  The
// deadlines are absolute and each is the last one plus a period, so that
// late wake-ups do not add up into a slower rate; a presentation more than
// a period late starts the count again from now instead of hurrying to
// make up for the periods it missed.
static void wait_for_refresh(SdlWindow* window) {
    sdl_x11_pass_ended();
    if (!pacing_wanted()) {
        return;
    }
    int64_t period = refresh_period_ns(window);
    int64_t now = monotonic_ns();
    int64_t due = last_due_ns + period;
    if (last_due_ns == 0 || now - due >= period) {
        last_due_ns = now;
        return;
    }
    if (now < due) {
        timespec until{static_cast<time_t>(due / NANOSECONDS_PER_SECOND),
                       static_cast<long>(due % NANOSECONDS_PER_SECOND)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }
    last_due_ns = due;
}

// ---- showing ---------------------------------------------------------------------

// Draws the texture over the window and presents it, at the pace.  What
// the picture leaves of the window is cleared first; a picture over all of
// it needs no clearing, which at zoom 4 would write a screenful more.
static void present(SdlWindow* window, SDL_Texture* texture, const SDL_Rect* from,
                    const SDL_Rect* to, bool whole_window) {
    if (!whole_window) {
        SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 0xFF);
        SDL_RenderClear(window->renderer);
    }
    SDL_RenderCopy(window->renderer, texture, from, to);
    wait_for_refresh(window);
    SDL_RenderPresent(window->renderer);
}

// The surface's memory as SDL's surface, made once (and again should the
// memory move); null for an indexed format, whose colours come from a
// palette that only the texture is given.
static SDL_Surface* memory_surface_of(DdrawSurface* surface) {
    SurfaceTexture* kept = texture_of(surface);
    if (kept->memory != nullptr && kept->memory->pixels != surface->memory.data()) {
        SDL_FreeSurface(kept->memory);
        kept->memory = nullptr;
    }
    const Uint32 format = sdl_format_of(surface->format);
    if (kept->memory == nullptr && !SDL_ISPIXELFORMAT_INDEXED(format)) {
        kept->memory = SDL_CreateRGBSurfaceWithFormatFrom(
            surface->memory.data(), static_cast<int>(surface->width),
            static_cast<int>(surface->height), SDL_BITSPERPIXEL(format), surface->pitch, format);
    }
    return kept->memory;
}

// Whether the blit shows the whole surface over the whole image, pixel for
// pixel, in the image's format and at its row pitch: its memory could then
// be the image's.
static bool shares_image(const DdrawSurface* source, const SDL_Surface* image, SDL_Rect from,
                         SDL_Rect to) {
    return from.x == 0 && from.y == 0 && from.w == source->width && from.h == source->height &&
           to.x == 0 && to.y == 0 && to.w == image->w && to.h == image->h && from.w == to.w &&
           from.h == to.h && image->pitch == source->pitch &&
           sdl_format_of(source->format) == image->format->format;
}

static bool drawn_in_software(SdlWindow* window) {
    SDL_RendererInfo info;
    return SDL_GetRendererInfo(window->renderer, &info) == 0 &&
           (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

// Draws the picture as the software renderer would, but from the surface's
// memory straight into the window's shared image, and puts that into the
// window at the pace: two copies and a wait for the X server fewer than
// through the renderer.  False, with nothing drawn, where that cannot be
// done: a renderer on a GPU, no shared image, a palette, or a stretch
// that leaves the window (which the renderer draws through a picture of
// its own, so that the part kept keeps its proportions).
static bool present_shared(SdlWindow* window, DdrawSurface* source, SDL_Rect from, SDL_Rect to,
                           int width, int height, bool whole_window) {
    const bool stretched = from.w != to.w || from.h != to.h;
    if (!drawn_in_software(window) ||
        (stretched && (to.x < 0 || to.y < 0 || to.x + to.w > width || to.y + to.h > height))) {
        if (share.surface == source || share.window == window) {
            end_share();
        }
        return false;
    }
    SDL_Surface* picture = memory_surface_of(source);
    if (picture == nullptr) {
        return false;
    }
    SDL_Surface* image = sdl_x11_image_surface(window, width, height);
    if (image == nullptr) {
        return false;
    }
    if (share.surface == source && share.window == window &&
        shares_image(source, image, from, to)) {
        // The picture is in the image already: the locks drew it there.
        wait_for_refresh(window);
        sdl_x11_image_put(window);
        return true;
    }
    if (share.surface == source || share.window == window) {
        end_share();
    }
    if (shares_image(source, image, from, to)) {
        // This copy is the last: the surface's locks write into the image.
        copy_rows(static_cast<uint8_t*>(image->pixels), image->pitch, source->memory.data(),
                  source->pitch, source);
        share = ImageShare{source, window};
        wait_for_refresh(window);
        sdl_x11_image_put(window);
        return true;
    }
    if (!whole_window) {
        SDL_FillRect(image, nullptr, SDL_MapRGBA(image->format, 0, 0, 0, 0xFF));
    }
    if (stretched) {
        SDL_BlitScaled(picture, &from, image, &to);
    } else {
        SDL_BlitSurface(picture, &from, image, &to);
    }
    wait_for_refresh(window);
    sdl_x11_image_put(window);
    return true;
}

// A windowed primary draws into the window its clipper follows, or else
// the window of the cooperative level.
static SdlWindow* blit_window(const DdrawSurface* primary) {
    SdlWindow* window =
        primary->clipper != nullptr ? sdl_window_from(primary->clipper->window) : nullptr;
    return window != nullptr ? window : window_of(primary->ddraw);
}

// The destination is in screen coordinates; the renderer's are the client
// area's.
static HRESULT blt(DdrawSurface* dest, DdrawSurface* source, const RECT* dest_rect,
                   const RECT& source_rect) {
    if (dest->kind != DdrawSurfaceKind::desktop) {
        return fail(DDERR_UNSUPPORTED, "blits go onto the windowed primary surface");
    }
    SdlWindow* window = blit_window(dest);
    if (window == nullptr) {
        return fail(DDERR_GENERIC, "the primary surface has no window to draw in");
    }
    int left;
    int top;
    int width;
    int height;
    SDL_GetWindowPosition(window->sdl, &left, &top);
    SDL_GetWindowSize(window->sdl, &width, &height);
    SDL_Rect to = dest_rect != nullptr ? SDL_Rect{dest_rect->left - left, dest_rect->top - top,
                                                  dest_rect->right - dest_rect->left,
                                                  dest_rect->bottom - dest_rect->top}
                                       : SDL_Rect{0, 0, width, height};
    SDL_Rect from{source_rect.left, source_rect.top, source_rect.right - source_rect.left,
                  source_rect.bottom - source_rect.top};
    if (to.w <= 0 || to.h <= 0 || from.w == 0 || from.h == 0) {
        return DD_OK;
    }
    const bool whole_window =
        to.x <= 0 && to.y <= 0 && to.x + to.w >= width && to.y + to.h >= height;
    if (sdl_window_unseen(window)) {
        wait_for_refresh(window);
    } else if (!present_shared(window, source, from, to, width, height, whole_window)) {
        SDL_Texture* texture = texture_for(source, window->renderer);
        if (texture == nullptr) {
            return DDERR_GENERIC;
        }
        present(window, texture, &from, &to, whole_window);
    }
    forget_pictures_of(source);
    pictures.erase(std::remove_if(pictures.begin(), pictures.end(),
                                  [window](const Picture& p) { return p.window == window; }),
                   pictures.end());
    pictures.push_back(Picture{window, source, from, to});
    return DD_OK;
}

// Shows the front buffer over the whole full-screen window; the renderer's
// logical size is the display mode's, so the picture is scaled to the
// screen with bars where its shape differs.
static HRESULT show_front(DdrawSurface* front) {
    SdlWindow* window = window_of(front->ddraw);
    if (window == nullptr || !front->ddraw->mode_set) {
        return fail(DDERR_GENERIC, "the display is not in full screen");
    }
    if (sdl_window_unseen(window)) {
        wait_for_refresh(window);
        return DD_OK;
    }
    SDL_Texture* texture = texture_for(front, window->renderer);
    if (texture == nullptr) {
        return DDERR_GENERIC;
    }
    // The mode's picture keeps its shape: bars where the screen's differs.
    present(window, texture, nullptr, nullptr, false);
    return DD_OK;
}

// A surface not shown yet has no texture to mark: its first is uploaded.
static void changed(DdrawSurface* surface) {
    if (auto* kept = static_cast<SurfaceTexture*>(surface->driver_data)) {
        kept->dirty = true;
    }
}

// A lost surface comes back with fresh memory: its old contents are gone,
// as the system's are.
static void restored(DdrawSurface* surface) {
    forget_share(surface);
    std::fill(surface->memory.begin(), surface->memory.end(), 0);
    drop_texture(surface);
}

static void destroyed(DdrawSurface* surface) {
    forget_share(surface);
    forget_pictures_of(surface);
    drop_texture(surface);
    delete static_cast<SurfaceTexture*>(surface->driver_data);
    surface->driver_data = nullptr;
    std::vector<uint8_t>().swap(surface->memory);
}

static bool window_known(HWND window) {
    return sdl_window_from(window) != nullptr;
}

static void give_reason(const std::string& why) {
    posix_fail(why);
}

static const DdrawDriver sdl_driver = {
    .log = nullptr,
    .scripted = nullptr,
    .misuse = nullptr,
    .reason = give_reason,
    .window_known = window_known,
    .screen_format = screen_format,
    .desktop_size = desktop_size,
    .pitch = row_pitch,
    .fill = 0,
    .check_primary = check_primary,
    .offscreen_format = offscreen_format,
    .enter_mode = enter_mode,
    .leave_mode = leave_mode,
    .blt = blt,
    .show_front = show_front,
    .changed = changed,
    .restored = restored,
    .destroyed = destroyed,
    .lock_memory = lock_memory,
};

// ---- the entry point and the hooks --------------------------------------------------

HRESULT WINAPI sdl_direct_draw_create(GUID* driver, LPDIRECTDRAW* ddraw, IUnknown* outer) {
    if (ddraw == nullptr || driver != nullptr || outer != nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    *ddraw = nullptr;
    const PixelFormat* setting;
    if (!read_format_setting(&setting)) {
        return DDERR_INVALIDPARAMS;
    }
    if (!sdl_video_start()) {
        return DDERR_GENERIC;
    }
    // The setting's format is one of the table's, which never goes away.
    *ddraw = ddraw_core_create(&sdl_driver, const_cast<PixelFormat*>(setting));
    return DD_OK;
}

void sdl_ddraw_window_gone(SdlWindow* window) {
    sdl_x11_image_drop(window);
    pictures.erase(std::remove_if(pictures.begin(), pictures.end(),
                                  [window](const Picture& p) { return p.window == window; }),
                   pictures.end());
    for (DdrawSurface* surface : ddraw_core_surfaces()) {
        auto* kept = static_cast<SurfaceTexture*>(surface->driver_data);
        if (kept != nullptr && kept->renderer == window->renderer) {
            drop_texture(surface);
        }
    }
    ddraw_core_window_gone(sdl_handle(window));
}

// An exclusive full screen gives up its surfaces when the user switches
// away, as the system's does; the program restores them once it is back.
void sdl_ddraw_focus_lost(SdlWindow* window) {
    for (DdrawObject* ddraw : ddraw_core_objects()) {
        if (!ddraw->life.destroyed && ddraw->exclusive && ddraw->mode_set &&
            ddraw->window == sdl_handle(window)) {
            ddraw_core_lose_surfaces(ddraw);
        }
    }
}

void sdl_ddraw_device_reset() {
    pictures.clear();
    for (DdrawSurface* surface : ddraw_core_surfaces()) {
        drop_texture(surface);
    }
    for (DdrawObject* ddraw : ddraw_core_objects()) {
        ddraw_core_lose_surfaces(ddraw);
    }
}

void sdl_ddraw_repaint(SdlWindow* window) {
    SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 0xFF);
    SDL_RenderClear(window->renderer);
    for (const Picture& picture : pictures) {
        if (picture.window == window) {
            if (SDL_Texture* texture = texture_for(picture.source, window->renderer)) {
                SDL_RenderCopy(window->renderer, texture, &picture.from, &picture.to);
            }
        }
    }
}
