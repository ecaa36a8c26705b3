// The display: a framed window on the desktop (or the whole screen) and the
// DirectDraw surfaces behind it, and the presentation of one finished image
// per pass.  DirectDraw is not imported: "ddraw.dll" is loaded when the
// display opens, so a machine without it fails here with a reason instead
// of refusing to start the program.
#include "display/display.h"

#include <ddraw.h>
#include <windows.h>

#include <mmsystem.h>

#include <cstdarg>
#include <cstdio>

#include "display/convert.h"

// WM_SYSCOMMAND ids 1024 to 1039 are zoom commands (the low four bits are
// left out of the comparison, as the system uses them itself), with the low
// three bits as the factor: the menu's 1025, 1026 and 1028 give 1, 2 and 4.
constexpr UINT ZOOM_COMMAND_BASE = 1024;
constexpr WPARAM SYSCOMMAND_ID_MASK = ~static_cast<WPARAM>(0xF);
constexpr WPARAM ZOOM_FACTOR_MASK = 7;
// The system's own commands (SC_CLOSE and the like) start here.
constexpr WPARAM SYSTEM_COMMANDS_FIRST = 0xF000;

int32_t quit_requested = 0;
void (*display_key_pressed)(WPARAM key) = NULL;
void (*display_command)(UINT id) = NULL;

// Bit 30 of a key message's lParam: the key was already down.
constexpr LPARAM KEY_WAS_DOWN = LPARAM{1} << 30;

struct ZoomEntry {
    UINT factor;
    const char* text;
};
static const ZoomEntry ZOOM_ENTRIES[] = {
    {1, "Zoom 1 x 1"},
    {2, "Zoom 2 x 2"},
    {4, "Zoom 4 x 4"},
};

// Full screen takes the deepest of these modes that the screen accepts.
static const DWORD SCREEN_BIT_DEPTHS[] = {32, 24, 16};
// A flipping chain with two back buffers lets the next frame be drawn while
// the last one waits for the flip; one will do, and a plain primary surface
// is tried last (it then fails for want of a back buffer).
static const DWORD PRIMARY_BACK_BUFFERS[] = {2, 1, 0};

// The display's refresh while nothing of it can be seen, which a minimised
// window's passes keep to: a 60 Hz screen's, as the passes of a window
// that is seen keep to it.  Its periods of 16 2/3 ms are counted in whole
// milliseconds from the first unseen update, each due time the start's
// plus k x 1000 / 60, so that the rate is 60 a second however long each
// pass takes, not a wait of 16 ms after every pass.
constexpr DWORD UNSEEN_REFRESH_HZ = 60;
constexpr DWORD MS_PER_SECOND = 1000;
constexpr LONG UNSEEN_REFRESH_MS = MS_PER_SECOND / UNSEEN_REFRESH_HZ;
// How long display_update waits when there is nothing to show it on, so that
// the main loop does not spin a core.
constexpr DWORD CLOSED_DISPLAY_WAIT_MS = 10;

// Room for the platform's reason whole: a backend's reason is at most a
// sentence or two with a user's value of at most 200 characters in it, and
// SDL's own error text is at most 1024 bytes.  The step's name and the
// result's name that follow it are short.
constexpr size_t FAILURE_PART_SIZE = 1536;
constexpr size_t FAILURE_TEXT_SIZE = FAILURE_PART_SIZE + 512;
// Bit 29 of an error code: set in codes that are not the system's own.
constexpr DWORD CUSTOMER_ERROR_BIT = 0x20000000;

static int32_t windowed;
static int32_t display_width;
static int32_t display_height;
static HWND display_window;
static WNDCLASSA display_class;
static HMENU display_menu;
static int32_t display_outer_width;
static int32_t display_outer_height;
static int32_t display_active;
static HMODULE display_library;
static LPDIRECTDRAW display_ddraw;
static LPDIRECTDRAWSURFACE display_primary;
static LPDIRECTDRAWSURFACE display_offscreen;
static LPDIRECTDRAWSURFACE display_back;
static LPDIRECTDRAWCLIPPER display_clipper;
static ConvertFn display_convert;
static int32_t display_bytes_per_pixel;
static const char* display_format = "";
// 1 from a display_open that returned 1 until display_close: only then do
// the surfaces and the converter that display_update needs all exist.
static int32_t display_ready;
// The user's screen-saver setting as display_open found it, and whether
// display_open switched it off (so that display_close gives it back).
static BOOL display_saver_was_active;
static int32_t display_saver_switched_off;
static char display_failure_text[FAILURE_TEXT_SIZE];
// While the window covers the screen: 1, and the outer rectangle it had.
static int32_t display_covering;
static RECT display_window_rect;
// The unseen refresh: the clock when its count of periods started, and the
// periods waited for since (0 while a picture is shown).
static DWORD display_unseen_start;
static DWORD display_unseen_periods;

