// The capture class's answers about its frames, as every camera backend
// gives them: each output filled only where asked for, nothing before the
// source is ready, and a pool sized once.
#include <gtest/gtest.h>

#include "platform/capture/capture_format.h"

namespace {

constexpr CaptureFormat FORMAT{640, 480, 25.0};

TEST(CaptureFormat, MediaFormatFillsWhatIsAskedForOnceReady) {
    struct Row {
        bool ready;
        bool ask_size;
        bool ask_rate_and_pixels;
    };
    for (Row row : {Row{true, true, true}, Row{true, true, false}, Row{true, false, true},
                    Row{false, true, true}}) {
        LONG width = -1;
        LONG height = -1;
        double rate = -1;
        PIXELFORMAT pixels = PIXELFORMAT_INVALID;
        HRESULT r = capture_media_format(
            row.ready, FORMAT, row.ask_size ? &width : nullptr, row.ask_size ? &height : nullptr,
            row.ask_rate_and_pixels ? &rate : nullptr, row.ask_rate_and_pixels ? &pixels : nullptr);
        bool size_filled = row.ready && row.ask_size;
        bool rest_filled = row.ready && row.ask_rate_and_pixels;
        EXPECT_EQ(r, row.ready ? S_OK : E_FAIL);
        EXPECT_EQ(width, size_filled ? 640 : -1);
        EXPECT_EQ(height, size_filled ? 480 : -1);
        EXPECT_EQ(rate, rest_filled ? 25.0 : -1);
        EXPECT_EQ(pixels, rest_filled ? PIXELFORMAT_RGB32 : PIXELFORMAT_INVALID);
    }
}

TEST(CaptureFormat, CheckoutFormatFillsWhatIsAskedFor) {
    unsigned int width = 0;
    unsigned int height = 0;
    PIXELFORMAT pixels = PIXELFORMAT_INVALID;
    capture_checkout_format(FORMAT, &width, &height, &pixels);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    EXPECT_EQ(pixels, PIXELFORMAT_RGB32);
    capture_checkout_format(FORMAT, nullptr, nullptr, nullptr);
}

// Rows stored top-down are said as a DIB says them, by a negative height in
// the format; a check-out's height is the number of rows either way.
TEST(CaptureFormat, TopDownRowsAreANegativeHeightInTheFormatOnly) {
    for (bool top_down : {false, true}) {
        SCOPED_TRACE(top_down ? "top-down" : "bottom-up");
        CaptureFormat format = FORMAT;
        format.top_down = top_down;
        LONG height = 0;
        ASSERT_EQ(capture_media_format(true, format, nullptr, &height, nullptr, nullptr), S_OK);
        EXPECT_EQ(height, top_down ? -480 : 480);
        unsigned int rows = 0;
        capture_checkout_format(format, nullptr, &rows, nullptr);
        EXPECT_EQ(rows, 480u);
    }
}

TEST(CaptureFormat, PoolIsSizedOnceAndOnlyWhenReady) {
    FramePool pool;
    EXPECT_EQ(capture_enable_pool(false, pool, FORMAT, 3, 3), E_FAIL);
    EXPECT_FALSE(pool.enabled());
    EXPECT_EQ(capture_enable_pool(true, pool, FORMAT, 3, 3), S_OK);
    EXPECT_TRUE(pool.enabled());
    EXPECT_EQ(capture_enable_pool(true, pool, CaptureFormat{0, 0, 0}, 3, 3), S_OK)
        << "a sized pool stays as it is, whatever is asked";
}

}  // namespace
