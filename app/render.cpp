// The render: filesrc ! decodebin ! scale and convert to the effect's
// frames ! flarewake ! (scale) ! encoder ! muxer ! filesink, run to its
// end-of-stream with progress on stderr.
#include "app/render.h"

#include <gst/gst.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/encoding.h"
#include "app/output_file.h"
#include "app/pipelines.h"
#include "app/plugin_loader.h"

namespace {

// How often the bus is looked at, and so how soon Ctrl+C is seen.
constexpr GstClockTime RENDER_POLL = 100 * GST_MSECOND;
// Progress is redrawn in place at every poll on a terminal, and written as
// a line of its own once a second elsewhere (a log, a pipe).
constexpr gint64 RENDER_LINE_INTERVAL_US = G_USEC_PER_SEC;
// A source may block for ever in its start (a named pipe nobody writes):
// the start is waited for until it ends or the user stops the render.
constexpr gint64 RENDER_START_LIMIT_US = G_MAXINT64 / 2;
// How long the end waits for the pipeline to stop before leaving it to the
// process's end, so that Ctrl+C ends a stuck render within a second.
constexpr gint64 RENDER_STOP_LIMIT_US = 500 * 1000;

// What the effect's output pad has seen: frames done and how far into the
// input they reach.  Written from the streaming thread, read by the loop.
std::atomic<uint64_t> render_frames{0};
std::atomic<GstClockTime> render_reached{0};

volatile std::sig_atomic_t render_interrupted = 0;

void render_on_signal(int) {
    render_interrupted = 1;
}

GstPadProbeReturn render_count_frame(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    render_frames.fetch_add(1, std::memory_order_relaxed);
    if (GST_BUFFER_PTS_IS_VALID(buffer)) {
        const GstClockTime duration =
            GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0;
        render_reached.store(GST_BUFFER_PTS(buffer) + duration, std::memory_order_relaxed);
    }
    return GST_PAD_PROBE_OK;
}

std::string render_description(const Encoding& encoding, int32_t width, int32_t height) {
    // The input is stretched to 320 x 240 whole, as the camera's picture
    // is.  The queues give decoding, the effect and encoding a thread each,
    // so that a render takes about as long as its slowest part.
    std::string description =
        "filesrc name=input ! decodebin ! videoscale add-borders=false ! videoconvert ! "
        "video/x-raw,format=BGRx,width=320,height=240,pixel-aspect-ratio=1/1 ! queue ! "
        "flarewake name=effect ! queue ! ";
    return description + encoding_scale(width, height) + encoding_tail(encoding, false);
}

struct Progress {
    bool terminal;
    gint64 started_us;
    gint64 last_line_us;
    gint64 duration;  // of the input, -1 while unknown
};

double render_seconds(const Progress& progress) {
    return static_cast<double>(g_get_monotonic_time() - progress.started_us) / G_USEC_PER_SEC;
}

void render_show_progress(GstElement* pipeline, Progress& progress) {
    const gint64 now = g_get_monotonic_time();
    if (!progress.terminal && now - progress.last_line_us < RENDER_LINE_INTERVAL_US) {
        return;
    }
    progress.last_line_us = now;
    if (progress.duration <= 0 && pipeline != nullptr) {
        gst_element_query_duration(pipeline, GST_FORMAT_TIME, &progress.duration);
    }
    const uint64_t frames = render_frames.load(std::memory_order_relaxed);
    const double seconds = render_seconds(progress);
    const double speed = seconds > 0 ? static_cast<double>(frames) / seconds : 0;
    char percent[8] = "  ?";
    if (progress.duration > 0) {
        const double reached = static_cast<double>(render_reached.load()) * 100.0 /
                               static_cast<double>(progress.duration);
        std::snprintf(percent, sizeof percent, "%3d",
                      static_cast<int>(reached < 100 ? reached : 100));
    }
    std::fprintf(stderr, "%sflarewake: rendering %s%%  %llu frames  %.0f frames/s%s",
                 progress.terminal ? "\r" : "", percent, static_cast<unsigned long long>(frames),
                 speed, progress.terminal ? "\033[K" : "\n");
}

// The message for an error the pipeline posted: which side failed, what
// GStreamer says, and what to install when a decoder is missing.  A file
// whose kind nothing recognises is not a video (or is damaged); one whose
// kind is known but whose decoder is not there needs that decoder.
void render_say_error(GstMessage* message, const char* input, const char* output) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    const char* source = GST_OBJECT_NAME(GST_MESSAGE_SRC(message));
    // A demuxer whose streams none of the pipeline takes: no video in it.
    const bool no_video = debug != nullptr && std::strstr(debug, "not-linked") != nullptr;
    g_free(debug);
    const bool unknown_kind =
        error->domain == GST_STREAM_ERROR && error->code == GST_STREAM_ERROR_TYPE_NOT_FOUND;
    const bool missing =
        (error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN) ||
        (error->domain == GST_STREAM_ERROR && error->code == GST_STREAM_ERROR_CODEC_NOT_FOUND);
    // GStreamer's messages end in a full stop, which the hint follows.
    std::string text = error->message;
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    if (std::strcmp(source, "file") == 0) {
        std::fprintf(stderr, "flarewake: cannot write '%s': %s\n", output, text.c_str());
    } else if (no_video) {
        std::fprintf(stderr, "flarewake: cannot render '%s': it has no video\n", input);
    } else if (unknown_kind) {
        std::fprintf(stderr,
                     "flarewake: cannot render '%s': it is not a video file that can be read, "
                     "or it is damaged\n",
                     input);
    } else if (missing) {
        std::fprintf(stderr,
                     "flarewake: cannot render '%s': it needs a decoder that is not installed: "
                     "%s (install gstreamer1.0-libav, gstreamer1.0-plugins-good)\n",
                     input, text.c_str());
    } else {
        std::fprintf(stderr, "flarewake: cannot render '%s': %s\n", input, text.c_str());
    }
    g_error_free(error);
}

