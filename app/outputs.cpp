// Each output is a pipeline of its own that starts at an appsrc: appsrc !
// (scale) ! encoder ! muxer ! filesink for the recording, appsrc ! queue !
// videoconvert ! SINK for the live output.  Frames come from a buffer pool,
// so that a pass allocates nothing once the pool has its buffers.
#include "app/outputs.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/encoding.h"

namespace {

constexpr int32_t SCREEN_WIDTH = 320;
constexpr int32_t SCREEN_HEIGHT = 240;
constexpr guint SCREEN_BYTES = SCREEN_WIDTH * SCREEN_HEIGHT * 4;
// Frames the recording may hold before the window waits for its encoder.
constexpr guint64 RECORD_QUEUE_BYTES = 4 * SCREEN_BYTES;
// Frames the pool keeps ready; more are made only while the outputs hold
// that many at once.
constexpr guint POOL_BUFFERS = 8;
// How long the recording may take to finish its file at the end.
constexpr GstClockTime RECORD_FINISH_LIMIT = 10 * GST_SECOND;
// Two frames whose passes read the same millisecond are kept apart by this.
constexpr GstClockTime RECORD_MIN_STEP = GST_MSECOND;
// Each frame lasts as long as the step before it (an MP4 file's last frame
// needs a duration to be played); the first one lasts a camera frame's time.
constexpr GstClockTime RECORD_FIRST_DURATION = GST_SECOND / 30;

enum class OutputKind { record, live };

struct Output {
    OutputKind kind;
    GstElement* pipeline;
    GstAppSrc* source;
    GstBus* bus;
    std::string path;     // the recording's file
    std::string partial;  // and the name it is written under until complete
    bool started;
    int32_t first_ms;        // the clock at the recording's first pass
    GstClockTime last_pts;   // the recording's last timestamp
    GstClockTime last_step;  // and the time between it and the one before
    uint64_t frames;
};

constexpr int OUTPUT_COUNT = 2;
Output outputs[OUTPUT_COUNT];
int output_count = 0;
GstBufferPool* output_pool = nullptr;

GstCaps* screen_caps() {
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT,
                               SCREEN_WIDTH, "height", G_TYPE_INT, SCREEN_HEIGHT, "framerate",
                               GST_TYPE_FRACTION, 0, 1, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1,
                               1, nullptr);
}

bool pool_start() {
    output_pool = gst_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(output_pool);
    GstCaps* caps = screen_caps();
    gst_buffer_pool_config_set_params(config, caps, SCREEN_BYTES, POOL_BUFFERS, 0);
    gst_caps_unref(caps);
    return gst_buffer_pool_set_config(output_pool, config) &&
           gst_buffer_pool_set_active(output_pool, TRUE);
}

// What the output is called in messages.
std::string output_name(const Output& output) {
    return output.kind == OutputKind::record ? "recording to '" + output.path + "'"
                                             : std::string("--output");
}

// The text of the first error on the output's bus, empty if there is
// none: GStreamer's message without its full stop, or what a refused
// negotiation means for the user.
std::string output_error(const Output& output, GstClockTime wait) {
    GstMessage* message = gst_bus_timed_pop_filtered(output.bus, wait, GST_MESSAGE_ERROR);
    if (message == nullptr) {
        return "";
    }
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    std::string text = error->message;
    if (debug != nullptr && std::strstr(debug, "not-negotiated") != nullptr) {
        text =
            "it refuses the picture's format or size (320 x 240 BGRx; convert or scale it in "
            "the sink's description)";
    } else if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    g_free(debug);
    g_error_free(error);
    gst_message_unref(message);
    return text;
}

void output_close(Output& output) {
    gst_element_set_state(output.pipeline, GST_STATE_NULL);
    gst_object_unref(output.source);
    gst_object_unref(output.bus);
    gst_object_unref(output.pipeline);
    output.pipeline = nullptr;
    if (output.kind == OutputKind::record) {
        std::remove(output.partial.c_str());
    }
}

std::string output_description(OutputKind kind, const char* sink_description,
                               const Encoding* encoding, int32_t width, int32_t height) {
    if (kind == OutputKind::record) {
        return "appsrc name=pictures format=time block=true ! " + encoding_scale(width, height) +
               encoding_tail(*encoding, true);
    }
    // A sink that cannot keep up loses frames rather than slowing the window.
    return std::string(
               "appsrc name=pictures format=time is-live=true do-timestamp=true "
               "leaky-type=downstream "
               "max-buffers=2 ! queue max-size-buffers=2 leaky=downstream ! videoconvert ! ") +
           sink_description;
}

