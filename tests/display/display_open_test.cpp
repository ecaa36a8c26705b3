// Opening and closing the display: the window, the surfaces, the fallbacks
// of the full screen, each failing step, and the screen saver.
#include <gmock/gmock.h>

#include <functional>

#include "display_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// With the fake's frame {4, 23, 4, 4}, a 320 x 240 client area makes an
// outer window of 328 x 267.
constexpr int32_t OUTER_WIDTH = 328;
constexpr int32_t OUTER_HEIGHT = 267;

// Goes through what a windowed open leaves in the fake, in the order window, window class, system
// menu, DirectDraw. The size checks use ASSERT where an index follows, so a missing entry ends the
// test instead of reading past the end.
TEST_F(DisplayTest, WindowedOpenMakesACentredWindowWithTheImageAsClientArea) {
    ASSERT_EQ(open_windowed(), 1);
    EXPECT_STREQ(display_failure(), "");

    ASSERT_EQ(fake::windows().size(), 1u);
    fake::Window window = fake::windows()[0];
    EXPECT_EQ(window.class_name, "Flarewake");
    EXPECT_EQ(window.title, "Flarewake");
    EXPECT_EQ(window.style, WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(window.ex_style, 0u);
    EXPECT_TRUE(window.shown);
    // (1024 - 328) / 2 and (768 - 267) / 2, the odd difference rounded down.
    EXPECT_EQ(window.x, 348);
    EXPECT_EQ(window.y, 250);
    EXPECT_EQ(window.width, OUTER_WIDTH);
    EXPECT_EQ(window.height, OUTER_HEIGHT);
    RECT client;
    GetClientRect(window.handle, &client);
    EXPECT_EQ(client.right - client.left, IMAGE_WIDTH);
    EXPECT_EQ(client.bottom - client.top, IMAGE_HEIGHT);

    ASSERT_EQ(fake::window_classes().size(), 1u);
    fake::WindowClass window_class = fake::window_classes()[0];
    EXPECT_EQ(window_class.style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW));
    EXPECT_EQ(window_class.proc, display_window_proc);
    EXPECT_EQ(window_class.cursor, fake::arrow_cursor());
    EXPECT_EQ(window_class.icon, nullptr);
    // With no background brush the system does not erase the client area, so the picture is not
    // wiped before each repaint.
    EXPECT_EQ(window_class.background, nullptr);
    EXPECT_EQ(window_class.instance, nullptr);
    EXPECT_FALSE(window_class.has_menu_name);
    EXPECT_EQ(window_class.class_extra, 0);
    EXPECT_EQ(window_class.window_extra, 0);

    // The system's own items stay first; the zoom entries follow.
    std::vector<fake::MenuItem> menu = window.system_menu;
    // Seven items are the system's, at 0 to 6 with Close as the last, and the three zooms take 7
    // to 9.
    ASSERT_EQ(menu.size(), 10u);
    EXPECT_EQ(menu[6].text, "Close");
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(menu[7 + i].flags, static_cast<UINT>(MF_STRING));
    }
    // The ids are 1024 plus the zoom factor, so 1, 2 and 4 give 1025, 1026 and 1028, and 1027 is
    // left out.
    EXPECT_EQ(menu[7].id, 1025u);
    EXPECT_EQ(menu[7].text, "Zoom 1 x 1");
    EXPECT_EQ(menu[8].id, 1026u);
    EXPECT_EQ(menu[8].text, "Zoom 2 x 2");
    EXPECT_EQ(menu[9].id, 1028u);
    EXPECT_EQ(menu[9].text, "Zoom 4 x 4");

    EXPECT_EQ(fake::cooperative_level(), static_cast<DWORD>(DDSCL_NORMAL));
    // Zero bits mean that no display mode was set: a windowed display keeps the desktop's.
    EXPECT_EQ(fake::display_mode().bits, 0u);
    fake::Surface offscreen = fake::surface("offscreen");
    EXPECT_EQ(offscreen.width, IMAGE_WIDTH);
    EXPECT_EQ(offscreen.height, IMAGE_HEIGHT);
    // The primary surface is the whole 1024-pixel-wide screen, not the window's part of it. That
    // is why the clipper must be bound to the window and set on the primary: it keeps blits to the
    // window's visible area.
    EXPECT_EQ(fake::surface("primary").width, 1024);
    EXPECT_THAT(fake::calls_starting("SetHWnd"), ElementsAre("SetHWnd(window1, 0x0)"));
    EXPECT_THAT(fake::calls_starting("SetClipper"), ElementsAre("SetClipper(primary, clipper)"));
    EXPECT_THAT(fake::calls_starting("LoadLibraryA"), ElementsAre("LoadLibraryA(ddraw.dll)"));
    EXPECT_THAT(fake::calls_starting("GetProcAddress"),
                ElementsAre("GetProcAddress(DirectDrawCreate)"));
    EXPECT_FALSE(fake::screen_saver_active());
}

