// A small program that opens a window the way the display does, through
// the platform's declarations only, and shows a known test picture written
// straight in whatever pixel format the screen reports.  The desktop tests
// run it under Xvfb and look at the screen.
//
//   sdl_probe             windowed, 320 x 240, centred, with the zoom menu
//   sdl_probe fullscreen  exclusive full screen at 320 x 240
//
// It ends with status 0 on Escape (any window focused) or a close request,
// and with status 1 and one line on stderr when something cannot be opened.
// On start it prints "format BITS RED GREEN BLUE" (hexadecimal masks).
#include <ddraw.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

// Runs one pass of setup, then a loop that draws the same picture again and again until Escape or
// quit. main loads DirectDraw, and one of the two open functions fills window, primary and back.
// The pixel format is read from primary before the first frame, because write_picture builds its
// pixels from those masks. show_frame drains the messages, fills back and brings it to primary by
// a stretching blit or a flip. The window procedure reaches the loop only through quit and active.
// A failed setup step ends the process in give_up, so later steps may rely on the pointers.
constexpr int32_t PROBE_WIDTH = 320;
constexpr int32_t PROBE_HEIGHT = 240;
// The low four bits are clear, so a zoom factor can be added and split off again: 1026 is the base
// plus factor 2.
constexpr UINT_PTR ZOOM_BASE = 1024;

static int32_t windowed = 1;
static int32_t quit = 0;
// Stays 0 until WM_ACTIVATEAPP arrives, so full screen draws nothing before that. The windowed
// mode does not consult it.
static int32_t active = 0;
// Size of the whole window at zoom 1, frame and title included; the zoom commands multiply it.
static int32_t outer_width = 0;
static int32_t outer_height = 0;
static HWND window = nullptr;
static LPDIRECTDRAW ddraw = nullptr;
static LPDIRECTDRAWSURFACE primary = nullptr;
static LPDIRECTDRAWSURFACE back = nullptr;
static DDPIXELFORMAT screen_format;

[[noreturn]] static void give_up(const char* step) {
    // Starts empty so that the line can still be printed when the system has no text for the
    // error.
    char reason[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   GetLastError(), 0, reason, sizeof reason, nullptr);
    std::fprintf(stderr, "sdl_probe: %s: %s\n", step, reason);
    ExitProcess(1);
}

// The test picture in XRGB32: eight bars (white, yellow, cyan, green,
// magenta, red, blue, black) over the top half; the bottom half grey on
// the left and orange on the right, so a mirror or a swap of halves shows.
static uint32_t picture_pixel(int32_t x, int32_t y) {
    static const uint32_t bars[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                     0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
    if (y < PROBE_HEIGHT / 2) {
        // Multiplying before dividing keeps the bars 40 pixels wide: x = 39 gives 312 / 320 = 0, x
        // = 40 gives 1 and x = 319 gives 7.
        return bars[x * 8 / PROBE_WIDTH];
    }
    return x < PROBE_WIDTH / 2 ? 0x808080 : 0xFF8000;
}

// One channel into the bits of its mask, keeping its top bits.
static uint32_t place_channel(uint32_t value, uint32_t mask) {
    // Counting the trailing zeros of 0 is undefined, so an absent channel leaves here.
    if (mask == 0) {
        return 0;
    }
    int shift = __builtin_ctz(mask);
    int width = __builtin_popcount(mask);
    // The mask must be one run of at most eight bits. With mask 0xF800 the shift is 11 and the
    // width 5, so 0x80 becomes 0x10 and then 0x8000.
    return ((value >> (8 - width)) << shift) & mask;
}

static void write_picture(uint8_t* memory, LONG pitch) {
    uint32_t bytes = screen_format.dwRGBBitCount / 8;
    for (int32_t y = 0; y < PROBE_HEIGHT; ++y) {
        // The pitch is the distance between rows in bytes and may exceed the width of the
        // picture's pixels, so rows are not assumed to touch.
        uint8_t* row = memory + static_cast<ptrdiff_t>(y) * pitch;
        for (int32_t x = 0; x < PROBE_WIDTH; ++x) {
            uint32_t p = picture_pixel(x, y);
            uint32_t word = place_channel((p >> 16) & 0xFF, screen_format.dwRBitMask) |
                            place_channel((p >> 8) & 0xFF, screen_format.dwGBitMask) |
                            place_channel(p & 0xFF, screen_format.dwBBitMask);
            for (uint32_t b = 0; b < bytes; ++b) {
                // Low byte first, and only as many bytes as a pixel has, so a 24-bit pixel does
                // not spill into its neighbour. In 16 bits 0xF800 is stored as 0x00, 0xF8.
                row[x * bytes + b] = static_cast<uint8_t>(word >> (8 * b));
            }
        }
    }
}

static void blit_to_window() {
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT client;
    GetClientRect(window, &client);
    // The primary surface is the whole screen, so the client rectangle is moved to screen
    // coordinates. A 320 x 240 client area at (352, 264) gives 352, 264, 672, 504; a larger one
    // makes the blit stretch the picture.
    RECT to{client.left + origin.x, client.top + origin.y, client.right + origin.x,
            client.bottom + origin.y};
    RECT from{0, 0, PROBE_WIDTH, PROBE_HEIGHT};
    primary->Blt(&to, back, &from, DDBLT_WAIT, nullptr);
}

static LRESULT CALLBACK probe_window_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!windowed) {
        switch (message) {
            // A close request is swallowed without setting quit; in this mode the loop ends
            // through main's poll of Escape.
            case WM_CLOSE:
            case WM_KEYDOWN:
                return 0;
            case WM_ACTIVATEAPP:
                active = static_cast<int32_t>(wParam);
                return 0;
            case WM_SETCURSOR:
                SetCursor(nullptr);
                return 0;
            default:
                return DefWindowProcA(hwnd, message, wParam, lParam);
        }
    }
    switch (message) {
        case WM_PAINT:
            // The window is shown before the surfaces are created, so a paint message can come
            // while there is nothing to blit.
            if (primary != nullptr) {
                blit_to_window();
            }
            // The default handling validates the painted area; without it WM_PAINT would keep
            // returning and the message loop in show_frame would not run dry.
            return DefWindowProcA(hwnd, message, wParam, lParam);
        case WM_CLOSE:
            // Only the flag is set. The default handling would destroy the window while the loop
            // still draws to it.
            quit = 1;
            return 0;
        case WM_KEYDOWN:
            return 0;
        case WM_SYSCOMMAND:
            // Windows keeps the low four bits of a system command for itself, so they are masked
            // off for the comparison.
            if ((wParam & 0xFFFFFFF0u) == ZOOM_BASE) {
                int32_t k = static_cast<int32_t>(wParam & 7);
                int32_t w = k * outer_width;
                int32_t h = k * outer_height;
                // With an outer size of 320 x 240 on a 1024 x 768 screen, factor 2 gives 640 x 480
                // at (192, 144).
                SetWindowPos(hwnd, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) >> 1,
                             (GetSystemMetrics(SM_CYSCREEN) - h) >> 1, w, h, SWP_NOZORDER);
                return 0;
            }
            return DefWindowProcA(hwnd, message, wParam, lParam);
        default:
            return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

