// The fake's DirectDraw: one DirectDraw object at a time, its surfaces and
// clipper, with memory that the program really writes into.  Objects are
// kept until the reset even after they are destroyed, so that a call on a
// released interface is caught as a fault instead of touching freed memory.
#include <algorithm>
#include <deque>
#include <map>
#include <memory>

#include "ddraw_rules.h"
#include "platform/fake/fake.h"
#include "platform/fake/fake_display.h"
#include "platform/fake/fake_display_internal.h"

namespace {

using fake::detail::fault;
using fake::detail::hex;
using fake::detail::record;

class FakeSurface;
class FakeClipper;

// What every interface of the fake keeps: the program's references, and
// whether it is gone (and how).
struct ObjectLife {
    std::string name;
    int32_t references = 1;
    bool destroyed = false;
    bool released_by_owner = false;
};

struct DdrawState {
    DDPIXELFORMAT format = fake::rgb_format(32, 0x00FF0000, 0x0000FF00, 0x000000FF);
    std::vector<DWORD> refused_modes;
    std::vector<DWORD> refused_primaries;
    std::map<std::string, std::deque<HRESULT>> scripts;
    int32_t pitch_padding = 0;
    DWORD cooperative_level = 0;
    fake::DisplayMode mode = {0, 0, 0};
    // Every object ever made, in order; never freed before the reset.
    std::vector<std::unique_ptr<FakeSurface>> surfaces;
    std::vector<std::unique_ptr<FakeClipper>> clippers;
    std::vector<std::unique_ptr<class FakeDirectDraw>> ddraws;
};

DdrawState state;

// A scripted result for this call of the entry, or DD_OK.
HRESULT scripted(const std::string& call) {
    auto found = state.scripts.find(call);
    if (found == state.scripts.end() || found->second.empty()) {
        return DD_OK;
    }
    HRESULT result = found->second.front();
    found->second.pop_front();
    return result;
}

// The format surfaces are laid out in: the one set, unless a display mode
// of another depth was set, which gives that depth's usual format.
DDPIXELFORMAT surface_format() {
    if (state.mode.bits == 0 || state.mode.bits == state.format.dwRGBBitCount) {
        return state.format;
    }
    switch (state.mode.bits) {
        case 24:
            return fake::rgb_format(24, 0x00FF0000, 0x0000FF00, 0x000000FF);
        case 16:
            return fake::rgb_format(16, 0xF800, 0x07E0, 0x001F);
        default:
            return fake::rgb_format(32, 0x00FF0000, 0x0000FF00, 0x000000FF);
    }
}

bool alive(const ObjectLife& life, const char* call) {
    if (life.destroyed) {
        fault(std::string(call) + " on released " + life.name);
        return false;
    }
    return true;
}

// How every call of the fake's DirectDraw goes: a call on a released
// interface is refused at once; then comes the result scripted for the
// call, if any; then the rule's answer.  A misuse the rule refuses is also
// written into the record.
HRESULT answer(const ObjectLife& life, const char* call, HRESULT rule) {
    if (!alive(life, call)) {
        return DDERR_INVALIDOBJECT;
    }
    HRESULT result = scripted(call);
    if (result < 0) {
        return result;
    }
    if (rule == DDERR_SURFACEBUSY) {
        fault(std::string(call) + " of " + life.name + " with a locked surface");
    } else if (rule == DDERR_NOTLOCKED) {
        fault(std::string(call) + " of " + life.name + " that is not locked");
    } else if (rule == DDERR_INVALIDOBJECT) {
        fault(std::string(call) + " of " + life.name + " with a released surface");
    }
    return rule;
}

HRESULT begin_call(const ObjectLife& life, const char* call) {
    return answer(life, call, DD_OK);
}

ULONG release(ObjectLife& life);

std::string rect_text(const RECT* rect) {
    if (rect == nullptr) {
        return "whole";
    }
    return std::to_string(rect->left) + " " + std::to_string(rect->top) + " " +
           std::to_string(rect->right) + " " + std::to_string(rect->bottom);
}

// Every interface of the fake counts the program's references the same way.
template <typename Interface>
class FakeObject : public Interface {
public:
    ObjectLife life;

