// Windows and messages over SDL: one SDL window with its renderer per HWND,
// and the messages that PeekMessageA makes from SDL's events.  The class
// table and the queue's rules are the window core's (window_core.h).
//
// Frames belong to the window manager: a window's outer size is its client
// size, and positions are those of the client area.  Windows and messages
// are used from the thread that created them, as SDL's video requires.
#include <signal.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sdl_backend.h"
#include "window_core.h"
// After SDL.h, which it needs.
#include <SDL_test_font.h>

// ---- video -------------------------------------------------------------------------

// SDL turns SIGINT and SIGTERM into its quit event; a closed terminal
// (SIGHUP) must end the program the same way, not by the signal's default,
// which would lose what a recording holds.
static volatile std::sig_atomic_t hang_up_received = 0;

static void on_hang_up(int) {
    hang_up_received = 1;
}

static void sdl_hang_up_start() {
    struct sigaction action {};
    action.sa_handler = on_hang_up;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &action, nullptr);
}

bool sdl_video_start() {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        return true;
    }
    // The screen saver follows SystemParametersInfoA only, not SDL's start.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // A close request is the window procedure's to answer, not SDL's.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The click that focuses a window also opens its menu.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The window's surface is its own memory, not an OpenGL texture: SDL
    // would otherwise show even the software renderer's pictures through
    // OpenGL.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Only drivers that show something on a screen: SDL would otherwise
    // fall back to drawing offscreen, where nobody sees the window.  A
    // desktop is tried only where the environment names one, so that no
    // library complains on stderr about a desktop that is not there.  An
    // SDL_VIDEODRIVER of the user's own wins over this list.
    std::string drivers;
    if (const char* x = std::getenv("DISPLAY"); x != nullptr && x[0] != '\0') {
        drivers += "x11,";
    }
    if (const char* w = std::getenv("WAYLAND_DISPLAY"); w != nullptr && w[0] != '\0') {
        drivers += "wayland,";
    }
    drivers += "KMSDRM";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // What the user can do about it, where the environment tells;
        // SDL's own words otherwise.
        std::string missing = sdl_x11_missing_display();
        posix_fail("no display to open the window on: " +
                   (missing.empty() ? std::string(SDL_GetError()) : missing));
        return false;
    }
    sdl_x11_handle_errors();
    sdl_keys_start();
    sdl_hang_up_start();
    return true;
}

// ---- classes -------------------------------------------------------------------------

// The class table is the window core's, as the fake's is.
ATOM WINAPI RegisterClassA(const WNDCLASSA* window_class) {
    return window_core_register_class(window_class);
}

// ---- windows ---------------------------------------------------------------------------

static std::vector<SdlWindow*> windows;

SdlWindow* sdl_window_from(HWND window) {
    auto* record = reinterpret_cast<SdlWindow*>(window);
    if (record != nullptr && std::find(windows.begin(), windows.end(), record) != windows.end()) {
        return record;
    }
    return nullptr;
}

static SdlWindow* checked_window(HWND window) {
    SdlWindow* record = sdl_window_from(window);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    }
    return record;
}

SdlWindow* sdl_window_by_id(Uint32 id) {
    for (SdlWindow* window : windows) {
        if (window->id == id) {
            return window;
        }
    }
    return nullptr;
}

// A window manager places a new window's frame at the asked position, but
// positions here are those of the client area (the frame is the manager's);
// once the window is shown and its frame known, the client area is moved
// where it was asked to be, as every later move does.
static void show_placed(SdlWindow* window) {
    constexpr Uint32 FRAME_WAIT_MS = 500;
    SDL_ShowWindow(window->sdl);
    if (!window->placed) {
        return;
    }
    window->placed = false;
    // SDL learns the frame from the window manager's answer, which comes
    // as an event shortly after the window is mapped.
    if (sdl_x11_window_manager_present()) {
        Uint32 start = SDL_GetTicks();
        int top = 0;
        int left = 0;
        int bottom = 0;
        int right = 0;
        while (SDL_GetTicks() - start < FRAME_WAIT_MS) {
            SDL_PumpEvents();
            if (SDL_GetWindowBordersSize(window->sdl, &top, &left, &bottom, &right) == 0 &&
                top + left + bottom + right > 0) {
                break;
            }
            SDL_Delay(5);
        }
    }
    SDL_SetWindowPosition(window->sdl, window->x, window->y);
}