// ---- failure text ---------------------------------------------------------

static const char* display_result_name(HRESULT result) {
    switch (result) {
        case DDERR_GENERIC:
            return "DDERR_GENERIC";
        case DDERR_SURFACELOST:
            return "DDERR_SURFACELOST";
        case DDERR_INVALIDMODE:
            return "DDERR_INVALIDMODE";
        case DDERR_NOFLIPHW:
            return "DDERR_NOFLIPHW";
        case DDERR_NOTFOUND:
            return "DDERR_NOTFOUND";
        case DDERR_UNSUPPORTED:
            return "DDERR_UNSUPPORTED";
        case DDERR_OUTOFMEMORY:
            return "DDERR_OUTOFMEMORY";
        case DDERR_INVALIDPARAMS:
            return "DDERR_INVALIDPARAMS";
        default:
            return "error";
    }
}

__attribute__((format(printf, 1, 2))) static int32_t display_fail(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(display_failure_text, sizeof(display_failure_text), format, arguments);
    va_end(arguments);
    return 0;
}

// The system's text for the thread's last error, as one line without its
// closing full stop; empty when there is no last error.
static void display_system_reason(char* reason, DWORD size) {
    reason[0] = '\0';
    DWORD error = GetLastError();
    if (error == 0) {
        return;
    }
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                                  error, 0, reason, size, NULL);
    if (length >= size) {
        length = size - 1;
    }
    // The system's text ends in a full stop and a line break; the failure
    // is one line.
    while (length > 0 && (reason[length - 1] == '\n' || reason[length - 1] == '\r' ||
                          reason[length - 1] == '.' || reason[length - 1] == ' ')) {
        --length;
    }
    reason[length] = '\0';
    // A code with bit 29 set is not the system's but the one a backend
    // gives to a reason in words: its number would tell the user nothing.
    const bool backend_reason = (error & CUSTOMER_ERROR_BIT) != 0;
    if (length == 0) {
        std::snprintf(reason, size, "error %u", static_cast<unsigned>(error));
    } else if (!backend_reason) {
        std::snprintf(reason + length, size - length, " (error %u)", static_cast<unsigned>(error));
    }
}

// For the DirectDraw calls: the platform's own reason where the call left
// one in the last error, in the user's words, with the step and the
// result's name after it for a bug report; the step and the result alone
// otherwise.
static int32_t display_fail_result(const char* step, HRESULT result) {
    char reason[FAILURE_PART_SIZE];
    display_system_reason(reason, sizeof(reason));
    if (reason[0] == '\0') {
        return display_fail("%s: %s 0x%08X", step, display_result_name(result),
                            static_cast<unsigned>(result));
    }
    return display_fail("%s (%s: %s 0x%08X)", reason, step, display_result_name(result),
                        static_cast<unsigned>(result));
}

// For the window and library calls, whose reason is the thread's last error.
static int32_t display_fail_system(const char* step) {
    char reason[FAILURE_PART_SIZE];
    display_system_reason(reason, sizeof(reason));
    if (reason[0] == '\0') {
        return display_fail("%s", step);
    }
    return display_fail("%s: %s", step, reason);
}

const char* display_failure() {
    return display_failure_text;
}

const char* display_format_name() {
    return display_ready ? display_format : "";
}

// ---- window ---------------------------------------------------------------

// Arithmetic shifts: a window larger than the screen gets negative
// coordinates, and an odd difference rounds down, also below zero.
static POINT display_centred(int32_t outer_width, int32_t outer_height) {
    POINT at;
    at.x = (GetSystemMetrics(SM_CXSCREEN) - outer_width) >> 1;
    at.y = (GetSystemMetrics(SM_CYSCREEN) - outer_height) >> 1;
    return at;
}

// The largest rectangle of the picture's shape inside area, centred in it.
static RECT display_kept_shape(RECT area) {
    const LONG width = area.right - area.left;
    const LONG height = area.bottom - area.top;
    LONG shown_width = width;
    LONG shown_height = width * display_height / display_width;
    if (shown_height > height) {
        shown_height = height;
        shown_width = height * display_width / display_height;
    }
    const LONG left = area.left + (width - shown_width) / 2;
    const LONG top = area.top + (height - shown_height) / 2;
    return RECT{left, top, left + shown_width, top + shown_height};
}