// Closing gives the screen back in order: the surfaces before the
// DirectDraw object that made them, the display mode and the normal
// cooperative level while the window still exists, the library only once
// nothing of it is used, and the screen saver last.
TEST_F(DisplayTest, CloseReleasesTheSurfacesThenDirectDrawThenTheWindowAndLibrary) {
    struct Case {
        int32_t windowed;
        std::vector<std::string> releases;
    };
    // The windowed display releases three objects by name, the full screen two. The chain's second
    // back buffer has no Release line of its own, yet close_and_expect_all_released still requires
    // it to be destroyed along with the rest.
    for (const Case& c : {Case{1, {"Release(clipper)", "Release(offscreen)", "Release(primary)"}},
                          Case{0, {"Release(back1)", "Release(primary)"}}}) {
        SCOPED_TRACE(c.windowed);
        fake::reset();
        ASSERT_EQ(display_open("Flarewake", IMAGE_WIDTH, IMAGE_HEIGHT, c.windowed), 1);
        std::vector<std::string> expected = c.releases;
        // From here on both modes close alike, so the common tail is written once and appended to
        // the releases that differ.
        expected.insert(
            expected.end(),
            {"RestoreDisplayMode()", "SetCooperativeLevel(window1, 0x8)", "Release(ddraw)",
             "DestroyWindow(window1)", "DefWindowProcA(window1, 0x2, 0)", "FreeLibrary(ddraw.dll)",
             "SystemParametersInfoA(17, 1, 0)"});
        // The log is cleared before the close, so the calls of the open are not in it, and the
        // match is exact: an added, dropped or reordered call fails. TearDown closes once more
        // after the loop, so display_close has to accept a display that is already closed.
        EXPECT_THAT(calls_during([] { close_and_expect_all_released(); }),
                    ElementsAreArray(expected));
    }
}

// A window larger than the screen gets negative coordinates, rounded down.
TEST_F(DisplayTest, WindowIsCentredEvenWhenLargerThanTheScreen) {
    struct Case {
        int32_t screen_width, screen_height, x, y;
    };
    // The third case tells rounding down from C++ division, which rounds towards zero: (200 - 267)
    // / 2 is -33.5 and must give -34, where a plain division gives -33. In the fourth, 201 - 267
    // is even and gives -33 exactly.
    for (Case c : {Case{1024, 768, 348, 250}, Case{1025, 769, 348, 251}, Case{300, 200, -14, -34},
                   Case{301, 201, -14, -33}}) {
        SCOPED_TRACE(std::to_string(c.screen_width) + " x " + std::to_string(c.screen_height));
        fake::reset();
        fake::set_screen_size(c.screen_width, c.screen_height);
        ASSERT_EQ(open_windowed(), 1);
        fake::Window window = fake::windows().back();
        EXPECT_EQ(window.x, c.x);
        EXPECT_EQ(window.y, c.y);
        close_and_expect_all_released();
    }
}

