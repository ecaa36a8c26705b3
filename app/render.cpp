// The render: filesrc ! decodebin, its picture ! convert to BGRx !
// flarewake (at the picture's own size as shown, or the size asked for) !
// encoder ! muxer ! filesink, and its sound copied into the muxer or
// encoded for it; run to its end-of-stream with progress on stderr.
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
#include "platform/capture/frame_times.h"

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

// What the decoder's streams are linked to, set before the pipeline runs
// and read by its pad-added handler on a streaming thread; the picture's
// frame times, on that thread alone.
struct RenderLinks {
    GstElement* pipeline;
    const Encoding* encoding;
    const char* input;
    bool audio_wanted;
    bool video_linked;
    bool audio_linked;
    FrameTimes times;
    int64_t frame_ns;
};
RenderLinks render_links{};

// The application messages a streaming thread posts to end the render with
// a line of its own.
constexpr char RENDER_STILL[] = "flarewake-still";
constexpr char RENDER_NO_VIDEO[] = "flarewake-no-video";

// Frames go through the effect at the picture's own size as shown unless
// a size is asked for.  The queues give decoding, the effect, the
// conversion for the encoder and encoding a thread each, so that a render
// takes about as long as its slowest part; the conversions of large
// pictures share their rows among the processors (the same bytes however
// many there are).
std::string render_description(const Encoding& encoding, int32_t width, int32_t height) {
    std::string size;
    if (width > 0) {
        size = "video/x-raw,width=" + std::to_string(width) + ",height=" + std::to_string(height) +
               " ! ";
    }
    return std::string("filesrc name=input ! decodebin name=decode ") +
           "videoconvert name=video_in n-threads=0 ! video/x-raw,format=BGRx ! queue ! "
           "flarewake name=effect ! " +
           size + "queue ! videoconvert n-threads=0 ! video/x-raw,format=I420 ! queue ! " +
           encoding.encoder + " " + encoding.render_settings + " ! queue ! " + encoding.muxer +
           " name=mux ! filesink name=file";
}

void render_post(const char* name) {
    GstElement* pipeline = render_links.pipeline;
    gst_element_post_message(
        pipeline, gst_message_new_application(GST_OBJECT(pipeline), gst_structure_new_empty(name)));
}

// Frames without usable times (every frame of an animated GIF at 0) get
// times from the frames before them, before the effect's pass clock sees
// them.
GstPadProbeReturn render_restamp(GstPad*, GstPadProbeInfo* info, gpointer) {
    RenderLinks& links = render_links;
    if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) != 0) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
            links.times = frame_times_start();
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const int64_t pts = GST_BUFFER_PTS_IS_VALID(buffer)
                            ? static_cast<int64_t>(GST_BUFFER_PTS(buffer))
                            : FRAME_TIME_NONE;
    const int64_t duration = GST_BUFFER_DURATION_IS_VALID(buffer)
                                 ? static_cast<int64_t>(GST_BUFFER_DURATION(buffer))
                                 : FRAME_TIME_NONE;
    const int64_t at = frame_times_next(links.times, pts, duration, links.frame_ns);
    if (at != pts || duration == FRAME_TIME_NONE) {
        buffer = gst_buffer_make_writable(buffer);
        GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(at);
        GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DURATION(buffer) = static_cast<GstClockTime>(links.times.last_length_ns);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
    }
    return GST_PAD_PROBE_OK;
}

// Links a pad to a new bin of the description, added to the pipeline;
// src: the bin's output, linked to the muxer's pad of that template.
bool render_link_branch(GstPad* pad, const std::string& description, const char* template_name) {
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    if (bin == nullptr) {
        g_clear_error(&error);
        return false;
    }
    gst_bin_add(GST_BIN(render_links.pipeline), bin);
    bool linked = true;
    if (template_name != nullptr) {
        GstElement* mux = gst_bin_get_by_name(GST_BIN(render_links.pipeline), "mux");
        GstPad* into = gst_element_request_pad_simple(mux, template_name);
        GstPad* out = gst_element_get_static_pad(bin, "src");
        linked = into != nullptr && gst_pad_link(out, into) == GST_PAD_LINK_OK;
        gst_object_unref(out);
        if (into != nullptr) {
            gst_object_unref(into);
        }
        gst_object_unref(mux);
    }
    gst_element_sync_state_with_parent(bin);
    GstPad* in = gst_element_get_static_pad(bin, "sink");
    linked = linked && gst_pad_link(pad, in) == GST_PAD_LINK_OK;
    gst_object_unref(in);
    return linked;
}

// The source's sound into the file: copied when the decoder stopped at a
// stream the muxer takes (its caps are the muxer's), else decoded and
// encoded for it.
void render_link_audio(GstPad* pad, const GstStructure* s) {
    const Encoding& encoding = *render_links.encoding;
    std::string description = "queue max-size-time=10000000000 max-size-buffers=0 max-size-bytes=0";
    if (gst_structure_has_name(s, "audio/x-raw")) {
        GstElementFactory* encoder = gst_element_factory_find(encoding.audio_encoder);
        if (encoder == nullptr) {
            std::fprintf(stderr,
                         "flarewake: '%s': its sound is left out: GStreamer's %s is not "
                         "installed; install %s, or give --no-audio\n",
                         render_links.input, encoding.audio_encoder, encoding.audio_package);
            render_link_branch(pad, "fakesink sync=false async=false", nullptr);
            return;
        }
        gst_object_unref(encoder);
        description = std::string("audioconvert ! audioresample ! ") + encoding.audio_encoder +
                      " ! " + description;
    }
    render_links.audio_linked = render_link_branch(pad, description, "audio_%u");
}