// Builds and starts one output; false (said on stderr, with the given
// consequence) when it cannot.
bool output_start(Output& output, const std::string& description, const char* consequence) {
    GError* error = nullptr;
    output.pipeline = gst_parse_launch(description.c_str(), &error);
    if (output.pipeline == nullptr || error != nullptr) {
        std::fprintf(stderr, "flarewake: cannot start the %s: %s%s\n", output_name(output).c_str(),
                     error != nullptr ? error->message : "unknown error", consequence);
        g_clear_error(&error);
        if (output.pipeline != nullptr) {
            gst_object_unref(output.pipeline);
        }
        output.pipeline = nullptr;
        return false;
    }
    output.bus = gst_element_get_bus(output.pipeline);
    output.source = GST_APP_SRC(gst_bin_get_by_name(GST_BIN(output.pipeline), "pictures"));
    GstCaps* caps = screen_caps();
    gst_app_src_set_caps(output.source, caps);
    gst_caps_unref(caps);
    if (output.kind == OutputKind::record) {
        gst_app_src_set_max_bytes(output.source, RECORD_QUEUE_BYTES);
        GstElement* file = gst_bin_get_by_name(GST_BIN(output.pipeline), "file");
        g_object_set(file, "location", output.partial.c_str(), nullptr);
        gst_object_unref(file);
    }
    if (gst_element_set_state(output.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        const std::string reason = output_error(output, 0);
        std::fprintf(stderr, "flarewake: cannot start the %s: %s%s\n", output_name(output).c_str(),
                     reason.empty() ? "its pipeline does not start" : reason.c_str(), consequence);
        output_close(output);
        return false;
    }
    return true;
}

bool record_open(const char* path, int32_t width, int32_t height) {
    const Encoding* encoding = encoding_for(path);
    if (encoding == nullptr) {
        std::fprintf(stderr, "flarewake: '%s': unknown kind of video file; name it %s\n", path,
                     ENCODING_EXTENSIONS);
        return false;
    }
    if (!encoding_check_installed(*encoding)) {
        return false;
    }
    Output& output = outputs[output_count];
    output = Output{};
    output.kind = OutputKind::record;
    output.path = path;
    output.partial = encoding_partial_path(path);
    if (!output_start(
            output, output_description(OutputKind::record, nullptr, encoding, width, height), "")) {
        return false;
    }
    ++output_count;
    return true;
}

void live_open(const char* sink_description) {
    Output& output = outputs[output_count];
    output = Output{};
    output.kind = OutputKind::live;
    if (output_start(output, output_description(OutputKind::live, sink_description, nullptr, 0, 0),
                     "; the window goes on without it")) {
        ++output_count;
    }
}

// The recording's timestamp for a pass: the time since its first pass,
// always later than the frame before.
GstClockTime record_stamp(Output& output, int32_t elapsed_ms) {
    if (!output.started) {
        output.started = true;
        output.first_ms = elapsed_ms;
        output.last_pts = 0;
        output.last_step = RECORD_FIRST_DURATION;
        return 0;
    }
    // Unsigned subtraction keeps the interval right across the clock's wrap.
    const GstClockTime since = static_cast<uint32_t>(elapsed_ms - output.first_ms) * GST_MSECOND;
    const GstClockTime pts = since > output.last_pts ? since : output.last_pts + RECORD_MIN_STEP;
    output.last_step = pts - output.last_pts;
    output.last_pts = pts;
    return pts;
}

bool output_push(Output& output, const uint32_t* screen, int32_t elapsed_ms) {
    GstBuffer* buffer = nullptr;
    if (gst_buffer_pool_acquire_buffer(output_pool, &buffer, nullptr) != GST_FLOW_OK) {
        return false;
    }
    gst_buffer_fill(buffer, 0, screen, SCREEN_BYTES);
    if (output.kind == OutputKind::record) {
        GST_BUFFER_PTS(buffer) = record_stamp(output, elapsed_ms);
        GST_BUFFER_DURATION(buffer) = output.last_step;
    }
    ++output.frames;
    return gst_app_src_push_buffer(output.source, buffer) == GST_FLOW_OK;
}

void record_finish(Output& output) {
    gst_app_src_end_of_stream(output.source);
    GstMessage* message = gst_bus_timed_pop_filtered(
        output.bus, RECORD_FINISH_LIMIT,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool finished = message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message != nullptr) {
        gst_message_unref(message);
    }
    gst_element_set_state(output.pipeline, GST_STATE_NULL);
    if (!finished) {
        std::fprintf(stderr, "flarewake: the recording to '%s' could not be finished\n",
                     output.path.c_str());
    } else if (std::rename(output.partial.c_str(), output.path.c_str()) != 0) {
        std::fprintf(stderr, "flarewake: cannot write '%s': %s\n", output.path.c_str(),
                     std::strerror(errno));
    } else {
        std::fprintf(stderr, "flarewake: recorded %llu frames to '%s'\n",
                     static_cast<unsigned long long>(output.frames), output.path.c_str());
    }
    output_close(output);
}

}  // namespace

bool outputs_open(const char* record_path, const char* sink_description, int32_t width,
                  int32_t height) {
    gst_init(nullptr, nullptr);
    if (!pool_start()) {
        std::fprintf(stderr, "flarewake: cannot allocate the outputs' frames\n");
        return false;
    }
    if (record_path != nullptr && !record_open(record_path, width, height)) {
        return false;
    }
    if (sink_description != nullptr) {
        live_open(sink_description);
    }
    return true;
}

void outputs_send(const uint32_t* screen, int32_t elapsed_ms) {
    for (int i = 0; i < output_count; ++i) {
        Output& output = outputs[i];
        if (output.pipeline == nullptr) {
            continue;
        }
        std::string error = output_error(output, 0);
        if (error.empty() && !output_push(output, screen, elapsed_ms)) {
            error = output_error(output, 0);
            error = error.empty() ? "it takes no more frames" : error;
        }
        if (!error.empty()) {
            std::fprintf(stderr, "flarewake: the %s stopped: %s; the window goes on without it\n",
                         output_name(output).c_str(), error.c_str());
            output_close(output);
        }
    }
}

void outputs_finish() {
    for (int i = 0; i < output_count; ++i) {
        Output& output = outputs[i];
        if (output.pipeline == nullptr) {
            continue;
        }
        if (output.kind == OutputKind::record) {
            record_finish(output);
        } else {
            output_close(output);
        }
    }
    output_count = 0;
    if (output_pool != nullptr) {
        gst_buffer_pool_set_active(output_pool, FALSE);
        gst_object_unref(output_pool);
        output_pool = nullptr;
    }
}
