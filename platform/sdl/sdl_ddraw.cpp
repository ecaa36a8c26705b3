// DirectDraw over SDL's renderer.
//
// Surfaces are memory of their own pixel format; showing one uploads it
// into a streaming texture of that same format and lets the renderer
// convert and stretch it.  The windowed primary surface stands for the
// window's client area (it has no memory to lock): a blit onto it draws the
// source over the destination rectangle and presents.  A full-screen
// primary is the front of a flipping chain at the display mode's size; the
// window covers the desktop and the renderer scales the mode's picture up
// to the screen, keeping its shape.  Presentation waits for the display's
// refresh where it offers one (FLAREWAKE_VSYNC=0 turns that off).
//
// The screen format is the desktop's own, or the one named by the setting
// FLAREWAKE_SCREEN_FORMAT (xrgb32, xbgr32, rgb24, bgr24, rgb565, bgr565,
// rgb555, bgr555, or palette for a screen without RGB), so that every
// format can be seen in a real window on any desktop.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ddraw_rules.h"
#include "sdl_backend.h"

constexpr DWORD DDSCAPS_FRONTBUFFER = 0x00000020;
constexpr DWORD DDSCAPS_VISIBLE = 0x00008000;
// Rows of surface memory start on this boundary, as in video memory.
constexpr LONG SURFACE_ROW_ALIGN = 256;
constexpr DWORD SURFACE_MAX_SIDE = 16384;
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
        known += known.empty() ? "" : ", ";
        known += named.name;
    }
    posix_fail(std::string(SCREEN_FORMAT_SETTING) + "=" + value + " is not a screen format (" +
               known + ")");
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

static LONG row_pitch(const PixelFormat& format, DWORD width) {
    LONG bytes = static_cast<LONG>((width * format.bits + 7) / 8);
    return (bytes + SURFACE_ROW_ALIGN - 1) / SURFACE_ROW_ALIGN * SURFACE_ROW_ALIGN;
}

// ---- objects ---------------------------------------------------------------------

namespace {

class DirectDraw;

class Clipper final : public IDirectDrawClipper {
public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT SetHWnd(DWORD flags, HWND window) override {
        if (flags != 0 || (window != nullptr && sdl_window_from(window) == nullptr)) {
            return DDERR_INVALIDPARAMS;
        }
        window_ = window;
        return DD_OK;
    }
    // The window the clipper follows, while it lives.
    SdlWindow* window() const { return sdl_window_from(window_); }

private:
    ULONG refs_ = 1;
    HWND window_ = nullptr;
};

enum class SurfaceKind { window_primary, front, back, offscreen };

class Surface final : public IDirectDrawSurface {
public:
    Surface(DirectDraw* owner, SurfaceKind kind, DWORD caps, const PixelFormat& format, DWORD width,
            DWORD height);

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;
    HRESULT Blt(LPRECT dest_rect, LPDIRECTDRAWSURFACE source, LPRECT source_rect, DWORD flags,
                LPDDBLTFX effects) override;
    HRESULT Flip(LPDIRECTDRAWSURFACE target_override, DWORD flags) override;
    HRESULT GetAttachedSurface(LPDDSCAPS caps, LPDIRECTDRAWSURFACE* surface) override;
    HRESULT GetPixelFormat(LPDDPIXELFORMAT format) override;
    HRESULT Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) override;
    HRESULT Restore() override;
    HRESULT SetClipper(LPDIRECTDRAWCLIPPER clipper) override;
    HRESULT Unlock(LPVOID surface_memory) override;

    // The DirectDraw object went: the surface stays an object that
    // refuses every call but Release.
    void detach() { owner_ = nullptr; }
    void lose() { lost_ = kind_ != SurfaceKind::window_primary; }
    void drop_texture();
    void drop_texture_of(SDL_Renderer* renderer) {
        if (texture_renderer_ == renderer) {
            drop_texture();
        }
    }
    void attach_back(Surface* back) { backs_.push_back(back); }
    bool has_memory() const { return kind_ != SurfaceKind::window_primary; }
    // What DirectDraw's rules know of the surface.
    DdrawSurfaceState rules_view() const {
        return {owner_ == nullptr,
                locked_,
                lost_,
                kind_ == SurfaceKind::front && !backs_.empty(),
                static_cast<LONG>(width_),
                static_cast<LONG>(height_)};
    }
    // Uploads the memory into a texture of the renderer when it changed.
    SDL_Texture* texture_for(SDL_Renderer* renderer);
    SDL_Texture* texture() const { return texture_; }

private:
    ~Surface();
    SdlWindow* blit_window() const;
    HRESULT present_front();

