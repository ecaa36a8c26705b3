// DirectDraw's rules, written once for every backend that implements the
// platform's DirectDraw: which call is refused, and with which result.  A
// backend keeps its own objects, describes the ones a call touches in the
// records below, and asks the rule before it acts; only a call the rule
// lets through is the backend's to carry out (or to refuse for a reason of
// its own).  The program's modules never include this header.
//
// The results are DirectDraw's own where it has one for the misuse: a
// locked surface is busy for a second lock, a blit and a flip; an unlock
// without a lock is "not locked"; a flip of a surface without a chain is
// "not flippable".  A surface whose DirectDraw object was released is an
// invalid object to every call but Release: DirectDraw destroys such
// surfaces, the backends keep them so that the misuse is answered instead
// of touching freed memory.
#pragma once

#include <ddraw.h>

// The longest flipping chain behind a primary surface, and the longest side
// of an offscreen surface.
constexpr int DDRAW_MAX_BACK_BUFFERS = 3;
constexpr DWORD DDRAW_MAX_SIDE = 16384;
// The cooperative level that takes the screen: exclusive and full screen.
constexpr DWORD DDRAW_FULL_SCREEN_LEVEL = DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN;

// Whether a rectangle lies within a surface of this size, none of its
// sides reversed.
bool ddraw_rect_inside(const RECT& rect, LONG width, LONG height);

// What the rules need to know of one surface.
struct DdrawSurfaceState {
    bool orphaned;  // its DirectDraw object was released
    bool locked;
    bool lost;
    bool flippable;  // the front of a chain with at least one back buffer
    LONG width;
    LONG height;
};

// What the rules need to know of the DirectDraw object.
struct DdrawObjectState {
    bool level_set;  // SetCooperativeLevel has succeeded once
    bool exclusive;
    bool primary_exists;
};

// Every call of a surface but Release starts here: an orphan is refused.
// Restore, SetClipper and GetAttachedSurface have no other rule.
HRESULT ddraw_rule_surface_call(const DdrawSurfaceState& surface);

// The size of a surface description: that of this build, or 108, its size
// on 32-bit Windows (a 4-byte surface pointer), which code written there
// passes.
bool ddraw_desc_size_ok(DWORD size);

// Lock: an orphan, a record of the wrong size, a lost surface, a locked one.
HRESULT ddraw_rule_lock(const DdrawSurfaceState& surface, const DDSURFACEDESC* desc);
HRESULT ddraw_rule_unlock(const DdrawSurfaceState& surface);

// Blt from source onto dest: no source, a locked or lost surface, a source
// rectangle (null for the whole source) that leaves the source.
HRESULT ddraw_rule_blt(const DdrawSurfaceState& dest, const DdrawSurfaceState* source,
                       const RECT* source_rect);

// Flip of front, whose chain's surfaces are backs[0 .. count-1].
HRESULT ddraw_rule_flip(const DdrawSurfaceState& front, const DdrawSurfaceState* backs, int count);

HRESULT ddraw_rule_get_pixel_format(const DdrawSurfaceState& surface, const DDPIXELFORMAT* format);

// CreateSurface: a description of the right size with capabilities, no
// outer object; a level first; one primary at a time; a flipping chain
// needs the exclusive level, the complex capability and a back buffer
// count of 1 to DDRAW_MAX_BACK_BUFFERS; an offscreen surface needs its size,
// up to DDRAW_MAX_SIDE.
HRESULT ddraw_rule_create_surface(const DdrawObjectState& ddraw, const DDSURFACEDESC* desc,
                                  IUnknown* outer);

// SetCooperativeLevel: the normal level, or exclusive full screen with a
// window; window_known tells whether a given window is one of the
// backend's live windows.
HRESULT ddraw_rule_set_cooperative_level(HWND window, bool window_known, DWORD flags);

// SetDisplayMode needs the exclusive level and a size.
HRESULT ddraw_rule_set_display_mode(const DdrawObjectState& ddraw, DWORD width, DWORD height);

// CreateClipper takes no flags and no outer object.
HRESULT ddraw_rule_create_clipper(DWORD flags, IUnknown* outer);