// The render runs a score of threads (GStreamer's queues, the decoder's
// and the encoder's own).  With the system's defaults each reserves 8 MB of
// address space for its stack (the usual stack limit) and each that
// allocates a heap arena of 64 MB, which together take a tight
// address-space limit (ulimit -v) before a frame is decoded.  Stacks of
// 2 MB are twice what Windows gives a thread, where the same codecs run; a
// few arenas are shared by all the threads, which mostly pass buffers
// along.
constexpr size_t RENDER_THREAD_STACK_BYTES = 2 * 1024 * 1024;
constexpr int RENDER_HEAP_ARENAS = 2;

void render_spare_address_space() {
    mallopt(M_ARENA_MAX, RENDER_HEAP_ARENAS);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return;
    }
    size_t size = 0;
    if (pthread_attr_getstacksize(&attributes, &size) == 0 && size > RENDER_THREAD_STACK_BYTES &&
        pthread_attr_setstacksize(&attributes, RENDER_THREAD_STACK_BYTES) == 0) {
        pthread_setattr_default_np(&attributes);
    }
    pthread_attr_destroy(&attributes);
}

// How a render ends; running while it has not.
enum class RenderEnd { running, finished, failed, interrupted };

// Runs the pipeline to its end-of-stream, an error, or Ctrl+C.
RenderEnd render_run(GstElement* pipeline, Progress& progress, const char* input,
                     const char* output) {
    GstBus* bus = gst_element_get_bus(pipeline);
    RenderEnd end = RenderEnd::failed;
    for (;;) {
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, RENDER_POLL, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (render_interrupted != 0) {
            end = RenderEnd::interrupted;
        } else if (pipelines_thread_failed()) {
            // The pipeline would wait for ever for the thread it lacks.
            if (progress.terminal) {
                std::fputc('\n', stderr);
            }
            std::fprintf(stderr,
                         "flarewake: cannot render '%s': the system could not start a thread "
                         "(out of memory)\n",
                         input);
            end = RenderEnd::failed;
        } else if (message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            end = RenderEnd::finished;
        } else if (message != nullptr) {
            if (progress.terminal) {
                std::fputc('\n', stderr);
            }
            render_say_error(message, input, output);
            end = RenderEnd::failed;
        } else {
            render_show_progress(pipeline, progress);
            continue;
        }
        if (message != nullptr) {
            gst_message_unref(message);
        }
        break;
    }
    gst_object_unref(bus);
    return end;
}

// The checks that need no pipeline: the input is there to read, the
// output may be written and its kind is known and installed.
const Encoding* render_check(const char* input, const char* output, bool overwrite) {
    if (access(input, R_OK) != 0) {
        std::fprintf(stderr, "flarewake: cannot read '%s': %s\n", input, std::strerror(errno));
        return nullptr;
    }
    const Encoding* encoding = encoding_for(output);
    if (encoding == nullptr) {
        std::fprintf(stderr, "flarewake: '%s': unknown kind of video file; name it %s\n", output,
                     ENCODING_EXTENSIONS);
        return nullptr;
    }
    if (!output_file_check(output, input, overwrite)) {
        return nullptr;
    }
    if (!plugin_loader_find_element()) {
        return nullptr;
    }
    return encoding_check_installed(*encoding) ? encoding : nullptr;
}

// The effect's controls as the element's properties of the same names.
void render_set_controls(GstElement* effect, const EffectSettings& s) {
    g_object_set(effect, "trail", s.trail, "sensitivity", s.sensitivity, "motion", s.motion,
                 "colour", static_cast<gint>(s.colour), "mirror", s.mirror ? TRUE : FALSE, "zoom",
                 s.zoom, "background", static_cast<gint>(s.background), "background-strength",
                 static_cast<gint>(s.strength), nullptr);
}