// A 320 x 240 picture scaled by a small factor needs no GPU: SDL's software
// renderer draws into the window's own surface (on X11, shared-memory
// images) with SDL's scaled blit.  SDL's OpenGL renderer on a software
// rasteriser took six to seven times the CPU per picture (under Xvfb, 1.9
// against 0.29 ms at zoom 1, 7.1 against 1.0 ms at zoom 4), and some 85 MB
// and 30 threads more.  So OpenGL is tried only where the machine has a GPU, and
// kept only when the renderer it reports is not one of Mesa's software
// rasterisers (an X server without the GPU, as Xvfb, gets those on any
// machine).  The wait for the display's refresh is DirectDraw's
// (sdl_ddraw.cpp), not the renderer's, in both cases.

// The names OpenGL gives its software rasterisers: Mesa's llvmpipe,
// softpipe and swrast (which calls itself "Software Rasterizer").
static bool software_rasteriser(const char* name) {
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
        if (std::strstr(name, software) != nullptr) {
            return true;
        }
    }
    return false;
}

// True when the renderer draws through OpenGL on a GPU: OpenGL's own name
// for its renderer, read in the renderer's context, which is current.
static bool drawn_by_gpu(SDL_Renderer* renderer) {
    constexpr unsigned GL_RENDERER = 0x1F01;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || (info.flags & SDL_RENDERER_ACCELERATED) == 0 ||
        std::strncmp(info.name, "opengl", 6) != 0) {
        return false;
    }
    using GetString = const unsigned char* (*)(unsigned);
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = get_string != nullptr ? get_string(GL_RENDERER) : nullptr;
    return name != nullptr && !software_rasteriser(reinterpret_cast<const char*>(name));
}

// Whether OpenGL drew on a GPU, once the first window has told.
enum class GpuDrawing { untried, yes, no };
static GpuDrawing gpu_drawing = GpuDrawing::untried;