static DDSURFACEDESC describe(DWORD flags, DWORD caps) {
    DDSURFACEDESC desc;
    std::memset(&desc, 0, sizeof desc);
    // DirectDraw checks the size field, and only fields named in the flags count; the caller fills
    // in any width, height or buffer count it has flagged.
    desc.dwSize = sizeof desc;
    desc.dwFlags = flags;
    desc.ddsCaps.dwCaps = caps;
    return desc;
}

static void open_windowed() {
    static WNDCLASSA window_class{};
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = probe_window_proc;
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    window_class.lpszClassName = "Flarewake";
    RegisterClassA(&window_class);
    RECT rect{0, 0, PROBE_WIDTH, PROBE_HEIGHT};
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    outer_width = rect.right - rect.left;
    outer_height = rect.bottom - rect.top;
    int32_t x = (GetSystemMetrics(SM_CXSCREEN) - outer_width) >> 1;
    int32_t y = (GetSystemMetrics(SM_CYSCREEN) - outer_height) >> 1;
    window = CreateWindowExA(0, "Flarewake", "Flarewake", WS_OVERLAPPEDWINDOW, x, y, outer_width,
                             outer_height, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) {
        give_up("the window");
    }
    ShowWindow(window, SW_SHOWNORMAL);
    HMENU menu = GetSystemMenu(window, FALSE);
    AppendMenuA(menu, MF_STRING, ZOOM_BASE + 1, "Zoom 1 x 1");
    AppendMenuA(menu, MF_STRING, ZOOM_BASE + 2, "Zoom 2 x 2");
    AppendMenuA(menu, MF_STRING, ZOOM_BASE + 4, "Zoom 4 x 4");
    // Must precede the creation of surfaces, which DirectDraw refuses before a cooperative level
    // is set.
    if (FAILED(ddraw->SetCooperativeLevel(window, DDSCL_NORMAL))) {
        give_up("the cooperative level");
    }
    DDSURFACEDESC desc = describe(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY);
    if (FAILED(ddraw->CreateSurface(&desc, &primary, nullptr))) {
        give_up("the primary surface");
    }
    // No pixel format is given, so the surface takes that of the primary, and the masks main reads
    // there fit this one too.
    desc = describe(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN);
    desc.dwWidth = PROBE_WIDTH;
    desc.dwHeight = PROBE_HEIGHT;
    if (FAILED(ddraw->CreateSurface(&desc, &back, nullptr))) {
        give_up("the offscreen surface");
    }
    // Limits blits on the primary to the visible part of the window, so windows lying over it are
    // not painted on.
    LPDIRECTDRAWCLIPPER clipper = nullptr;
    if (FAILED(ddraw->CreateClipper(0, &clipper, nullptr)) || FAILED(clipper->SetHWnd(0, window)) ||
        FAILED(primary->SetClipper(clipper))) {
        give_up("the clipper");
    }
}