    ULONG refs_ = 1;
    DirectDraw* owner_;
    SurfaceKind kind_;
    DWORD caps_;
    PixelFormat format_;
    DWORD width_;
    DWORD height_;
    LONG pitch_ = 0;
    std::vector<uint8_t> memory_;
    bool locked_ = false;
    bool lost_ = false;
    bool dirty_ = true;
    SDL_Texture* texture_ = nullptr;
    SDL_Renderer* texture_renderer_ = nullptr;
    std::vector<Surface*> backs_;  // a front's back buffers, each holding a reference
    Clipper* clipper_ = nullptr;
};

class DirectDraw final : public IDirectDraw {
public:
    explicit DirectDraw(const PixelFormat* setting) : setting_(setting) {}

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;
    HRESULT CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* clipper, IUnknown* outer) override;
    HRESULT CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface,
                          IUnknown* outer) override;
    HRESULT RestoreDisplayMode() override;
    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bits_per_pixel) override;

    // The format of the screen as the program sees it: the setting's, the
    // display mode's in full screen, or else the desktop's.
    PixelFormat screen_format() const;
    SdlWindow* window() const { return window_; }
    bool full_screen() const { return mode_set_; }
    void forget_surface(Surface* surface);
    void window_gone(SdlWindow* window);
    void focus_lost(SdlWindow* window);
    void lose_surfaces();
    void drop_textures();

private:
    ~DirectDraw();
    HRESULT create_primary(const DDSURFACEDESC& desc, Surface** surface);
    bool mode_format(DWORD bits_per_pixel, PixelFormat* format) const;
    HRESULT enter_full_screen();
    void leave_full_screen();

    DdrawObjectState rules_view() const { return {level_set_, exclusive_, primary_ != nullptr}; }

    ULONG refs_ = 1;
    const PixelFormat* setting_;
    SdlWindow* window_ = nullptr;
    bool level_set_ = false;
    bool exclusive_ = false;
    bool mode_set_ = false;
    DWORD mode_width_ = 0;
    DWORD mode_height_ = 0;
    PixelFormat mode_format_{};
    Surface* primary_ = nullptr;
    std::vector<Surface*> surfaces_;

    friend class Surface;
};

// Every live DirectDraw object, for the window and focus hooks.
std::vector<DirectDraw*> ddraw_objects;

// The window's last picture: the source and rectangles of the last blit
// onto it, so the menu and exposures can draw it again.
struct Picture {
    SdlWindow* window;
    Surface* source;
    SDL_Rect from;
    SDL_Rect to;
};
std::vector<Picture> pictures;

void forget_pictures_of(Surface* source) {
    pictures.erase(std::remove_if(pictures.begin(), pictures.end(),
                                  [source](const Picture& p) { return p.source == source; }),
                   pictures.end());
}

// ---- Surface -----------------------------------------------------------------------

Surface::Surface(DirectDraw* owner, SurfaceKind kind, DWORD caps, const PixelFormat& format,
                 DWORD width, DWORD height)
    : owner_(owner), kind_(kind), caps_(caps), format_(format), width_(width), height_(height) {
    if (has_memory()) {
        pitch_ = row_pitch(format_, width_);
        memory_.assign(static_cast<size_t>(pitch_) * height_, 0);
    }
    owner_->surfaces_.push_back(this);
}

Surface::~Surface() {
    for (Surface* back : backs_) {
        back->Release();
    }
    if (clipper_ != nullptr) {
        clipper_->Release();
    }
    forget_pictures_of(this);
    drop_texture();
    if (owner_ != nullptr) {
        owner_->forget_surface(this);
    }
}