GstElement* render_pipeline(const Encoding& encoding, const char* input, const char* partial,
                            int32_t width, int32_t height, int32_t pass_rate,
                            const EffectSettings& settings) {
    GError* error = nullptr;
    GstElement* pipeline =
        gst_parse_launch(render_description(encoding, width, height).c_str(), &error);
    if (pipeline == nullptr || error != nullptr) {
        std::fprintf(stderr, "flarewake: cannot build the render: %s\n",
                     error != nullptr ? error->message : "unknown error");
        g_clear_error(&error);
        if (pipeline != nullptr) {
            gst_object_unref(pipeline);
        }
        return nullptr;
    }
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "input");
    g_object_set(source, "location", input, nullptr);
    gst_object_unref(source);
    GstElement* file = gst_bin_get_by_name(GST_BIN(pipeline), "file");
    g_object_set(file, "location", partial, nullptr);
    gst_object_unref(file);
    GstElement* effect = gst_bin_get_by_name(GST_BIN(pipeline), "effect");
    g_object_set(effect, "pass-rate", static_cast<gint>(pass_rate), nullptr);
    render_set_controls(effect, settings);
    GstPad* pad = gst_element_get_static_pad(effect, "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, render_count_frame, nullptr, nullptr);
    gst_object_unref(pad);
    gst_object_unref(effect);
    return pipeline;
}

// Starts the pipeline, which may block for as long as its source does,
// while Ctrl+C, SIGTERM and SIGHUP are still heard.
RenderEnd render_start(GstElement* pipeline, const char* input) {
    const PipelineChangeResult started = pipelines_set_state(
        pipeline, GST_STATE_PLAYING, RENDER_START_LIMIT_US, &render_interrupted);
    switch (started.change) {
        case PipelineChange::done:
            // A refused start says why on the bus, which the run reads.
            return RenderEnd::running;
        case PipelineChange::no_thread:
            std::fprintf(stderr,
                         "flarewake: cannot render '%s': the system could not start a thread "
                         "(out of memory)\n",
                         input);
            return RenderEnd::failed;
        case PipelineChange::interrupted:
        case PipelineChange::stuck:
            break;
    }
    return RenderEnd::interrupted;
}

void render_on_signals() {
    struct sigaction action {};
    action.sa_handler = render_on_signal;
    sigemptyset(&action.sa_mask);
    // A closed terminal ends the render as Ctrl+C does.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace

int render_file(const char* input, const char* output, int32_t width, int32_t height,
                int32_t pass_rate, bool overwrite, const EffectSettings& settings) {
    render_spare_address_space();
    gst_init(nullptr, nullptr);
    pipelines_watch_resources();
    const Encoding* encoding = render_check(input, output, overwrite);
    if (encoding == nullptr) {
        return RENDER_FAILED_STATUS;
    }
    OutputFile file;
    if (!output_file_create(file, output)) {
        return RENDER_FAILED_STATUS;
    }
    pipelines_remove_on_out_of_memory(file.temporary.c_str());
    GstElement* pipeline =
        render_pipeline(*encoding, input, file.temporary.c_str(), width, height, pass_rate, settings);
    if (pipeline == nullptr) {
        output_file_discard(file);
        return RENDER_FAILED_STATUS;
    }
    render_on_signals();

    Progress progress{isatty(STDERR_FILENO) == 1, g_get_monotonic_time(), 0, -1};
    RenderEnd end = render_start(pipeline, input);
    if (end == RenderEnd::running) {
        end = render_run(pipeline, progress, input, output);
    }
    // At end-of-stream the muxer has written its last bytes and the
    // filesink has closed nothing yet; stopping the pipeline closes the
    // file.  A pipeline stuck in its source is left to the process's end.
    pipelines_stop(pipeline, RENDER_STOP_LIMIT_US);

    if (end == RenderEnd::finished && !output_file_finish(file, overwrite)) {
        return RENDER_FAILED_STATUS;
    }
    if (end != RenderEnd::finished) {
        output_file_discard(file);
        if (end == RenderEnd::interrupted) {
            std::fprintf(stderr, "%sflarewake: render interrupted; '%s' not written\n",
                         progress.terminal ? "\n" : "", output);
            return RENDER_INTERRUPTED_STATUS;
        }
        return RENDER_FAILED_STATUS;
    }
    if (progress.terminal) {
        render_show_progress(nullptr, progress);
        std::fputc('\n', stderr);
    }
    const uint64_t frames = render_frames.load();
    const double seconds = render_seconds(progress);
    std::fprintf(stderr, "flarewake: rendered %llu frames in %.1f s (%.0f frames/s) to '%s'\n",
                 static_cast<unsigned long long>(frames), seconds,
                 seconds > 0 ? static_cast<double>(frames) / seconds : 0.0, output);
    return 0;
}