    ULONG AddRef() override {
        record("AddRef", life.name);
        return alive(life, "AddRef") ? ++life.references : 0;
    }
    ULONG Release() override {
        record("Release", life.name);
        return release(life);
    }
};

class FakeClipper final : public FakeObject<IDirectDrawClipper> {
public:
    HWND window = nullptr;
    // Surfaces the clipper is set on hold it alive without a reference of
    // the program's.
    int32_t holders = 0;

    HRESULT SetHWnd(DWORD flags, HWND hwnd) override {
        record("SetHWnd", fake::detail::window_name(hwnd) + ", " + hex(flags));
        HRESULT result = begin_call(life, "SetHWnd");
        if (result < 0) {
            return result;
        }
        if (flags != 0 || !fake::detail::window_alive(hwnd)) {
            return DDERR_INVALIDPARAMS;
        }
        window = hwnd;
        return DD_OK;
    }
    void maybe_destroy() {
        if (life.references <= 0 && holders == 0) {
            life.destroyed = true;
        }
    }
};

class FakeSurface final : public FakeObject<IDirectDrawSurface> {
public:
    DWORD caps = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytes_per_pixel = 0;
    int32_t pitch = 0;
    std::vector<uint8_t> memory;
    bool lost = false;
    bool locked = false;
    int32_t flips = 0;
    // A flipping primary surface's back buffers, front to back; they live
    // and die with it.
    std::vector<FakeSurface*> chain;
    FakeSurface* owner = nullptr;
    FakeClipper* clipper = nullptr;

    // What the rules know of this surface.
    DdrawSurfaceState rules_view() const {
        return {life.destroyed, locked, lost, !chain.empty(), width, height};
    }

    HRESULT Blt(LPRECT dest_rect, LPDIRECTDRAWSURFACE source, LPRECT source_rect, DWORD flags,
                LPDDBLTFX) override {
        FakeSurface* from = static_cast<FakeSurface*>(source);
        record("Blt", life.name + ", " + rect_text(dest_rect) + ", " +
                          (from != nullptr ? from->life.name : "none") + ", " +
                          rect_text(source_rect) + ", " + hex(flags));
        if (from != nullptr && !alive(from->life, "Blt")) {
            return DDERR_INVALIDOBJECT;
        }
        DdrawSurfaceState from_view = from != nullptr ? from->rules_view() : DdrawSurfaceState{};
        return answer(
            life, "Blt",
            ddraw_rule_blt(rules_view(), from != nullptr ? &from_view : nullptr, source_rect));
    }

    // The chain's memory turns round: the back buffer's becomes the front's.
    HRESULT Flip(LPDIRECTDRAWSURFACE target, DWORD flags) override {
        record("Flip", life.name + ", " + hex(flags));
        std::vector<DdrawSurfaceState> backs;
        for (const FakeSurface* back : chain) {
            backs.push_back(back->rules_view());
        }
        HRESULT result =
            answer(life, "Flip",
                   ddraw_rule_flip(rules_view(), backs.data(), static_cast<int>(backs.size())));
        if (result < 0) {
            return result;
        }
        // The fake turns the whole chain only.
        if (target != nullptr) {
            return DDERR_INVALIDPARAMS;
        }
        std::vector<uint8_t> front = std::move(memory);
        memory = std::move(chain.front()->memory);
        for (size_t i = 0; i + 1 < chain.size(); ++i) {
            chain[i]->memory = std::move(chain[i + 1]->memory);
        }
        chain.back()->memory = std::move(front);
        ++flips;
        return DD_OK;
    }

    HRESULT GetAttachedSurface(LPDDSCAPS caps_wanted, LPDIRECTDRAWSURFACE* surface) override {
        record("GetAttachedSurface", life.name + ", " + hex(caps_wanted->dwCaps));
        *surface = nullptr;
        HRESULT result = begin_call(life, "GetAttachedSurface");
        if (result < 0) {
            return result;
        }
        if (chain.empty() || caps_wanted->dwCaps != DDSCAPS_BACKBUFFER) {
            return DDERR_NOTFOUND;
        }
        ++chain.front()->life.references;
        *surface = chain.front();
        return DD_OK;
    }