// Stretches the whole offscreen surface over the client area, whatever size
// the zoom or the user gave the window; the clipper keeps it to the
// window's visible part.
static void display_blit() {
    if (display_primary == NULL || display_offscreen == NULL) {
        return;
    }
    POINT origin = {0, 0};
    ClientToScreen(display_window, &origin);
    RECT destination;
    GetClientRect(display_window, &destination);
    destination.left += origin.x;
    destination.top += origin.y;
    destination.right += origin.x;
    destination.bottom += origin.y;
    if (display_covering) {
        destination = display_kept_shape(destination);
    }
    RECT source = {0, 0, display_width, display_height};
    display_primary->Blt(&destination, display_offscreen, &source, DDBLT_WAIT, NULL);
}

// Back to the framed window, at the rectangle it had before it covered the
// screen.
static void display_uncover(HWND window) {
    display_covering = 0;
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    const RECT& at = display_window_rect;
    SetWindowPos(window, NULL, at.left, at.top, at.right - at.left, at.bottom - at.top,
                 SWP_NOZORDER | SWP_FRAMECHANGED);
}

void display_toggle_full_screen() {
    if (!windowed || display_window == NULL) {
        return;
    }
    if (display_covering) {
        display_uncover(display_window);
        return;
    }
    // As a Windows program covers the screen: a window without a frame,
    // over the whole of it.
    if (!GetWindowRect(display_window, &display_window_rect)) {
        return;
    }
    display_covering = 1;
    SetWindowLongA(display_window, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE));
    SetWindowPos(display_window, NULL, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                 GetSystemMetrics(SM_CYSCREEN), SWP_FRAMECHANGED);
}

int32_t display_full_screen() {
    return display_covering;
}

int32_t display_add_command(UINT id, const char* text) {
    if (display_menu == NULL) {
        return 0;
    }
    return AppendMenuA(display_menu, MF_STRING, id, text) ? 1 : 0;
}

// The frame grows with the client area: factor k gives k times the outer
// size at open.
static void display_zoom(HWND window, int32_t factor) {
    // A zoom is a window's size: a covered screen is given back first.
    if (display_covering) {
        display_uncover(window);
    }
    int32_t outer_width = factor * display_outer_width;
    int32_t outer_height = factor * display_outer_height;
    POINT at = display_centred(outer_width, outer_height);
    SetWindowPos(window, NULL, at.x, at.y, outer_width, outer_height, SWP_NOZORDER);
}

static LRESULT display_window_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            display_blit();
            break;
        case WM_CLOSE:
            // The main loop ends the program; the window stays until then.
            quit_requested = 1;
            return 0;
        case WM_KEYDOWN:
            if (display_key_pressed != NULL && (lParam & KEY_WAS_DOWN) == 0) {
                display_key_pressed(wParam);
            }
            return 0;
        case WM_SYSCOMMAND:
            if ((wParam & SYSCOMMAND_ID_MASK) == ZOOM_COMMAND_BASE) {
                display_zoom(window, static_cast<int32_t>(wParam & ZOOM_FACTOR_MASK));
                return 0;
            }
            if ((wParam & SYSCOMMAND_ID_MASK) >= DISPLAY_COMMAND_FIRST &&
                (wParam & SYSCOMMAND_ID_MASK) < SYSTEM_COMMANDS_FIRST && display_command != NULL) {
                display_command(static_cast<UINT>(wParam & SYSCOMMAND_ID_MASK));
                return 0;
            }
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

static LRESULT display_screen_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            // Full screen is left only by Escape.
            return 0;
        case WM_ACTIVATEAPP:
            display_active = wParam != 0;
            return 0;
        case WM_SETCURSOR:
            SetCursor(NULL);
            return 0;
        case WM_KEYDOWN:
            return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK display_window_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (windowed) {
        return display_window_message(window, message, wParam, lParam);
    }
    return display_screen_message(window, message, wParam, lParam);
}

// ---- opening --------------------------------------------------------------

static HRESULT display_create_surface(DDSURFACEDESC* desc, LPDIRECTDRAWSURFACE* surface) {
    LPDIRECTDRAWSURFACE created = NULL;
    HRESULT result = display_ddraw->CreateSurface(desc, &created, NULL);
    if (result >= 0) {
        *surface = created;
    }
    return result;
}

