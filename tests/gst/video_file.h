// What the program's files hold: every frame of a video file decoded to
// BGRx, and a short clip made for a test with GStreamer's test sources.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <string>
#include <vector>

namespace video_file {

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;  // BGRx, rows top first, no gap
    // The frame's timestamp and length in ns, -1 when it has none.
    int64_t pts = -1;
    int64_t duration = -1;
};

// What decode converts a file's frames to: BGRx at the file's own size.
inline constexpr char DECODED_AS_IS[] = "videoconvert ! video/x-raw,format=BGRx";
// Scaled to 320 x 240 as --render feeds the effect.
inline constexpr char DECODED_AS_RENDERED[] =
    "videoscale add-borders=false ! videoconvert ! "
    "video/x-raw,format=BGRx,width=320,height=240,pixel-aspect-ratio=1/1";

// Every frame of the file, decoded as fast as it goes and converted as
// `convert` says; empty when it does not play.
inline std::vector<Frame> decode(const std::string& path, const char* convert = DECODED_AS_IS) {
    gst_init(nullptr, nullptr);
    const std::string description = std::string("filesrc name=file ! decodebin ! ") + convert +
                                    " ! fakesink name=frames sync=false signal-handoffs=true";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    std::vector<Frame> frames;
    if (pipeline == nullptr) {
        return frames;
    }
    GstElement* file = gst_bin_get_by_name(GST_BIN(pipeline), "file");
    g_object_set(file, "location", path.c_str(), nullptr);
    gst_object_unref(file);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "frames");
    g_signal_connect(sink, "handoff",
                     G_CALLBACK(+[](GstElement*, GstBuffer* buffer, GstPad* pad, gpointer data) {
                         auto* frames = static_cast<std::vector<Frame>*>(data);
                         GstCaps* caps = gst_pad_get_current_caps(pad);
                         Frame frame;
                         const GstStructure* s = gst_caps_get_structure(caps, 0);
                         gst_structure_get_int(s, "width", &frame.width);
                         gst_structure_get_int(s, "height", &frame.height);
                         gst_caps_unref(caps);
                         if (GST_BUFFER_PTS_IS_VALID(buffer)) {
                             frame.pts = static_cast<int64_t>(GST_BUFFER_PTS(buffer));
                         }
                         if (GST_BUFFER_DURATION_IS_VALID(buffer)) {
                             frame.duration = static_cast<int64_t>(GST_BUFFER_DURATION(buffer));
                         }
                         frame.bytes.resize(gst_buffer_get_size(buffer));
                         gst_buffer_extract(buffer, 0, frame.bytes.data(), frame.bytes.size());
                         frames->push_back(std::move(frame));
                     }),
                     &frames);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end = gst_bus_timed_pop_filtered(
        bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool played = end != nullptr && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
    if (end != nullptr) {
        gst_message_unref(end);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return played ? frames : std::vector<Frame>{};
}

// Runs a pipeline that writes a file to its end; true when it got there.
inline bool write_clip(const std::string& description) {
    gst_init(nullptr, nullptr);
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (pipeline == nullptr) {
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end = gst_bus_timed_pop_filtered(
        bus, 120 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool written = end != nullptr && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
    if (end != nullptr) {
        gst_message_unref(end);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return written;
}

// A clip of videotestsrc's ball (a white disc moving on black), 320 x 240
// or the size given, at 30 frames a second, in VP8/WebM; true when it was
// written.
inline bool make_ball_clip(const std::string& path, int frames, int width = 320, int height = 240) {
    return write_clip("videotestsrc pattern=ball num-buffers=" + std::to_string(frames) +
                      " ! video/x-raw,width=" + std::to_string(width) +
                      ",height=" + std::to_string(height) +
                      ",framerate=30/1 ! videoconvert ! vp8enc deadline=1 target-bitrate=8000000 "
                      "! webmmux ! filesink location=\"" +
                      path + "\"");
}

// A second of a tone in Opus/WebM: a file that plays, with no video.
inline bool make_sound_clip(const std::string& path) {
    return write_clip(
        "audiotestsrc num-buffers=50 ! audioconvert ! opusenc ! webmmux ! "
        "filesink location=\"" +
        path + "\"");
}

}  // namespace video_file