ULONG Surface::Release() {
    ULONG left = --refs_;
    if (left == 0) {
        delete this;
    }
    return left;
}

void Surface::drop_texture() {
    if (texture_ != nullptr) {
        SDL_DestroyTexture(texture_);
    }
    texture_ = nullptr;
    texture_renderer_ = nullptr;
    dirty_ = true;
}

SDL_Texture* Surface::texture_for(SDL_Renderer* renderer) {
    if (texture_ != nullptr && texture_renderer_ != renderer) {
        drop_texture();
    }
    if (texture_ == nullptr) {
        texture_ = SDL_CreateTexture(renderer, format_.sdl, SDL_TEXTUREACCESS_STREAMING,
                                     static_cast<int>(width_), static_cast<int>(height_));
        if (texture_ == nullptr) {
            sdl_fail_sdl("SDL_CreateTexture");
            return nullptr;
        }
        texture_renderer_ = renderer;
        dirty_ = true;
    }
    if (dirty_) {
        if (SDL_UpdateTexture(texture_, nullptr, memory_.data(), pitch_) != 0) {
            sdl_fail_sdl("SDL_UpdateTexture");
            return nullptr;
        }
        dirty_ = false;
    }
    return texture_;
}

// A windowed primary draws into the window its clipper follows, or else
// the window of the cooperative level.
SdlWindow* Surface::blit_window() const {
    SdlWindow* window = clipper_ != nullptr ? clipper_->window() : nullptr;
    return window != nullptr ? window : owner_->window();
}

static bool rect_inside(const RECT& rect, DWORD width, DWORD height) {
    return rect.left >= 0 && rect.top >= 0 && rect.left <= rect.right && rect.top <= rect.bottom &&
           static_cast<DWORD>(rect.right) <= width && static_cast<DWORD>(rect.bottom) <= height;
}

HRESULT Surface::Blt(LPRECT dest_rect, LPDIRECTDRAWSURFACE source_surface, LPRECT source_rect,
                     DWORD, LPDDBLTFX effects) {
    // Every surface handed out is one of ours.
    auto* source = static_cast<Surface*>(source_surface);
    DdrawSurfaceState from_view = source != nullptr ? source->rules_view() : DdrawSurfaceState{};
    if (HRESULT status =
            ddraw_rule_blt(rules_view(), source != nullptr ? &from_view : nullptr, source_rect);
        FAILED(status)) {
        return status;
    }
    if (kind_ != SurfaceKind::window_primary || !source->has_memory() || effects != nullptr) {
        return fail(DDERR_UNSUPPORTED,
                    "blits go from a surface with memory onto the windowed "
                    "primary surface, without effects");
    }
    RECT from_rect = source_rect != nullptr ? *source_rect
                                            : RECT{0, 0, static_cast<LONG>(source->width_),
                                                   static_cast<LONG>(source->height_)};
    SdlWindow* window = blit_window();
    if (window == nullptr) {
        return fail(DDERR_GENERIC, "the primary surface has no window to draw in");
    }
    // The destination is in screen coordinates; the renderer's are the
    // client area's.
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
    SDL_Rect from{from_rect.left, from_rect.top, from_rect.right - from_rect.left,
                  from_rect.bottom - from_rect.top};
    if (to.w <= 0 || to.h <= 0 || from.w == 0 || from.h == 0) {
        return DD_OK;
    }
    SDL_Texture* texture = source->texture_for(window->renderer);
    if (texture == nullptr) {
        return DDERR_GENERIC;
    }
    SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 0xFF);
    SDL_RenderClear(window->renderer);
    SDL_RenderCopy(window->renderer, texture, &from, &to);
    SDL_RenderPresent(window->renderer);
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
HRESULT Surface::present_front() {
    SdlWindow* window = owner_->window();
    if (window == nullptr || !owner_->full_screen()) {
        return fail(DDERR_GENERIC, "the display is not in full screen");
    }
    SDL_Texture* texture = texture_for(window->renderer);
    if (texture == nullptr) {
        return DDERR_GENERIC;
    }
    SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 0xFF);
    SDL_RenderClear(window->renderer);
    SDL_RenderCopy(window->renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(window->renderer);
    return DD_OK;
}