    HRESULT GetPixelFormat(LPDDPIXELFORMAT format) override {
        record("GetPixelFormat", life.name);
        HRESULT result =
            answer(life, "GetPixelFormat", ddraw_rule_get_pixel_format(rules_view(), format));
        if (result < 0) {
            return result;
        }
        *format = surface_format();
        return DD_OK;
    }

    HRESULT Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE) override {
        record("Lock", life.name + ", " + rect_text(rect) + ", " + hex(flags));
        HRESULT result = answer(life, "Lock", ddraw_rule_lock(rules_view(), desc));
        if (result < 0) {
            return result;
        }
        locked = true;
        DWORD size = desc->dwSize;
        *desc = {};
        desc->dwSize = size;
        desc->dwFlags =
            DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_LPSURFACE | DDSD_PIXELFORMAT;
        desc->dwWidth = static_cast<DWORD>(width);
        desc->dwHeight = static_cast<DWORD>(height);
        desc->lPitch = pitch;
        desc->lpSurface = memory.data();
        desc->ddpfPixelFormat = surface_format();
        desc->ddsCaps.dwCaps = caps;
        return DD_OK;
    }

    HRESULT Restore() override {
        record("Restore", life.name);
        HRESULT result = begin_call(life, "Restore");
        if (result < 0) {
            return result;
        }
        lost = false;
        for (FakeSurface* back : chain) {
            back->lost = false;
        }
        return DD_OK;
    }

    HRESULT SetClipper(LPDIRECTDRAWCLIPPER new_clipper) override {
        FakeClipper* given = static_cast<FakeClipper*>(new_clipper);
        record("SetClipper", life.name + ", " + (given != nullptr ? given->life.name : "none"));
        if (given != nullptr && !alive(given->life, "SetClipper")) {
            return DDERR_INVALIDOBJECT;
        }
        HRESULT result = begin_call(life, "SetClipper");
        if (result < 0) {
            return result;
        }
        drop_clipper();
        clipper = given;
        if (clipper != nullptr) {
            ++clipper->holders;
        }
        return DD_OK;
    }

    HRESULT Unlock(LPVOID surface_memory) override {
        record("Unlock", life.name);
        HRESULT result = answer(life, "Unlock", ddraw_rule_unlock(rules_view()));
        if (result < 0) {
            return result;
        }
        if (surface_memory != memory.data()) {
            fault("Unlock of " + life.name + " with another address than the lock's");
        }
        locked = false;
        return DD_OK;
    }

    void drop_clipper() {
        if (clipper != nullptr) {
            --clipper->holders;
            clipper->maybe_destroy();
            clipper = nullptr;
        }
    }

    // Goes with whatever it owns: its clipper's hold and its back buffers.
    void destroy(bool by_owner) {
        life.destroyed = true;
        life.released_by_owner = by_owner;
        locked = false;
        drop_clipper();
        for (FakeSurface* back : chain) {
            back->destroy(back->life.references > 0);
        }
    }
};

