// The common video formats and the Debian package that decodes each.
#include "platform/gstreamer/decoder_package.h"

#include <cstring>

namespace {
struct DecoderPackage {
    const char* media_type;
    const char* package;
};
}  // namespace

static const DecoderPackage DECODER_PACKAGES[] = {
    // What most phones, cameras and video sites write: FFmpeg's decoders.
    {"video/x-h264", "gstreamer1.0-libav"},
    {"video/x-h265", "gstreamer1.0-libav"},
    {"video/mpeg", "gstreamer1.0-libav"},
    {"video/x-divx", "gstreamer1.0-libav"},
    {"video/x-xvid", "gstreamer1.0-libav"},
    {"video/x-h263", "gstreamer1.0-libav"},
    {"video/x-msmpeg", "gstreamer1.0-libav"},
    {"video/x-wmv", "gstreamer1.0-libav"},
    {"video/x-flash-video", "gstreamer1.0-libav"},
    {"video/x-prores", "gstreamer1.0-libav"},
    // The open formats of the web and of GStreamer's own plugins.
    {"video/x-vp8", "gstreamer1.0-plugins-good"},
    {"video/x-vp9", "gstreamer1.0-plugins-good"},
    {"image/jpeg", "gstreamer1.0-plugins-good"},
    {"video/x-dv", "gstreamer1.0-plugins-good"},
    {"video/x-theora", "gstreamer1.0-plugins-base"},
    {"video/x-av1", "gstreamer1.0-plugins-bad"},
};

const char* decoder_package(const char* media_type) {
    if (media_type != nullptr) {
        for (const DecoderPackage& entry : DECODER_PACKAGES) {
            if (std::strcmp(entry.media_type, media_type) == 0) {
                return entry.package;
            }
        }
    }
    return "gstreamer1.0-libav or gstreamer1.0-plugins-bad";
}