// The back buffers' memory moves forward by one (or the override's swaps
// with the front), so a surface object keeps its place in the chain while
// its memory changes, and the new front is shown.
HRESULT Surface::Flip(LPDIRECTDRAWSURFACE target_override, DWORD) {
    DdrawSurfaceState backs[DDRAW_MAX_BACK_BUFFERS];
    int count = 0;
    for (const Surface* back : backs_) {
        backs[count++] = back->rules_view();
    }
    if (HRESULT status = ddraw_rule_flip(rules_view(), backs, count); FAILED(status)) {
        return status;
    }
    if (target_override != nullptr) {
        auto found =
            std::find(backs_.begin(), backs_.end(), static_cast<Surface*>(target_override));
        if (found == backs_.end()) {
            return DDERR_INVALIDPARAMS;
        }
        std::swap(memory_, (*found)->memory_);
        (*found)->dirty_ = true;
    } else {
        std::swap(memory_, backs_.front()->memory_);
        for (size_t i = 0; i + 1 < backs_.size(); ++i) {
            std::swap(backs_[i]->memory_, backs_[i + 1]->memory_);
        }
        for (Surface* back : backs_) {
            back->dirty_ = true;
        }
    }
    dirty_ = true;
    return present_front();
}

HRESULT Surface::GetAttachedSurface(LPDDSCAPS caps, LPDIRECTDRAWSURFACE* surface) {
    if (caps == nullptr || surface == nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    *surface = nullptr;
    if (HRESULT status = ddraw_rule_surface_call(rules_view()); FAILED(status)) {
        return status;
    }
    if ((caps->dwCaps & DDSCAPS_BACKBUFFER) == 0 || backs_.empty()) {
        return DDERR_NOTFOUND;
    }
    backs_.front()->AddRef();
    *surface = backs_.front();
    return DD_OK;
}

HRESULT Surface::GetPixelFormat(LPDDPIXELFORMAT format) {
    if (HRESULT status = ddraw_rule_get_pixel_format(rules_view(), format); FAILED(status)) {
        return status;
    }
    // The windowed primary is the screen, whose format may change under it.
    const PixelFormat& source =
        kind_ == SurfaceKind::window_primary ? owner_->screen_format() : format_;
    format->dwFlags = source.flags;
    format->dwFourCC = 0;
    format->dwRGBBitCount = source.bits;
    format->dwRBitMask = source.red;
    format->dwGBitMask = source.green;
    format->dwBBitMask = source.blue;
    format->dwRGBAlphaBitMask = source.alpha;
    return DD_OK;
}

HRESULT Surface::Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD, HANDLE) {
    if (HRESULT status = ddraw_rule_lock(rules_view(), desc); FAILED(status)) {
        return status;
    }
    if (!has_memory()) {
        return fail(DDERR_UNSUPPORTED,
                    "the windowed primary surface is the desktop's and "
                    "cannot be locked");
    }
    RECT area =
        rect != nullptr ? *rect : RECT{0, 0, static_cast<LONG>(width_), static_cast<LONG>(height_)};
    if (!rect_inside(area, width_, height_)) {
        return DDERR_INVALIDPARAMS;
    }
    DWORD size = desc->dwSize;
    std::memset(desc, 0, std::min<size_t>(size, sizeof(DDSURFACEDESC)));
    desc->dwSize = size;
    desc->dwFlags =
        DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_LPSURFACE | DDSD_PIXELFORMAT;
    // The surface's own description; only the memory address moves to the
    // locked rectangle's first pixel.
    desc->dwWidth = width_;
    desc->dwHeight = height_;
    desc->lPitch = pitch_;
    desc->lpSurface = memory_.data() + static_cast<size_t>(area.top) * pitch_ +
                      static_cast<size_t>(area.left) * (format_.bits / 8);
    desc->ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    GetPixelFormat(&desc->ddpfPixelFormat);
    desc->ddsCaps.dwCaps = caps_;
    locked_ = true;
    return DD_OK;
}