static int32_t display_open_window(const char* title) {
    RegisterClassA(&display_class);

    RECT outer = {0, 0, display_width, display_height};
    AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
    int32_t outer_width = outer.right - outer.left;
    int32_t outer_height = outer.bottom - outer.top;
    POINT at = display_centred(outer_width, outer_height);
    display_window = CreateWindowExA(0, title, title, WS_OVERLAPPEDWINDOW, at.x, at.y, outer_width,
                                     outer_height, NULL, NULL, NULL, NULL);
    if (display_window == NULL) {
        return display_fail_system("cannot create the window");
    }
    ShowWindow(display_window, SW_SHOWNORMAL);

    display_menu = GetSystemMenu(display_window, FALSE);
    for (const ZoomEntry& entry : ZOOM_ENTRIES) {
        AppendMenuA(display_menu, MF_STRING, ZOOM_COMMAND_BASE + entry.factor, entry.text);
    }
    display_outer_width = outer_width;
    display_outer_height = outer_height;

    HRESULT result = display_ddraw->SetCooperativeLevel(display_window, DDSCL_NORMAL);
    if (result < 0) {
        return display_fail_result("cooperative level refused", result);
    }

    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY;
    result = display_create_surface(&desc, &display_primary);
    if (result < 0) {
        return display_fail_result("primary surface not created", result);
    }

    // No pixel format named: the offscreen surface takes the screen's, so
    // the blit does no conversion of its own.
    desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    desc.dwWidth = static_cast<DWORD>(display_width);
    desc.dwHeight = static_cast<DWORD>(display_height);
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    result = display_create_surface(&desc, &display_offscreen);
    if (result < 0) {
        return display_fail_result("offscreen surface not created", result);
    }

    LPDIRECTDRAWCLIPPER clipper = NULL;
    result = display_ddraw->CreateClipper(0, &clipper, NULL);
    if (result < 0) {
        return display_fail_result("clipper not created", result);
    }
    display_clipper = clipper;
    result = display_clipper->SetHWnd(0, display_window);
    if (result < 0) {
        return display_fail_result("clipper not bound to the window", result);
    }
    result = display_primary->SetClipper(display_clipper);
    if (result < 0) {
        return display_fail_result("clipper not set on the primary surface", result);
    }

    display_back = display_offscreen;
    return 1;
}