class FakeDirectDraw final : public FakeObject<IDirectDraw> {
public:
    HRESULT CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* clipper, IUnknown* outer) override {
        record("CreateClipper", hex(flags));
        *clipper = nullptr;
        HRESULT result = answer(life, "CreateClipper", ddraw_rule_create_clipper(flags, outer));
        if (result < 0) {
            return result;
        }
        state.clippers.push_back(std::make_unique<FakeClipper>());
        state.clippers.back()->life.name = "clipper";
        *clipper = state.clippers.back().get();
        return DD_OK;
    }

    HRESULT CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface,
                          IUnknown* outer) override {
        record("CreateSurface",
               "flags " + hex(desc->dwFlags) + ", caps " + hex(desc->ddsCaps.dwCaps) + ", " +
                   std::to_string(desc->dwWidth) + " x " + std::to_string(desc->dwHeight) +
                   ", back buffers " + std::to_string(desc->dwBackBufferCount));
        *surface = nullptr;
        HRESULT result =
            answer(life, "CreateSurface", ddraw_rule_create_surface(rules_view(), desc, outer));
        if (result < 0) {
            return result;
        }
        DWORD caps = desc->ddsCaps.dwCaps;
        if (caps & DDSCAPS_PRIMARYSURFACE) {
            return create_primary(desc, surface);
        }
        *surface = make_surface("offscreen", caps, static_cast<int32_t>(desc->dwWidth),
                                static_cast<int32_t>(desc->dwHeight));
        return DD_OK;
    }

    HRESULT RestoreDisplayMode() override {
        record("RestoreDisplayMode", "");
        if (!alive(life, "RestoreDisplayMode")) {
            return DDERR_INVALIDOBJECT;
        }
        state.mode = {0, 0, 0};
        return DD_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
        record("SetCooperativeLevel", fake::detail::window_name(window) + ", " + hex(flags));
        bool known = fake::detail::window_alive(window);
        if (window != nullptr && !known) {
            fault("SetCooperativeLevel with a window that is gone");
        }
        HRESULT result = answer(life, "SetCooperativeLevel",
                                ddraw_rule_set_cooperative_level(window, known, flags));
        if (result < 0) {
            return result;
        }
        state.cooperative_level = flags;
        return DD_OK;
    }

    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bits) override {
        record("SetDisplayMode",
               std::to_string(width) + ", " + std::to_string(height) + ", " + std::to_string(bits));
        HRESULT result = answer(life, "SetDisplayMode",
                                ddraw_rule_set_display_mode(rules_view(), width, height));
        if (result < 0) {
            return result;
        }
        if (std::find(state.refused_modes.begin(), state.refused_modes.end(), bits) !=
            state.refused_modes.end()) {
            return DDERR_INVALIDMODE;
        }
        state.mode = {width, height, bits};
        return DD_OK;
    }

private:
    bool primary_exists() const {
        return std::any_of(state.surfaces.begin(), state.surfaces.end(), [](const auto& surface) {
            return !surface->life.destroyed && (surface->caps & DDSCAPS_PRIMARYSURFACE);
        });
    }

    DdrawObjectState rules_view() const {
        return {state.cooperative_level != 0, (state.cooperative_level & DDSCL_EXCLUSIVE) != 0,
                primary_exists()};
    }

    HRESULT create_primary(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface) {
        DWORD caps = desc->ddsCaps.dwCaps;
        bool flipping = (caps & DDSCAPS_FLIP) != 0;
        DWORD back_buffers = flipping ? desc->dwBackBufferCount : 0;
        if (std::find(state.refused_primaries.begin(), state.refused_primaries.end(),
                      back_buffers) != state.refused_primaries.end()) {
            return DDERR_NOFLIPHW;
        }
        // The primary surface is the screen: the display mode's size once
        // one is set.
        int32_t width = state.mode.bits != 0 ? static_cast<int32_t>(state.mode.width)
                                             : fake::detail::screen_width();
        int32_t height = state.mode.bits != 0 ? static_cast<int32_t>(state.mode.height)
                                              : fake::detail::screen_height();
        FakeSurface* primary = make_surface("primary", caps, width, height);
        for (DWORD i = 1; i <= back_buffers; ++i) {
            FakeSurface* back = make_surface(
                "back" + std::to_string(i),
                DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY, width,
                height);
            back->life.references = 0;  // held by the chain, not by the program
            back->owner = primary;
            primary->chain.push_back(back);
        }
        *surface = primary;
        return DD_OK;
    }

    FakeSurface* make_surface(const std::string& name, DWORD caps, int32_t width, int32_t height) {
        DDPIXELFORMAT format = surface_format();
        auto made = std::make_unique<FakeSurface>();
        made->life.name = name;
        made->caps = caps;
        made->width = width;
        made->height = height;
        made->bytes_per_pixel =
            std::max<int32_t>(1, static_cast<int32_t>(format.dwRGBBitCount / 8));
        made->pitch = width * made->bytes_per_pixel + state.pitch_padding;
        made->memory.assign(static_cast<size_t>(made->pitch) * static_cast<size_t>(height),
                            fake::SURFACE_FILL);
        state.surfaces.push_back(std::move(made));
        return state.surfaces.back().get();
    }
};

