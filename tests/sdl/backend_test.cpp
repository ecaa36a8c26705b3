// The desktop backend called directly: its one library, the key state, the screen-saver switch,
// messages from real X events, and DirectDraw's surfaces, on an X server of the test's own.
#include <ddraw.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <windows.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ddraw_rules.h"
#include "desktop.h"

using desktop::Box;
using desktop::XServer;

// Every picture the backend presents, counted: the test is linked with
// SDL_RenderPresent and XShmPutImage (the backend's own puts of a window's
// shared image) wrapped (tests/sdl/CMakeLists.txt).
static int presents = 0;
extern "C" void __real_SDL_RenderPresent(SDL_Renderer* renderer);
extern "C" void __wrap_SDL_RenderPresent(SDL_Renderer* renderer) {
    ++presents;
    __real_SDL_RenderPresent(renderer);
}
extern "C" int __real_XShmPutImage(Display* display, Drawable drawable, GC gc, XImage* image,
                                   int src_x, int src_y, int dst_x, int dst_y, unsigned width,
                                   unsigned height, Bool send_event);
extern "C" int __wrap_XShmPutImage(Display* display, Drawable drawable, GC gc, XImage* image,
                                   int src_x, int src_y, int dst_x, int dst_y, unsigned width,
                                   unsigned height, Bool send_event) {
    ++presents;
    return __real_XShmPutImage(display, drawable, gc, image, src_x, src_y, dst_x, dst_y, width,
                               height, send_event);
}

// Whether the backend sees a GPU's devices: the machine's answer unless a
// test says otherwise.  The test is linked with the backend's question
// wrapped (tests/sdl/CMakeLists.txt); its name is the C++ one.
static int gpu_devices_seen = -1;
extern "C" bool __real__Z23sdl_gpu_devices_presentv();
extern "C" bool __wrap__Z23sdl_gpu_devices_presentv() {
    return gpu_devices_seen < 0 ? __real__Z23sdl_gpu_devices_presentv() : gpu_devices_seen != 0;
}

namespace {

constexpr SHORT KEY_DOWN = static_cast<SHORT>(0x8000);
constexpr SHORT KEY_PRESSED = 0x0001;
constexpr int WAIT_MS = 5000;

std::string last_error_text() {
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   GetLastError(), 0, text, sizeof text, nullptr);
    return text;
}

LPDIRECTDRAW direct_draw_or_null() {
    auto create = reinterpret_cast<decltype(&DirectDrawCreate)>(reinterpret_cast<void (*)()>(
        GetProcAddress(LoadLibraryA("ddraw.dll"), "DirectDrawCreate")));
    LPDIRECTDRAW ddraw = nullptr;
    if (create == nullptr || FAILED(create(nullptr, &ddraw, nullptr))) {
        return nullptr;
    }
    return ddraw;
}

// ---- the built-in library and the reasons of failed calls ------------------------

TEST(System, DirectDrawIsTheOnlyLibrary) {
    struct Case {
        const char* name;
        bool found;
    };
    for (const Case& c : {Case{"ddraw.dll", true}, Case{"DDRAW.DLL", true}, Case{"ddraw", true},
                          Case{"C:\\Windows\\System32\\ddraw.dll", true}, Case{"ddraw2.dll", false},
                          Case{"user32.dll", false}}) {
        SetLastError(0);
        HMODULE module = LoadLibraryA(c.name);
        EXPECT_EQ(module != nullptr, c.found) << c.name;
        if (module == nullptr) {
            EXPECT_EQ(GetLastError(), 126u) << c.name;  // the module was not found
            continue;
        }
        FARPROC create = GetProcAddress(module, "DirectDrawCreate");
        EXPECT_NE(create, nullptr) << c.name;
        EXPECT_EQ(GetProcAddress(module, "DirectDrawEnumerateA"), nullptr);
        EXPECT_EQ(GetLastError(), 127u);  // the procedure was not found
        EXPECT_TRUE(FreeLibrary(module));
    }
    // Unloaded once every load is freed.
    HMODULE module = LoadLibraryA("ddraw.dll");
    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetProcAddress(module, "DirectDrawCreate"), nullptr);
    EXPECT_FALSE(FreeLibrary(module));
}

TEST(System, LastErrorTextNamesTheReason) {
    LoadLibraryA("missing.dll");
    std::string text = last_error_text();
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), std::string::npos) << "no line break: callers print it in a line";

    setenv("FLAREWAKE_SCREEN_FORMAT", "rgb666", 1);
    auto create = reinterpret_cast<decltype(&DirectDrawCreate)>(reinterpret_cast<void (*)()>(
        GetProcAddress(LoadLibraryA("ddraw.dll"), "DirectDrawCreate")));
    LPDIRECTDRAW ddraw = nullptr;
    EXPECT_TRUE(FAILED(create(nullptr, &ddraw, nullptr)));
    unsetenv("FLAREWAKE_SCREEN_FORMAT");
    EXPECT_EQ(ddraw, nullptr);
    EXPECT_NE(last_error_text().find("FLAREWAKE_SCREEN_FORMAT=\"rgb666\" is not a screen format"),
              std::string::npos)
        << last_error_text();
}

// ---- on an X server of the test's own ------------------------------------------------

// SDL's video stays on the first desktop a process opens (or fails to), so
// each test that starts it needs a process of its own, as ctest gives
// every test.
bool first_desktop_of_this_process() {
    static bool used = false;
    bool first = !used;
    used = true;
    return first;
}

class OnItsOwnXServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!first_desktop_of_this_process()) {
            GTEST_SKIP() << "needs a process of its own: run it alone, as ctest does";
        }
        x = std::make_unique<XServer>(screen);
        ASSERT_TRUE(x->ok());
        setenv("DISPLAY", x->name().c_str(), 1);
        unsetenv("FLAREWAKE_SCREEN_FORMAT");
    }
    void xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_EQ(desktop::run(argv, x->name()), 0);
    }

    std::string screen = "1280x1024x24";
    std::unique_ptr<XServer> x;
};

