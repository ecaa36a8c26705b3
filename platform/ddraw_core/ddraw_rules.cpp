// DirectDraw's rules: the checks of each call, in the order DirectDraw
// makes them, so that a call with two faults gets the same answer from
// every backend.
#include "ddraw_rules.h"

namespace {

constexpr DWORD WIN32_SURFACE_DESC_SIZE = 108;
// The two rules test these bits differently: primary_rule refuses a description with either bit
// set, offscreen_rule one that lacks either.
constexpr DWORD SIZE_FIELDS = DDSD_WIDTH | DDSD_HEIGHT;

HRESULT primary_rule(const DdrawObjectState& ddraw, const DDSURFACEDESC& desc) {
    DWORD caps = desc.ddsCaps.dwCaps;
    bool flipping = (caps & DDSCAPS_FLIP) != 0;
    // DDSCAPS_FLIP and DDSD_BACKBUFFERCOUNT must come together or not at all, and
    // dwBackBufferCount is read only when they do. With flip and complex set, a count of 3 passes,
    // while 0 and 4 are refused.
    bool counted = (desc.dwFlags & DDSD_BACKBUFFERCOUNT) != 0;
    // The primary surface is the screen: its size and format are not asked.
    if ((desc.dwFlags & (SIZE_FIELDS | DDSD_PIXELFORMAT)) != 0 || flipping != counted ||
        (flipping && ((caps & DDSCAPS_COMPLEX) == 0 || desc.dwBackBufferCount == 0 ||
                      desc.dwBackBufferCount > DDRAW_MAX_BACK_BUFFERS))) {
        return DDERR_INVALIDPARAMS;
    }
    // Only a flipping primary needs the exclusive level; a plain one passes here at any level.
    if (flipping && !ddraw.exclusive) {
        return DDERR_NOEXCLUSIVEMODE;
    }
    if (ddraw.primary_exists) {
        return DDERR_PRIMARYSURFACEALREADYEXISTS;
    }
    return DD_OK;
}

HRESULT offscreen_rule(const DDSURFACEDESC& desc) {
    // Both sides must be given and lie in 1 to DDRAW_MAX_SIDE: 16384 passes, 16385 does not.
    if ((desc.dwFlags & SIZE_FIELDS) != SIZE_FIELDS || desc.dwWidth == 0 || desc.dwHeight == 0 ||
        desc.dwWidth > DDRAW_MAX_SIDE || desc.dwHeight > DDRAW_MAX_SIDE ||
        (desc.ddsCaps.dwCaps & (DDSCAPS_FLIP | DDSCAPS_BACKBUFFER)) != 0) {
        return DDERR_INVALIDPARAMS;
    }
    return DD_OK;
}

}  // namespace

bool ddraw_rect_inside(const RECT& rect, LONG width, LONG height) {
    // Right and bottom are exclusive edges and so may equal the size: {0, 0, 640, 480} lies inside
    // 640 x 480. An empty rectangle, left equal to right, passes too.
    return rect.left >= 0 && rect.top >= 0 && rect.left <= rect.right && rect.top <= rect.bottom &&
           rect.right <= width && rect.bottom <= height;
}

bool ddraw_desc_size_ok(DWORD size) {
    return size == sizeof(DDSURFACEDESC) || size == WIN32_SURFACE_DESC_SIZE;
}

HRESULT ddraw_rule_surface_call(const DdrawSurfaceState& surface) {
    return surface.orphaned ? DDERR_INVALIDOBJECT : DD_OK;
}

HRESULT ddraw_rule_lock(const DdrawSurfaceState& surface, const DDSURFACEDESC* desc) {
    if (surface.orphaned) {
        return DDERR_INVALIDOBJECT;
    }
    if (desc == nullptr || !ddraw_desc_size_ok(desc->dwSize)) {
        return DDERR_INVALIDPARAMS;
    }
    // Lost is answered before locked here, so a surface that is both gives DDERR_SURFACELOST; blit
    // and flip answer such a surface with DDERR_SURFACEBUSY.
    if (surface.lost) {
        return DDERR_SURFACELOST;
    }
    if (surface.locked) {
        return DDERR_SURFACEBUSY;
    }
    return DD_OK;
}

// The lost state is not consulted, so a surface lost while it was locked can still be unlocked.
HRESULT ddraw_rule_unlock(const DdrawSurfaceState& surface) {
    if (surface.orphaned) {
        return DDERR_INVALIDOBJECT;
    }
    return surface.locked ? DD_OK : DDERR_NOTLOCKED;
}

