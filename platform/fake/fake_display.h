// The test double's windows, messages, system menu, cursor, screen,
// run-time library loading, screen-saver switch and DirectDraw: state that a
// test sets, outcomes that a test scripts per call, and records that a test
// reads afterwards.  fake::reset() puts all of it back (reset_display()).
//
// What the fake checks as the real system would: a window needs a
// registered class; DirectDraw needs "ddraw.dll" loaded.  DirectDraw's own
// rules (surfaces need a cooperative level, a flipping chain needs exclusive
// mode, one primary surface at a time, a lost surface cannot be locked until
// restored, a locked surface can be neither locked again nor blitted or
// flipped) are the shared object model's (platform/ddraw_core), which the
// desktop backend uses too; tests/conformance holds both to them.  Misuse
// the system would not forgive (a call on a released interface, a reference
// released twice, an unlock without a lock, a locked surface used, a call on
// a destroyed window) is answered as the desktop backend answers it, and
// also recorded in faults().
//
// Calls are logged with fake::log_call; windows are named "window1", ...
// in order of creation, DirectDraw objects as surface() and ddraw_objects()
// name them, rectangles "left top right bottom" (SetWindowPos and
// CreateWindowExA: "x y width height"), numbers as given and flags in hex:
//   RegisterClassA(Flarewake)
//   CreateWindowExA(Flarewake, Flarewake, 0xCF0000, 348 250 328 267)
//   ShowWindow(window1, 1)          SetWindowPos(window1, 184 117 656 534, 0x4)
//   GetSystemMenu(window1, 0)       AppendMenuA(window1, 0x0, 1025, Zoom 1 x 1)
//   DefWindowProcA(window1, 0xF, 0) TranslateMessage / DispatchMessageA(window1, 0x10, 0)
//   DestroyWindow(window1)          LoadCursorA(32512)   SetCursor(none | arrow | other)
//   LoadLibraryA(ddraw.dll)         GetProcAddress(DirectDrawCreate)   FreeLibrary(ddraw.dll)
//   SystemParametersInfoA(17, 0, 0) (action, uiParam, winIni)
//   DirectDrawCreate(default driver)  SetCooperativeLevel(window1, 0x8)
//   SetDisplayMode(320, 240, 32)    RestoreDisplayMode()
//   CreateSurface(flags 0x21, caps 0x4218, 0 x 0, back buffers 2)
//   CreateClipper(0x0)  SetHWnd(window1, 0x0)  SetClipper(primary, clipper)
//   GetAttachedSurface(primary, 0x4)  GetPixelFormat(primary)  Restore(primary)
//   Lock(back1, whole, 0x1)  Unlock(back1)  Flip(primary, 0x1)
//   Blt(primary, 352 273 672 513, offscreen, 0 0 320 240, 0x1000000)
//   AddRef(clipper)  Release(clipper)
// GetSystemMetrics, AdjustWindowRect, GetClientRect, ClientToScreen,
// IsIconic, GetDC, ReleaseDC, GetClipBox and PeekMessageA answer without a
// log line.
#pragma once

#include <ddraw.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fake {

// ---- hooks ---------------------------------------------------------------
// Runs action every time the named call of this part of the fake is made
// ("ShowWindow", "Lock", "DestroyWindow", ...), after it is logged and
// before it takes effect.  Lets a test send a message from inside a window
// call or post one in the middle of a pass.
void on_call(const std::string& name, std::function<void()> action);

// ---- misuse --------------------------------------------------------------
std::vector<std::string> faults();

// ---- screen and windows --------------------------------------------------
// GetSystemMetrics(SM_CXSCREEN / SM_CYSCREEN); 1024 x 768 unless set.
void set_screen_size(int32_t width, int32_t height);
// The frame that AdjustWindowRect adds around a client area of an
// overlapped window, and that GetClientRect and ClientToScreen take off:
// thicknesses left, top, right, bottom.  {4, 23, 4, 4} unless set.  A popup
// window has none.
void set_window_frame(const RECT& frame);
// CreateWindowExA returns none and sets the thread's last error to error.
void fail_window_creation(DWORD error);

struct MenuItem {
    UINT flags;
    UINT_PTR id;
    std::string text;
};

struct WindowClass {
    std::string name;
    UINT style;
    WNDPROC proc;
    int class_extra;
    int window_extra;
    HINSTANCE instance;
    HICON icon;
    HCURSOR cursor;
    HBRUSH background;
    bool has_menu_name;
};

