// DirectDraw's object model, written once for every backend: the
// DirectDraw object, its surfaces and clippers, their reference counts, the
// cooperative level and the display mode, one primary surface at a time,
// flipping chains, locks, lost surfaces and Restore, and surface memory
// with its pitch.  Each call is checked by DirectDraw's rules
// (ddraw_rules.h) before anything happens.
//
// What differs between backends sits behind a small driver table: the
// desktop backend's driver shows pictures through SDL, the fake's records
// calls, scripts outcomes and keeps a record of misuse.  A backend's own
// DirectDrawCreate makes the object with ddraw_core_create.  The program's
// modules never include this header.
//
// Objects are kept, emptied of their memory, after they are destroyed, so
// that a call on a released interface is answered (DDERR_INVALIDOBJECT, and
// a misuse for the driver's record) instead of touching freed memory.
#pragma once

#include <ddraw.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ddraw_rules.h"

struct DdrawDriver;
struct DdrawObject;
struct DdrawSurface;

// How the program's references to an interface stand.  references counts
// what the program holds (AddRef, Release and what the creating call
// gave); an object is destroyed when the last goes, or with what owns it
// (back buffers with their primary, everything with the DirectDraw
// object), and released_by_owner tells the latter.
struct DdrawLife {
    std::string name;
    int32_t references = 1;
    bool destroyed = false;
    bool released_by_owner = false;
};

// A primary surface outside a display mode stands for the desktop; inside
// one it is the front of the full screen (with or without back buffers).
enum class DdrawSurfaceKind { desktop, front, back, offscreen };

struct DdrawClipper final : IDirectDrawClipper {
    DdrawLife life;
    DdrawObject* ddraw = nullptr;
    HWND window = nullptr;
    // Surfaces the clipper is set on hold it without a reference of the
    // program's.
    int32_t holders = 0;

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT SetHWnd(DWORD flags, HWND window) override;
};

struct DdrawSurface final : IDirectDrawSurface {
    DdrawLife life;
    DdrawObject* ddraw = nullptr;  // none once the DirectDraw object is gone
    DdrawSurfaceKind kind = DdrawSurfaceKind::offscreen;
    DWORD caps = 0;
    DDPIXELFORMAT format{};
    LONG width = 0;
    LONG height = 0;
    LONG pitch = 0;
    // height x pitch bytes; empty for a desktop primary that the driver
    // gives no memory of its own.  While the driver's lock_memory gives
    // memory of its own for the surface, the contents are there.
    std::vector<uint8_t> memory;
    bool locked = false;
    bool lost = false;
    uint8_t* lock_address = nullptr;
    int32_t flips = 0;
    // A front's back buffers, front to back: they live and die with it.
    DdrawSurface* chain[DDRAW_MAX_BACK_BUFFERS] = {};
    int chain_length = 0;
    DdrawSurface* front = nullptr;  // a back buffer's
    DdrawClipper* clipper = nullptr;
    // What the driver keeps for the surface (a texture, ...).
    void* driver_data = nullptr;

    ULONG AddRef() override;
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
};

struct DdrawObject final : IDirectDraw {
    DdrawLife life;
    void* driver_data = nullptr;
    DWORD level = 0;  // the flags of the last level set, 0 before any
    bool exclusive = false;
    HWND window = nullptr;
    bool mode_set = false;
    DWORD mode_width = 0;
    DWORD mode_height = 0;
    DWORD mode_bits = 0;
    DDPIXELFORMAT mode_format{};
    DdrawSurface* primary = nullptr;

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* clipper, IUnknown* outer) override;
    HRESULT CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface,
                          IUnknown* outer) override;
    HRESULT RestoreDisplayMode() override;
    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bits_per_pixel) override;
};