ULONG release(ObjectLife& life) {
    if (life.destroyed) {
        fault("Release of released " + life.name);
        return 0;
    }
    if (life.references <= 0) {
        fault("Release of " + life.name + " beyond the program's references");
        return 0;
    }
    ULONG left = static_cast<ULONG>(--life.references);
    if (left > 0) {
        return left;
    }
    for (auto& surface : state.surfaces) {
        if (&surface->life == &life) {
            // A back buffer is the chain's: it goes with its primary.
            if (surface->owner == nullptr) {
                surface->destroy(false);
            }
            return 0;
        }
    }
    for (auto& clipper : state.clippers) {
        if (&clipper->life == &life) {
            clipper->maybe_destroy();
            return 0;
        }
    }
    // The DirectDraw object: everything it made goes with it.
    life.destroyed = true;
    for (auto& surface : state.surfaces) {
        if (!surface->life.destroyed) {
            surface->destroy(true);
        }
    }
    for (auto& clipper : state.clippers) {
        if (!clipper->life.destroyed) {
            clipper->life.destroyed = true;
            clipper->life.released_by_owner = true;
        }
    }
    state.cooperative_level = 0;
    return 0;
}

HRESULT WINAPI fake_DirectDrawCreate(GUID* driver, LPDIRECTDRAW* ddraw, IUnknown* outer) {
    record("DirectDrawCreate", driver == nullptr ? "default driver" : "a driver");
    *ddraw = nullptr;
    if (!fake::detail::ddraw_library_loaded()) {
        fault("DirectDrawCreate called with ddraw.dll not loaded");
        return DDERR_GENERIC;
    }
    HRESULT result = scripted("DirectDrawCreate");
    if (result < 0) {
        return result;
    }
    if (driver != nullptr || outer != nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    state.ddraws.push_back(std::make_unique<FakeDirectDraw>());
    state.ddraws.back()->life.name = "ddraw";
    *ddraw = state.ddraws.back().get();
    return DD_OK;
}

}  // namespace

namespace fake {

namespace detail {

FARPROC ddraw_entry() {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(fake_DirectDrawCreate));
}

void reset_ddraw() {
    state = DdrawState{};
}

}  // namespace detail

void set_pixel_format(const DDPIXELFORMAT& format) {
    state.format = format;
}

DDPIXELFORMAT rgb_format(DWORD bits, DWORD red_mask, DWORD green_mask, DWORD blue_mask) {
    DDPIXELFORMAT format = {};
    format.dwSize = sizeof(format);
    format.dwFlags = DDPF_RGB;
    format.dwRGBBitCount = bits;
    format.dwRBitMask = red_mask;
    format.dwGBitMask = green_mask;
    format.dwBBitMask = blue_mask;
    return format;
}

DDPIXELFORMAT palette_format() {
    DDPIXELFORMAT format = {};
    format.dwSize = sizeof(format);
    format.dwFlags = DDPF_PALETTEINDEXED8;
    format.dwRGBBitCount = 8;
    return format;
}

void refuse_display_mode(DWORD bits) {
    state.refused_modes.push_back(bits);
}
void refuse_primary(DWORD back_buffers) {
    state.refused_primaries.push_back(back_buffers);
}

void script_results(const std::string& call, const std::vector<HRESULT>& results) {
    state.scripts[call].assign(results.begin(), results.end());
}

void set_pitch_padding(int32_t bytes) {
    state.pitch_padding = bytes;
}

void lose_surfaces() {
    for (auto& surface : state.surfaces) {
        surface->lost = !surface->life.destroyed;
    }
}

Surface surface(const std::string& name) {
    for (auto found = state.surfaces.rbegin(); found != state.surfaces.rend(); ++found) {
        const FakeSurface& made = **found;
        if (made.life.name == name) {
            return {made.life.name,       made.caps,   made.width, made.height, made.pitch,
                    made.bytes_per_pixel, made.memory, made.lost,  made.locked, made.flips};
        }
    }
    return {};
}

std::vector<DirectDrawObject> ddraw_objects() {
    std::vector<DirectDrawObject> objects;
    auto add = [&objects](const ObjectLife& life) {
        objects.push_back({life.name, life.references, life.destroyed, life.released_by_owner});
    };
    for (const auto& ddraw : state.ddraws) {
        add(ddraw->life);
    }
    for (const auto& made : state.surfaces) {
        add(made->life);
    }
    for (const auto& clipper : state.clippers) {
        add(clipper->life);
    }
    return objects;
}

DWORD cooperative_level() {
    return state.cooperative_level;
}
DisplayMode display_mode() {
    return state.mode;
}

}  // namespace fake