struct Window {
    HWND handle;
    std::string class_name;
    std::string title;
    DWORD ex_style;
    DWORD style;
    // Outer rectangle, screen coordinates.
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    HWND parent;
    HMENU menu;
    HINSTANCE instance;
    bool shown;
    bool minimised;  // by ShowWindow's SW_SHOWMINIMIZED, SW_MINIMIZE and the like
    bool covered;    // wholly, by other windows: cover_window
    bool destroyed;
    // The system's own items first ("Restore" ... "Close"), then whatever
    // AppendMenuA added.
    std::vector<MenuItem> system_menu;
};

// Every class registered and every window created since the reset, in
// order; destroyed windows stay listed.
std::vector<WindowClass> window_classes();
std::vector<Window> windows();
// The last window created (none when there is no window).
HWND last_window();
// Another window covers all of this one, or no longer does: GetClipBox
// then finds none of it to draw.
void cover_window(HWND window, bool covered);

// What LoadCursorA(NULL, IDC_ARROW) answers, and the cursor last set.
HCURSOR arrow_cursor();
HCURSOR current_cursor();

// ---- messages ------------------------------------------------------------
// Queues a message for PeekMessageA; a null window makes it a message of
// the thread.
void post_message(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Calls the window's procedure at once, as the system does for messages it
// sends from inside window calls.
LRESULT send_message(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Messages still queued, for any window or the thread.
std::vector<MSG> queued_messages();

// ---- library loading -----------------------------------------------------
// LoadLibraryA("ddraw.dll") fails with ERROR_MOD_NOT_FOUND (126).
void set_ddraw_library_missing(bool missing);
// GetProcAddress(ddraw, "DirectDrawCreate") fails with ERROR_PROC_NOT_FOUND
// (127).
void set_ddraw_entry_missing(bool missing);
// Loads of "ddraw.dll" not yet freed.
int32_t libraries_loaded();

// ---- screen saver --------------------------------------------------------
// SPI_GETSCREENSAVEACTIVE answers this; SPI_SETSCREENSAVEACTIVE sets it.
// On unless set.
void set_screen_saver_active(bool active);
bool screen_saver_active();

// ---- DirectDraw ----------------------------------------------------------
// The pixel format that every surface reports and is laid out in:
// XRGB 32 bits unless set.  A palette format has 8 bits per pixel.
void set_pixel_format(const DDPIXELFORMAT& format);
DDPIXELFORMAT rgb_format(DWORD bits, DWORD red_mask, DWORD green_mask, DWORD blue_mask);
DDPIXELFORMAT palette_format();

// SetDisplayMode at these bits per pixel fails with DDERR_INVALIDMODE.
void refuse_display_mode(DWORD bits);
// CreateSurface of a primary surface with this many back buffers (0: a
// plain primary surface) fails with DDERR_NOFLIPHW.
void refuse_primary(DWORD back_buffers);
// The next calls of a DirectDraw entry, one per call, return these results
// (a negative one fails the call, creating nothing); then the calls behave
// as scripted otherwise.  Names: "DirectDrawCreate", "SetCooperativeLevel",
// "SetDisplayMode", "CreateSurface", "CreateClipper", "SetHWnd",
// "SetClipper", "GetAttachedSurface", "GetPixelFormat", "Lock", "Restore",
// "Blt", "Flip".
void script_results(const std::string& call, const std::vector<HRESULT>& results);
// Every surface created from now on has a pitch of this many bytes more
// than its row needs.  0 unless set.
void set_pitch_padding(int32_t bytes);
// Every surface that exists is lost: Lock fails with DDERR_SURFACELOST until
// the surface is restored.
void lose_surfaces();

// The byte every surface's memory holds when it is made.
constexpr uint8_t SURFACE_FILL = 0xA5;

struct Surface {
    // "primary", "offscreen", "back1", "back2"; "surface" otherwise.
    std::string name;
    DWORD caps;
    int32_t width;
    int32_t height;
    int32_t pitch;
    int32_t bytes_per_pixel;
    std::vector<uint8_t> memory;  // height x pitch bytes
    bool lost;
    bool locked;
    int32_t flips;
};
// The last surface made under that name; empty name when there is none.
Surface surface(const std::string& name);

// Every interface the fake handed out: "ddraw", "clipper" or a surface
// name.  references counts those the program holds (AddRef, Release and
// what the creating call gave); an object is destroyed when the program's
// last reference goes, or with what owns it (back buffers with their
// primary surface, everything with the DirectDraw object) - released_by_owner
// tells that the program left it to its owner.
struct DirectDrawObject {
    std::string name;
    int32_t references;
    bool destroyed;
    bool released_by_owner;
};
std::vector<DirectDrawObject> ddraw_objects();

// The cooperative level set last (0 before any), and the display mode set
// last (bits 0 when none is set or it was restored).
DWORD cooperative_level();
struct DisplayMode {
    DWORD width;
    DWORD height;
    DWORD bits;
};
DisplayMode display_mode();

}  // namespace fake