// What a call names, for a driver that logs calls: the object called, the
// other object it names (a blit's source, a clipper), rectangles, flags,
// numbers (sizes, bits, counts), a window, a description.
struct DdrawCall {
    const char* name;
    const DdrawLife* object;
    const DdrawLife* other;
    const RECT* first_rect;
    const RECT* second_rect;
    DWORD flags;
    DWORD numbers[3];
    HWND window;
    const DDSURFACEDESC* desc;
};

// What each backend provides.  A null entry does nothing (or succeeds).
struct DdrawDriver {
    // The call log: every call, before it takes effect.
    void (*log)(const DdrawCall& call);
    // A scripted outcome for the call by name: a negative one fails it.
    HRESULT (*scripted)(const char* call);
    // A misuse that DirectDraw would not forgive, answered by the rules.
    void (*misuse)(const std::string& what);
    // Why a call failed, for the last error.
    void (*reason)(const std::string& why);

    // Whether a window handle names a live window of the backend.
    bool (*window_known)(HWND window);
    // The screen's format as the program sees it now.
    DDPIXELFORMAT (*screen_format)(const DdrawObject* ddraw);
    // The size of a desktop primary's memory; 0 x 0 gives it none (the
    // program then cannot lock it).
    void (*desktop_size)(const DdrawObject* ddraw, LONG* width, LONG* height);
    // Bytes from one row of a surface to the next.
    LONG (*pitch)(LONG width, DWORD bits);
    // The byte a new surface's memory holds.
    uint8_t fill;

    // May refuse a primary surface with this many back buffers.
    HRESULT (*check_primary)(const DdrawObject* ddraw, DWORD back_buffers);
    // The format of a new offscreen surface (the screen's unless the
    // description asks for one).
    HRESULT(*offscreen_format)
    (const DdrawObject* ddraw, const DDSURFACEDESC& desc, DDPIXELFORMAT* format);
    // Enters (or changes) the display mode, giving its format.
    HRESULT(*enter_mode)
    (DdrawObject* ddraw, DWORD width, DWORD height, DWORD bits, DDPIXELFORMAT* format);
    // Leaves the display mode.
    void (*leave_mode)(DdrawObject* ddraw);

    // Shows source's rectangle over dest's (a desktop primary: screen
    // coordinates, null for the whole window).
    HRESULT(*blt)
    (DdrawSurface* dest, DdrawSurface* source, const RECT* dest_rect, const RECT& source_rect);
    // Shows the front of the full screen, after a flip or a write into it.
    HRESULT (*show_front)(DdrawSurface* front);
    // The surface's memory changed (an unlock, a flip, a restore).
    void (*changed)(DdrawSurface* surface);
    // The surface was restored from a loss: its contents are the driver's.
    void (*restored)(DdrawSurface* surface);
    // The surface is destroyed: whatever the driver kept for it goes.
    void (*destroyed)(DdrawSurface* surface);
    // Where a lock of the surface gives access: null for the surface's own
    // memory, or memory of the driver's that holds the surface's contents
    // in its place, at the same pitch, as video memory would.
    uint8_t* (*lock_memory)(DdrawSurface* surface);
};

// Makes a DirectDraw object behind the driver (one driver per process: the
// backend's); the backend's DirectDrawCreate has checked its own arguments
// and started what it needs.
LPDIRECTDRAW ddraw_core_create(const DdrawDriver* driver, void* driver_data);

// Every DirectDraw object, surface and clipper made since the reset, in
// order of creation; destroyed ones stay listed.
const std::vector<DdrawObject*>& ddraw_core_objects();
const std::vector<DdrawSurface*>& ddraw_core_surfaces();
const std::vector<DdrawClipper*>& ddraw_core_clippers();

// Every surface of the object that has memory is lost (the desktop has
// none to lose): the screen was taken from the program.
void ddraw_core_lose_surfaces(DdrawObject* ddraw);
// The window is gone: an object whose level named it keeps no level.
void ddraw_core_window_gone(HWND window);
// Frees every object: for a test double's reset only.
void ddraw_core_reset();