static int32_t display_open_screen(const char* title) {
    RegisterClassA(&display_class);
    // Never shown by the program: taking the screen in exclusive mode
    // brings it to the front.
    display_window = CreateWindowExA(0, title, title, WS_POPUP, 0, 0, 0, 0, NULL, NULL, NULL, NULL);
    if (display_window == NULL) {
        return display_fail_system("cannot create the window");
    }

    HRESULT result =
        display_ddraw->SetCooperativeLevel(display_window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    if (result < 0) {
        return display_fail_result("exclusive cooperative level refused", result);
    }

    for (DWORD bits : SCREEN_BIT_DEPTHS) {
        result = display_ddraw->SetDisplayMode(static_cast<DWORD>(display_width),
                                               static_cast<DWORD>(display_height), bits);
        if (result >= 0) {
            break;
        }
    }
    if (result < 0) {
        char step[FAILURE_PART_SIZE];
        std::snprintf(step, sizeof(step), "display mode %dx%d refused at 32, 24 and 16 bits",
                      display_width, display_height);
        return display_fail_result(step, result);
    }

    for (DWORD back_buffers : PRIMARY_BACK_BUFFERS) {
        DDSURFACEDESC desc = {};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY;
        if (back_buffers > 0) {
            desc.dwFlags |= DDSD_BACKBUFFERCOUNT;
            desc.dwBackBufferCount = back_buffers;
            desc.ddsCaps.dwCaps |= DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        }
        result = display_create_surface(&desc, &display_primary);
        if (result >= 0) {
            break;
        }
    }
    if (result < 0) {
        return display_fail_result("primary surface not created", result);
    }

    DDSCAPS caps = {DDSCAPS_BACKBUFFER};
    LPDIRECTDRAWSURFACE back = NULL;
    result = display_primary->GetAttachedSurface(&caps, &back);
    if (result < 0) {
        return display_fail_result("no back buffer attached to the primary surface", result);
    }
    display_back = back;
    return 1;
}

// Loads DirectDraw at run time and creates its object: a machine without it
// fails here with a reason instead of refusing to start the program.
static int32_t display_create_ddraw() {
    display_library = LoadLibraryA("ddraw.dll");
    if (display_library == NULL) {
        return display_fail_system("cannot load ddraw.dll");
    }
    // Through void*: the entry point's real type is known only to the caller,
    // from the declaration in ddraw.h.
    typedef decltype(&DirectDrawCreate) DirectDrawCreateFn;
    DirectDrawCreateFn create = reinterpret_cast<DirectDrawCreateFn>(
        reinterpret_cast<void*>(GetProcAddress(display_library, "DirectDrawCreate")));
    if (create == NULL) {
        return display_fail_system("ddraw.dll has no DirectDrawCreate");
    }
    LPDIRECTDRAW ddraw = NULL;
    HRESULT result = create(NULL, &ddraw, NULL);
    if (result < 0) {
        return display_fail_result("DirectDrawCreate failed", result);
    }
    display_ddraw = ddraw;
    return 1;
}

// The converter for the primary surface's pixel format; a screen without
// RGB, or with a format none of the converters writes, cannot be shown.
static int32_t display_choose_converter() {
    DDPIXELFORMAT format = {};
    format.dwSize = sizeof(format);
    HRESULT result = display_primary->GetPixelFormat(&format);
    if (result < 0) {
        return display_fail_result("cannot read the screen's pixel format", result);
    }
    if ((format.dwFlags & DDPF_RGB) == 0) {
        return display_fail(
            "the screen has no RGB pixel format, and Flarewake needs one (flags 0x%X, %u bits)",
            static_cast<unsigned>(format.dwFlags), static_cast<unsigned>(format.dwRGBBitCount));
    }
    display_convert = convert_select(format.dwRGBBitCount, format.dwRBitMask, format.dwGBitMask,
                                     format.dwBBitMask);
    display_bytes_per_pixel = static_cast<int32_t>(format.dwRGBBitCount / 8);
    const char* name = convert_format_name(format.dwRGBBitCount, format.dwRBitMask,
                                           format.dwGBitMask, format.dwBBitMask);
    display_format = name != NULL ? name : "";
    if (display_convert == NULL) {
        return display_fail(
            "no converter for the screen's format: %u bits, masks 0x%X 0x%X 0x%X",
            static_cast<unsigned>(format.dwRGBBitCount), static_cast<unsigned>(format.dwRBitMask),
            static_cast<unsigned>(format.dwGBitMask), static_cast<unsigned>(format.dwBBitMask));
    }
    return 1;
}

// Switches the screen saver off while the display is open.  The setting is
// the user's: it is remembered so that display_close gives back what it
// found, and one that cannot be read is taken as on.
static void display_hold_screen_saver() {
    BOOL saver_active = TRUE;
    if (!SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &saver_active, 0)) {
        saver_active = TRUE;
    }
    display_saver_was_active = saver_active;
    // Last argument 0: neither written to the user's profile nor announced.
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, NULL, 0);
    display_saver_switched_off = 1;
}

int32_t display_open(const char* title, int32_t width, int32_t height, int32_t windowed_mode) {
    windowed = windowed_mode;
    display_width = width;
    display_height = height;
    display_failure_text[0] = '\0';
    // A failing step reports the last error as its reason: an error left by
    // some earlier call must not be taken for it.
    SetLastError(0);

    if (!display_create_ddraw()) {
        return 0;
    }
    display_class = WNDCLASSA{};
    display_class.style = windowed ? CS_HREDRAW | CS_VREDRAW : 0;
    display_class.lpfnWndProc = display_window_proc;
    display_class.hCursor = windowed ? LoadCursorA(NULL, IDC_ARROW) : NULL;
    display_class.lpszClassName = title;
    if (!(windowed ? display_open_window(title) : display_open_screen(title))) {
        return 0;
    }
    if (!display_choose_converter()) {
        return 0;
    }
    display_hold_screen_saver();
    display_ready = 1;
    return 1;
}

// ---- closing --------------------------------------------------------------