// The X server has seen a key event by the time xdotool has ended; the
// short pause lets it reach the backend's connection.
void settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// No window of the backend exists: the keys belong to whatever has the
// focus, and are seen all the same.  A key held since before the first
// query is down, though its press came before the backend looked.
TEST_F(OnItsOwnXServer, KeyStateIsDownNowOrPressedSinceTheLastQuery) {
    xdotool({"keydown", "a"});
    settle();
    EXPECT_EQ(GetAsyncKeyState('A'), KEY_DOWN);
    xdotool({"keyup", "a"});
    settle();
    EXPECT_EQ(GetAsyncKeyState('A'), 0);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0);

    xdotool({"keydown", "Escape"});
    settle();
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), KEY_DOWN | KEY_PRESSED);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), KEY_DOWN);
    xdotool({"keyup", "Escape"});
    settle();
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0);

    // A tap between two queries: up again, but pressed since.
    xdotool({"key", "Escape"});
    settle();
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), KEY_PRESSED);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0);

    xdotool({"key", "a"});
    settle();
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0);
    EXPECT_EQ(GetAsyncKeyState('A'), KEY_PRESSED);
    EXPECT_EQ(GetAsyncKeyState('A'), 0);
}

// With a timeout of one second, the X server's saver comes on after a
// second of quiet unless it is held off.
TEST_F(OnItsOwnXServer, ScreenSaverSwitchHoldsItOffAndGivesItBack) {
    desktop::set_screen_saver_timeout(x->x(), 1);
    BOOL active = FALSE;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0));
    EXPECT_TRUE(active);

    ASSERT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 0, nullptr, 0));
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0));
    EXPECT_FALSE(active);
    xdotool({"mousemove", "7", "7"});
    EXPECT_FALSE(desktop::wait_until(
        [&] { return desktop::screen_saver(x->x()).state == ScreenSaverOn; }, 2500));

    ASSERT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 1, nullptr, 0));
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0));
    EXPECT_TRUE(active);
    EXPECT_TRUE(desktop::wait_until(
        [&] { return desktop::screen_saver(x->x()).state == ScreenSaverOn; }, 3000));
}

// The reasons that the display's failure line carries, as the last error.
TEST(Desktop, MissingIsTheReasonDirectDrawCreateGives) {
    if (!first_desktop_of_this_process()) {
        GTEST_SKIP() << "needs a process of its own: run it alone, as ctest does";
    }
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(direct_draw_or_null(), nullptr);
    EXPECT_NE(last_error_text().find("DISPLAY"), std::string::npos) << last_error_text();
}