HRESULT Surface::Unlock(LPVOID) {
    if (HRESULT status = ddraw_rule_unlock(rules_view()); FAILED(status)) {
        return status;
    }
    locked_ = false;
    dirty_ = true;
    // The front buffer is what the screen shows: writing into it shows.
    if (kind_ == SurfaceKind::front && owner_ != nullptr && !lost_) {
        return present_front();
    }
    return DD_OK;
}

// A lost surface gets fresh memory (its old contents are gone, as the
// system's are); a surface that was not lost is left alone.  The front of
// a chain brings its back buffers back with it.
HRESULT Surface::Restore() {
    if (HRESULT status = ddraw_rule_surface_call(rules_view()); FAILED(status)) {
        return status;
    }
    for (Surface* back : backs_) {
        back->Restore();
    }
    if (lost_) {
        std::fill(memory_.begin(), memory_.end(), 0);
        locked_ = false;
        lost_ = false;
        drop_texture();
    }
    return DD_OK;
}

HRESULT Surface::SetClipper(LPDIRECTDRAWCLIPPER clipper) {
    if (HRESULT status = ddraw_rule_surface_call(rules_view()); FAILED(status)) {
        return status;
    }
    auto* ours = static_cast<Clipper*>(clipper);
    if (ours != nullptr) {
        ours->AddRef();
    }
    if (clipper_ != nullptr) {
        clipper_->Release();
    }
    clipper_ = ours;
    return DD_OK;
}

// ---- DirectDraw --------------------------------------------------------------------

DirectDraw::~DirectDraw() {
    leave_full_screen();
    for (Surface* surface : surfaces_) {
        surface->drop_texture();
        surface->detach();
    }
    ddraw_objects.erase(std::find(ddraw_objects.begin(), ddraw_objects.end(), this));
}

ULONG DirectDraw::Release() {
    ULONG left = --refs_;
    if (left == 0) {
        delete this;
    }
    return left;
}

void DirectDraw::forget_surface(Surface* surface) {
    surfaces_.erase(std::find(surfaces_.begin(), surfaces_.end(), surface));
    if (primary_ == surface) {
        primary_ = nullptr;
    }
}

PixelFormat DirectDraw::screen_format() const {
    if (setting_ != nullptr) {
        return *setting_;
    }
    if (mode_set_) {
        return mode_format_;
    }
    int display = window_ != nullptr ? SDL_GetWindowDisplayIndex(window_->sdl) : 0;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode) != 0) {
        return PixelFormat{};
    }
    return format_of_sdl(mode.format);
}

void DirectDraw::lose_surfaces() {
    for (Surface* surface : surfaces_) {
        surface->lose();
    }
}

void DirectDraw::drop_textures() {
    for (Surface* surface : surfaces_) {
        surface->drop_texture();
    }
}

void DirectDraw::window_gone(SdlWindow* window) {
    for (Surface* surface : surfaces_) {
        surface->drop_texture_of(window->renderer);
    }
    if (window_ == window) {
        mode_set_ = false;
        exclusive_ = false;
        window_ = nullptr;
    }
}

// An exclusive full screen gives up its surfaces when the user switches
// away, as the system's does; the program restores them once it is back.
void DirectDraw::focus_lost(SdlWindow* window) {
    if (exclusive_ && mode_set_ && window_ == window) {
        lose_surfaces();
    }
}