// Releases what exists, whichever step of display_open was reached: every
// interface the display holds once, the surfaces before the DirectDraw
// object that made them.
void display_close() {
    display_ready = 0;
    if (display_clipper != NULL) {
        display_clipper->Release();
        display_clipper = NULL;
    }
    // Full screen: the reference that GetAttachedSurface gave; the buffer
    // itself goes with its primary surface.
    if (display_back != NULL && display_back != display_offscreen) {
        display_back->Release();
    }
    display_back = NULL;
    if (display_offscreen != NULL) {
        display_offscreen->Release();
        display_offscreen = NULL;
    }
    if (display_primary != NULL) {
        display_primary->Release();
        display_primary = NULL;
    }
    if (display_ddraw != NULL) {
        display_ddraw->RestoreDisplayMode();
        display_ddraw->SetCooperativeLevel(display_window, DDSCL_NORMAL);
        display_ddraw->Release();
        display_ddraw = NULL;
    }
    if (display_window != NULL) {
        DestroyWindow(display_window);
        display_window = NULL;
    }
    display_menu = NULL;
    display_covering = 0;
    if (display_library != NULL) {
        FreeLibrary(display_library);
        display_library = NULL;
    }
    if (display_saver_switched_off) {
        SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, display_saver_was_active, NULL, 0);
        display_saver_switched_off = 0;
    }
    display_convert = NULL;
    display_active = 0;
    display_unseen_periods = 0;
}

// ---- presenting -----------------------------------------------------------

// Only the display window's messages: a null window would take every
// message of the thread, those meant for other windows and none included.
static void display_pump() {
    if (display_window == NULL) {
        return;
    }
    MSG message;
    while (PeekMessageA(&message, display_window, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// A minimised window, or one that other windows wholly cover, shows none
// of what is drawn into it.  Where the system composites windows (a
// compositing window manager, Windows' desktop composition) a covered
// window still has all of its client area to draw, and is drawn.
static bool display_window_unseen() {
    if (IsIconic(display_window)) {
        return true;
    }
    HDC dc = GetDC(display_window);
    if (dc == NULL) {
        return false;
    }
    RECT visible;
    const bool unseen = GetClipBox(dc, &visible) == NULLREGION;
    ReleaseDC(display_window, dc);
    return unseen;
}

int32_t display_picture_seen() {
    if (!display_ready) {
        return 0;
    }
    if (!windowed) {
        return display_active;
    }
    return display_window_unseen() ? 0 : 1;
}

static DWORD display_unseen_due(DWORD periods) {
    return display_unseen_start +
           static_cast<DWORD>(static_cast<uint64_t>(periods) * MS_PER_SECOND / UNSEEN_REFRESH_HZ);
}

// Waits for the end of the unseen refresh's next period.  The first unseen
// update starts the count, and so does one that comes a period or more
// after its period ended (a pass that took long, a busy machine): the
// passes then go on from now rather than hurry to make up the periods they
// missed.  The clock's differences are taken as signed, so that its wrap
// after 49 days changes nothing.
static void display_wait_unseen_refresh() {
    const DWORD now = timeGetTime();
    ++display_unseen_periods;
    DWORD due = display_unseen_due(display_unseen_periods);
    if (display_unseen_periods == 1 || static_cast<LONG>(now - due) >= UNSEEN_REFRESH_MS) {
        display_unseen_start = now;
        display_unseen_periods = 1;
        due = display_unseen_due(1);
    }
    const auto wait = static_cast<LONG>(due - now);
    if (wait > 0) {
        Sleep(static_cast<DWORD>(wait));
    }
}

int32_t display_update(const uint32_t* pixels) {
    display_pump();
    if (!display_ready) {
        Sleep(CLOSED_DISPLAY_WAIT_MS);
        return 0;
    }
    if (!windowed && !display_active) {
        Sleep(1);
        return 1;
    }

    // An unseen window shows no picture: none is converted or blitted, and
    // a wait for the refresh keeps the passes at the display's pace.
    if (windowed && display_window_unseen()) {
        display_wait_unseen_refresh();
        return 1;
    }
    display_unseen_periods = 0;

    // Cheap when nothing was lost; a lost surface (another program took the
    // screen) gets its memory back here, before the lock.
    display_primary->Restore();
    if (windowed) {
        display_offscreen->Restore();
    }

    {
        DDSURFACEDESC desc = {};
        desc.dwSize = sizeof(desc);
        if (display_back->Lock(NULL, &desc, DDLOCK_WAIT | DDLOCK_SURFACEMEMORYPTR, NULL) < 0) {
            return 0;
        }
        // Straight into the surface, top row first; the pitch may exceed a row.
        convert_picture(display_convert, desc.lpSurface, static_cast<int32_t>(desc.lPitch), pixels,
                        display_width, display_height, display_bytes_per_pixel);
        display_back->Unlock(desc.lpSurface);
    }

    if (windowed) {
        display_blit();
    } else {
        display_primary->Flip(NULL, DDFLIP_WAIT);
    }
    Sleep(0);
    return 1;
}