// The decoder's streams as they come: its first picture to the effect (a
// still picture ends the render), its first sound to the file when sound
// is wanted, and anything else to nowhere.
void render_on_pad(GstElement*, GstPad* pad, gpointer) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (caps == nullptr) {
        caps = gst_pad_query_caps(pad, nullptr);
    }
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const char* name = gst_structure_get_name(s);
    RenderLinks& links = render_links;
    if (g_str_has_prefix(name, "video/") && !links.video_linked) {
        gint n = 0;
        gint d = 1;
        // A frame rate of 0 is GStreamer's mark of a single picture.
        if (gst_structure_get_fraction(s, "framerate", &n, &d) && n == 0) {
            render_post(RENDER_STILL);
        } else {
            links.frame_ns = n > 0 && d > 0
                                 ? static_cast<int64_t>(gst_util_uint64_scale_int(GST_SECOND, d, n))
                                 : 0;
            GstElement* video_in = gst_bin_get_by_name(GST_BIN(links.pipeline), "video_in");
            GstPad* in = gst_element_get_static_pad(video_in, "sink");
            links.video_linked = gst_pad_link(pad, in) == GST_PAD_LINK_OK;
            gst_pad_add_probe(pad,
                              static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                           GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                              render_restamp, nullptr, nullptr);
            gst_object_unref(in);
            gst_object_unref(video_in);
        }
    } else if (g_str_has_prefix(name, "audio/") && links.audio_wanted && !links.audio_linked) {
        render_link_audio(pad, s);
    } else {
        render_link_branch(pad, "fakesink sync=false async=false", nullptr);
    }
    gst_caps_unref(caps);
}

// A file whose streams are all there without a picture among them has no
// video: said at once, rather than left to a muxer that waits for it.
void render_on_no_more_pads(GstElement*, gpointer) {
    if (!render_links.video_linked) {
        render_post(RENDER_NO_VIDEO);
    }
}

// The decoder stops at the raw streams, and, when sound is wanted, at any
// sound that the muxer takes as it is, which is then copied.
void render_decoder_stops(GstElement* decoder, GstElement* mux, bool audio) {
    GstCaps* stops = gst_caps_from_string(
        "video/x-raw(ANY); audio/x-raw(ANY); text/x-raw(ANY); subpicture/x-dvd; "
        "subpicture/x-dvb; subpicture/x-pgs");
    GstPadTemplate* sound = gst_element_get_pad_template(mux, "audio_%u");
    if (audio && sound != nullptr) {
        stops = gst_caps_merge(stops, gst_pad_template_get_caps(sound));
    }
    g_object_set(decoder, "caps", stops, nullptr);
    gst_caps_unref(stops);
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

// h:mm:ss.cc of a time in ns, or of seconds.
std::string render_clock(double seconds) {
    const auto centis = static_cast<long long>(seconds * 100 + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%02lld", centis / 360000,
                  centis / 6000 % 60, centis / 100 % 60, centis % 100);
    return text;
}

// As ffmpeg shows it: frames done, frames a second, how far into the clip
// (its time), the speed against real time and the time left at that
// speed; redrawn in place on a terminal, a line once a second elsewhere.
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
    const double fps = seconds > 0 ? static_cast<double>(frames) / seconds : 0;
    const double reached =
        static_cast<double>(render_reached.load(std::memory_order_relaxed)) / GST_SECOND;
    const double speed = seconds > 0 ? reached / seconds : 0;
    std::string left = "?";
    if (progress.duration > 0 && speed > 0) {
        const double rest = static_cast<double>(progress.duration) / GST_SECOND - reached;
        left = render_clock(rest > 0 ? rest / speed : 0);
    }
    std::fprintf(stderr, "%sflarewake: rendering frame=%llu fps=%.0f time=%s speed=%.2fx left=%s%s",
                 progress.terminal ? "\r" : "", static_cast<unsigned long long>(frames), fps,
                 render_clock(reached).c_str(), speed, left.c_str(),
                 progress.terminal ? "\033[K" : "\n");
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
            bus, RENDER_POLL,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR |
                                        GST_MESSAGE_APPLICATION));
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
        } else if (message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_APPLICATION) {
            const bool still =
                gst_structure_has_name(gst_message_get_structure(message), RENDER_STILL);
            std::fprintf(stderr, "%sflarewake: cannot render '%s': %s\n",
                         progress.terminal ? "\n" : "", input,
                         still ? "it is a still picture, not a video" : "it has no video");
            end = RenderEnd::failed;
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
                            int32_t width, int32_t height, int32_t pass_rate, bool audio,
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
    render_links =
        RenderLinks{pipeline, &encoding, input, audio, false, false, frame_times_start(), 0};
    GstElement* decoder = gst_bin_get_by_name(GST_BIN(pipeline), "decode");
    GstElement* mux = gst_bin_get_by_name(GST_BIN(pipeline), "mux");
    render_decoder_stops(decoder, mux, audio);
    g_signal_connect(decoder, "pad-added", G_CALLBACK(render_on_pad), nullptr);
    g_signal_connect(decoder, "no-more-pads", G_CALLBACK(render_on_no_more_pads), nullptr);
    gst_object_unref(mux);
    gst_object_unref(decoder);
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
                int32_t pass_rate, bool audio, bool overwrite, const EffectSettings& settings) {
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
    GstElement* pipeline = render_pipeline(*encoding, input, file.temporary.c_str(), width, height,
                                           pass_rate, audio, settings);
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