// The full-screen window is an empty, hidden popup: the picture goes to the surfaces, and the
// window is there to receive messages and to be named when the cooperative level is set.
TEST_F(DisplayTest, FullScreenTakesTheScreenThroughAFlippingChain) {
    ASSERT_EQ(open_full_screen(), 1);
    fake::Window window = fake::windows().at(0);
    EXPECT_EQ(window.style, WS_POPUP);
    EXPECT_EQ(window.x, 0);
    EXPECT_EQ(window.y, 0);
    EXPECT_EQ(window.width, 0);
    EXPECT_EQ(window.height, 0);
    EXPECT_FALSE(window.shown);
    fake::WindowClass window_class = fake::window_classes().at(0);
    EXPECT_EQ(window_class.style, 0u);
    EXPECT_EQ(window_class.cursor, nullptr);
    EXPECT_EQ(fake::cooperative_level(), static_cast<DWORD>(DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN));
    // The capability 0x4 asks the primary for its back buffer, which is part of the flipping chain
    // and so is fetched rather than created separately.
    EXPECT_THAT(fake::calls_starting("GetAttachedSurface"),
                ElementsAre("GetAttachedSurface(primary, 0x4)"));

    // Closed here and not left to TearDown, because the checks below look at the screen after the
    // close.
    display_close();
    // The screen is given back in the mode the program found it.
    EXPECT_EQ(fake::display_mode().bits, 0u);
    EXPECT_EQ(fake::cooperative_level(), 0u);
}

// Each refused depth gives way to the next; the back buffer is then laid out
// in the depth that was taken.
TEST_F(DisplayTest, FullScreenTakesTheDeepestDisplayModeOffered) {
    struct Case {
        std::vector<DWORD> refused;
        DWORD bits;  // 0: display_open fails
    };
    // The first row refuses nothing and gets 32 bits; each further row refuses one more depth,
    // until the last has none left and the open fails.
    for (const Case& c :
         {Case{{}, 32}, Case{{32}, 24}, Case{{32, 24}, 16}, Case{{32, 24, 16}, 0}}) {
        SCOPED_TRACE(c.bits);
        fake::reset();
        for (DWORD bits : c.refused) {
            fake::refuse_display_mode(bits);
        }
        std::vector<std::string> tried;
        for (DWORD bits : {32u, 24u, 16u}) {
            // Adds one try for each refusal and one for the mode that is accepted. With 32
            // refused, the sizes 0 and 1 pass and 2 does not, so 32 and 24 are expected. With
            // three refusals the list of depths ends first, at three tries.
            if (tried.size() <= c.refused.size()) {
                tried.push_back("SetDisplayMode(320, 240, " + std::to_string(bits) + ")");
            }
        }
        int32_t opened = open_full_screen();
        EXPECT_THAT(fake::calls_starting("SetDisplayMode"), ElementsAreArray(tried));
        if (c.bits == 0) {
            EXPECT_EQ(opened, 0);
            EXPECT_THAT(display_failure(), HasSubstr("display mode 320x240 refused"));
            EXPECT_THAT(display_failure(), HasSubstr("DDERR_INVALIDMODE"));
            // The mode is settled before the surfaces, because they take their depth from it; a
            // refused mode must therefore stop the open before the first CreateSurface.
            EXPECT_THAT(fake::calls_starting("CreateSurface"), IsEmpty());
        } else {
            EXPECT_EQ(opened, 1);
            EXPECT_EQ(fake::display_mode().bits, c.bits);
            // Whole bytes for each depth: 32 bits give 4, 24 give 3 and 16 give 2.
            EXPECT_EQ(fake::surface("back1").bytes_per_pixel, static_cast<int32_t>(c.bits / 8));
        }
        close_and_expect_all_released();
    }
}

