// The file kinds: VP8 in WebM or Matroska, H.264 in MP4.
#include "app/encoding.h"

#include <gst/gst.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

// Settings chosen so that a render is the same on every run: libvpx's good
// mode and x264 both give the same stream for the same frames (libvpx's
// realtime mode, deadline=1, adapts to the time each frame took, so it is
// kept for recordings).  The raw pictures go in as I420, the one format
// every player and browser takes in these codecs.  Sound that cannot be
// copied is encoded as Opus in WebM and Matroska and as AAC in MP4, the
// codecs players expect beside the picture's.  WebM and Matroska keep
// every cluster written playable; a plain MP4 file is playable only once its
// index is written at the end, so recordings are fragmented MP4 (an index
// at the start, then a fragment a second), and a recording cut short by a
// crash or a kill keeps all but its last second.
static const Encoding ENCODINGS[] = {
    {".webm", "VP8", "vp8enc", "deadline=1000000 cpu-used=4 target-bitrate=0",
     "deadline=1 cpu-used=8 target-bitrate=1000000", "webmmux", "", "gstreamer1.0-plugins-good",
     "opusenc", "gstreamer1.0-plugins-base"},
    {".mkv", "VP8", "vp8enc", "deadline=1000000 cpu-used=4 target-bitrate=0",
     "deadline=1 cpu-used=8 target-bitrate=1000000", "matroskamux", "", "gstreamer1.0-plugins-good",
     "opusenc", "gstreamer1.0-plugins-base"},
    {".mp4", "H.264", "x264enc", "speed-preset=faster bitrate=2000",
     "speed-preset=veryfast tune=zerolatency bitrate=1000", "mp4mux", "fragment-duration=1000",
     "gstreamer1.0-plugins-ugly", "avenc_aac", "gstreamer1.0-libav"},
};

const Encoding* encoding_for(const char* path) {
    const char* dot = std::strrchr(path, '.');
    if (dot == nullptr || std::strchr(dot, '/') != nullptr) {
        return nullptr;
    }
    for (const Encoding& encoding : ENCODINGS) {
        if (strcasecmp(dot, encoding.extension) == 0) {
            return &encoding;
        }
    }
    return nullptr;
}

static bool element_installed(const char* name) {
    GstElementFactory* factory = gst_element_factory_find(name);
    if (factory == nullptr) {
        return false;
    }
    gst_object_unref(factory);
    return true;
}

bool encoding_check_installed(const Encoding& encoding) {
    for (const char* element : {encoding.encoder, encoding.muxer}) {
        if (!element_installed(element)) {
            std::fprintf(stderr,
                         "flarewake: cannot write %s files: GStreamer's %s is not installed; "
                         "install %s (sudo apt-get install %s)\n",
                         encoding.extension, element, encoding.package, encoding.package);
            return false;
        }
    }
    return true;
}

std::string encoding_scale(int32_t width, int32_t height) {
    if (width <= 0) {
        return "";
    }
    return "videoscale method=nearest-neighbour add-borders=false ! video/x-raw,width=" +
           std::to_string(width) + ",height=" + std::to_string(height) +
           ",pixel-aspect-ratio=1/1 ! ";
}

std::string encoding_tail(const Encoding& encoding, bool live) {
    return std::string("videoconvert ! video/x-raw,format=I420 ! ") + encoding.encoder + " " +
           (live ? encoding.live_settings : encoding.render_settings) + " ! " + encoding.muxer +
           " " + (live ? encoding.live_muxer_settings : "") + " ! filesink name=file";
}
