// A picture saved through GStreamer's PNG encoder, which the program's
// recordings already depend on: the picture as a video sample converted to
// image/png, written under a temporary name and renamed once complete.
#include "app/snapshot.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "effect/effect.h"

namespace {

// How long the conversion may take.
constexpr GstClockTime SNAPSHOT_LIMIT = 5 * GST_SECOND;
// Names tried with a number after the time before giving up.
constexpr int SNAPSHOT_NAME_TRIES = 100;

}  // namespace

bool snapshot_write_png(const uint32_t* pixels, int32_t width, int32_t height, const char* path) {
    if (!gst_is_initialized()) {
        gst_init(nullptr, nullptr);
    }
    const gsize bytes = static_cast<gsize>(width) * height * sizeof(uint32_t);
    // The words 0x00RRGGBB are bytes B, G, R, 0 in memory: BGRx.
    GstBuffer* buffer = gst_buffer_new_memdup(pixels, bytes);
    GstCaps* raw = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width",
                                       G_TYPE_INT, width, "height", G_TYPE_INT, height, "framerate",
                                       GST_TYPE_FRACTION, 0, 1, nullptr);
    GstSample* sample = gst_sample_new(buffer, raw, nullptr, nullptr);
    gst_buffer_unref(buffer);
    gst_caps_unref(raw);
    GstCaps* png = gst_caps_new_empty_simple("image/png");
    GError* error = nullptr;
    GstSample* encoded = gst_video_convert_sample(sample, png, SNAPSHOT_LIMIT, &error);
    gst_caps_unref(png);
    gst_sample_unref(sample);
    if (encoded == nullptr) {
        if (error != nullptr) {
            std::fprintf(stderr, "flarewake: cannot encode the picture as PNG: %s\n",
                         error->message);
            g_error_free(error);
        }
        return false;
    }
    GstMapInfo map;
    GstBuffer* file = gst_sample_get_buffer(encoded);
    bool written = false;
    if (file != nullptr && gst_buffer_map(file, &map, GST_MAP_READ)) {
        // g_file_set_contents writes a temporary file and renames it.
        written = g_file_set_contents(path, reinterpret_cast<const gchar*>(map.data),
                                      static_cast<gssize>(map.size), &error) != FALSE;
        gst_buffer_unmap(file, &map);
    }
    gst_sample_unref(encoded);
    if (!written && error != nullptr) {
        std::fprintf(stderr, "flarewake: cannot save the picture: %s\n", error->message);
        g_error_free(error);
    }
    return written;
}

const char* snapshot_folder() {
    const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    if (pictures != nullptr && g_file_test(pictures, G_FILE_TEST_IS_DIR)) {
        return pictures;
    }
    const char* home = g_get_home_dir();
    return home != nullptr ? home : ".";
}

int32_t snapshot_save(const uint32_t* screen) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = std::string(snapshot_folder()) + "/flarewake-" + stamp;
    std::string path = base + ".png";
    for (int n = 2; g_file_test(path.c_str(), G_FILE_TEST_EXISTS); ++n) {
        if (n > SNAPSHOT_NAME_TRIES) {
            std::fprintf(stderr, "flarewake: not saved: \"%s\" and the names after it are taken\n",
                         path.c_str());
            return 0;
        }
        path = base + "-" + std::to_string(n) + ".png";
    }
    if (!snapshot_write_png(screen, EFFECT_WIDTH, EFFECT_HEIGHT, path.c_str())) {
        return 0;
    }
    std::fprintf(stderr, "flarewake: saved \"%s\"\n", path.c_str());
    return 1;
}
