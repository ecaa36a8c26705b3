// Which camera mode is asked for, and which delivered sizes are accepted.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include "platform/gstreamer/camera_mode.h"

namespace {

// One row of the choice table: the modes a camera offers, the size wanted and the mode expected
// back. The last three fields default to 0 so that a row expecting no mode can stop at a null
// name; they are read only when the name is set.
struct ModeCase {
    const char* what;
    const char* modes;
    int32_t want_width;
    int32_t want_height;
    const char* name;  // null: no mode chosen
    int width = 0;
    int height = 0;
    // Whole frames per second; a delivered 30/1 matches 30.
    int rate = 0;
};

// A camera with a 4:3 sensor: raw modes whose large sizes run slowly, JPEG
// modes that run at full rate.
const char WEBCAM[] =
    "video/x-raw,format=YUY2,width=1280,height=960,framerate={15/2,5/1};"
    "video/x-raw,format=YUY2,width=640,height=480,framerate={30/1,15/1};"
    "video/x-raw,format=YUY2,width=320,height=240,framerate={30/1,15/1};"
    "video/x-raw,format=YUY2,width=160,height=120,framerate=30/1;"
    "image/jpeg,width=1280,height=960,framerate=30/1;"
    "image/jpeg,width=320,height=240,framerate=30/1";

// A 16:9 sensor whose 4:3 modes are cut from the middle of the picture.
const char WIDE_CAMERA[] =
    "video/x-raw,format=YUY2,width=1280,height=720,framerate=10/1;"
    "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1;"
    "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1;"
    "image/jpeg,width=1280,height=720,framerate=30/1;"
    "image/jpeg,width=640,height=360,framerate=30/1;"
    "image/jpeg,width=320,height=180,framerate=30/1";

// In the cut-out row, 320x180 JPEG is too low for a wanted height of 240, so 640x360 is the
// smallest full-rate 16:9 mode that covers 320x240. The raw 4:3 modes lose although 320x240 fits
// exactly.
const ModeCase MODE_CASES[] = {
    {"the smallest mode that is large enough, raw before JPEG", WEBCAM, 320, 240, "video/x-raw",
     320, 240, 30},
    {"full rate before raw", WEBCAM, 1280, 960, "image/jpeg", 1280, 960, 30},
    {"the whole picture before a cut-out of it", WIDE_CAMERA, 320, 240, "image/jpeg", 640, 360, 30},
    {"a camera smaller than wanted gives its largest mode",
     "video/x-raw,format=YUY2,width=176,height=144,framerate=30/1;"
     "video/x-raw,format=YUY2,width=160,height=120,framerate=30/1",
     320, 240, "video/x-raw", 176, 144, 30},
    {"ranges are fixed to the wanted size and the full rate",
     "video/x-raw,format=NV12,width=[64,4096],height=[64,3072],framerate=[1/1,60/1]", 320, 240,
     "video/x-raw", 320, 240, 30},
    {"formats that cannot be decoded are passed over",
     "video/x-h264,width=640,height=480,framerate=30/1;"
     "video/x-raw,format=YUY2,width=640,height=480,framerate=15/1",
     320, 240, "video/x-raw", 640, 480, 15},
    {"nothing usable: the camera chooses", "video/x-h264,width=640,height=480", 320, 240, nullptr},
};

TEST(CameraMode, PicksWhatAUserWouldPick) {
    // GStreamer must be initialised before the caps strings are parsed; calling it again in
    // another test does no harm.
    gst_init(nullptr, nullptr);
    for (const ModeCase& c : MODE_CASES) {
        SCOPED_TRACE(c.what);
        GstCaps* modes = gst_caps_from_string(c.modes);
        ASSERT_NE(modes, nullptr);
        GstCaps* chosen = camera_mode_choose(modes, c.want_width, c.want_height);
        // Released before the answer is examined, so the chosen caps must stay valid without the
        // list they came from.
        gst_caps_unref(modes);
        if (c.name == nullptr) {
            EXPECT_EQ(chosen, nullptr);
            continue;
        }
        ASSERT_NE(chosen, nullptr);
        // Fixed caps hold exactly one structure with no ranges or lists, so structure 0 is the
        // whole answer and the integer reads below can succeed. The NV12 row depends on this:
        // width [64,4096] has to arrive as 320.
        ASSERT_TRUE(gst_caps_is_fixed(chosen)) << gst_caps_to_string(chosen);
        const GstStructure* s = gst_caps_get_structure(chosen, 0);
        int width = 0;
        int height = 0;
        int num = 0;
        int den = 0;
        EXPECT_STREQ(gst_structure_get_name(s), c.name);
        EXPECT_TRUE(gst_structure_get_int(s, "width", &width));
        EXPECT_TRUE(gst_structure_get_int(s, "height", &height));
        EXPECT_TRUE(gst_structure_get_fraction(s, "framerate", &num, &den));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        // Multiplying avoids integer division, which would round 15/2 down to 7 and let it pass
        // for a whole rate.
        EXPECT_EQ(num, c.rate * den);
        gst_caps_unref(chosen);
    }
    EXPECT_EQ(camera_mode_choose(nullptr, 320, 240), nullptr);
    // ANY caps contain no structures, so there is no mode to pick and the answer is null, as for a
    // null list.
    GstCaps* any = gst_caps_new_any();
    EXPECT_EQ(camera_mode_choose(any, 320, 240), nullptr);
    // The chooser leaves the caller's reference alone, here as in the loop.
    gst_caps_unref(any);
}

// A size is read whole or not at all, and one outside the limits is told
// which limit it passes.
TEST(CameraMode, SizeIsWidthByHeightWithinItsLimits) {
    struct SizeCase {
        const char* text;
        CameraSize result;
        int32_t width = 0;
        int32_t height = 0;
    } cases[] = {
        {"320x240", CameraSize::ok, 320, 240},
        {"640x480", CameraSize::ok, 640, 480},
        {"1920x1080", CameraSize::ok, 1920, 1080},
        {"7680x4320", CameraSize::ok, 7680, 4320},
        {"319x240", CameraSize::too_small},
        {"320x239", CameraSize::too_small},
        {"160x120", CameraSize::too_small},
        {"7681x4320", CameraSize::too_large},
        {"7680x4321", CameraSize::too_large},
        {"99999x480", CameraSize::too_large},
        {"640x99999", CameraSize::too_large},
        {"100000x100000", CameraSize::too_large},
        {"99999999999999999999x480", CameraSize::too_large},
        {"640X480", CameraSize::malformed},
        {"640x", CameraSize::malformed},
        {"x480", CameraSize::malformed},
        {"640x480x2", CameraSize::malformed},
        {" 640x480", CameraSize::malformed},
        {"-640x480", CameraSize::malformed},
        {"", CameraSize::malformed},
    };
    // The limits are inclusive: 320x240 and 7680x4320 pass, while one pixel less or more on either
    // side is refused. The twenty-digit width exceeds 64 bits and must still count as too large,
    // not wrap round into range.
    for (const auto& c : cases) {
        // 7 lies below both lower limits, so no accepted size can produce it and a write is told
        // from an untouched output.
        int32_t width = 7;
        int32_t height = 7;
        EXPECT_EQ(camera_size_parse(c.text, &width, &height), c.result) << c.text;
        if (c.result == CameraSize::ok) {
            EXPECT_EQ(width, c.width) << c.text;
            EXPECT_EQ(height, c.height) << c.text;
        } else {
            // A refused text must leave the caller's width as it was.
            EXPECT_EQ(width, 7) << c.text;
        }
    }
    // A null text is malformed, and null outputs are allowed on that path.
    EXPECT_EQ(camera_size_parse(nullptr, nullptr, nullptr), CameraSize::malformed);
}

}  // namespace