static SDL_Renderer* create_renderer(SDL_Window* window) {
    if (gpu_drawing != GpuDrawing::no && sdl_gpu_devices_present()) {
        SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        if (renderer != nullptr && (gpu_drawing == GpuDrawing::yes || drawn_by_gpu(renderer))) {
            gpu_drawing = GpuDrawing::yes;
            return renderer;
        }
        if (renderer != nullptr) {
            SDL_DestroyRenderer(renderer);
        }
    }
    gpu_drawing = GpuDrawing::no;
    return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

HWND WINAPI CreateWindowExA(DWORD, LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y,
                            int width, int height, HWND, HMENU, HINSTANCE, LPVOID) {
    // CW_USEDEFAULT leaves the position to the window manager.
    constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);
    const WindowCoreClass* window_class = window_core_find_class(class_name);
    if (window_class == nullptr) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if (!sdl_video_start()) {
        return nullptr;
    }
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (style & WS_THICKFRAME) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    if ((style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    int sdl_x = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : x;
    int sdl_y = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : y;
    // SDL windows are at least 1 x 1.
    int sdl_width = width == CW_USEDEFAULT ? 320 : std::max(width, 1);
    int sdl_height = width == CW_USEDEFAULT ? 240 : std::max(height, 1);
    SDL_Window* sdl = SDL_CreateWindow(window_name != nullptr ? window_name : "", sdl_x, sdl_y,
                                       sdl_width, sdl_height, flags);
    if (sdl == nullptr) {
        sdl_fail_sdl("SDL_CreateWindow");
        return nullptr;
    }
    SDL_Renderer* renderer = create_renderer(sdl);
    if (renderer == nullptr) {
        sdl_fail_sdl("SDL_CreateRenderer");
        SDL_DestroyWindow(sdl);
        return nullptr;
    }
    sdl_x11_remember_connection(sdl);
    auto* record = new SdlWindow{};
    record->sdl = sdl;
    record->renderer = renderer;
    record->id = SDL_GetWindowID(sdl);
    record->proc = window_class->registration.lpfnWndProc;
    record->style = style;
    record->cursor = window_class->registration.hCursor;
    record->placed = x != CW_USEDEFAULT;
    record->x = x;
    record->y = y;
    windows.push_back(record);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    // A procedure that answers -1 to WM_CREATE refuses the window.
    if (sdl_send(record, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(sdl_handle(record));
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (style & WS_VISIBLE) {
        show_placed(record);
    }
    return sdl_handle(record);
}

BOOL WINAPI ShowWindow(HWND window, int show) {
    constexpr int SW_HIDE = 0;
    constexpr int SW_SHOWMINIMIZED = 2;
    constexpr int SW_MAXIMIZE = 3;
    constexpr int SW_MINIMIZE = 6;
    SdlWindow* record = checked_window(window);
    if (record == nullptr) {
        return FALSE;
    }
    BOOL was_visible = (SDL_GetWindowFlags(record->sdl) & SDL_WINDOW_SHOWN) ? TRUE : FALSE;
    switch (show) {
        case SW_HIDE:
            SDL_HideWindow(record->sdl);
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
            show_placed(record);
            SDL_MinimizeWindow(record->sdl);
            break;
        case SW_MAXIMIZE:
            show_placed(record);
            SDL_MaximizeWindow(record->sdl);
            break;
        default:
            show_placed(record);
            if (show == SW_SHOWNORMAL) {
                SDL_RestoreWindow(record->sdl);
            }
            break;
    }
    return was_visible;
}

BOOL WINAPI IsIconic(HWND window) {
    SdlWindow* record = checked_window(window);
    return record != nullptr && (SDL_GetWindowFlags(record->sdl) & SDL_WINDOW_MINIMIZED) != 0
               ? TRUE
               : FALSE;
}

BOOL WINAPI DestroyWindow(HWND window) {
    SdlWindow* record = checked_window(window);
    if (record == nullptr) {
        return FALSE;
    }
    sdl_send(record, WM_DESTROY, 0, 0);
    // The procedure may have destroyed the window itself.
    if (sdl_window_from(window) == nullptr) {
        return TRUE;
    }
    sdl_ddraw_window_gone(record);
    windows.erase(std::find(windows.begin(), windows.end(), record));
    window_core_forget_window(window);
    // The menu's glyphs are textures of this renderer.
    SDLTest_CleanupTextDrawing();
    // A window another client destroyed is left to SDL as it is (its
    // record ends with the process): SDL would wait for ever to see it
    // unmapped.
    if (!sdl_x11_window_gone(record->sdl)) {
        SDL_DestroyRenderer(record->renderer);
        SDL_DestroyWindow(record->sdl);
    }
    delete record;
    return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD, BOOL) {
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI SetWindowPos(HWND window, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
    constexpr UINT SWP_NOSIZE = 0x0001;
    constexpr UINT SWP_NOMOVE = 0x0002;
    constexpr UINT SWP_SHOWWINDOW = 0x0040;
    constexpr UINT SWP_HIDEWINDOW = 0x0080;
    SdlWindow* record = checked_window(window);
    if (record == nullptr) {
        return FALSE;
    }
    // A window without a caption over the whole screen is the system's
    // full screen; a window manager is asked for it, which would otherwise
    // keep its panels over the window.  Any other place leaves it.
    const bool covers_screen = (flags & (SWP_NOSIZE | SWP_NOMOVE)) == 0 && x <= 0 && y <= 0 &&
                               x + cx >= GetSystemMetrics(SM_CXSCREEN) &&
                               y + cy >= GetSystemMetrics(SM_CYSCREEN);
    const bool full_screen = covers_screen && (record->style & WS_CAPTION) != WS_CAPTION;
    const bool was_full_screen =
        (SDL_GetWindowFlags(record->sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (full_screen && sdl_x11_window_manager_present()) {
        if (!was_full_screen) {
            SDL_SetWindowFullscreen(record->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        return TRUE;
    }
    if (was_full_screen && (flags & (SWP_NOSIZE | SWP_NOMOVE)) != (SWP_NOSIZE | SWP_NOMOVE)) {
        SDL_SetWindowFullscreen(record->sdl, 0);
    }
    // Size first, then place: the window manager may move a window as it
    // grows, and the asked position must win.
    if ((flags & SWP_NOSIZE) == 0) {
        SDL_SetWindowSize(record->sdl, std::max(cx, 1), std::max(cy, 1));
    }
    if ((flags & SWP_NOMOVE) == 0) {
        SDL_SetWindowPosition(record->sdl, x, y);
    }
    if ((flags & SWP_NOZORDER) == 0 && insert_after == nullptr) {
        SDL_RaiseWindow(record->sdl);
    }
    if ((flags & SWP_NOMOVE) == 0) {
        record->placed = false;
    }
    if (flags & SWP_SHOWWINDOW) {
        show_placed(record);
    }
    if (flags & SWP_HIDEWINDOW) {
        SDL_HideWindow(record->sdl);
    }
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND window, LPRECT rect) {
    SdlWindow* record = checked_window(window);
    if (record == nullptr || rect == nullptr) {
        return FALSE;
    }
    int width;
    int height;
    SDL_GetWindowSize(record->sdl, &width, &height);
    *rect = RECT{0, 0, width, height};
    return TRUE;
}

bool sdl_window_unseen(SdlWindow* window) {
    const Uint32 flags = SDL_GetWindowFlags(window->sdl);
    if ((flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0 ||
        (flags & SDL_WINDOW_SHOWN) == 0) {
        return true;
    }
    return sdl_x11_window_covered(window->sdl);
}

// A window's device context is the window itself: nothing is drawn through
// it, and it serves to ask what of the window can be seen.
HDC WINAPI GetDC(HWND window) {
    SdlWindow* record = checked_window(window);
    return record != nullptr ? reinterpret_cast<HDC>(record) : nullptr;
}

int WINAPI ReleaseDC(HWND window, HDC dc) {
    return sdl_window_from(window) != nullptr && reinterpret_cast<HWND>(dc) == window ? 1 : 0;
}

// The whole client area, or nothing while the window cannot be seen: the X
// server tells whether a window is wholly covered, not what of it is.
int WINAPI GetClipBox(HDC dc, LPRECT rect) {
    SdlWindow* record = sdl_window_from(reinterpret_cast<HWND>(dc));
    if (record == nullptr || rect == nullptr) {
        return 0;
    }
    if (sdl_window_unseen(record)) {
        *rect = RECT{0, 0, 0, 0};
        return NULLREGION;
    }
    GetClientRect(sdl_handle(record), rect);
    return SIMPLEREGION;
}

// Frames are the window manager's: the outer rectangle is the client area's.
BOOL WINAPI GetWindowRect(HWND window, LPRECT rect) {
    SdlWindow* record = checked_window(window);
    if (record == nullptr || rect == nullptr) {
        return FALSE;
    }
    int x;
    int y;
    int width;
    int height;
    SDL_GetWindowPosition(record->sdl, &x, &y);
    SDL_GetWindowSize(record->sdl, &width, &height);
    *rect = RECT{x, y, x + width, y + height};
    return TRUE;
}

LONG WINAPI GetWindowLongA(HWND window, int index) {
    SdlWindow* record = checked_window(window);
    if (record == nullptr || index != GWL_STYLE) {
        return 0;
    }
    return static_cast<LONG>(record->style);
}

// Only the style: a caption gives the window manager's frame, a sizing
// border lets the user resize it.
LONG WINAPI SetWindowLongA(HWND window, int index, LONG value) {
    SdlWindow* record = checked_window(window);
    if (record == nullptr) {
        return 0;
    }
    if (index != GWL_STYLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto old = static_cast<LONG>(record->style);
    record->style = static_cast<DWORD>(value);
    SDL_SetWindowBordered(record->sdl,
                          (record->style & WS_CAPTION) == WS_CAPTION ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(record->sdl, (record->style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
    return old;
}

BOOL WINAPI ClientToScreen(HWND window, LPPOINT point) {
    SdlWindow* record = checked_window(window);
    if (record == nullptr || point == nullptr) {
        return FALSE;
    }
    int x;
    int y;
    SDL_GetWindowPosition(record->sdl, &x, &y);
    point->x += x;
    point->y += y;
    return TRUE;
}

int WINAPI GetSystemMetrics(int index) {
    if ((index != SM_CXSCREEN && index != SM_CYSCREEN) || !sdl_video_start()) {
        return 0;
    }
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) {
        sdl_fail_sdl("SDL_GetDesktopDisplayMode");
        return 0;
    }
    return index == SM_CXSCREEN ? mode.w : mode.h;
}

// ---- cursor ---------------------------------------------------------------------------

namespace {
struct CursorRecord {
    SDL_SystemCursor shape;
    SDL_Cursor* sdl;
};
}  // namespace

static CursorRecord arrow_cursor{SDL_SYSTEM_CURSOR_ARROW, nullptr};
static HCURSOR current_cursor = reinterpret_cast<HCURSOR>(&arrow_cursor);

// Only the system's arrow is offered: the backend's modules have no
// resources of their own.
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
    if (instance != nullptr || name != IDC_ARROW) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HCURSOR>(&arrow_cursor);
}

// No cursor hides the pointer over the backend's windows.
HCURSOR WINAPI SetCursor(HCURSOR cursor) {
    HCURSOR previous = current_cursor;
    current_cursor = cursor;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        return previous;
    }
    if (cursor == nullptr) {
        SDL_ShowCursor(SDL_DISABLE);
        return previous;
    }
    auto* record = reinterpret_cast<CursorRecord*>(cursor);
    if (record->sdl == nullptr) {
        record->sdl = SDL_CreateSystemCursor(record->shape);
    }
    if (record->sdl != nullptr) {
        SDL_SetCursor(record->sdl);
    }
    SDL_ShowCursor(SDL_ENABLE);
    return previous;
}

// ---- messages -------------------------------------------------------------------------

static MSG make_message(SdlWindow* window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.hwnd = sdl_handle(window);
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = timeGetTime();
    int x = 0;
    int y = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        SDL_GetGlobalMouseState(&x, &y);
    }
    m.pt = POINT{x, y};
    return m;
}

void sdl_post(SdlWindow* window, UINT message, WPARAM wParam, LPARAM lParam) {
    window_core_post(make_message(window, message, wParam, lParam));
}

// Paints and cursor requests say only that something is due: one queued
// request of each kind is enough.
static void post_once(SdlWindow* window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window_core_queued(sdl_handle(window), message)) {
        sdl_post(window, message, wParam, lParam);
    }
}

LRESULT sdl_send(SdlWindow* window, UINT message, WPARAM wParam, LPARAM lParam) {
    return window->proc(sdl_handle(window), message, wParam, lParam);
}

static void translate_window_event(const SDL_WindowEvent& event) {
    SdlWindow* window = sdl_window_by_id(event.windowID);
    if (window == nullptr) {
        return;
    }
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            sdl_post(window, WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            post_once(window, WM_PAINT, 0, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            sdl_post(window, WM_ACTIVATEAPP, TRUE, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            sdl_ddraw_focus_lost(window);
            sdl_post(window, WM_ACTIVATEAPP, FALSE, 0);
            break;
        case SDL_WINDOWEVENT_ENTER:
            post_once(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(sdl_handle(window)),
                      sdl_make_lparam(HTCLIENT, WM_MOUSEMOVE));
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            sdl_post(window, WM_SIZE, 0, sdl_make_lparam(event.data1, event.data2));
            break;
        default:
            break;
    }
}

static void translate_key(const SDL_KeyboardEvent& event) {
    SdlWindow* window = sdl_window_by_id(event.windowID);
    if (window == nullptr) {
        return;
    }
    SDL_Keycode key = event.keysym.sym;
    bool alt = (event.keysym.mod & KMOD_ALT) != 0;
    int virtual_key = sdl_virtual_key(key);
    LPARAM lParam = sdl_make_lparam(1, event.keysym.scancode);
    if (event.type == SDL_KEYUP) {
        if (virtual_key != 0) {
            sdl_post(window, WM_KEYUP, static_cast<WPARAM>(virtual_key), lParam);
        }
        return;
    }
    // The keys with which the system itself opens the menu or closes the
    // window: Alt+Space, the Menu key, Alt+F4.
    if (alt && key == SDLK_SPACE) {
        sdl_post(window, WM_SYSCOMMAND, SC_KEYMENU, ' ');
        return;
    }
    if (alt && key == SDLK_F4) {
        sdl_post(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
    }
    if (virtual_key != 0) {
        sdl_post(window, WM_KEYDOWN, static_cast<WPARAM>(virtual_key),
                 lParam | (event.repeat ? (LPARAM{1} << 30) : 0));
    }
    if ((key == SDLK_APPLICATION || key == SDLK_MENU) && event.repeat == 0) {
        sdl_post(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(sdl_handle(window)), -1);
    }
}

static void translate_event(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            // Ctrl+C or SIGTERM in the terminal: a close request to every window.
            for (SdlWindow* window : windows) {
                sdl_post(window, WM_CLOSE, 0, 0);
            }
            break;
        case SDL_WINDOWEVENT:
            translate_window_event(event.window);
            break;
        case SDL_MOUSEMOTION:
            if (SdlWindow* window = sdl_window_by_id(event.motion.windowID)) {
                post_once(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(sdl_handle(window)),
                          sdl_make_lparam(HTCLIENT, WM_MOUSEMOVE));
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (SdlWindow* window = sdl_window_by_id(event.button.windowID)) {
                if (event.button.button == SDL_BUTTON_RIGHT) {
                    int x;
                    int y;
                    SDL_GetWindowPosition(window->sdl, &x, &y);
                    sdl_post(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(sdl_handle(window)),
                             sdl_make_lparam(x + event.button.x, y + event.button.y));
                }
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            translate_key(event.key);
            break;
        case SDL_RENDER_DEVICE_RESET:
            sdl_ddraw_device_reset();
            break;
        default:
            break;
    }
}

// Set when PeekMessageA finds nothing: the next call starts a new round
// of the caller's message loop and asks SDL for what came since.
static bool pump_due = true;

// What SDL's queue holds, taken without pumping it again for each event
// as SDL_PollEvent would: the events of the last pump, and those handed
// back to SDL (by the menu's loop) since.
static void take_sdl_events() {
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        translate_event(event);
    }
}

// A loop that takes messages until there are none pumps SDL once, at its
// first call: one pump reads the X connection until it is empty, so the
// messages that pump queued, and those posted meanwhile, are that loop's
// to take, and what arrives later is the next loop's.  Pumping at every
// call would read the socket again in a loop that takes its messages at
// once, only to find nothing new.
BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT filter_min, UINT filter_max, UINT remove) {
    if (window != nullptr && sdl_window_from(window) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        if (pump_due) {
            pump_due = false;
            SDL_PumpEvents();
        }
        take_sdl_events();
        if (hang_up_received != 0) {
            hang_up_received = 0;
            for (SdlWindow* open : windows) {
                sdl_post(open, WM_CLOSE, 0, 0);
            }
        }
        // A window destroyed by another client is asked to close, as a
        // window manager would ask.
        if (SdlWindow* gone = sdl_window_by_id(sdl_x11_take_destroyed_window())) {
            sdl_post(gone, WM_CLOSE, 0, 0);
        }
    }
    const BOOL found = window_core_peek(msg, window, filter_min, filter_max, remove);
    if (!found) {
        pump_due = true;
    }
    return found;
}

// Characters are not made from keys: no WM_CHAR follows.
BOOL WINAPI TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    if (msg == nullptr) {
        return 0;
    }
    SdlWindow* window = sdl_window_from(msg->hwnd);
    if (window == nullptr) {
        return 0;
    }
    return sdl_send(window, msg->message, msg->wParam, msg->lParam);
}

// The default answers: a close request destroys the window, the menu's
// Close asks the window to close, the menu keys and the right button open
// the menu, and the pointer takes the class cursor.
LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    SdlWindow* record = sdl_window_from(window);
    if (record == nullptr) {
        return 0;
    }
    switch (message) {
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                sdl_send(record, WM_CLOSE, 0, 0);
            } else if ((wParam & 0xFFF0) == SC_KEYMENU && (record->style & WS_SYSMENU)) {
                sdl_menu_track(record, 0, 0, true);
            }
            return 0;
        case WM_CONTEXTMENU:
            if (record->style & WS_SYSMENU) {
                if (lParam == -1) {
                    sdl_menu_track(record, 0, 0, true);
                } else {
                    int x;
                    int y;
                    SDL_GetWindowPosition(record->sdl, &x, &y);
                    int screen_x = static_cast<int16_t>(lParam & 0xFFFF);
                    int screen_y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
                    sdl_menu_track(record, screen_x - x, screen_y - y, false);
                }
            }
            return 0;
        case WM_SETCURSOR:
            if (record->cursor != nullptr && (lParam & 0xFFFF) == HTCLIENT) {
                SetCursor(record->cursor);
                return TRUE;
            }
            return FALSE;
        default:
            return 0;
    }
}