static void open_full_screen() {
    static WNDCLASSA window_class{};
    window_class.lpfnWndProc = probe_window_proc;
    window_class.lpszClassName = "Flarewake";
    RegisterClassA(&window_class);
    window = CreateWindowExA(0, "Flarewake", "Flarewake", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                             nullptr, nullptr);
    if (window == nullptr) {
        give_up("the window");
    }
    if (FAILED(ddraw->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN))) {
        give_up("the cooperative level");
    }
    // The chain stops at the first depth that is accepted, and gives up only when 32, 24 and 16
    // bits have all failed.
    if (FAILED(ddraw->SetDisplayMode(PROBE_WIDTH, PROBE_HEIGHT, 32)) &&
        FAILED(ddraw->SetDisplayMode(PROBE_WIDTH, PROBE_HEIGHT, 24)) &&
        FAILED(ddraw->SetDisplayMode(PROBE_WIDTH, PROBE_HEIGHT, 16))) {
        give_up("the display mode");
    }
    DDSURFACEDESC desc =
        describe(DDSD_CAPS | DDSD_BACKBUFFERCOUNT,
                 DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY);
    desc.dwBackBufferCount = 2;
    if (FAILED(ddraw->CreateSurface(&desc, &primary, nullptr))) {
        give_up("the flipping surfaces");
    }
    DDSCAPS caps{DDSCAPS_BACKBUFFER};
    if (FAILED(primary->GetAttachedSurface(&caps, &back))) {
        give_up("the back buffer");
    }
}

static void show_frame() {
    MSG msg;
    while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // Messages are drained before this test, so the activation that resumes drawing can still
    // arrive.
    if (!windowed && !active) {
        Sleep(1);
        return;
    }
    // Surface memory can be lost, for instance on a mode change. If restoring fails, the lock
    // below fails too and the frame is skipped.
    primary->Restore();
    back->Restore();
    DDSURFACEDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    if (FAILED(back->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr))) {
        return;
    }
    write_picture(static_cast<uint8_t*>(desc.lpSurface), desc.lPitch);
    // The surface must be unlocked before it can be blitted or flipped.
    back->Unlock(desc.lpSurface);
    if (windowed) {
        blit_to_window();
    } else {
        primary->Flip(nullptr, DDFLIP_WAIT);
    }
    Sleep(5);
}

int main(int argc, char** argv) {
    // Set before any window exists, since the window procedure reads it from its first message on.
    windowed = !(argc > 1 && std::strcmp(argv[1], "fullscreen") == 0);
    HMODULE library = LoadLibraryA("ddraw.dll");
    auto create = reinterpret_cast<LPDIRECTDRAWCREATE>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "DirectDrawCreate")));
    if (create == nullptr) {
        give_up("ddraw.dll");
    }
    if (FAILED(create(nullptr, &ddraw, nullptr))) {
        give_up("DirectDraw");
    }
    if (windowed) {
        open_windowed();
    } else {
        open_full_screen();
    }
    screen_format.dwSize = sizeof screen_format;
    if (FAILED(primary->GetPixelFormat(&screen_format))) {
        give_up("the pixel format");
    }
    if ((screen_format.dwFlags & DDPF_RGB) == 0) {
        std::fprintf(stderr, "sdl_probe: the screen's pixel format is not RGB\n");
        ExitProcess(1);
    }
    std::printf("format %u %x %x %x\n", static_cast<unsigned>(screen_format.dwRGBBitCount),
                static_cast<unsigned>(screen_format.dwRBitMask),
                static_cast<unsigned>(screen_format.dwGBitMask),
                static_cast<unsigned>(screen_format.dwBBitMask));
    // Output to a pipe is buffered, so a reader would otherwise not see the line while the window
    // is open.
    std::fflush(stdout);
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 0, nullptr, 0);
    while (GetAsyncKeyState(VK_ESCAPE) == 0 && !quit) {
        show_frame();
    }
    // In full screen the back buffer belongs to the primary's flipping chain and goes with it;
    // here it is a surface of its own.
    if (windowed) {
        back->Release();
    }
    primary->Release();
    ddraw->RestoreDisplayMode();
    ddraw->SetCooperativeLevel(window, DDSCL_NORMAL);
    ddraw->Release();
    DestroyWindow(window);
    // Unloaded only after the DirectDraw objects are released, as their code lives in this
    // library.
    FreeLibrary(library);
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 1, nullptr, 0);
    ExitProcess(0);
}