HRESULT DirectDraw::CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* clipper, IUnknown* outer) {
    if (clipper == nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    if (HRESULT status = ddraw_rule_create_clipper(flags, outer); FAILED(status)) {
        return status;
    }
    *clipper = new Clipper();
    return DD_OK;
}

HRESULT DirectDraw::create_primary(const DDSURFACEDESC& desc, Surface** surface) {
    DWORD caps = desc.ddsCaps.dwCaps;
    bool flipping = (caps & DDSCAPS_FLIP) != 0;
    if (!mode_set_) {
        if (flipping) {
            return fail(DDERR_UNSUPPORTED,
                        "a flipping chain needs full screen: a display mode "
                        "set at the exclusive level");
        }
        *surface = new Surface(this, SurfaceKind::window_primary, caps | DDSCAPS_VISIBLE,
                               screen_format(), 0, 0);
        primary_ = *surface;
        return DD_OK;
    }
    DWORD back_count = flipping ? desc.dwBackBufferCount : 0;
    auto* front =
        new Surface(this, SurfaceKind::front, caps | DDSCAPS_FRONTBUFFER | DDSCAPS_VISIBLE,
                    mode_format_, mode_width_, mode_height_);
    for (DWORD i = 0; i < back_count; ++i) {
        DWORD back_caps = (caps & ~(DDSCAPS_PRIMARYSURFACE | DDSCAPS_COMPLEX)) | DDSCAPS_BACKBUFFER;
        front->attach_back(new Surface(this, SurfaceKind::back, back_caps, mode_format_,
                                       mode_width_, mode_height_));
    }
    primary_ = front;
    *surface = front;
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

HRESULT DirectDraw::CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface,
                                  IUnknown* outer) {
    if (surface == nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    *surface = nullptr;
    if (HRESULT status = ddraw_rule_create_surface(rules_view(), desc, outer); FAILED(status)) {
        return status;
    }
    DWORD caps = desc->ddsCaps.dwCaps;
    Surface* created = nullptr;
    if (caps & DDSCAPS_PRIMARYSURFACE) {
        if (HRESULT status = create_primary(*desc, &created); FAILED(status)) {
            return status;
        }
    } else {
        if (desc->dwWidth > SURFACE_MAX_SIDE || desc->dwHeight > SURFACE_MAX_SIDE) {
            return DDERR_INVALIDPARAMS;
        }
        PixelFormat format = screen_format();
        if ((desc->dwFlags & DDSD_PIXELFORMAT) &&
            !format_from_desc(desc->ddpfPixelFormat, &format)) {
            return fail(DDERR_UNSUPPORTED, "offscreen surfaces come in the eight RGB formats only");
        }
        if (format.bits == 0) {
            return fail(DDERR_UNSUPPORTED, "the screen's pixel format is unknown");
        }
        created = new Surface(this, SurfaceKind::offscreen, caps | DDSCAPS_OFFSCREENPLAIN, format,
                              desc->dwWidth, desc->dwHeight);
    }
    *surface = created;
    return DD_OK;
}

bool DirectDraw::mode_format(DWORD bits_per_pixel, PixelFormat* format) const {
    if (setting_ != nullptr) {
        // The set screen format has one depth: every other is refused, so a
        // program that tries 32, 24 and 16 bits ends in the set format.
        *format = *setting_;
        return setting_->bits == bits_per_pixel;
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

// Desktop full screen: the window covers the screen without changing the
// screen's own mode.  Under X11 that needs a window manager; without one
// SDL reports success while the window stays small, so that is asked
// first, and the window's size is checked afterwards all the same.
HRESULT DirectDraw::enter_full_screen() {
    if (!sdl_x11_window_manager_present()) {
        return fail(DDERR_UNSUPPORTED,
                    "full screen needs a window manager, and the X server "
                    "has none");
    }
    SDL_DisplayMode desktop;
    int display = SDL_GetWindowDisplayIndex(window_->sdl);
    if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &desktop) != 0) {
        sdl_fail_sdl("SDL_GetDesktopDisplayMode");
        return DDERR_GENERIC;
    }
    SDL_ShowWindow(window_->sdl);
    if (SDL_SetWindowFullscreen(window_->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        sdl_fail_sdl("SDL_SetWindowFullscreen");
        return DDERR_UNSUPPORTED;
    }
    Uint32 start = SDL_GetTicks();
    int width = 0;
    int height = 0;
    for (;;) {
        SDL_PumpEvents();
        SDL_GetWindowSize(window_->sdl, &width, &height);
        if ((width == desktop.w && height == desktop.h) ||
            SDL_GetTicks() - start >= FULLSCREEN_WAIT_MS) {
            break;
        }
        SDL_Delay(10);
    }
    if (width != desktop.w || height != desktop.h) {
        SDL_SetWindowFullscreen(window_->sdl, 0);
        return fail(DDERR_UNSUPPORTED, "the window manager did not put the window in full screen");
    }
    SDL_RaiseWindow(window_->sdl);
    // The GL drawable takes a new size at its next swap, so the first frame
    // after a resize would still be drawn at the old one: a black frame
    // takes that place.
    SDL_SetRenderDrawColor(window_->renderer, 0, 0, 0, 0xFF);
    SDL_RenderClear(window_->renderer);
    SDL_RenderPresent(window_->renderer);
    return DD_OK;
}

void DirectDraw::leave_full_screen() {
    if (!mode_set_) {
        return;
    }
    mode_set_ = false;
    if (window_ != nullptr) {
        SDL_RenderSetLogicalSize(window_->renderer, 0, 0);
        SDL_SetWindowFullscreen(window_->sdl, 0);
    }
    lose_surfaces();
}

HRESULT DirectDraw::SetDisplayMode(DWORD width, DWORD height, DWORD bits_per_pixel) {
    if (HRESULT status = ddraw_rule_set_display_mode(rules_view(), width, height); FAILED(status)) {
        return status;
    }
    if (window_ == nullptr) {
        return fail(DDERR_GENERIC, "the window of the exclusive level is gone");
    }
    if (width > SURFACE_MAX_SIDE || height > SURFACE_MAX_SIDE) {
        return DDERR_INVALIDPARAMS;
    }
    PixelFormat format;
    if (!mode_format(bits_per_pixel, &format)) {
        return fail(DDERR_INVALIDMODE,
                    "no display mode of " + std::to_string(bits_per_pixel) + " bits per pixel");
    }
    if (!mode_set_) {
        if (HRESULT status = enter_full_screen(); FAILED(status)) {
            return status;
        }
    }
    bool changed = !mode_set_ || width != mode_width_ || height != mode_height_ ||
                   format.sdl != mode_format_.sdl;
    if (changed && mode_set_) {
        lose_surfaces();
    }
    SDL_RenderSetLogicalSize(window_->renderer, static_cast<int>(width), static_cast<int>(height));
    mode_set_ = true;
    mode_width_ = width;
    mode_height_ = height;
    mode_format_ = format;
    return DD_OK;
}

HRESULT DirectDraw::RestoreDisplayMode() {
    leave_full_screen();
    return DD_OK;
}

HRESULT DirectDraw::SetCooperativeLevel(HWND window, DWORD flags) {
    constexpr DWORD FULL = DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN;
    SdlWindow* record = sdl_window_from(window);
    if (HRESULT status = ddraw_rule_set_cooperative_level(window, record != nullptr, flags);
        FAILED(status)) {
        return status;
    }
    level_set_ = true;
    if ((flags & FULL) == FULL) {
        window_ = record;
        exclusive_ = true;
        return DD_OK;
    }
    leave_full_screen();
    exclusive_ = false;
    window_ = record;
    return DD_OK;
}

}  // namespace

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
    auto* object = new DirectDraw(setting);
    ddraw_objects.push_back(object);
    *ddraw = object;
    return DD_OK;
}

void sdl_ddraw_window_gone(SdlWindow* window) {
    pictures.erase(std::remove_if(pictures.begin(), pictures.end(),
                                  [window](const Picture& p) { return p.window == window; }),
                   pictures.end());
    for (DirectDraw* object : ddraw_objects) {
        object->window_gone(window);
    }
}

void sdl_ddraw_focus_lost(SdlWindow* window) {
    for (DirectDraw* object : ddraw_objects) {
        object->focus_lost(window);
    }
}

void sdl_ddraw_device_reset() {
    pictures.clear();
    for (DirectDraw* object : ddraw_objects) {
        object->drop_textures();
        object->lose_surfaces();
    }
}

void sdl_ddraw_repaint(SdlWindow* window) {
    SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 0xFF);
    SDL_RenderClear(window->renderer);
    for (const Picture& picture : pictures) {
        if (picture.window == window) {
            if (SDL_Texture* texture = picture.source->texture_for(window->renderer)) {
                SDL_RenderCopy(window->renderer, texture, &picture.from, &picture.to);
            }
        }
    }
}
