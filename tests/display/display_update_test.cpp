// Presenting a frame: conversion into the locked surface row by row, the
// blit or the flip, lost surfaces, a failed lock, and the messages taken
// in the pump.
#include <gmock/gmock.h>

#include <cstring>
#include <functional>

#include "display_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr uint32_t SAMPLE_PIXEL = 0x00123456;  // R 0x12, G 0x34, B 0x56
constexpr int32_t PITCH_PADDING = 13;          // odd, so rows start unaligned

std::vector<uint32_t> filled_image(uint32_t pixel) {
    return std::vector<uint32_t>(IMAGE_WIDTH * IMAGE_HEIGHT, pixel);
}

// Every pixel different, so that a row out of place shows.
std::vector<uint32_t> patterned_image() {
    std::vector<uint32_t> image(IMAGE_WIDTH * IMAGE_HEIGHT);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint32_t>(i * 2654435761u) & 0x00FFFFFF;
    }
    return image;
}

// Each row of the surface holds width copies of pixel, and the bytes past
// the row up to the pitch are as the surface was made.
void expect_rows(const fake::Surface& surface, const std::vector<uint8_t>& pixel) {
    ASSERT_EQ(surface.bytes_per_pixel, static_cast<int32_t>(pixel.size()));
    const int32_t row_bytes = IMAGE_WIDTH * surface.bytes_per_pixel;
    ASSERT_EQ(surface.pitch, row_bytes + PITCH_PADDING);
    for (int32_t y = 0; y < IMAGE_HEIGHT; ++y) {
        const uint8_t* row = surface.memory.data() + static_cast<size_t>(y) * surface.pitch;
        for (int32_t x = 0; x < IMAGE_WIDTH; ++x) {
            ASSERT_EQ(std::memcmp(row + x * surface.bytes_per_pixel, pixel.data(), pixel.size()), 0)
                << "row " << y << " pixel " << x;
        }
        for (int32_t i = row_bytes; i < surface.pitch; ++i) {
            ASSERT_EQ(row[i], fake::SURFACE_FILL) << "row " << y << " byte " << i;
        }
    }
}

// The screen's format picks the converter: each of the eight gives its own
// bytes for the same pixel, in every row of a surface whose pitch exceeds
// the row.
TEST_F(DisplayTest, EveryScreenFormatGetsItsOwnBytesInEveryRow) {
    struct Case {
        const char* name;
        DWORD bits, red, green, blue;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"XRGB 32", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, {0x56, 0x34, 0x12, 0x00}},
        {"XBGR 32", 32, 0x000000FF, 0x0000FF00, 0x00FF0000, {0x12, 0x34, 0x56, 0x00}},
        {"RGB 24", 24, 0x00FF0000, 0x0000FF00, 0x000000FF, {0x56, 0x34, 0x12}},
        {"BGR 24", 24, 0x000000FF, 0x0000FF00, 0x00FF0000, {0x12, 0x34, 0x56}},
        {"RGB 565", 16, 0xF800, 0x07E0, 0x001F, {0xAA, 0x11}},
        {"BGR 565", 16, 0x001F, 0x07E0, 0xF800, {0xA2, 0x51}},
        {"RGB 555", 16, 0x7C00, 0x03E0, 0x001F, {0xCA, 0x08}},
        {"BGR 555", 16, 0x001F, 0x03E0, 0x7C00, {0xC2, 0x28}},
    };
    const std::vector<uint32_t> image = filled_image(SAMPLE_PIXEL);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        fake::set_pixel_format(fake::rgb_format(c.bits, c.red, c.green, c.blue));
        fake::set_pitch_padding(PITCH_PADDING);
        ASSERT_EQ(open_windowed(), 1);
        EXPECT_EQ(display_update(image.data()), 1);
        expect_rows(fake::surface("offscreen"), c.bytes);
        close_and_expect_all_released();
    }
}

// The image's top row lands in the surface's top row, each row at the
// pitch; then the whole surface is stretched over the client area and the
// thread gives up its time slice.
TEST_F(DisplayTest, WindowedFrameIsConvertedTopRowFirstAndBlitted) {
    fake::set_pitch_padding(PITCH_PADDING);
    ASSERT_EQ(open_windowed(), 1);
    const std::vector<uint32_t> image = patterned_image();
    int32_t shown = 0;
    std::vector<std::string> calls = calls_during([&] { shown = display_update(image.data()); });
    EXPECT_EQ(shown, 1);

    fake::Surface offscreen = fake::surface("offscreen");
    for (int32_t y = 0; y < IMAGE_HEIGHT; ++y) {
        ASSERT_EQ(std::memcmp(offscreen.memory.data() + static_cast<size_t>(y) * offscreen.pitch,
                              image.data() + static_cast<size_t>(y) * IMAGE_WIDTH, IMAGE_WIDTH * 4),
                  0)
            << "row " << y;
    }
    EXPECT_THAT(calls, ElementsAre("Restore(primary)", "Restore(offscreen)",
                                   "Lock(offscreen, whole, 0x1)", "Unlock(offscreen)",
                                   "Blt(primary, 352 273 672 513, offscreen, 0 0 320 240, "
                                   "0x1000000)",
                                   "Sleep(0)"));
}

