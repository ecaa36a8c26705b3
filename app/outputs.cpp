// Each output is a pipeline of its own that starts at an appsrc: appsrc !
// (scale) ! encoder ! muxer ! filesink for the recording, appsrc !
// videoconvert ! SINK for the live output, appsrc ! (scale) ! videoconvert
// ! videorate ! YUY2 at 30 frames a second ! leaky queue ! pipewiresink
// for the virtual camera.  Frames come from a buffer pool, so that a pass
// allocates nothing once the pool has its buffers.
//
// Nothing here waits for an output without a bound: a frame that finds the
// output's queue full is dropped (and counted) instead of holding up the
// window, a start or a stop that blocks in the system is left behind, and
// an output that takes no frame for a while is given up.
#include "app/outputs.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/encoding.h"
#include "app/output_file.h"
#include "app/pipelines.h"
#include "effect/effect.h"

namespace {

// The window's picture, which is the effect's.
constexpr guint SCREEN_BYTES = EFFECT_PIXELS * 4;
// Frames an output may hold before the window drops the next ones: the
// recording's encoder may lag a few frames behind; a live sink takes them
// as they come.
constexpr guint64 RECORD_QUEUE_BYTES = 4 * SCREEN_BYTES;
constexpr guint64 LIVE_QUEUE_BYTES = 2 * SCREEN_BYTES;
// Frames the pool keeps ready; more are made only while the outputs hold
// that many at once.
constexpr guint POOL_BUFFERS = 8;
// How long an output may take to start (a sink opening a device or a named
// pipe) before the window goes on without it.
constexpr gint64 OUTPUT_START_LIMIT_US = 2 * G_USEC_PER_SEC;
// An output that has taken no frame for this long while frames wait is
// stuck (a sink blocked in write), and given up.
constexpr gint64 OUTPUT_STALL_LIMIT_US = 2 * G_USEC_PER_SEC;
// How long the end waits for a pipeline to stop; a stuck one is left to the
// process's end, so that the program ends within a second whatever a sink
// does.
constexpr gint64 OUTPUT_STOP_LIMIT_US = 200 * 1000;
// The recording's end waits for its file to be finished as long as frames
// still move through it, up to the whole limit.
constexpr gint64 RECORD_FINISH_IDLE_US = 400 * 1000;
constexpr gint64 RECORD_FINISH_LIMIT_US = 10 * G_USEC_PER_SEC;
constexpr GstClockTime RECORD_FINISH_POLL = 20 * GST_MSECOND;
// Two frames whose passes read the same millisecond are kept apart by this.
constexpr GstClockTime RECORD_MIN_STEP = GST_MSECOND;
// Each frame lasts as long as the step before it (an MP4 file's last frame
// needs a duration to be played); the first one lasts a camera frame's time.
constexpr GstClockTime RECORD_FIRST_DURATION = GST_SECOND / 30;

// The virtual camera: a format and a frame rate that browsers and calls
// take, and the stream properties that make PipeWire's session managers
// and the desktop's camera portal list the node as a camera.
constexpr char CAMERA_FORMAT[] = "video/x-raw,format=YUY2,framerate=30/1";
constexpr char CAMERA_SINK[] = "pipewiresink";
constexpr char CAMERA_PACKAGE[] = "gstreamer1.0-pipewire";

enum class OutputKind { record, live, camera };

struct Output {
    OutputKind kind;
    GstElement* pipeline;
    GstAppSrc* source;
    GstBus* bus;
    guint64 queue_bytes;  // what its source may hold
    OutputFile file;      // the recording's
    std::string camera;   // the camera's name
    bool overwrite;
    bool started;
    int32_t first_ms;        // the clock at the recording's first pass
    GstClockTime last_pts;   // the recording's last timestamp
    GstClockTime last_step;  // and the time between it and the one before
    uint64_t frames;         // handed over
    uint64_t dropped;        // not handed over: the output still held its share
    uint64_t moved_seen;     // the count of moves (below) last seen
    gint64 moved_at_us;      // and when it last changed
};

constexpr int OUTPUT_COUNT = 3;
Output outputs[OUTPUT_COUNT];
// Buffers that left each output's source, and that reached the recording's
// file: counted on the streaming threads, read by the window's.
std::atomic<uint64_t> output_moves[OUTPUT_COUNT];
int output_count = 0;
GstBufferPool* output_pool = nullptr;

GstCaps* screen_caps() {
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT,
                               EFFECT_WIDTH, "height", G_TYPE_INT, EFFECT_HEIGHT, "framerate",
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
    switch (output.kind) {
        case OutputKind::record:
            return "recording to '" + output.file.path + "'";
        case OutputKind::camera:
            return "virtual camera '" + output.camera + "'";
        case OutputKind::live:
            break;
    }
    return "--output";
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

// What a recording that ends unfinished leaves: what it wrote, under its
// temporary name (Matroska and fragmented MP4 play what was written), or
// nothing when it wrote nothing.  Empty when nothing is kept, else the
// words that say where it is.
std::string record_keep_partial(const Output& output) {
    struct stat info;
    if (stat(output.file.temporary.c_str(), &info) != 0 || info.st_size == 0) {
        output_file_discard(output.file);
        return "";
    }
    return "; what it wrote is kept as '" + output.file.temporary + "'";
}

// Stops the output's pipeline (leaving behind one that does not stop) and
// lets go of it.
void output_close(Output& output) {
    gst_object_unref(output.source);
    gst_object_unref(output.bus);
    pipelines_stop(output.pipeline, OUTPUT_STOP_LIMIT_US);
    output.pipeline = nullptr;
}

// Gives an output up while the window runs: said in one line, with what a
// recording leaves.
void output_give_up(Output& output, const std::string& why) {
    output_close(output);
    const std::string kept =
        output.kind == OutputKind::record ? record_keep_partial(output) : std::string();
    std::fprintf(stderr, "flarewake: the %s stopped: %s%s; the window goes on without it\n",
                 output_name(output).c_str(), why.c_str(), kept.c_str());
}

std::string output_description(OutputKind kind, const char* sink_description,
                               const Encoding* encoding, int32_t width, int32_t height) {
    // The sources never block: the window drops a frame that finds the
    // queue full.
    if (kind == OutputKind::record) {
        return "appsrc name=pictures format=time block=false ! " + encoding_scale(width, height) +
               encoding_tail(*encoding, true);
    }
    const std::string live_source =
        "appsrc name=pictures format=time is-live=true do-timestamp=true block=false ! ";
    if (kind == OutputKind::camera) {
        // The sink is added by camera_add_sink.  A sink that no program
        // reads holds its first frame for as long as it waits (and is not
        // stuck); the queue, which keeps only the newest frame, lets the
        // frames go on meanwhile.  videorate gives the steady rate that
        // readers ask for.
        return live_source + encoding_scale(width, height) + "videoconvert ! videorate ! " +
               CAMERA_FORMAT +
               " ! queue name=camera_queue leaky=downstream max-size-buffers=1 "
               "max-size-bytes=0 max-size-time=0";
    }
    return live_source + "videoconvert ! " + sink_description;
}

GstPadProbeReturn output_count_move(GstPad*, GstPadProbeInfo*, gpointer data) {
    static_cast<std::atomic<uint64_t>*>(data)->fetch_add(1, std::memory_order_relaxed);
    return GST_PAD_PROBE_OK;
}

// Counts the buffers through the named element's pad into the output's
// moves.
void output_watch_pad(GstElement* element, const char* pad_name, std::atomic<uint64_t>* moves) {
    GstPad* pad = gst_element_get_static_pad(element, pad_name);
    if (pad != nullptr) {
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, output_count_move, moves, nullptr);
        gst_object_unref(pad);
    }
}

// Says that the output cannot start, with the given consequence.
void output_say_not_started(const Output& output, const std::string& why, const char* consequence) {
    std::fprintf(stderr, "flarewake: cannot start the %s: %s%s\n", output_name(output).c_str(),
                 why.c_str(), consequence);
}

// Adds the camera's sink after its queue.  The sink is made and set
// through GStreamer's calls, the name a string value of its properties, so
// that whatever the name holds is never read as part of a pipeline.  False
// (said, with the consequence) when PipeWire's GStreamer plugin is not
// installed.
bool camera_add_sink(Output& output, const char* consequence) {
    GstElement* sink = gst_element_factory_make(CAMERA_SINK, nullptr);
    if (sink == nullptr) {
        std::fprintf(stderr,
                     "flarewake: cannot publish the camera '%s': GStreamer's %s is not "
                     "installed; install %s (sudo apt-get install %s)%s\n",
                     output.camera.c_str(), CAMERA_SINK, CAMERA_PACKAGE, CAMERA_PACKAGE,
                     consequence);
        return false;
    }
    const char* name = output.camera.c_str();
    GstStructure* properties = gst_structure_new(
        "props", "media.class", G_TYPE_STRING, "Video/Source", "media.type", G_TYPE_STRING, "Video",
        "media.category", G_TYPE_STRING, "Capture", "media.role", G_TYPE_STRING, "Camera",
        "node.name", G_TYPE_STRING, name, "node.description", G_TYPE_STRING, name, nullptr);
    // The sink makes the node and waits for readers, rather than sending to
    // a node of the session manager's choosing.
    gst_util_set_object_arg(G_OBJECT(sink), "mode", "provide");
    g_object_set(sink, "client-name", name, "stream-properties", properties, nullptr);
    gst_structure_free(properties);
    GstElement* queue = gst_bin_get_by_name(GST_BIN(output.pipeline), "camera_queue");
    gst_bin_add(GST_BIN(output.pipeline), sink);
    const bool linked = gst_element_link(queue, sink);
    gst_object_unref(queue);
    if (!linked) {
        output_say_not_started(output, "its sink cannot be linked", consequence);
    }
    return linked;
}

// Says that the camera cannot be published for want of PipeWire.
void camera_say_no_pipewire(const Output& output, const char* consequence) {
    std::fprintf(stderr,
                 "flarewake: no PipeWire to publish the camera '%s' on: start pipewire (and a "
                 "session manager such as wireplumber)%s\n",
                 output.camera.c_str(), consequence);
}

// Builds and starts one output; false (said on stderr, with the given
// consequence) when it cannot.  A start that blocks for longer than the
// limit is left behind.
bool output_start(Output& output, int index, const std::string& description,
                  const char* consequence) {
    GError* error = nullptr;
    output.pipeline = gst_parse_launch(description.c_str(), &error);
    if (output.pipeline == nullptr || error != nullptr) {
        output_say_not_started(output, error != nullptr ? error->message : "unknown error",
                               consequence);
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
    gst_app_src_set_max_bytes(output.source, output.queue_bytes);
    output_watch_pad(GST_ELEMENT(output.source), "src", &output_moves[index]);
    if (output.kind == OutputKind::camera && !camera_add_sink(output, consequence)) {
        output_close(output);
        return false;
    }
    if (output.kind == OutputKind::record) {
        GstElement* file = gst_bin_get_by_name(GST_BIN(output.pipeline), "file");
        g_object_set(file, "location", output.file.temporary.c_str(), nullptr);
        output_watch_pad(file, "sink", &output_moves[index]);
        gst_object_unref(file);
    }
    const PipelineChangeResult started =
        pipelines_set_state(output.pipeline, GST_STATE_PLAYING, OUTPUT_START_LIMIT_US, nullptr);
    if (started.change == PipelineChange::done && started.result != GST_STATE_CHANGE_FAILURE) {
        output.moved_at_us = g_get_monotonic_time();
        return true;
    }
    std::string why;
    switch (started.change) {
        case PipelineChange::done:
            // The camera's elements are all GStreamer's own, on a format
            // the program chose: what fails is the sink's connection to
            // PipeWire.
            if (output.kind == OutputKind::camera) {
                camera_say_no_pipewire(output, consequence);
                output_close(output);
                return false;
            }
            why = output_error(output, 0);
            why = why.empty() ? "its pipeline does not start" : why;
            break;
        case PipelineChange::no_thread:
            why = "the system could not start a thread (out of memory)";
            break;
        case PipelineChange::stuck:
        case PipelineChange::interrupted:
            why = "it did not start within 2 s (its sink is blocked)";
            break;
    }
    output_say_not_started(output, why, consequence);
    output_close(output);
    return false;
}

bool record_open(const char* path, bool overwrite, int32_t width, int32_t height) {
    const Encoding* encoding = encoding_for(path);
    if (encoding == nullptr) {
        std::fprintf(stderr, "flarewake: '%s': unknown kind of video file; name it %s\n", path,
                     ENCODING_EXTENSIONS);
        return false;
    }
    if (!output_file_check(path, nullptr, overwrite) || !encoding_check_installed(*encoding)) {
        return false;
    }
    Output& output = outputs[output_count];
    output = Output{};
    output.kind = OutputKind::record;
    output.overwrite = overwrite;
    output.queue_bytes = RECORD_QUEUE_BYTES;
    if (!output_file_create(output.file, path)) {
        return false;
    }
    if (!output_start(output, output_count,
                      output_description(OutputKind::record, nullptr, encoding, width, height),
                      "")) {
        output_file_discard(output.file);
        return false;
    }
    ++output_count;
    return true;
}

void camera_open(const char* name, int32_t width, int32_t height) {
    Output& output = outputs[output_count];
    output = Output{};
    output.kind = OutputKind::camera;
    output.camera = name;
    output.queue_bytes = LIVE_QUEUE_BYTES;
    if (output_start(output, output_count,
                     output_description(OutputKind::camera, nullptr, nullptr, width, height),
                     "; the window goes on without it")) {
        ++output_count;
    }
}

void live_open(const char* sink_description) {
    Output& output = outputs[output_count];
    output = Output{};
    output.kind = OutputKind::live;
    output.queue_bytes = LIVE_QUEUE_BYTES;
    if (output_start(output, output_count,
                     output_description(OutputKind::live, sink_description, nullptr, 0, 0),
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

// Hands the screen to the output, or drops it when the output still holds
// all it may; false when the output refuses it.
bool output_push(Output& output, const uint32_t* screen, int32_t elapsed_ms) {
    if (gst_app_src_get_current_level_bytes(output.source) + SCREEN_BYTES > output.queue_bytes) {
        ++output.dropped;
        return true;
    }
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

// True when the output has moved no buffer for the limit while frames
// waited for it.
bool output_stalled(Output& output, int index, gint64 now_us) {
    const uint64_t moves = output_moves[index].load(std::memory_order_relaxed);
    if (moves != output.moved_seen || gst_app_src_get_current_level_bytes(output.source) == 0) {
        output.moved_seen = moves;
        output.moved_at_us = now_us;
        return false;
    }
    return now_us - output.moved_at_us > OUTPUT_STALL_LIMIT_US;
}

// The words on frames the window dropped, empty when none was.
std::string dropped_words(const Output& output) {
    if (output.dropped == 0) {
        return "";
    }
    return std::to_string(output.dropped) + " of " +
           std::to_string(output.dropped + output.frames) + " frames dropped";
}

// Waits for the recording's end-of-stream as long as its frames still move
// towards the file; true once the muxer has written all.
bool record_wait_finished(Output& output, int index) {
    const gint64 begun = g_get_monotonic_time();
    uint64_t moves = output_moves[index].load();
    gint64 moved_at = begun;
    for (;;) {
        GstMessage* message = gst_bus_timed_pop_filtered(
            output.bus, RECORD_FINISH_POLL,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (message != nullptr) {
            const bool finished = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
            gst_message_unref(message);
            return finished;
        }
        const gint64 now = g_get_monotonic_time();
        const uint64_t now_moves = output_moves[index].load();
        if (now_moves != moves) {
            moves = now_moves;
            moved_at = now;
        }
        if (now - moved_at > RECORD_FINISH_IDLE_US || now - begun > RECORD_FINISH_LIMIT_US) {
            return false;
        }
    }
}

void record_finish(Output& output, int index) {
    gst_app_src_end_of_stream(output.source);
    const bool finished = record_wait_finished(output, index);
    output_close(output);
    if (!finished) {
        std::fprintf(stderr, "flarewake: the recording to '%s' could not be finished%s\n",
                     output.file.path.c_str(), record_keep_partial(output).c_str());
        return;
    }
    if (!output_file_finish(output.file, output.overwrite)) {
        return;
    }
    const std::string dropped = dropped_words(output);
    std::fprintf(stderr, "flarewake: recorded %llu frames to '%s'%s%s%s\n",
                 static_cast<unsigned long long>(output.frames), output.file.path.c_str(),
                 dropped.empty() ? "" : " (", dropped.c_str(),
                 dropped.empty() ? "" : ": the encoder did not keep up)");
}

void live_finish(Output& output) {
    output_close(output);
    const std::string dropped = dropped_words(output);
    if (!dropped.empty()) {
        std::fprintf(stderr, "flarewake: %s: %s: its sink did not keep up\n",
                     output.kind == OutputKind::camera ? output_name(output).c_str() : "--output",
                     dropped.c_str());
    }
}

}  // namespace

bool outputs_open(const char* record_path, bool overwrite, const char* sink_description,
                  const char* camera_name, int32_t width, int32_t height) {
    gst_init(nullptr, nullptr);
    if (!pool_start()) {
        std::fprintf(stderr, "flarewake: cannot allocate the outputs' frames\n");
        return false;
    }
    if (record_path != nullptr && !record_open(record_path, overwrite, width, height)) {
        return false;
    }
    if (sink_description != nullptr) {
        live_open(sink_description);
    }
    if (camera_name != nullptr) {
        camera_open(camera_name, width, height);
    }
    return true;
}

void outputs_send(const uint32_t* screen, int32_t elapsed_ms) {
    const gint64 now = g_get_monotonic_time();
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
        if (error.empty() && output_stalled(output, i, now)) {
            error = "it took no frame for 2 s (its sink is blocked)";
        }
        if (!error.empty()) {
            output_give_up(output, error);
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
            record_finish(output, i);
        } else {
            live_finish(output);
        }
    }
    output_count = 0;
    if (output_pool != nullptr) {
        gst_buffer_pool_set_active(output_pool, FALSE);
        gst_object_unref(output_pool);
        output_pool = nullptr;
    }
}