// Two back buffers, then one, then a plain primary surface, which has no
// back buffer to draw into.
TEST_F(DisplayTest, FullScreenPrimarySurfaceFallsBackToFewerBackBuffers) {
    struct Case {
        // The back-buffer counts for which the fake refuses to create a primary surface.
        std::vector<DWORD> refused;
        int32_t opened;
        const char* failure;
    };
    // The first two tries ask for a flipping chain. The last drops the flag 0x20, which marks the
    // back-buffer count as valid, and the bits 0x18 of the caps, which ask for a complex, flipping
    // surface. The size stays 0 x 0 since a primary surface takes that of the display mode.
    const std::vector<std::string> tries = {
        "CreateSurface(flags 0x21, caps 0x4218, 0 x 0, back buffers 2)",
        "CreateSurface(flags 0x21, caps 0x4218, 0 x 0, back buffers 1)",
        "CreateSurface(flags 0x1, caps 0x4200, 0 x 0, back buffers 0)",
    };
    // In the third row the plain primary is created, and the open fails one step later, when no
    // back buffer is found on it. In the fourth the creation itself fails, hence the different
    // reason.
    for (const Case& c :
         {Case{{}, 1, ""}, Case{{2}, 1, ""}, Case{{2, 1}, 0, "no back buffer attached"},
          Case{{2, 1, 0}, 0, "primary surface not created: DDERR_NOFLIPHW"}}) {
        SCOPED_TRACE(c.refused.size());
        fake::reset();
        for (DWORD back_buffers : c.refused) {
            fake::refuse_primary(back_buffers);
        }
        EXPECT_EQ(open_full_screen(), c.opened);
        EXPECT_THAT(display_failure(), HasSubstr(c.failure));
        // One try more than there are refusals, but no more than the three that exist: refusing 2,
        // 1 and 0 would give four and is held to three.
        size_t made = std::min(c.refused.size() + 1, tries.size());
        EXPECT_THAT(fake::calls_starting("CreateSurface"),
                    ElementsAreArray(tries.begin(), tries.begin() + made));
        if (c.opened) {
            EXPECT_EQ(fake::surface("back1").name, "back1");
            // The second back buffer is absent exactly when the chain of two was refused and the
            // chain of one taken. A surface the fake does not have comes back with an empty name.
            EXPECT_EQ(fake::surface("back2").name.empty(), c.refused.size() == 1);
        }
        close_and_expect_all_released();
    }
}