// A minimised or wholly covered window's picture is neither converted nor
// blitted, and the pass waits a 60 Hz refresh in place of the blit's pace;
// the display says the picture is not seen.  Seen again, the window gets
// the pass's picture at once.
TEST_F(DisplayTest, UnseenWindowIsNeitherConvertedNorBlitted) {
    constexpr int SW_MINIMIZE = 6;
    const struct {
        const char* how;
        std::function<void(HWND)> hide;
        std::function<void(HWND)> show;
        uint32_t flip;  // a picture of its own each, unlike the one shown before
    } cases[] = {
        {"minimised", [](HWND window) { ShowWindow(window, SW_MINIMIZE); },
         [](HWND window) { ShowWindow(window, SW_SHOWNORMAL); }, 0},
        {"covered", [](HWND window) { fake::cover_window(window, true); },
         [](HWND window) { fake::cover_window(window, false); }, 0x00FFFFFF},
    };
    ASSERT_EQ(open_windowed(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        std::vector<uint32_t> image = patterned_image();
        for (uint32_t& pixel : image) {
            pixel ^= c.flip;
        }
        EXPECT_EQ(display_picture_seen(), 1);
        c.hide(fake::last_window());
        EXPECT_EQ(display_picture_seen(), 0);
        std::vector<std::string> calls =
            calls_during([&] { EXPECT_EQ(display_update(image.data()), 1); });
        EXPECT_THAT(starting(calls, "Lock"), IsEmpty());
        EXPECT_THAT(starting(calls, "Blt"), IsEmpty());
        EXPECT_THAT(starting(calls, "Sleep"), ElementsAre("Sleep(16)"));

        c.show(fake::last_window());
        EXPECT_EQ(display_picture_seen(), 1);
        calls = calls_during([&] { EXPECT_EQ(display_update(image.data()), 1); });
        EXPECT_LT(first_index(calls, "Unlock"), first_index(calls, "Blt"));
        fake::Surface offscreen = fake::surface("offscreen");
        EXPECT_EQ(std::memcmp(offscreen.memory.data(), image.data(), IMAGE_WIDTH * 4), 0);
    }
}

// Unseen, the passes keep to the 60 Hz refresh however long each took: the
// wait ends at the start's time plus a whole number of 16 2/3 ms periods.
// One that comes a period or more late starts the count again from its own
// time, and so does the first once a picture has been shown again.
TEST_F(DisplayTest, UnseenWindowKeepsTheRefreshRate) {
    constexpr int SW_MINIMIZE = 6;
    const struct {
        uint32_t now;  // the clock when display_update is called
        const char* sleep;
        bool shown_before;  // a seen update just before it
    } updates[] = {
        {1000, "Sleep(16)", false},  // the count starts: due at 1016
        {1018, "Sleep(15)", false},  // due at 1033
        {1035, "Sleep(15)", false},  // 1050
        {1051, "Sleep(15)", false},  // 1066
        {1080, "Sleep(3)", false},   // 1083: late, but by less than a period
        {1120, "Sleep(16)", false},  // 1100 was due: the count starts again
        {1137, "Sleep(16)", false},  // 1153
        {1140, "Sleep(16)", true},   // a picture shown since: from now
    };
    ASSERT_EQ(open_windowed(), 1);
    const std::vector<uint32_t> image = patterned_image();
    ShowWindow(fake::last_window(), SW_MINIMIZE);
    for (const auto& update : updates) {
        SCOPED_TRACE(update.now);
        if (update.shown_before) {
            ShowWindow(fake::last_window(), SW_SHOWNORMAL);
            display_update(image.data());
            ShowWindow(fake::last_window(), SW_MINIMIZE);
        }
        fake::set_time(update.now);
        const std::vector<std::string> calls =
            calls_during([&] { EXPECT_EQ(display_update(image.data()), 1); });
        EXPECT_THAT(starting(calls, "Sleep"), ElementsAre(update.sleep));
    }
}

// Whatever the zoom, the whole image is stretched over the current client
// area: with "Zoom 2 x 2" the frame grows with it (656 x 534 outer, 648 x 507
// client at (188, 140)).
TEST_F(DisplayTest, FrameFillsTheClientAreaAfterAZoom) {
    ASSERT_EQ(open_windowed(), 1);
    fake::send_message(fake::last_window(), WM_SYSCOMMAND, 1026);
    const std::vector<uint32_t> image = filled_image(0);
    std::vector<std::string> calls = calls_during([&] { display_update(image.data()); });
    EXPECT_THAT(starting(calls, "Blt"),
                ElementsAre("Blt(primary, 188 140 836 647, offscreen, 0 0 320 240, 0x1000000)"));
}

// A lost surface gets its memory back before the lock, so the frame is
// shown all the same.
TEST_F(DisplayTest, LostSurfacesAreRestoredBeforeTheLock) {
    ASSERT_EQ(open_windowed(), 1);
    fake::lose_surfaces();
    const std::vector<uint32_t> image = filled_image(SAMPLE_PIXEL);
    EXPECT_EQ(display_update(image.data()), 1);
    fake::Surface offscreen = fake::surface("offscreen");
    EXPECT_FALSE(offscreen.lost);
    EXPECT_EQ(offscreen.memory[0], 0x56);
}

// A surface that cannot be locked skips the frame: nothing converted,
// unlocked, shown or slept.  The next call restores and shows.
TEST_F(DisplayTest, FailedLockSkipsTheFrameAndTheNextCallShows) {
    ASSERT_EQ(open_windowed(), 1);
    fake::lose_surfaces();
    fake::script_results("Restore", {DD_OK, DDERR_SURFACELOST});
    const std::vector<uint32_t> image = filled_image(SAMPLE_PIXEL);
    int32_t shown = 1;
    std::vector<std::string> calls = calls_during([&] { shown = display_update(image.data()); });
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(calls.back(), "Lock(offscreen, whole, 0x1)");
    fake::Surface offscreen = fake::surface("offscreen");
    EXPECT_EQ(std::count(offscreen.memory.begin(), offscreen.memory.end(), fake::SURFACE_FILL),
              static_cast<ptrdiff_t>(offscreen.memory.size()));

    fake::script_results("Lock", {DDERR_GENERIC});
    calls = calls_during([&] { shown = display_update(image.data()); });
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(calls.back(), "Lock(offscreen, whole, 0x1)");

    calls = calls_during([&] { shown = display_update(image.data()); });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(fake::surface("offscreen").memory[0], 0x56);
    EXPECT_EQ(calls.back(), "Sleep(0)");
}

// Full screen shows nothing until the program is the active application:
// the messages are still pumped, and the call sleeps instead of drawing.
TEST_F(DisplayTest, InactiveFullScreenPumpsSleepsAndShowsNothing) {
    ASSERT_EQ(open_full_screen(), 1);
    fake::post_message(fake::last_window(), WM_KEYDOWN, VK_ESCAPE);
    const std::vector<uint32_t> image = filled_image(SAMPLE_PIXEL);
    int32_t shown = 0;
    std::vector<std::string> calls = calls_during([&] { shown = display_update(image.data()); });
    EXPECT_EQ(shown, 1);
    EXPECT_THAT(calls, ElementsAre("TranslateMessage(window1, 0x100, 27)",
                                   "DispatchMessageA(window1, 0x100, 27)", "Sleep(1)"));
}

// An activation taken in the pump lets the same call flip the frame onto
// the screen; a deactivation stops the next one.
TEST_F(DisplayTest, ActivationTakenInThePumpShowsTheSameFrame) {
    ASSERT_EQ(open_full_screen(), 1);
    HWND window = fake::last_window();
    const std::vector<uint32_t> image = filled_image(SAMPLE_PIXEL);

    fake::post_message(window, WM_ACTIVATEAPP, 1);
    std::vector<std::string> calls =
        calls_during([&] { EXPECT_EQ(display_update(image.data()), 1); });
    EXPECT_THAT(calls, ElementsAre("TranslateMessage(window1, 0x1C, 1)",
                                   "DispatchMessageA(window1, 0x1C, 1)", "Restore(primary)",
                                   "Lock(back1, whole, 0x1)", "Unlock(back1)", "Flip(primary, 0x1)",
                                   "Sleep(0)"));
    // The flip made the converted back buffer the front.
    fake::Surface front = fake::surface("primary");
    EXPECT_EQ(front.flips, 1);
    EXPECT_EQ(front.memory[0], 0x56);
    EXPECT_EQ(front.memory[front.memory.size() - 4], 0x56);

    fake::post_message(window, WM_ACTIVATEAPP, 0);
    calls = calls_during([&] { EXPECT_EQ(display_update(image.data()), 1); });
    EXPECT_THAT(starting(calls, "Flip"), IsEmpty());
    EXPECT_EQ(calls.back(), "Sleep(1)");
}

// A close request taken in the pump ends the program only at the main
// loop's next test: this frame is still shown.
TEST_F(DisplayTest, CloseRequestTakenInThePumpStillShowsTheFrame) {
    ASSERT_EQ(open_windowed(), 1);
    fake::post_message(fake::last_window(), WM_CLOSE);
    const std::vector<uint32_t> image = filled_image(SAMPLE_PIXEL);
    int32_t shown = 0;
    std::vector<std::string> calls = calls_during([&] { shown = display_update(image.data()); });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(quit_requested, 1);
    EXPECT_LT(first_index(calls, "DispatchMessageA(window1, 0x10"), first_index(calls, "Lock"));
    EXPECT_EQ(starting(calls, "Blt").size(), 1u);
    EXPECT_EQ(calls.back(), "Sleep(0)");
    EXPECT_FALSE(fake::windows().back().destroyed);
}

}  // namespace