TEST_F(OnItsOwnXServer, FullScreenNeedsAWindowManager) {
    LPDIRECTDRAW ddraw = direct_draw_or_null();
    ASSERT_NE(ddraw, nullptr) << last_error_text();
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.lpszClassName = "Alone";
    RegisterClassA(&window_class);
    HWND window = CreateWindowExA(0, "Alone", "Alone", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_EQ(ddraw->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    EXPECT_TRUE(FAILED(ddraw->SetDisplayMode(320, 240, 32)));
    EXPECT_NE(last_error_text().find("window manager"), std::string::npos) << last_error_text();
    ddraw->Release();
    DestroyWindow(window);
}

// ---- messages --------------------------------------------------------------------

std::vector<MSG> received;

LRESULT CALLBACK recording_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    received.push_back(MSG{window, message, wParam, lParam, 0, {0, 0}});
    if (message == WM_CLOSE) {
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND open_window(const char* name, DWORD style, int x, int y, int width, int height) {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = recording_proc;
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    window_class.lpszClassName = name;
    RegisterClassA(&window_class);
    HWND window = CreateWindowExA(0, name, name, style, x, y, width, height, nullptr, nullptr,
                                  nullptr, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    return window;
}

// Pumps the window's messages until one matches, within the bound; the
// messages up to the match are taken off the record.
bool pump_until(HWND window, UINT message, WPARAM wParam, bool check_wparam = true) {
    return desktop::wait_until(
        [&] {
            MSG msg;
            while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) {
                DispatchMessageA(&msg);
            }
            for (auto m = received.begin(); m != received.end(); ++m) {
                if (m->message == message && (!check_wparam || m->wParam == wParam)) {
                    received.erase(received.begin(), m + 1);
                    return true;
                }
            }
            return false;
        },
        WAIT_MS);
}

TEST_F(OnItsOwnXServer, DesktopEventsBecomeMessages) {
    HWND window = open_window("Messages", WS_OVERLAPPEDWINDOW, 100, 100, 320, 240);
    ASSERT_NE(window, nullptr) << last_error_text();
    EXPECT_TRUE(pump_until(window, WM_PAINT, 0)) << "exposure";

    Window xid = None;
    ASSERT_TRUE(desktop::wait_until(
        [&] { return (xid = desktop::find_window(x->x(), "Messages")) != None; }, WAIT_MS));
    // Shown, the window has the focus; it loses it and gets it back.
    XSetInputFocus(x->x(), DefaultRootWindow(x->x()), RevertToPointerRoot, CurrentTime);
    XSync(x->x(), False);
    EXPECT_TRUE(pump_until(window, WM_ACTIVATEAPP, FALSE)) << "focus lost";
    XSetInputFocus(x->x(), xid, RevertToPointerRoot, CurrentTime);
    XSync(x->x(), False);
    EXPECT_TRUE(pump_until(window, WM_ACTIVATEAPP, TRUE)) << "focus gained";
    xdotool({"key", "a"});
    EXPECT_TRUE(pump_until(window, WM_KEYDOWN, 'A')) << "key";
    xdotool({"mousemove", "200", "200"});
    EXPECT_TRUE(pump_until(window, WM_SETCURSOR, 0, false)) << "pointer";

    EXPECT_EQ(desktop::run({CLOSE_REQUEST, "Messages"}, x->name()), 0);
    EXPECT_TRUE(pump_until(window, WM_CLOSE, 0)) << "close request";
    raise(SIGTERM);
    EXPECT_TRUE(pump_until(window, WM_CLOSE, 0)) << "SIGTERM";

    // The default answer to a close request destroys the window.
    EXPECT_EQ(DefWindowProcA(window, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(pump_until(window, WM_DESTROY, 0, false) ||
                std::any_of(received.begin(), received.end(),
                            [](const MSG& m) { return m.message == WM_DESTROY; }));
    RECT rect;
    EXPECT_FALSE(GetClientRect(window, &rect));
    EXPECT_EQ(GetLastError(), 1400u);  // the window handle is not valid
    EXPECT_TRUE(desktop::wait_until(
        [&] { return desktop::find_window(x->x(), "Messages") == None; }, WAIT_MS));
}

// ---- DirectDraw --------------------------------------------------------------------

DDSURFACEDESC describe(DWORD flags, DWORD caps, DWORD width = 0, DWORD height = 0) {
    DDSURFACEDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = flags;
    desc.ddsCaps.dwCaps = caps;
    desc.dwWidth = width;
    desc.dwHeight = height;
    return desc;
}

// Fills a locked 24-bit surface (bytes B, G, R) with colour from column
// `from` on.
void fill24(const DDSURFACEDESC& desc, DWORD from, uint32_t rgb) {
    for (DWORD y = 0; y < desc.dwHeight; ++y) {
        auto* row = static_cast<uint8_t*>(desc.lpSurface) + y * desc.lPitch;
        for (DWORD x = from; x < desc.dwWidth; ++x) {
            row[3 * x] = static_cast<uint8_t>(rgb);
            row[3 * x + 1] = static_cast<uint8_t>(rgb >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(rgb >> 16);
        }
    }
}

// The renderer may widen 5 and 6-bit channels to 8 bits by a rounding of
// its own (63 can become 254).
bool box_shows(Display* display, const Box& box, uint32_t left, uint32_t right) {
    desktop::Picture shot = desktop::grab(display, box);
    return !shot.pixels.empty() && desktop::near(shot.at(box.width / 4, box.height / 2), left, 2) &&
           desktop::near(shot.at(3 * box.width / 4, box.height / 2), right, 2);
}

struct ScreenFormat {
    const char* name;
    DWORD flags;
    DWORD bits;
    DWORD red;
    DWORD green;
    DWORD blue;
};

// The format the windowed primary surface reports, read without a window.
ScreenFormat primary_format() {
    ScreenFormat seen{"", 0, 0, 0, 0, 0};
    LPDIRECTDRAW ddraw = direct_draw_or_null();
    LPDIRECTDRAWSURFACE primary = nullptr;
    DDSURFACEDESC desc = describe(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE);
    if (ddraw == nullptr || FAILED(ddraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL)) ||
        FAILED(ddraw->CreateSurface(&desc, &primary, nullptr))) {
        ADD_FAILURE() << last_error_text();
        return seen;
    }
    DDPIXELFORMAT format{};
    format.dwSize = sizeof format;
    EXPECT_EQ(primary->GetPixelFormat(&format), DD_OK);
    seen = ScreenFormat{"",
                        format.dwFlags,
                        format.dwRGBBitCount,
                        format.dwRBitMask,
                        format.dwGBitMask,
                        format.dwBBitMask};
    primary->Release();
    ddraw->Release();
    return seen;
}

// A screen that is not RGB must say so; what else it says is its own.
void expect_format(const ScreenFormat& seen, const ScreenFormat& want) {
    EXPECT_EQ(seen.flags & (DDPF_RGB | DDPF_PALETTEINDEXED8), want.flags) << want.name;
    if (want.flags == 0) {
        return;
    }
    EXPECT_EQ(seen.bits, want.bits) << want.name;
    EXPECT_EQ(seen.red, want.red) << want.name;
    EXPECT_EQ(seen.green, want.green) << want.name;
    EXPECT_EQ(seen.blue, want.blue) << want.name;
}

// The X server's own format, as its depth gives it.
class DesktopFormat : public OnItsOwnXServer,
                      public ::testing::WithParamInterface<std::pair<const char*, ScreenFormat>> {
public:
    DesktopFormat() { screen = GetParam().first; }
};

TEST_P(DesktopFormat, IsWhatThePrimarySurfaceReports) {
    expect_format(primary_format(), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, DesktopFormat,
    ::testing::Values(
        std::pair{"1024x768x24", ScreenFormat{"24", DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF}},
        std::pair{"1024x768x16", ScreenFormat{"16", DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F}},
        std::pair{"1024x768x15", ScreenFormat{"15", DDPF_RGB, 16, 0x7C00, 0x03E0, 0x001F}},
        // SDL cannot name an 8-bit PseudoColor screen's format.
        std::pair{"1024x768x8", ScreenFormat{"8", 0, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string("depth") + info.param.second.name; });

// The setting's formats, in the order of the converter table, and a
// screen without RGB.
TEST_F(OnItsOwnXServer, ScreenFormatSettingNamesWhatThePrimarySurfaceReports) {
    for (const ScreenFormat& want : {
             ScreenFormat{"xrgb32", DDPF_RGB, 32, 0xFF0000, 0x00FF00, 0x0000FF},
             ScreenFormat{"xbgr32", DDPF_RGB, 32, 0x0000FF, 0x00FF00, 0xFF0000},
             ScreenFormat{"rgb24", DDPF_RGB, 24, 0xFF0000, 0x00FF00, 0x0000FF},
             ScreenFormat{"bgr24", DDPF_RGB, 24, 0x0000FF, 0x00FF00, 0xFF0000},
             ScreenFormat{"rgb565", DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F},
             ScreenFormat{"bgr565", DDPF_RGB, 16, 0x001F, 0x07E0, 0xF800},
             ScreenFormat{"rgb555", DDPF_RGB, 16, 0x7C00, 0x03E0, 0x001F},
             ScreenFormat{"bgr555", DDPF_RGB, 16, 0x001F, 0x03E0, 0x7C00},
             ScreenFormat{"palette", DDPF_PALETTEINDEXED8, 8, 0, 0, 0},
         }) {
        setenv("FLAREWAKE_SCREEN_FORMAT", want.name, 1);
        expect_format(primary_format(), want);
    }
}

TEST_F(OnItsOwnXServer, WindowedSurfacesLockWithAPitchAndBlitStretched) {
    // 24-bit rows of 320 pixels take 960 bytes; surface rows are longer.
    setenv("FLAREWAKE_SCREEN_FORMAT", "rgb24", 1);
    LPDIRECTDRAW ddraw = direct_draw_or_null();
    ASSERT_NE(ddraw, nullptr) << last_error_text();
    HWND window = open_window("Surfaces", WS_OVERLAPPEDWINDOW, 100, 100, 640, 480);
    ASSERT_EQ(ddraw->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
    LPDIRECTDRAWSURFACE primary = nullptr;
    LPDIRECTDRAWSURFACE offscreen = nullptr;
    DDSURFACEDESC desc = describe(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE);
    ASSERT_EQ(ddraw->CreateSurface(&desc, &primary, nullptr), DD_OK);
    desc = describe(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN, 320, 240);
    ASSERT_EQ(ddraw->CreateSurface(&desc, &offscreen, nullptr), DD_OK);

    DDPIXELFORMAT format{};
    format.dwSize = sizeof format;
    ASSERT_EQ(primary->GetPixelFormat(&format), DD_OK);
    EXPECT_EQ(format.dwFlags & DDPF_RGB, DDPF_RGB);
    EXPECT_EQ(format.dwRGBBitCount, 24u);
    EXPECT_EQ(format.dwRBitMask, 0xFF0000u);

    DDSURFACEDESC locked = describe(0, 0);
    ASSERT_EQ(offscreen->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(locked.dwWidth, 320u);
    EXPECT_EQ(locked.dwHeight, 240u);
    EXPECT_GT(locked.lPitch, 960);
    EXPECT_EQ(locked.ddpfPixelFormat.dwRGBBitCount, 24u);
    fill24(locked, 0, 0xFF0000);
    fill24(locked, 160, 0x0000FF);
    // A locked source cannot be shown.
    EXPECT_EQ(primary->Blt(nullptr, offscreen, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACEBUSY);
    ASSERT_EQ(offscreen->Unlock(locked.lpSurface), DD_OK);

    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT client;
    GetClientRect(window, &client);
    RECT to{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    Box box{origin.x, origin.y, client.right, client.bottom};
    EXPECT_EQ(primary->Blt(&to, offscreen, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_TRUE(
        desktop::wait_until([&] { return box_shows(x->x(), box, 0xFF0000, 0x0000FF); }, WAIT_MS))
        << "the surface over the whole client area";
    RECT left_half{0, 0, 160, 240};
    EXPECT_EQ(primary->Blt(&to, offscreen, &left_half, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_TRUE(
        desktop::wait_until([&] { return box_shows(x->x(), box, 0xFF0000, 0xFF0000); }, WAIT_MS))
        << "the left half stretched over it";

    // What cannot be done fails, and leaves the objects usable.
    ASSERT_EQ(offscreen->Lock(nullptr, &locked, 0, nullptr), DD_OK);
    EXPECT_EQ(offscreen->Lock(nullptr, &locked, 0, nullptr), DDERR_SURFACEBUSY) << "second lock";
    EXPECT_EQ(offscreen->Unlock(locked.lpSurface), DD_OK);
    EXPECT_EQ(offscreen->Unlock(nullptr), DDERR_NOTLOCKED) << "unlock of an unlocked surface";
    EXPECT_EQ(primary->Lock(nullptr, &locked, 0, nullptr), DDERR_UNSUPPORTED)
        << "the windowed primary";
    EXPECT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DDERR_NOTFLIPPABLE) << "flip without a chain";
    DDSCAPS back_caps{DDSCAPS_BACKBUFFER};
    LPDIRECTDRAWSURFACE attached = nullptr;
    EXPECT_EQ(primary->GetAttachedSurface(&back_caps, &attached), DDERR_NOTFOUND);
    RECT outside{0, 0, 321, 240};
    EXPECT_EQ(primary->Blt(&to, offscreen, &outside, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT)
        << "source rectangle outside the surface";
    DDPIXELFORMAT wrong_size{};
    EXPECT_EQ(primary->GetPixelFormat(&wrong_size), DDERR_INVALIDPARAMS)
        << "record of the wrong size";
    EXPECT_EQ(ddraw->SetDisplayMode(320, 240, 32), DDERR_NOEXCLUSIVEMODE)
        << "mode at the normal level";
    desc = describe(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE);
    EXPECT_EQ(ddraw->CreateSurface(&desc, &attached, nullptr), DDERR_PRIMARYSURFACEALREADYEXISTS)
        << "second primary";
    EXPECT_EQ(attached, nullptr);
    EXPECT_EQ(primary->Blt(&to, offscreen, nullptr, DDBLT_WAIT, nullptr), DD_OK);

    // Surfaces outlive the object that made them, refusing all but Release.
    EXPECT_EQ(ddraw->Release(), 0u);
    EXPECT_EQ(offscreen->Lock(nullptr, &locked, 0, nullptr), DDERR_INVALIDOBJECT);
    EXPECT_EQ(offscreen->Release(), 0u);
    EXPECT_EQ(primary->Release(), 0u);
    EXPECT_TRUE(DestroyWindow(window));
}

// Full screen under a window manager, with the screen format set to 5-6-5:
// the mode takes that depth only, the chain's memory moves forward with
// each flip, and the surfaces are lost while the user is elsewhere.
TEST_F(OnItsOwnXServer, FullScreenFlipsItsChainAndLosesItWithTheFocus) {
    ASSERT_TRUE(x->start_window_manager());
    setenv("FLAREWAKE_SCREEN_FORMAT", "rgb565", 1);
    LPDIRECTDRAW ddraw = direct_draw_or_null();
    ASSERT_NE(ddraw, nullptr) << last_error_text();
    HWND window = open_window("Chain", WS_POPUP, 0, 0, 0, 0);
    ASSERT_EQ(ddraw->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    EXPECT_EQ(ddraw->SetDisplayMode(320, 240, 32), DDERR_INVALIDMODE);
    EXPECT_EQ(ddraw->SetDisplayMode(320, 240, 24), DDERR_INVALIDMODE);
    ASSERT_EQ(ddraw->SetDisplayMode(320, 240, 16), DD_OK) << last_error_text();
    EXPECT_TRUE(pump_until(window, WM_ACTIVATEAPP, TRUE));

    DDSURFACEDESC desc = describe(DDSD_CAPS | DDSD_BACKBUFFERCOUNT,
                                  DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX);
    desc.dwBackBufferCount = 2;
    LPDIRECTDRAWSURFACE front = nullptr;
    LPDIRECTDRAWSURFACE back = nullptr;
    ASSERT_EQ(ddraw->CreateSurface(&desc, &front, nullptr), DD_OK);
    DDSCAPS caps{DDSCAPS_BACKBUFFER};
    ASSERT_EQ(front->GetAttachedSurface(&caps, &back), DD_OK);
    DDPIXELFORMAT format{};
    format.dwSize = sizeof format;
    ASSERT_EQ(front->GetPixelFormat(&format), DD_OK);
    EXPECT_EQ(format.dwRGBBitCount, 16u);
    EXPECT_EQ(format.dwRBitMask, 0xF800u);

    Box screen{0, 0, 1280, 1024};
    std::vector<void*> memory;
    for (uint16_t colour : {0xF800, 0x07E0, 0x001F, 0xF800}) {
        DDSURFACEDESC locked = describe(0, 0);
        ASSERT_EQ(back->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
        memory.push_back(locked.lpSurface);
        for (DWORD y = 0; y < locked.dwHeight; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(locked.lpSurface) +
                                                    y * locked.lPitch);
            std::fill(row, row + locked.dwWidth, colour);
        }
        back->Unlock(locked.lpSurface);
        ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
        uint32_t rgb = colour == 0xF800 ? 0xFF0000 : colour == 0x07E0 ? 0x00FF00 : 0x0000FF;
        EXPECT_TRUE(
            desktop::wait_until([&] { return box_shows(x->x(), screen, rgb, rgb); }, WAIT_MS))
            << "flip to " << desktop::hex(rgb);
    }
    // Three buffers: the fourth lock is the first one's memory again.
    EXPECT_NE(memory[0], memory[1]);
    EXPECT_NE(memory[1], memory[2]);
    EXPECT_NE(memory[0], memory[2]);
    EXPECT_EQ(memory[3], memory[0]);

    XSetInputFocus(x->x(), DefaultRootWindow(x->x()), RevertToPointerRoot, CurrentTime);
    XSync(x->x(), False);
    ASSERT_TRUE(pump_until(window, WM_ACTIVATEAPP, FALSE));
    DDSURFACEDESC locked = describe(0, 0);
    EXPECT_EQ(back->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DDERR_SURFACELOST);
    EXPECT_EQ(front->Restore(), DD_OK);
    EXPECT_EQ(back->Restore(), DD_OK);
    EXPECT_EQ(back->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
    back->Unlock(locked.lpSurface);

    EXPECT_EQ(ddraw->RestoreDisplayMode(), DD_OK);
    EXPECT_EQ(ddraw->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
    back->Release();
    front->Release();
    ddraw->Release();
    DestroyWindow(window);
}

// ---- the pace of presentation and windows that cannot be seen -------------------------

using Milliseconds = std::chrono::duration<double, std::milli>;

// A window of its own with a primary surface and a 320 x 240 picture to
// blit over its client area, as the program's display does.
struct Shown {
    LPDIRECTDRAW ddraw = nullptr;
    HWND window = nullptr;
    LPDIRECTDRAWSURFACE primary = nullptr;
    LPDIRECTDRAWSURFACE picture = nullptr;
};

Shown open_shown(const char* name, int width = 640, int height = 480) {
    Shown shown;
    shown.ddraw = direct_draw_or_null();
    if (shown.ddraw == nullptr) {
        ADD_FAILURE() << last_error_text();
        return shown;
    }
    shown.window = open_window(name, WS_OVERLAPPEDWINDOW, 100, 100, width, height);
    EXPECT_EQ(shown.ddraw->SetCooperativeLevel(shown.window, DDSCL_NORMAL), DD_OK);
    DDSURFACEDESC desc = describe(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE);
    EXPECT_EQ(shown.ddraw->CreateSurface(&desc, &shown.primary, nullptr), DD_OK);
    desc = describe(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN, 320, 240);
    EXPECT_EQ(shown.ddraw->CreateSurface(&desc, &shown.picture, nullptr), DD_OK);
    EXPECT_TRUE(pump_until(shown.window, WM_PAINT, 0)) << "exposure";
    return shown;
}

void close_shown(Shown& shown) {
    shown.picture->Release();
    shown.primary->Release();
    shown.ddraw->Release();
    DestroyWindow(shown.window);
}

void pump(HWND window) {
    MSG msg;
    while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
    }
}

// The window's client area in screen coordinates, where a blit onto the
// primary surface draws it.
RECT client_on_screen(HWND window) {
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT client;
    GetClientRect(window, &client);
    return RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

// One blit of the picture over the client area, after the window's
// messages; true when it was presented.
bool blit_presents(const Shown& shown) {
    pump(shown.window);
    RECT to = client_on_screen(shown.window);
    int before = presents;
    EXPECT_EQ(shown.primary->Blt(&to, shown.picture, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    return presents > before;
}

// Xvfb tells no refresh rate (SDL reads 0 Hz); the pace is then 60 Hz.
Milliseconds refresh_period() {
    SDL_DisplayMode mode;
    int hz =
        SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
    return Milliseconds(1000.0 / hz);
}

double thread_cpu_ms() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

TEST_F(OnItsOwnXServer, BlitsKeepToTheRefreshRateUnlessPacingIsOff) {
    constexpr int INTERVALS = 180;
    Shown shown = open_shown("Pace");
    ASSERT_NE(shown.picture, nullptr);
    const Milliseconds period = refresh_period();

    std::vector<double> gaps;
    blit_presents(shown);
    auto last = std::chrono::steady_clock::now();
    auto first = last;
    double cpu_before = thread_cpu_ms();
    for (int i = 0; i < INTERVALS; ++i) {
        EXPECT_TRUE(blit_presents(shown));
        auto now = std::chrono::steady_clock::now();
        gaps.push_back(Milliseconds(now - last).count());
        last = now;
    }
    double cpu_ms = thread_cpu_ms() - cpu_before;
    double elapsed_ms = Milliseconds(last - first).count();
    std::sort(gaps.begin(), gaps.end());
    // The median is the rate the wait keeps, whatever else runs.
    EXPECT_NEAR(gaps[INTERVALS / 2], period.count(), 0.02 * period.count());
    // This test runs beside the rest of the suite on a loaded machine, where
    // a wake-up may come several milliseconds late (and the next interval
    // is then shorter, its deadline being fixed; a quarter of the period was
    // seen exceeded with other suites running): nine intervals in ten within
    // half the period on either side, far from the unpaced blits' fraction
    // of a millisecond, and no drift over the run.
    EXPECT_GT(gaps[INTERVALS / 10], 0.5 * period.count());
    EXPECT_LT(gaps[INTERVALS * 9 / 10], 1.5 * period.count());
    EXPECT_NEAR(elapsed_ms, INTERVALS * period.count(), 0.05 * INTERVALS * period.count());
    // A wait that spins would take the whole of the time on the CPU; a
    // picture of 640 x 480 takes well under a millisecond of it.
    EXPECT_LT(cpu_ms, 0.5 * elapsed_ms);

    setenv("FLAREWAKE_VSYNC", "0", 1);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 60; ++i) {
        EXPECT_TRUE(blit_presents(shown));
    }
    Milliseconds unpaced = std::chrono::steady_clock::now() - start;
    unsetenv("FLAREWAKE_VSYNC");
    EXPECT_LT(unpaced.count(), 20 * period.count()) << "60 blits with pacing off";
    close_shown(shown);
}

// An override-redirect window, which no window manager moves or frames,
// over the whole screen.
Window cover_screen(Display* display) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    Window cover =
        XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1280, 1024, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    return cover;
}

// What GetClipBox says of a window's client area: its kind and size.
struct Clip {
    int kind;
    LONG width;
    LONG height;
    bool operator==(const Clip&) const = default;
};
Clip clip_box(HWND window) {
    HDC dc = GetDC(window);
    RECT box{-1, -1, -1, -1};
    const int kind = GetClipBox(dc, &box);
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    return Clip{kind, box.right, box.bottom};
}

// Minimised, or wholly covered by another window, the window is not drawn;
// its blits still keep the pace, and once it can be seen again they are
// drawn again.
TEST_F(OnItsOwnXServer, AWindowThatCannotBeSeenIsNotDrawnAndKeepsThePace) {
    constexpr int SW_MINIMIZE = 6;
    constexpr int UNSEEN_BLITS = 30;
    ASSERT_TRUE(x->start_window_manager());
    Shown shown = open_shown("Unseen");
    ASSERT_NE(shown.picture, nullptr);
    const Milliseconds period = refresh_period();
    Window cover = None;
    struct Case {
        const char* what;
        std::function<void()> hide;
        std::function<void()> show;
        bool iconic;
    } cases[] = {
        {"minimised", [&] { ShowWindow(shown.window, SW_MINIMIZE); },
         [&] { ShowWindow(shown.window, SW_SHOWNORMAL); }, true},
        {"covered", [&] { cover = cover_screen(x->x()); },
         [&] {
             XDestroyWindow(x->x(), cover);
             XSync(x->x(), False);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(blit_presents(shown)) << "seen";
        c.hide();
        ASSERT_TRUE(desktop::wait_until([&] { return !blit_presents(shown); }, WAIT_MS))
            << "still drawn";
        // Only a minimised window is iconic: a covered one is not.  Neither
        // has any of its client area to draw.
        EXPECT_EQ(IsIconic(shown.window), c.iconic ? TRUE : FALSE);
        EXPECT_EQ(clip_box(shown.window), (Clip{NULLREGION, 0, 0}));
        auto start = std::chrono::steady_clock::now();
        int drawn = 0;
        for (int i = 0; i < UNSEEN_BLITS; ++i) {
            drawn += blit_presents(shown) ? 1 : 0;
        }
        Milliseconds took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(drawn, 0);
        // A loaded machine only makes the blits later, never sooner.
        EXPECT_GT(took.count(), 0.9 * UNSEEN_BLITS * period.count()) << "unseen blits unpaced";
        c.show();
        EXPECT_TRUE(desktop::wait_until([&] { return blit_presents(shown); }, WAIT_MS))
            << "not drawn once seen again";
        EXPECT_FALSE(IsIconic(shown.window));
        RECT client;
        ASSERT_TRUE(GetClientRect(shown.window, &client));
        EXPECT_EQ(clip_box(shown.window), (Clip{SIMPLEREGION, client.right, client.bottom}));
    }
    close_shown(shown);
}

// ---- the renderer ------------------------------------------------------------------

// SDL's window of the given title, with its renderer.
SDL_Window* sdl_window_titled(const char* title) {
    constexpr Uint32 IDS = 64;
    for (Uint32 id = 1; id < IDS; ++id) {
        SDL_Window* window = SDL_GetWindowFromID(id);
        if (window != nullptr && std::strcmp(SDL_GetWindowTitle(window), title) == 0) {
            return window;
        }
    }
    return nullptr;
}

// Blits one after another, stretched, unstretched with the window left
// around it, and a part of the picture stretched unevenly, on a 24- and a
// 16-bit screen: each shows pixel for pixel the nearest source pixel over
// its rectangle and black elsewhere, what SDL's software renderer draws,
// though the backend draws the picture without it.  The picture's pixels
// differ from their neighbours', so that a pixel taken from one row or
// column too far, a margin left uncleared or a picture put before it was
// drawn shows.
class BlitPicture : public OnItsOwnXServer, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        screen = GetParam();
        OnItsOwnXServer::SetUp();
    }
};

uint32_t blit_source_pixel(int x, int y) {
    static const uint32_t colours[5] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000};
    return colours[(x + 2 * y) % 5];
}

TEST_P(BlitPicture, ShowsTheNearestSourcePixelsAndBlackAroundThem) {
    setenv("FLAREWAKE_SCREEN_FORMAT", "xrgb32", 1);
    Shown shown = open_shown("Blit picture");
    ASSERT_NE(shown.picture, nullptr);
    DDSURFACEDESC locked = describe(0, 0);
    ASSERT_EQ(shown.picture->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
    for (int y = 0; y < 240; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.lpSurface) +
                                                static_cast<ptrdiff_t>(y) * locked.lPitch);
        for (int x = 0; x < 320; ++x) {
            row[x] = blit_source_pixel(x, y);
        }
    }
    ASSERT_EQ(shown.picture->Unlock(locked.lpSurface), DD_OK);

    POINT origin{0, 0};
    ClientToScreen(shown.window, &origin);
    RECT client;
    GetClientRect(shown.window, &client);
    ASSERT_EQ(client.right, 640);
    ASSERT_EQ(client.bottom, 480);
    struct Case {
        const char* what;
        RECT from;
        RECT to;  // in the client area
    };
    const Case cases[] = {
        {"doubled over the window", {0, 0, 320, 240}, {0, 0, 640, 480}},
        {"unstretched, the window black around it", {0, 0, 320, 240}, {100, 50, 420, 290}},
        {"the left half, four times as wide", {0, 0, 160, 240}, {0, 0, 640, 480}},
        {"a middle part, unstretched at the corner", {40, 30, 200, 150}, {0, 0, 160, 120}},
    };
    const Box box{origin.x, origin.y, 640, 480};
    for (const Case& c : cases) {
        RECT to{origin.x + c.to.left, origin.y + c.to.top, origin.x + c.to.right,
                origin.y + c.to.bottom};
        RECT from = c.from;
        ASSERT_EQ(shown.primary->Blt(&to, shown.picture, &from, DDBLT_WAIT, nullptr), DD_OK)
            << c.what;
        const int to_w = c.to.right - c.to.left;
        const int to_h = c.to.bottom - c.to.top;
        const int from_w = c.from.right - c.from.left;
        const int from_h = c.from.bottom - c.from.top;
        auto expected = [&](int x, int y) -> uint32_t {
            if (x < c.to.left || x >= c.to.right || y < c.to.top || y >= c.to.bottom) {
                return 0x000000;
            }
            return blit_source_pixel(c.from.left + (x - c.to.left) * from_w / to_w,
                                     c.from.top + (y - c.to.top) * from_h / to_h);
        };
        int wrong = 0;
        std::string first_wrong;
        auto shows_the_case = [&] {
            desktop::Picture shot = desktop::grab(x->x(), box);
            if (shot.pixels.empty()) {
                return false;
            }
            wrong = 0;
            for (int y = 0; y < box.height; ++y) {
                for (int x_at = 0; x_at < box.width; ++x_at) {
                    if (!desktop::near(shot.at(x_at, y), expected(x_at, y), 2) && wrong++ == 0) {
                        first_wrong = "(" + std::to_string(x_at) + ", " + std::to_string(y) +
                                      ") shows " + desktop::hex(shot.at(x_at, y)) + " for " +
                                      desktop::hex(expected(x_at, y));
                    }
                }
            }
            return wrong == 0;
        };
        EXPECT_TRUE(desktop::wait_until(shows_the_case, WAIT_MS))
            << c.what << ": " << wrong << " pixels wrong, first " << first_wrong;
    }
    close_shown(shown);
}

// A picture of five colours in stripes, moved along by `shift`.
uint32_t striped_pixel(int x, int y, int shift) {
    return blit_source_pixel(x + shift, y);
}

// Writes the stripes into the whole 320 x 240 surface through a lock, or
// with `check` counts the pixels of the locked surface that differ from
// them.
int lock_stripes(LPDIRECTDRAWSURFACE surface, int shift, bool check) {
    DDSURFACEDESC locked = describe(0, 0);
    if (surface->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr) != DD_OK) {
        ADD_FAILURE() << "lock: " << last_error_text();
        return -1;
    }
    int differing = 0;
    for (int y = 0; y < 240; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.lpSurface) +
                                                static_cast<ptrdiff_t>(y) * locked.lPitch);
        for (int x = 0; x < 320; ++x) {
            if (!check) {
                row[x] = striped_pixel(x, y, shift);
            } else if ((row[x] & 0xFFFFFF) != striped_pixel(x, y, shift)) {
                ++differing;
            }
        }
    }
    EXPECT_EQ(surface->Unlock(locked.lpSurface), DD_OK);
    return differing;
}

// Blits the whole picture over the client area (stretched to it) and waits
// until the window shows the stripes.
bool window_shows_stripes(const Shown& shown, Display* display, int shift) {
    pump(shown.window);
    RECT to = client_on_screen(shown.window);
    EXPECT_EQ(shown.primary->Blt(&to, shown.picture, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    const Box box{static_cast<int>(to.left), static_cast<int>(to.top),
                  static_cast<int>(to.right - to.left), static_cast<int>(to.bottom - to.top)};
    return desktop::wait_until(
        [&] {
            desktop::Picture shot = desktop::grab(display, box);
            if (shot.pixels.empty()) {
                return false;
            }
            for (int y = 0; y < box.height; ++y) {
                for (int x = 0; x < box.width; ++x) {
                    if (!desktop::near(
                            shot.at(x, y),
                            striped_pixel(x * 320 / box.width, y * 240 / box.height, shift), 2)) {
                        return false;
                    }
                }
            }
            return true;
        },
        WAIT_MS);
}

// A surface shown pixel for pixel over the whole window is drawn straight
// into the window's shared image: its locks then reach that image.  Its
// contents stay the surface's all along: what a lock wrote is shown and
// read back, and is still there once the picture is shown stretched,
// the window resized, or another picture shown.
TEST_F(OnItsOwnXServer, ASurfaceShownPixelForPixelKeepsItsContentsWhereverItIsDrawn) {
    setenv("FLAREWAKE_SCREEN_FORMAT", "xrgb32", 1);
    Shown shown = open_shown("Pixel for pixel", 320, 240);
    ASSERT_NE(shown.picture, nullptr);
    RECT client;
    ASSERT_TRUE(GetClientRect(shown.window, &client));
    ASSERT_EQ(client.right, 320);
    ASSERT_EQ(client.bottom, 240);

    lock_stripes(shown.picture, 0, false);
    EXPECT_TRUE(window_shows_stripes(shown, x->x(), 0)) << "first shown";
    for (int shift = 1; shift <= 2; ++shift) {
        lock_stripes(shown.picture, shift, false);
        EXPECT_TRUE(window_shows_stripes(shown, x->x(), shift)) << "drawn again " << shift;
        EXPECT_EQ(lock_stripes(shown.picture, shift, true), 0) << "read back " << shift;
    }

    // Another surface over the whole window takes the image.
    LPDIRECTDRAWSURFACE other = nullptr;
    DDSURFACEDESC desc =
        describe(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN, 320, 240);
    ASSERT_EQ(shown.ddraw->CreateSurface(&desc, &other, nullptr), DD_OK);
    lock_stripes(other, 3, false);
    Shown other_shown = shown;
    other_shown.picture = other;
    EXPECT_TRUE(window_shows_stripes(other_shown, x->x(), 3)) << "another picture";
    EXPECT_EQ(lock_stripes(shown.picture, 2, true), 0) << "after another picture";
    EXPECT_TRUE(window_shows_stripes(shown, x->x(), 2)) << "shown again";
    other->Release();

    // Doubled in a window of twice the size: the image is made anew.
    lock_stripes(shown.picture, 4, false);
    constexpr UINT SWP_NOMOVE = 0x0002;
    ASSERT_TRUE(SetWindowPos(shown.window, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER));
    ASSERT_TRUE(desktop::wait_until(
        [&] {
            pump(shown.window);
            return GetClientRect(shown.window, &client) && client.right == 640 &&
                   client.bottom == 480;
        },
        WAIT_MS));
    EXPECT_TRUE(window_shows_stripes(shown, x->x(), 4)) << "stretched";
    EXPECT_EQ(lock_stripes(shown.picture, 4, true), 0) << "read back after the stretch";
    close_shown(shown);
    unsetenv("FLAREWAKE_SCREEN_FORMAT");
}

// Named by the screen's depth: "depth24".
INSTANTIATE_TEST_SUITE_P(Screens, BlitPicture, ::testing::Values("1280x1024x24", "1280x1024x16"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string screen = info.param;
                             return "depth" + screen.substr(screen.rfind('x') + 1);
                         });

// Where a GPU's devices are seen, OpenGL is tried first; Xvfb's OpenGL is
// Mesa's llvmpipe, a software rasteriser, so the window is drawn by SDL's
// software renderer all the same, and its pictures are shown.
TEST_F(OnItsOwnXServer, OpenGLOnASoftwareRasteriserGivesWayToTheSoftwareRenderer) {
    gpu_devices_seen = 1;
    Shown shown = open_shown("Renderer");
    ASSERT_NE(shown.picture, nullptr);
    SDL_Window* window = sdl_window_titled("Renderer");
    ASSERT_NE(window, nullptr);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL, 0u) << "OpenGL was not tried";
    SDL_RendererInfo info;
    ASSERT_EQ(SDL_GetRendererInfo(SDL_GetRenderer(window), &info), 0);
    EXPECT_STREQ(info.name, "software");
    EXPECT_TRUE(blit_presents(shown));
    close_shown(shown);
    gpu_devices_seen = -1;
}

// Without them OpenGL is never loaded: no thread of Mesa's, no GL window.
TEST_F(OnItsOwnXServer, WithoutAGpuOpenGLIsNotTried) {
    gpu_devices_seen = 0;
    Shown shown = open_shown("No GPU");
    ASSERT_NE(shown.picture, nullptr);
    SDL_Window* window = sdl_window_titled("No GPU");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL, 0u);
    SDL_RendererInfo info;
    ASSERT_EQ(SDL_GetRendererInfo(SDL_GetRenderer(window), &info), 0);
    EXPECT_STREQ(info.name, "software");
    EXPECT_TRUE(blit_presents(shown));
    close_shown(shown);
    gpu_devices_seen = -1;
}

// ---- message loops ----------------------------------------------------------------

// Waits, within the bound, for the X server to have written to SDL's
// connection of the window: input has arrived that no pump has read yet.
bool input_waiting(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    pollfd socket{ConnectionNumber(info.info.x11.display), POLLIN, 0};
    return poll(&socket, 1, WAIT_MS) == 1;
}

// Takes the window's messages as a program's loop does, until there are
// none; the messages each PeekMessageA gave are on the record.
void message_loop(HWND window, const std::function<void()>& between = {}) {
    MSG msg;
    while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
        if (between) {
            between();
        }
    }
}

bool received_message(UINT message) {
    return std::any_of(received.begin(), received.end(),
                       [message](const MSG& m) { return m.message == message; });
}

// A loop that takes messages until there are none gets the input that
// arrived before it, even when the loop before found nothing; an event
// handed back to SDL's queue while a loop runs (as the menu's loop does)
// is that loop's.
TEST_F(OnItsOwnXServer, EachMessageLoopTakesWhatCameBeforeIt) {
    HWND window = open_window("Loops", WS_OVERLAPPEDWINDOW, 100, 100, 320, 240);
    ASSERT_NE(window, nullptr) << last_error_text();
    ASSERT_TRUE(pump_until(window, WM_PAINT, 0)) << "exposure";
    SDL_Window* sdl = sdl_window_titled("Loops");
    ASSERT_NE(sdl, nullptr);
    message_loop(window);
    received.clear();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(desktop::run({CLOSE_REQUEST, "Loops"}, x->name()), 0);
        ASSERT_TRUE(input_waiting(sdl));
        message_loop(window);
        EXPECT_TRUE(received_message(WM_CLOSE)) << "a close request before the loop";
        received.clear();
    }

    SDL_Event exposed{};
    exposed.type = SDL_WINDOWEVENT;
    exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
    exposed.window.windowID = SDL_GetWindowID(sdl);
    bool handed_back = false;
    EXPECT_EQ(desktop::run({CLOSE_REQUEST, "Loops"}, x->name()), 0);
    ASSERT_TRUE(input_waiting(sdl));
    message_loop(window, [&] {
        if (!handed_back) {
            handed_back = SDL_PushEvent(&exposed) == 1;
        }
    });
    EXPECT_TRUE(handed_back);
    EXPECT_TRUE(received_message(WM_PAINT)) << "an event handed back during the loop";
    DestroyWindow(window);
}

}  // namespace