// A failing step returns 0 at once and leaves in place what was made before
// it; display_update then pumps the window if there is one, waits instead of
// spinning, and touches no surface; display_close releases exactly what
// exists.
TEST_F(DisplayTest, EachFailingStepLeavesWhatWasMadeBeforeIt) {
    struct Case {
        const char* name;
        int32_t windowed;
        // Sets up the fake so that one chosen step fails.
        std::function<void()> arrange;
        const char* failure;
        // Whether the library is still loaded after the failure; the next two fields tell the same
        // of the window and of the DirectDraw objects, in the order live_ddraw_objects lists them.
        bool library;
        bool window;
        std::vector<std::string> live;
    };
    const std::vector<std::string> no_objects;
    const std::vector<std::string> ddraw = {"ddraw"};
    const std::vector<std::string> windowed_surfaces = {"ddraw", "primary", "offscreen"};
    const std::vector<std::string> windowed_all = {"ddraw", "primary", "offscreen", "clipper"};
    // The windowed rows follow the order in which display_open works, so what is left alive grows
    // from row to row. DirectDraw is made before the window, which is why the window row already
    // lists it. The full-screen rows come last and cover the steps that differ.
    const Case cases[] = {
        {"library", 1, [] { fake::set_ddraw_library_missing(true); },
         "cannot load ddraw.dll: fake error 126", false, false, no_objects},
        {"entry", 1, [] { fake::set_ddraw_entry_missing(true); },
         "ddraw.dll has no DirectDrawCreate: fake error 127", true, false, no_objects},
        {"create", 1, [] { fake::script_results("DirectDrawCreate", {DDERR_UNSUPPORTED}); },
         "DirectDrawCreate failed: DDERR_UNSUPPORTED 0x80004001", true, false, no_objects},
        {"window", 1, [] { fake::fail_window_creation(8); },
         "cannot create the window: fake error 8", true, false, ddraw},
        {"cooperative", 1, [] { fake::script_results("SetCooperativeLevel", {DDERR_GENERIC}); },
         "cooperative level refused: DDERR_GENERIC", true, true, ddraw},
        {"primary", 1, [] { fake::script_results("CreateSurface", {DDERR_OUTOFMEMORY}); },
         "primary surface not created: DDERR_OUTOFMEMORY", true, true, ddraw},
        {"offscreen",
         1,
         [] {
             // The results are used up in call order: the first lets the primary surface through,
             // and the second fails the offscreen one.
             fake::script_results("CreateSurface", {DD_OK, DDERR_OUTOFMEMORY});
         },
         "offscreen surface not created",
         true,
         true,
         {"ddraw", "primary"}},
        {"clipper", 1, [] { fake::script_results("CreateClipper", {DDERR_OUTOFMEMORY}); },
         "clipper not created", true, true, windowed_surfaces},
        {"bind", 1, [] { fake::script_results("SetHWnd", {DDERR_GENERIC}); },
         "clipper not bound to the window", true, true, windowed_all},
        {"set clipper", 1, [] { fake::script_results("SetClipper", {DDERR_GENERIC}); },
         "clipper not set on the primary surface", true, true, windowed_all},
        {"format", 1, [] { fake::script_results("GetPixelFormat", {DDERR_SURFACELOST}); },
         "cannot read the screen's pixel format: DDERR_SURFACELOST", true, true, windowed_all},
        {"palette", 1, [] { fake::set_pixel_format(fake::palette_format()); },
         "no RGB pixel format, and Flarewake needs one (flags 0x20, 8 bits)", true, true,
         windowed_all},
        {"masks", 1, [] { fake::set_pixel_format(fake::rgb_format(16, 0x0F00, 0x00F0, 0x000F)); },
         "no converter for the screen's format: 16 bits, masks 0xF00 0xF0 0xF", true, true,
         windowed_all},
        {"exclusive", 0, [] { fake::script_results("SetCooperativeLevel", {DDERR_GENERIC}); },
         "exclusive cooperative level refused", true, true, ddraw},
        {"back buffer",
         0,
         [] { fake::script_results("GetAttachedSurface", {DDERR_GENERIC}); },
         "no back buffer attached to the primary surface",
         true,
         true,
         {"ddraw", "primary", "back1", "back2"}},
        {"screen format",
         0,
         [] { fake::set_pixel_format(fake::rgb_format(32, 0xFF000000, 0xFF0000, 0xFF00)); },
         "no converter",
         true,
         true,
         {"ddraw", "primary", "back1", "back2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset comes before arrange, so each failure is set up on a fresh fake and not mixed
        // with that of the row before.
        fake::reset();
        c.arrange();
        EXPECT_EQ(display_open("Flarewake", IMAGE_WIDTH, IMAGE_HEIGHT, c.windowed), 0);
        EXPECT_THAT(display_failure(), HasSubstr(c.failure));
        // The reason has to stay on one line, since the program prints it after its own name and
        // ends the line itself.
        EXPECT_EQ(std::string(display_failure()).find('\n'), std::string::npos);
        EXPECT_EQ(fake::libraries_loaded(), c.library ? 1 : 0);
        EXPECT_EQ(fake::last_window() != nullptr, c.window);
        EXPECT_THAT(live_ddraw_objects(), ElementsAreArray(c.live));
        // The screen saver is still on after each of these failures, so an open has to turn it off
        // after the steps that can fail here.
        EXPECT_TRUE(fake::screen_saver_active());

        HWND window = fake::last_window();
        if (window != nullptr) {
            // A windowed display has shown its window before any surface step can fail; the
            // full-screen window stays hidden.
            EXPECT_TRUE(fake::windows().back().shown == (c.windowed != 0));
            fake::post_message(window, WM_CLOSE);
        }
        std::vector<std::string> calls;
        // Starts at 1, so that the 0 checked below can only come from display_update.
        int32_t shown = 1;
        // A null image is enough here, because with a failed open the picture must not be read.
        calls = calls_during([&] { shown = display_update(nullptr); });
        EXPECT_EQ(shown, 0);
        EXPECT_THAT(starting(calls, "Sleep"), ElementsAre("Sleep(10)"));
        for (const char* surface_call : {"Restore", "Lock", "Blt", "Flip"}) {
            EXPECT_THAT(starting(calls, surface_call), IsEmpty());
        }
        EXPECT_THAT(fake::queued_messages(), IsEmpty());
        // A close request counts for the windowed display alone; the full-screen window takes the
        // message from the queue without asking to quit. With no window, nothing was posted.
        EXPECT_EQ(quit_requested, c.windowed && window != nullptr ? 1 : 0);
        // SetUp clears this flag apart from fake::reset, and the loop repeats only the reset. The
        // full-screen rows, which follow windowed ones, expect 0.
        quit_requested = 0;

        calls = calls_during([] { close_and_expect_all_released(); });
        // The user's screen-saver setting was never touched.
        EXPECT_THAT(starting(calls, "SystemParametersInfoA"), IsEmpty());
        EXPECT_TRUE(fake::screen_saver_active());
    }
}

// Messages of the thread or of other windows are not the display's to take,
// also when it has no window of its own.
TEST_F(DisplayTest, PumpTakesOnlyTheDisplayWindowsMessages) {
    fake::set_ddraw_library_missing(true);
    ASSERT_EQ(open_windowed(), 0);
    // A null window makes this a message of the thread. PeekMessage with a null window takes any
    // message of the thread, so a pump that passed on its absent window handle would swallow this
    // one.
    fake::post_message(nullptr, WM_CLOSE);
    EXPECT_EQ(display_update(nullptr), 0);
    EXPECT_EQ(fake::queued_messages().size(), 1u);

    fake::reset();
    ASSERT_EQ(open_windowed(), 1);
    fake::post_message(nullptr, WM_CLOSE);
    // Posted behind the thread's message, so the pump has to pass over the first one to reach its
    // own.
    fake::post_message(fake::last_window(), WM_KEYDOWN, VK_ESCAPE);
    std::vector<uint32_t> image(IMAGE_WIDTH * IMAGE_HEIGHT);
    EXPECT_EQ(display_update(image.data()), 1);
    ASSERT_EQ(fake::queued_messages().size(), 1u);
    EXPECT_EQ(fake::queued_messages()[0].hwnd, nullptr);
    // The close request for the thread stayed in the queue, and Escape taken by the pump does not
    // set the flag either.
    EXPECT_EQ(quit_requested, 0);
}

// The setting is the user's: what display_open found, display_close gives
// back, and neither change is written to the user's profile.
TEST_F(DisplayTest, ScreenSaverIsOffWhileOpenAndGivenBackAtClose) {
    // Starting from false shows that the close gives back the value it found and does not simply
    // turn the screen saver on.
    for (bool active : {true, false}) {
        SCOPED_TRACE(active);
        fake::reset();
        fake::set_screen_saver_active(active);
        ASSERT_EQ(open_windowed(), 1);
        EXPECT_FALSE(fake::screen_saver_active());
        close_and_expect_all_released();
        EXPECT_EQ(fake::screen_saver_active(), active);
        // Action 16 reads the setting and 17 writes it: the open reads, then writes 0, and the
        // close writes the value read. The last argument, 0, is what keeps a change out of the
        // user's profile.
        EXPECT_THAT(
            fake::calls_starting("SystemParametersInfoA"),
            ElementsAre("SystemParametersInfoA(16, 0, 0)", "SystemParametersInfoA(17, 0, 0)",
                        std::string("SystemParametersInfoA(17, ") + (active ? "1" : "0") + ", 0)"));
    }
}

}  // namespace
