// The platform's contract: the DirectDraw, window and message calls the
// display makes, and the one answer each implementation gives to each
// misuse of them.  The same tests run on the fake and on the desktop
// backend (each binary links one); the presentations the display uses,
// windowed (an offscreen surface blitted onto the primary) and full screen
// (a flipping chain), are the parameter.
//
// Answers chosen where DirectDraw's own are known: a locked surface is
// DDERR_SURFACEBUSY for a second Lock, a Blt and a Flip; an Unlock without a
// Lock is DDERR_NOTLOCKED; a Flip of a surface without a chain is
// DDERR_NOTFLIPPABLE; a second primary is DDERR_PRIMARYSURFACEALREADYEXISTS;
// a flipping chain or a display mode at the normal level is
// DDERR_NOEXCLUSIVEMODE; a surface before any cooperative level is
// DDERR_NOCOOPERATIVELEVELSET; a source rectangle outside its surface is
// DDERR_INVALIDRECT.  A released surface, and one whose DirectDraw object
// was released, answers DDERR_INVALIDOBJECT (0 to AddRef and Release):
// DirectDraw itself destroys them, ours keep them so that the misuse is
// answered, not a crash.
#include <ddraw.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "contract.h"

namespace {

constexpr UINT WM_USER_VALUE = 0x0400;

constexpr DWORD IMAGE_WIDTH = 320;
constexpr DWORD IMAGE_HEIGHT = 240;
constexpr DWORD BACK_BUFFERS = 2;
constexpr int WAIT_MS = 5000;
constexpr const char* CLASS_NAME = "Contract";

// ---- the window procedure and its record ------------------------------------------

std::vector<MSG> received;

LRESULT CALLBACK recording_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    received.push_back(MSG{window, message, wParam, lParam, 0, {0, 0}});
    if (message == WM_USER_VALUE) {
        return static_cast<LRESULT>(wParam + lParam);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool seen(UINT message) {
    return std::any_of(received.begin(), received.end(),
                       [message](const MSG& m) { return m.message == message; });
}

void pump(HWND window) {
    MSG msg;
    while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Calls done() between pumps until it holds or the bound passes.
template <typename Done>
bool eventually(HWND window, Done done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
    for (;;) {
        pump(window);
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void register_class() {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = recording_proc;
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    window_class.lpszClassName = CLASS_NAME;
    RegisterClassA(&window_class);
}

// A window whose client area is width x height, as the display makes it.
HWND open_window(DWORD style, LONG width, LONG height) {
    RECT outer{0, 0, width, height};
    AdjustWindowRect(&outer, style, FALSE);
    HWND window =
        CreateWindowExA(0, CLASS_NAME, CLASS_NAME, style, 100, 100, outer.right - outer.left,
                        outer.bottom - outer.top, nullptr, nullptr, nullptr, nullptr);
    if (window != nullptr) {
        ShowWindow(window, SW_SHOWNORMAL);
    }
    return window;
}

// The library a fixture loaded, freed when it ends.
HMODULE ddraw_library = nullptr;

LPDIRECTDRAW create_direct_draw() {
    HMODULE library = LoadLibraryA("ddraw.dll");
    ddraw_library = library;
    auto create = reinterpret_cast<decltype(&DirectDrawCreate)>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "DirectDrawCreate")));
    LPDIRECTDRAW ddraw = nullptr;
    if (create == nullptr || FAILED(create(nullptr, &ddraw, nullptr))) {
        return nullptr;
    }
    return ddraw;
}

void free_library() {
    if (ddraw_library != nullptr) {
        FreeLibrary(ddraw_library);
        ddraw_library = nullptr;
    }
}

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

DDSURFACEDESC primary_desc() {
    return describe(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE);
}

DDSURFACEDESC chain_desc() {
    DDSURFACEDESC desc = describe(DDSD_CAPS | DDSD_BACKBUFFERCOUNT,
                                  DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX);
    desc.dwBackBufferCount = BACK_BUFFERS;
    return desc;
}

DDSURFACEDESC offscreen_desc() {
    return describe(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN, IMAGE_WIDTH,
                    IMAGE_HEIGHT);
}

DDPIXELFORMAT empty_format() {
    DDPIXELFORMAT format{};
    format.dwSize = sizeof format;
    return format;
}

// Every misuse must be answered; where the implementation keeps a record,
// it must be in it too.
void expect_recorded_since(int before) {
    int now = backend_misuses();
    if (now >= 0) {
        EXPECT_GT(now, before) << "the misuse is not in the record";
    }
}

// ---- DirectDraw in the display's two presentations ---------------------------------

enum class Presentation { windowed, full_screen };

// The objects the display makes: windowed, a primary with a clipper and an
// offscreen surface drawn into and blitted; full screen, a chain whose
// first back buffer is drawn into and flipped.
class Surfaces : public ::testing::TestWithParam<Presentation> {
protected:
    void SetUp() override {
        received.clear();
        ASSERT_TRUE(backend_start()) << backend_name();
        register_class();
        window = full_screen() ? open_window(WS_POPUP, 0, 0)
                               : open_window(WS_OVERLAPPEDWINDOW, IMAGE_WIDTH, IMAGE_HEIGHT);
        ASSERT_NE(window, nullptr);
        ddraw = create_direct_draw();
        ASSERT_NE(ddraw, nullptr);
        if (full_screen()) {
            open_full_screen();
        } else {
            open_windowed();
        }
    }

    void open_windowed() {
        ASSERT_EQ(ddraw->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
        DDSURFACEDESC desc = primary_desc();
        ASSERT_EQ(ddraw->CreateSurface(&desc, &primary, nullptr), DD_OK);
        ASSERT_EQ(ddraw->CreateClipper(0, &clipper, nullptr), DD_OK);
        ASSERT_EQ(clipper->SetHWnd(0, window), DD_OK);
        ASSERT_EQ(primary->SetClipper(clipper), DD_OK);
        desc = offscreen_desc();
        ASSERT_EQ(ddraw->CreateSurface(&desc, &offscreen, nullptr), DD_OK);
        drawn = offscreen;
    }

    void open_full_screen() {
        ASSERT_EQ(ddraw->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
        ASSERT_EQ(ddraw->SetDisplayMode(IMAGE_WIDTH, IMAGE_HEIGHT, 32), DD_OK);
        DDSURFACEDESC desc = chain_desc();
        ASSERT_EQ(ddraw->CreateSurface(&desc, &primary, nullptr), DD_OK);
        DDSCAPS caps{DDSCAPS_BACKBUFFER};
        ASSERT_EQ(primary->GetAttachedSurface(&caps, &back), DD_OK);
        drawn = back;
    }

    // What the display's close does: everything released, then the modes
    // put back and the window destroyed.
    void TearDown() override {
        for (LPDIRECTDRAWSURFACE* surface : {&back, &offscreen, &primary}) {
            if (*surface != nullptr) {
                (*surface)->Release();
            }
        }
        if (clipper != nullptr) {
            clipper->Release();
        }
        if (ddraw != nullptr) {
            ddraw->RestoreDisplayMode();
            ddraw->SetCooperativeLevel(window, DDSCL_NORMAL);
            ddraw->Release();
        }
        if (window != nullptr) {
            DestroyWindow(window);
        }
        free_library();
    }

    bool full_screen() const { return GetParam() == Presentation::full_screen; }

    // Shows what was drawn as the display does.
    HRESULT show() {
        if (full_screen()) {
            return primary->Flip(nullptr, DDFLIP_WAIT);
        }
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        RECT to;
        GetClientRect(window, &to);
        to = RECT{origin.x, origin.y, origin.x + to.right, origin.y + to.bottom};
        RECT from{0, 0, static_cast<LONG>(IMAGE_WIDTH), static_cast<LONG>(IMAGE_HEIGHT)};
        return primary->Blt(&to, offscreen, &from, DDBLT_WAIT, nullptr);
    }

    HRESULT lock(LPDIRECTDRAWSURFACE surface, DDSURFACEDESC* desc) {
        *desc = describe(0, 0);
        return surface->Lock(nullptr, desc, DDLOCK_WAIT | DDLOCK_SURFACEMEMORYPTR, nullptr);
    }

    HWND window = nullptr;
    LPDIRECTDRAW ddraw = nullptr;
    LPDIRECTDRAWSURFACE primary = nullptr;
    LPDIRECTDRAWSURFACE back = nullptr;
    LPDIRECTDRAWSURFACE offscreen = nullptr;
    LPDIRECTDRAWCLIPPER clipper = nullptr;
    LPDIRECTDRAWSURFACE drawn = nullptr;
};

TEST_P(Surfaces, LockGivesMemoryInTheScreenFormatAndWhatIsDrawnShows) {
    DDPIXELFORMAT screen = empty_format();
    ASSERT_EQ(primary->GetPixelFormat(&screen), DD_OK);
    ASSERT_TRUE(screen.dwFlags & DDPF_RGB);

    DDSURFACEDESC desc;
    ASSERT_EQ(lock(drawn, &desc), DD_OK);
    EXPECT_EQ(desc.dwWidth, IMAGE_WIDTH);
    EXPECT_EQ(desc.dwHeight, IMAGE_HEIGHT);
    EXPECT_NE(desc.lpSurface, nullptr);
    EXPECT_GE(desc.lPitch, static_cast<LONG>(IMAGE_WIDTH * screen.dwRGBBitCount / 8));
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, screen.dwRGBBitCount);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRBitMask, screen.dwRBitMask);
    EXPECT_EQ(desc.ddpfPixelFormat.dwGBitMask, screen.dwGBitMask);
    EXPECT_EQ(desc.ddpfPixelFormat.dwBBitMask, screen.dwBBitMask);
    // Every byte of every row is the program's to write.
    auto* rows = static_cast<uint8_t*>(desc.lpSurface);
    for (DWORD y = 0; y < desc.dwHeight; ++y) {
        std::memset(rows + static_cast<size_t>(y) * desc.lPitch, 0x40,
                    IMAGE_WIDTH * screen.dwRGBBitCount / 8);
    }
    EXPECT_EQ(drawn->Unlock(desc.lpSurface), DD_OK);
    EXPECT_EQ(show(), DD_OK);
    EXPECT_EQ(show(), DD_OK) << "shown twice";
}

TEST_P(Surfaces, RecordsOfTheWrongSizeAreInvalidParams) {
    DDPIXELFORMAT format{};
    EXPECT_EQ(primary->GetPixelFormat(&format), DDERR_INVALIDPARAMS);
    DDSURFACEDESC desc = describe(0, 0);
    desc.dwSize = 0;
    EXPECT_EQ(drawn->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(lock(drawn, &desc), DD_OK) << "the refused lock left it unlocked";
    EXPECT_EQ(drawn->Unlock(desc.lpSurface), DD_OK);
}

TEST_P(Surfaces, LockOfALockedSurfaceIsBusy) {
    DDSURFACEDESC desc;
    ASSERT_EQ(lock(drawn, &desc), DD_OK);
    int before = backend_misuses();
    DDSURFACEDESC again;
    EXPECT_EQ(lock(drawn, &again), DDERR_SURFACEBUSY);
    expect_recorded_since(before);
    EXPECT_EQ(drawn->Unlock(desc.lpSurface), DD_OK) << "still locked once";
    EXPECT_EQ(lock(drawn, &desc), DD_OK);
    EXPECT_EQ(drawn->Unlock(desc.lpSurface), DD_OK);
}

TEST_P(Surfaces, UnlockOfAnUnlockedSurfaceIsNotLocked) {
    int before = backend_misuses();
    EXPECT_EQ(drawn->Unlock(nullptr), DDERR_NOTLOCKED);
    expect_recorded_since(before);
    DDSURFACEDESC desc;
    ASSERT_EQ(lock(drawn, &desc), DD_OK);
    ASSERT_EQ(drawn->Unlock(desc.lpSurface), DD_OK);
    before = backend_misuses();
    EXPECT_EQ(drawn->Unlock(desc.lpSurface), DDERR_NOTLOCKED) << "unlocked twice";
    expect_recorded_since(before);
}

// Windowed, the locked surface is the blit's source; full screen, any
// surface of the chain that is locked stops the flip.
TEST_P(Surfaces, ShowingALockedSurfaceIsBusy) {
    std::vector<LPDIRECTDRAWSURFACE> lockable{drawn};
    if (full_screen()) {
        lockable.push_back(primary);
    }
    for (LPDIRECTDRAWSURFACE surface : lockable) {
        DDSURFACEDESC desc;
        ASSERT_EQ(lock(surface, &desc), DD_OK);
        int before = backend_misuses();
        EXPECT_EQ(show(), DDERR_SURFACEBUSY);
        expect_recorded_since(before);
        ASSERT_EQ(surface->Unlock(desc.lpSurface), DD_OK);
    }
    EXPECT_EQ(show(), DD_OK);
}

TEST_P(Surfaces, BlitOntoALockedSurfaceIsBusy) {
    DDSURFACEDESC desc = offscreen_desc();
    LPDIRECTDRAWSURFACE target = nullptr;
    ASSERT_EQ(ddraw->CreateSurface(&desc, &target, nullptr), DD_OK);
    DDSURFACEDESC locked;
    ASSERT_EQ(lock(target, &locked), DD_OK);
    int before = backend_misuses();
    EXPECT_EQ(target->Blt(nullptr, drawn, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACEBUSY);
    expect_recorded_since(before);
    EXPECT_EQ(target->Unlock(locked.lpSurface), DD_OK);
    target->Release();
}

// The display restores the primary surface (and, windowed, the offscreen
// one) before each lock: a primary's restore brings its chain back.
TEST_P(Surfaces, LostSurfacesRefuseUntilRestored) {
    if (!backend_lose_screen(window, full_screen())) {
        GTEST_SKIP() << backend_name() << " loses no surfaces in this presentation";
    }
    DDSURFACEDESC desc;
    EXPECT_EQ(lock(drawn, &desc), DDERR_SURFACELOST);
    EXPECT_EQ(show(), DDERR_SURFACELOST);
    backend_regain_screen(window);
    EXPECT_EQ(primary->Restore(), DD_OK);
    if (offscreen != nullptr) {
        EXPECT_EQ(offscreen->Restore(), DD_OK);
    }
    ASSERT_EQ(lock(drawn, &desc), DD_OK);
    EXPECT_EQ(drawn->Unlock(desc.lpSurface), DD_OK);
    EXPECT_EQ(primary->Restore(), DD_OK) << "a surface that is not lost";
    EXPECT_EQ(show(), DD_OK);
}

TEST_P(Surfaces, FlipOfASurfaceWithoutAChainIsNotFlippable) {
    if (offscreen == nullptr) {
        DDSURFACEDESC desc = offscreen_desc();
        ASSERT_EQ(ddraw->CreateSurface(&desc, &offscreen, nullptr), DD_OK);
    }
    EXPECT_EQ(offscreen->Flip(nullptr, DDFLIP_WAIT), DDERR_NOTFLIPPABLE);
    if (!full_screen()) {
        EXPECT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DDERR_NOTFLIPPABLE);
        DDSCAPS caps{DDSCAPS_BACKBUFFER};
        LPDIRECTDRAWSURFACE attached = nullptr;
        EXPECT_EQ(primary->GetAttachedSurface(&caps, &attached), DDERR_NOTFOUND);
        EXPECT_EQ(attached, nullptr);
    }
}

TEST_P(Surfaces, SecondPrimaryAlreadyExistsUntilTheFirstIsReleased) {
    for (DDSURFACEDESC desc : {primary_desc(), chain_desc()}) {
        if (!full_screen() && (desc.ddsCaps.dwCaps & DDSCAPS_FLIP)) {
            continue;
        }
        LPDIRECTDRAWSURFACE second = nullptr;
        EXPECT_EQ(ddraw->CreateSurface(&desc, &second, nullptr), DDERR_PRIMARYSURFACEALREADYEXISTS);
        EXPECT_EQ(second, nullptr);
    }
    if (back != nullptr) {
        back->Release();
        back = nullptr;
    }
    EXPECT_EQ(primary->Release(), 0u);
    primary = nullptr;
    DDSURFACEDESC desc = primary_desc();
    EXPECT_EQ(ddraw->CreateSurface(&desc, &primary, nullptr), DD_OK);
}

// A back buffer's count is left out: the chain holds it too, and how much
// of its count is the program's is the implementation's own.  So is an
// attached clipper's (DirectDraw counts the surface's hold on it; the fake
// counts the program's references only): the clipper counted is a new one.
TEST_P(Surfaces, ReferencesCountAddRefAndRelease) {
    LPDIRECTDRAWCLIPPER loose = nullptr;
    ASSERT_EQ(ddraw->CreateClipper(0, &loose, nullptr), DD_OK);
    std::vector<IUnknown*> objects{ddraw, primary, loose};
    if (offscreen != nullptr) {
        objects.push_back(offscreen);
    }
    for (IUnknown* object : objects) {
        EXPECT_EQ(object->AddRef(), 2u);
        EXPECT_EQ(object->Release(), 1u);
    }
    EXPECT_EQ(loose->Release(), 0u);
}

TEST_P(Surfaces, SurfacesOfAReleasedDirectDrawAreInvalidObjects) {
    DDSURFACEDESC desc;
    ASSERT_EQ(lock(drawn, &desc), DD_OK);
    ddraw->Release();
    ddraw = nullptr;
    int before = backend_misuses();
    EXPECT_EQ(drawn->Unlock(desc.lpSurface), DDERR_INVALIDOBJECT);
    EXPECT_EQ(lock(drawn, &desc), DDERR_INVALIDOBJECT);
    EXPECT_EQ(show(), DDERR_INVALIDOBJECT);
    EXPECT_EQ(primary->Restore(), DDERR_INVALIDOBJECT);
    DDPIXELFORMAT format = empty_format();
    EXPECT_EQ(primary->GetPixelFormat(&format), DDERR_INVALIDOBJECT);
    expect_recorded_since(before);
}

// Both implementations keep a released object's shell, so a call on it is
// answered instead of touching freed memory.
TEST_P(Surfaces, CallsOnAReleasedSurfaceAreInvalidObjects) {
    LPDIRECTDRAWSURFACE released = full_screen() ? primary : offscreen;
    if (back != nullptr) {
        back->Release();
        back = nullptr;
    }
    ASSERT_EQ(released->Release(), 0u);
    (full_screen() ? primary : offscreen) = nullptr;
    int before = backend_misuses();
    DDSURFACEDESC desc;
    EXPECT_EQ(lock(released, &desc), DDERR_INVALIDOBJECT);
    EXPECT_EQ(released->Unlock(nullptr), DDERR_INVALIDOBJECT);
    EXPECT_EQ(released->Restore(), DDERR_INVALIDOBJECT);
    EXPECT_EQ(released->Flip(nullptr, DDFLIP_WAIT), DDERR_INVALIDOBJECT);
    EXPECT_EQ(released->AddRef(), 0u);
    EXPECT_EQ(released->Release(), 0u);
    expect_recorded_since(before);
}

INSTANTIATE_TEST_SUITE_P(Presentations, Surfaces,
                         ::testing::Values(Presentation::windowed, Presentation::full_screen),
                         [](const auto& info) {
                             return info.param == Presentation::windowed ? "windowed"
                                                                         : "full_screen";
                         });

// ---- the chain -----------------------------------------------------------------------

using Chain = Surfaces;

// Each flip moves the chain's memory forward by one: the back buffer's
// memory comes round again after as many flips as the chain has surfaces.
TEST_P(Chain, FlipTurnsTheMemoryOfTheChain) {
    std::vector<void*> memory;
    for (DWORD flip = 0; flip <= BACK_BUFFERS + 1; ++flip) {
        DDSURFACEDESC desc;
        ASSERT_EQ(lock(back, &desc), DD_OK);
        memory.push_back(desc.lpSurface);
        ASSERT_EQ(back->Unlock(desc.lpSurface), DD_OK);
        ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    }
    EXPECT_NE(memory[0], memory[1]);
    EXPECT_NE(memory[1], memory[2]);
    EXPECT_NE(memory[0], memory[2]);
    EXPECT_EQ(memory[3], memory[0]);
    DDSCAPS caps{DDSCAPS_BACKBUFFER};
    LPDIRECTDRAWSURFACE again = nullptr;
    ASSERT_EQ(primary->GetAttachedSurface(&caps, &again), DD_OK);
    EXPECT_EQ(again, back) << "the same back buffer, whatever memory it has";
    again->Release();
}

TEST_P(Chain, ModesGoBackAtTheNormalLevel) {
    EXPECT_EQ(ddraw->RestoreDisplayMode(), DD_OK);
    EXPECT_EQ(ddraw->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
    EXPECT_EQ(ddraw->SetDisplayMode(IMAGE_WIDTH, IMAGE_HEIGHT, 32), DDERR_NOEXCLUSIVEMODE);
}

INSTANTIATE_TEST_SUITE_P(FullScreen, Chain, ::testing::Values(Presentation::full_screen),
                         [](const auto&) { return "full_screen"; });

// ---- what comes before the surfaces ------------------------------------------------

class BeforeSurfaces : public ::testing::Test {
protected:
    void SetUp() override {
        received.clear();
        ASSERT_TRUE(backend_start()) << backend_name();
        register_class();
        window = open_window(WS_OVERLAPPEDWINDOW, IMAGE_WIDTH, IMAGE_HEIGHT);
        ASSERT_NE(window, nullptr);
        ddraw = create_direct_draw();
        ASSERT_NE(ddraw, nullptr);
    }
    void TearDown() override {
        if (ddraw != nullptr) {
            ddraw->Release();
        }
        if (window != nullptr) {
            DestroyWindow(window);
        }
        free_library();
    }

    HWND window = nullptr;
    LPDIRECTDRAW ddraw = nullptr;
};

TEST_F(BeforeSurfaces, SurfacesNeedACooperativeLevel) {
    for (DDSURFACEDESC desc : {primary_desc(), offscreen_desc()}) {
        LPDIRECTDRAWSURFACE surface = nullptr;
        EXPECT_EQ(ddraw->CreateSurface(&desc, &surface, nullptr), DDERR_NOCOOPERATIVELEVELSET);
        EXPECT_EQ(surface, nullptr);
    }
}

TEST_F(BeforeSurfaces, ChainAndModeNeedTheExclusiveLevel) {
    ASSERT_EQ(ddraw->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
    DDSURFACEDESC desc = chain_desc();
    LPDIRECTDRAWSURFACE surface = nullptr;
    EXPECT_EQ(ddraw->CreateSurface(&desc, &surface, nullptr), DDERR_NOEXCLUSIVEMODE);
    EXPECT_EQ(surface, nullptr);
    EXPECT_EQ(ddraw->SetDisplayMode(IMAGE_WIDTH, IMAGE_HEIGHT, 32), DDERR_NOEXCLUSIVEMODE);
}

TEST_F(BeforeSurfaces, ArgumentsOutsideTheContractAreRefused) {
    EXPECT_EQ(ddraw->SetCooperativeLevel(window, 0), DDERR_INVALIDPARAMS);
    EXPECT_EQ(ddraw->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN),
              DDERR_INVALIDPARAMS);
    LPDIRECTDRAWCLIPPER clipper = nullptr;
    EXPECT_EQ(ddraw->CreateClipper(1, &clipper, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(clipper, nullptr);

    ASSERT_EQ(ddraw->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
    DDSURFACEDESC sizeless = describe(DDSD_CAPS, DDSCAPS_OFFSCREENPLAIN);
    LPDIRECTDRAWSURFACE surface = nullptr;
    EXPECT_EQ(ddraw->CreateSurface(&sizeless, &surface, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(surface, nullptr);

    LPDIRECTDRAWSURFACE primary = nullptr;
    LPDIRECTDRAWSURFACE offscreen = nullptr;
    DDSURFACEDESC desc = primary_desc();
    ASSERT_EQ(ddraw->CreateSurface(&desc, &primary, nullptr), DD_OK);
    desc = offscreen_desc();
    ASSERT_EQ(ddraw->CreateSurface(&desc, &offscreen, nullptr), DD_OK);
    RECT to{100, 100, 420, 340};
    RECT outside{0, 0, static_cast<LONG>(IMAGE_WIDTH) + 1, static_cast<LONG>(IMAGE_HEIGHT)};
    RECT reversed{10, 0, 0, 10};
    EXPECT_EQ(primary->Blt(&to, offscreen, &outside, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
    EXPECT_EQ(primary->Blt(&to, offscreen, &reversed, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
    EXPECT_EQ(primary->Blt(&to, nullptr, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDPARAMS);
    offscreen->Release();
    primary->Release();
}

TEST_F(BeforeSurfaces, AWindowThatIsGoneIsRefused) {
    ASSERT_TRUE(DestroyWindow(window));
    HWND gone = window;
    window = nullptr;
    EXPECT_EQ(ddraw->SetCooperativeLevel(gone, DDSCL_NORMAL), DDERR_INVALIDPARAMS);
    ASSERT_EQ(ddraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    LPDIRECTDRAWCLIPPER clipper = nullptr;
    ASSERT_EQ(ddraw->CreateClipper(0, &clipper, nullptr), DD_OK);
    EXPECT_EQ(clipper->SetHWnd(0, gone), DDERR_INVALIDPARAMS);
    clipper->Release();
}

// ---- windows, messages and the library -------------------------------------------

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        received.clear();
        ASSERT_TRUE(backend_start()) << backend_name();
        register_class();
    }
};

TEST_F(Windows, AClassIsRegisteredOnceAndNeededForAWindow) {
    SetLastError(0);
    EXPECT_EQ(CreateWindowExA(0, "Unregistered", "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    WNDCLASSA again{};
    again.lpfnWndProc = DefWindowProcA;
    again.lpszClassName = CLASS_NAME;
    SetLastError(0);
    EXPECT_EQ(RegisterClassA(&again), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
}

// A class name is the same class whatever its case: a second registration
// in another case exists already, and a window of the name in that case is
// a window of the first class, whose procedure its messages reach.  Each
// row's names are its own, since the desktop backend keeps its classes for
// the whole process.
TEST_F(Windows, ClassNamesAreComparedWithoutRegardToCase) {
    struct Row {
        const char* registered;
        const char* asked;
    };
    for (Row row : {Row{"Flarewake", "FLAREWAKE"}, Row{"MIXED case", "mixed CASE"}}) {
        WNDCLASSA first{};
        first.lpfnWndProc = recording_proc;
        first.lpszClassName = row.registered;
        EXPECT_NE(RegisterClassA(&first), 0) << row.registered;
        WNDCLASSA again{};
        again.lpfnWndProc = DefWindowProcA;
        again.lpszClassName = row.asked;
        SetLastError(0);
        EXPECT_EQ(RegisterClassA(&again), 0) << row.asked;
        EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS) << row.asked;

        HWND window = CreateWindowExA(0, row.asked, "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                      nullptr, nullptr);
        ASSERT_NE(window, nullptr) << row.asked;
        received.clear();
        MSG msg{window, WM_USER_VALUE, 2, 3, 0, {0, 0}};
        EXPECT_EQ(DispatchMessageA(&msg), 5) << "the first class's procedure answers";
        EXPECT_TRUE(seen(WM_USER_VALUE)) << row.asked;
        ASSERT_TRUE(DestroyWindow(window));
    }
}

// A registration without a window procedure or a class name is refused
// with the parameter error, and leaves no class behind: the name is free
// for a registration that has its procedure.
TEST_F(Windows, AClassNeedsANameAndAWindowProcedure) {
    struct Row {
        const char* name;
        WNDPROC proc;
    };
    for (Row row : {Row{"NoProcedure", nullptr}, Row{nullptr, recording_proc}}) {
        WNDCLASSA refused{};
        refused.lpfnWndProc = row.proc;
        refused.lpszClassName = row.name;
        int before = backend_misuses();
        SetLastError(0);
        EXPECT_EQ(RegisterClassA(&refused), 0) << (row.name != nullptr ? row.name : "no name");
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        expect_recorded_since(before);
        if (row.name == nullptr) {
            continue;
        }
        SetLastError(0);
        EXPECT_EQ(CreateWindowExA(0, row.name, "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr),
                  nullptr);
        EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
        refused.lpfnWndProc = recording_proc;
        EXPECT_NE(RegisterClassA(&refused), 0) << row.name;
    }
}

// The client area is what AdjustWindowRect leaves inside the outer size,
// at creation and after a resize, and it starts at the client origin.
TEST_F(Windows, ClientAreaIsTheAdjustedOuterSize) {
    for (DWORD style : {WS_OVERLAPPEDWINDOW, WS_POPUP}) {
        HWND window = open_window(style, IMAGE_WIDTH, IMAGE_HEIGHT);
        ASSERT_NE(window, nullptr);
        RECT client{};
        ASSERT_TRUE(GetClientRect(window, &client));
        EXPECT_EQ(client.left, 0);
        EXPECT_EQ(client.top, 0);
        EXPECT_EQ(client.right, static_cast<LONG>(IMAGE_WIDTH)) << std::hex << style;
        EXPECT_EQ(client.bottom, static_cast<LONG>(IMAGE_HEIGHT)) << std::hex << style;

        RECT outer{0, 0, 2 * static_cast<LONG>(IMAGE_WIDTH), 2 * static_cast<LONG>(IMAGE_HEIGHT)};
        AdjustWindowRect(&outer, style, FALSE);
        ASSERT_TRUE(SetWindowPos(window, nullptr, 50, 60, outer.right - outer.left,
                                 outer.bottom - outer.top, SWP_NOZORDER));
        EXPECT_TRUE(eventually(window,
                               [&] {
                                   return GetClientRect(window, &client) &&
                                          client.right == 2 * static_cast<LONG>(IMAGE_WIDTH) &&
                                          client.bottom == 2 * static_cast<LONG>(IMAGE_HEIGHT);
                               }))
            << client.right << " x " << client.bottom;
        POINT origin{0, 0};
        ASSERT_TRUE(ClientToScreen(window, &origin));
        EXPECT_GE(origin.x, 50 - outer.left) << "the client area is inside the frame";
        EXPECT_GE(origin.y, 60 - outer.top);
        ASSERT_TRUE(DestroyWindow(window));
    }
}

// A window's style changes in place, and a window without a frame over
// the whole screen covers it; with its frame back it takes the outer
// rectangle it had.
TEST_F(Windows, StyleChangesAndTheWindowCoversTheScreenAndComesBack) {
    HWND window = open_window(WS_OVERLAPPEDWINDOW, IMAGE_WIDTH, IMAGE_HEIGHT);
    ASSERT_NE(window, nullptr);
    pump(window);
    RECT outer{};
    ASSERT_TRUE(GetWindowRect(window, &outer));
    EXPECT_GE(outer.right - outer.left, static_cast<LONG>(IMAGE_WIDTH));
    EXPECT_GE(outer.bottom - outer.top, static_cast<LONG>(IMAGE_HEIGHT));

    const LONG popup = static_cast<LONG>(WS_POPUP | WS_VISIBLE);
    const LONG old = SetWindowLongA(window, GWL_STYLE, popup);
    EXPECT_EQ(static_cast<DWORD>(old) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE), popup);
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, width, height, SWP_FRAMECHANGED));
    RECT client{};
    EXPECT_TRUE(eventually(window,
                           [&] {
                               return GetClientRect(window, &client) && client.right == width &&
                                      client.bottom == height;
                           }))
        << client.right << " x " << client.bottom;

    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    ASSERT_TRUE(SetWindowPos(window, nullptr, outer.left, outer.top, outer.right - outer.left,
                             outer.bottom - outer.top, SWP_NOZORDER | SWP_FRAMECHANGED));
    EXPECT_TRUE(eventually(window,
                           [&] {
                               return GetClientRect(window, &client) &&
                                      client.right == static_cast<LONG>(IMAGE_WIDTH) &&
                                      client.bottom == static_cast<LONG>(IMAGE_HEIGHT);
                           }))
        << client.right << " x " << client.bottom;
    ASSERT_TRUE(DestroyWindow(window));
}

TEST_F(Windows, DispatchedMessagesReachTheProcedure) {
    HWND window = open_window(WS_OVERLAPPEDWINDOW, IMAGE_WIDTH, IMAGE_HEIGHT);
    ASSERT_NE(window, nullptr);
    pump(window);
    MSG msg{window, WM_USER_VALUE, 2, 3, 0, {0, 0}};
    EXPECT_FALSE(TranslateMessage(&msg)) << "not a key: nothing to translate";
    EXPECT_EQ(DispatchMessageA(&msg), 5);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().message, WM_USER_VALUE);
    EXPECT_EQ(received.back().hwnd, window);
    ASSERT_TRUE(DestroyWindow(window));
}

// The default answer to a close request destroys the window; a window that
// is gone refuses every call with the handle error.
TEST_F(Windows, CloseRequestDestroysTheWindow) {
    HWND window = open_window(WS_OVERLAPPEDWINDOW, IMAGE_WIDTH, IMAGE_HEIGHT);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(DefWindowProcA(window, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(seen(WM_DESTROY));
    received.clear();
    MSG msg{window, WM_USER_VALUE, 2, 3, 0, {0, 0}};
    EXPECT_EQ(DispatchMessageA(&msg), 0);
    EXPECT_TRUE(received.empty()) << "nothing reaches a destroyed window";
    RECT rect;
    SetLastError(0);
    EXPECT_FALSE(GetClientRect(window, &rect));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    SetLastError(0);
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    MSG left;
    SetLastError(0);
    EXPECT_FALSE(PeekMessageA(&left, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// Creation asks the window's procedure first: WM_CREATE is the first
// message it sees, and an answer of -1 refuses the window, which is then
// destroyed.
LRESULT create_answer = 0;
LRESULT CALLBACK creating_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    received.push_back(MSG{window, message, wParam, lParam, 0, {0, 0}});
    return message == WM_CREATE ? create_answer : DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(Windows, CreationAsksTheProcedure) {
    WNDCLASSA creating{};
    creating.lpfnWndProc = creating_proc;
    creating.lpszClassName = "Creating";
    // The desktop backend keeps its classes for the whole process.
    RegisterClassA(&creating);
    for (LRESULT answer : {LRESULT{0}, LRESULT{-1}}) {
        create_answer = answer;
        received.clear();
        HWND window = CreateWindowExA(0, "Creating", "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                      nullptr, nullptr);
        ASSERT_FALSE(received.empty()) << answer;
        EXPECT_EQ(received.front().message, static_cast<UINT>(WM_CREATE)) << answer;
        if (answer == -1) {
            EXPECT_EQ(window, nullptr);
            EXPECT_TRUE(seen(WM_DESTROY)) << "a refused window is destroyed";
            continue;
        }
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(received.front().hwnd, window);
        ASSERT_TRUE(DestroyWindow(window));
    }
}

TEST_F(Windows, SystemMenuTakesTheProgramsItems) {
    HWND window = open_window(WS_OVERLAPPEDWINDOW, IMAGE_WIDTH, IMAGE_HEIGHT);
    ASSERT_NE(window, nullptr);
    HMENU menu = GetSystemMenu(window, FALSE);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(AppendMenuA(menu, MF_STRING, 1025, "Zoom 1 x 1"));
    EXPECT_FALSE(AppendMenuA(nullptr, MF_STRING, 1026, "Zoom 2 x 2"));
    ASSERT_TRUE(DestroyWindow(window));
}

TEST_F(Windows, DirectDrawIsLoadedAtRunTime) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA("user32.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    HMODULE library = LoadLibraryA("ddraw.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_NE(GetProcAddress(library, "DirectDrawCreate"), nullptr);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(library, "DirectDrawEnumerateA"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(library));
    int before = backend_misuses();
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(library, "DirectDrawCreate"), nullptr) << "freed";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FreeLibrary(library));
    expect_recorded_since(before);
}

// ---- memory blocks ------------------------------------------------------------------

// Blocks of every size the program asks for, from one byte past a huge page:
// cleared, writable to their last byte, each its own, released by address.
TEST(Memory, BlocksAreClearedWritableAndReleasedWhole) {
    const SIZE_T sizes[] = {1, 4095, 4097, (SIZE_T{2} << 20) - 1, SIZE_T{2} << 20, 1280 * 960 * 4};
    for (SIZE_T size : sizes) {
        auto* block = static_cast<uint8_t*>(
            VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(block[0], 0) << size;
        EXPECT_EQ(block[size / 2], 0) << size;
        EXPECT_EQ(block[size - 1], 0) << size;
        block[0] = 1;
        block[size - 1] = 1;
        EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE)) << size;
        SetLastError(0);
        EXPECT_FALSE(VirtualFree(block, 0, MEM_RELEASE)) << size << ", released twice";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS)) << size;
    }
}

// What the program never asks is refused alike: a placed block, no size,
// another kind of allocation or protection; a release in part, or of an
// address that is not a block's start.
TEST(Memory, RequestsOutsideTheContractAreRefused) {
    int placed = 0;
    struct Allocation {
        LPVOID address;
        SIZE_T size;
        DWORD type;
        DWORD protect;
        const char* what;
    };
    const Allocation allocations[] = {
        {&placed, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE, "a placed block"},
        {nullptr, 0, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE, "no size"},
        {nullptr, 4096, MEM_RESERVE, PAGE_READWRITE, "reserved alone"},
        {nullptr, 4096, MEM_RESERVE | MEM_COMMIT, 0x02, "read-only"},
    };
    for (const Allocation& a : allocations) {
        SetLastError(0);
        EXPECT_EQ(VirtualAlloc(a.address, a.size, a.type, a.protect), nullptr) << a.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << a.what;
    }

    auto* block = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, 8192, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(block, nullptr);
    struct Release {
        LPVOID address;
        SIZE_T size;
        DWORD type;
        DWORD error;
        const char* what;
    };
    const Release releases[] = {
        {nullptr, 0, MEM_RELEASE, ERROR_INVALID_PARAMETER, "no address"},
        {block, 8192, MEM_RELEASE, ERROR_INVALID_PARAMETER, "a size"},
        {block, 0, 0, ERROR_INVALID_PARAMETER, "no kind of release"},
        {block + 4096, 0, MEM_RELEASE, ERROR_INVALID_ADDRESS, "inside the block"},
    };
    for (const Release& r : releases) {
        SetLastError(0);
        EXPECT_FALSE(VirtualFree(r.address, r.size, r.type)) << r.what;
        EXPECT_EQ(GetLastError(), r.error) << r.what;
    }
    // None of them released it.
    block[8191] = 1;
    EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
}

}  // namespace

bool pump_until_message(HWND window, UINT message, WPARAM wParam) {
    return eventually(window, [&] {
        auto found = std::find_if(received.begin(), received.end(), [&](const MSG& m) {
            return m.message == message && m.wParam == wParam;
        });
        if (found == received.end()) {
            return false;
        }
        received.erase(received.begin(), found + 1);
        return true;
    });
}