HRESULT ddraw_rule_blt(const DdrawSurfaceState& dest, const DdrawSurfaceState* source,
                       const RECT* source_rect) {
    if (dest.orphaned || (source != nullptr && source->orphaned)) {
        return DDERR_INVALIDOBJECT;
    }
    // An orphaned destination is answered before a missing source. From here on source is not
    // null, which the checks below rely on.
    if (source == nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    if (dest.locked || source->locked) {
        return DDERR_SURFACEBUSY;
    }
    if (dest.lost || source->lost) {
        return DDERR_SURFACELOST;
    }
    if (source_rect != nullptr && !ddraw_rect_inside(*source_rect, source->width, source->height)) {
        return DDERR_INVALIDRECT;
    }
    return DD_OK;
}

HRESULT ddraw_rule_flip(const DdrawSurfaceState& front, const DdrawSurfaceState* backs, int count) {
    if (front.orphaned) {
        return DDERR_INVALIDOBJECT;
    }
    if (!front.flippable || count == 0) {
        return DDERR_NOTFLIPPABLE;
    }
    // The whole chain is gathered before anything is answered, so a lock anywhere outranks a loss
    // anywhere: a lost front with backs[1] locked gives DDERR_SURFACEBUSY.
    bool locked = front.locked;
    bool lost = front.lost;
    for (int i = 0; i < count; ++i) {
        locked = locked || backs[i].locked;
        lost = lost || backs[i].lost;
    }
    if (locked) {
        return DDERR_SURFACEBUSY;
    }
    return lost ? DDERR_SURFACELOST : DD_OK;
}

HRESULT ddraw_rule_get_pixel_format(const DdrawSurfaceState& surface, const DDPIXELFORMAT* format) {
    if (surface.orphaned) {
        return DDERR_INVALIDOBJECT;
    }
    // The caller must fill in dwSize before the call; there is no second accepted size as there is
    // for surface descriptions.
    if (format == nullptr || format->dwSize != sizeof(DDPIXELFORMAT)) {
        return DDERR_INVALIDPARAMS;
    }
    return DD_OK;
}

HRESULT ddraw_rule_create_surface(const DdrawObjectState& ddraw, const DDSURFACEDESC* desc,
                                  IUnknown* outer) {
    if (desc == nullptr || !ddraw_desc_size_ok(desc->dwSize) || outer != nullptr ||
        (desc->dwFlags & DDSD_CAPS) == 0) {
        return DDERR_INVALIDPARAMS;
    }
    // The level comes after the description's own form: a null description before any
    // SetCooperativeLevel gives DDERR_INVALIDPARAMS.
    if (!ddraw.level_set) {
        return DDERR_NOCOOPERATIVELEVELSET;
    }
    if (desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) {
        return primary_rule(ddraw, *desc);
    }
    return offscreen_rule(*desc);
}

HRESULT ddraw_rule_set_cooperative_level(HWND window, bool window_known, DWORD flags) {
    if (window != nullptr && !window_known) {
        return DDERR_INVALIDPARAMS;
    }
    // Both bits must be set to count as full screen; the level then excludes DDSCL_NORMAL and
    // needs a window.
    if ((flags & DDRAW_FULL_SCREEN_LEVEL) == DDRAW_FULL_SCREEN_LEVEL) {
        return (flags & DDSCL_NORMAL) != 0 || window == nullptr ? DDERR_INVALIDPARAMS : DD_OK;
    }
    // One of the two bits alone is refused even beside DDSCL_NORMAL. The normal level itself may
    // come with a null window.
    if ((flags & DDRAW_FULL_SCREEN_LEVEL) != 0 || (flags & DDSCL_NORMAL) == 0) {
        return DDERR_INVALIDPARAMS;
    }
    return DD_OK;
}

HRESULT ddraw_rule_set_display_mode(const DdrawObjectState& ddraw, DWORD width, DWORD height) {
    // The level is checked first, so a zero size without the exclusive level gives
    // DDERR_NOEXCLUSIVEMODE.
    if (!ddraw.exclusive) {
        return DDERR_NOEXCLUSIVEMODE;
    }
    return width == 0 || height == 0 ? DDERR_INVALIDPARAMS : DD_OK;
}

HRESULT ddraw_rule_create_clipper(DWORD flags, IUnknown* outer) {
    return flags != 0 || outer != nullptr ? DDERR_INVALIDPARAMS : DD_OK;
}
