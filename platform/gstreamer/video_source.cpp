// The capture class over GStreamer: a source (the first camera, or what
// FLAREWAKE_CAMERA names), conversion to BGRx at the delivered size, into
// an appsink whose frames are handed as they came, rows top-down, to the
// pool of buffers that clients check out.
#include <DSVL.h>
#include <objbase.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/missing-plugins.h>
#include <gst/video/video.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/capture/capture_config.h"
#include "platform/capture/capture_format.h"
#include "platform/capture/frame_pool.h"
#include "platform/capture/frame_times.h"
#include "platform/gstreamer/camera_mode.h"
#include "platform/gstreamer/decoder_package.h"
#include "platform/gstreamer/device_list.h"
#include "platform/gstreamer/picture_turn.h"
#include "posix/posix_system.h"

namespace {

// How long a source may take from start to its first negotiated format:
// some cameras need a second or two to power up.
constexpr auto START_TIMEOUT = std::chrono::seconds(10);
// How long the set-up waits for the source when the size of its frames is
// known beforehand: the window must not wait on a camera or a file that
// blocks, so the source goes on starting in the background after this.
constexpr auto START_BOUND = std::chrono::milliseconds(2000);
// How long the end of a source waits for a start that is stuck in a device
// or a file before it leaves it behind.
constexpr auto STOP_GRACE = std::chrono::milliseconds(200);
// How long to wait for the error message that explains a failed start.
constexpr auto START_ERROR_GRACE = std::chrono::seconds(1);
// How long a start that failed waits for an element's reason on the bus.
constexpr auto START_REASON_GRACE = std::chrono::milliseconds(300);
// How often the bus thread looks whether the source is late with its
// first picture; once it has one (or has failed) the thread sleeps until
// a message comes, and the end wakes it with one of its own.
constexpr GstClockTime BUS_POLL = 100 * GST_MSECOND;
// The application messages the bus thread is sent: stop the pipeline
// after a fault, and end the thread.
constexpr char BUS_STOP_PIPELINE[] = "flarewake-stop";
constexpr char BUS_LEAVE[] = "flarewake-leave";
// The most of a fault's text a line shows: room for a sentence around a
// user's value of 200 characters, and an element's message after it.
constexpr size_t FAULT_TEXT_MAX = 600;
// REFERENCE_TIME counts 100-nanosecond units.
constexpr GstClockTime REFERENCE_TIME_UNIT = 100;

// Said after a fault of the first camera, when the user has not chosen a
// source yet.
const char SOURCE_HINT[] =
    "choose a source with FLAREWAKE_CAMERA: a device (/dev/video2), a video file, or a "
    "GStreamer source such as \"videotestsrc pattern=ball\"";

// GStreamer runs the capture callbacks on threads from its own pool, handed
// work through GLib's queues.  That hand-over orders an object's set-up
// before its first callback, but does so inside GLib, where a race checker
// cannot see it; passing through this lock on both sides says it again in
// a form the checker sees.  Taken for an instant, never held.
std::mutex callback_handover;

void pass_handover() {
    std::lock_guard<std::mutex> lock(callback_handover);
}

enum class SourceKind { first_camera, device, file, description };

struct SourceChoice {
    SourceKind kind;
    std::string text;
};

bool has_space(const std::string& s) {
    for (char c : s) {
        if (g_ascii_isspace(c)) {
            return true;
        }
    }
    return false;
}

// FLAREWAKE_CAMERA: unset or empty for the first camera; an existing
// character device or file; otherwise a GStreamer source description.  A
// single word with a slash or a dot cannot be a description (element names
// have neither), so it is taken as a path that does not exist.
bool source_choose(SourceChoice* choice, std::string* error) {
    const char* env = std::getenv("FLAREWAKE_CAMERA");
    std::string value = env != nullptr ? env : "";
    if (value.find_first_not_of(" \t\n") == std::string::npos) {
        *choice = {SourceKind::first_camera, ""};
        return true;
    }
    struct stat st;
    if (stat(value.c_str(), &st) == 0) {
        if (S_ISCHR(st.st_mode)) {
            *choice = {SourceKind::device, value};
            return true;
        }
        if (S_ISREG(st.st_mode)) {
            *choice = {SourceKind::file, value};
            return true;
        }
        *error = "FLAREWAKE_CAMERA=" + posix_quoted(value) +
                 " is neither a camera device nor a video file";
        return false;
    }
    if (!has_space(value) && value.find_first_of("/.") != std::string::npos) {
        *error = "FLAREWAKE_CAMERA=" + posix_quoted(value) + ": no such device or file";
        return false;
    }
    *choice = {SourceKind::description, value};
    return true;
}

// What follows the source: scale to the delivered size (stretching the
// whole picture, never cropping it) when a size is asked for, and convert
// to BGRx.  The rows stay top-down, as GStreamer stores them: the format
// says so by its negative height, and the frames reach the clients without
// a copy (on_sample).
constexpr char TAIL_HEAD[] = "flarewake_head";

std::string tail_description(int32_t width, int32_t height) {
    std::string caps = "video/x-raw,format=BGRx";
    // The tail's first element is named, so that the source's own picture
    // can be read off its input.
    std::string scale = "videoconvert name=" + std::string(TAIL_HEAD) + " ! ";
    if (width > 0) {
        scale = "videoscale name=" + std::string(TAIL_HEAD) + " add-borders=false ! ";
        caps += ",width=" + std::to_string(width) + ",height=" + std::to_string(height) +
                ",pixel-aspect-ratio=1/1";
    }
    // A source's orientation is applied first, so that the picture the
    // effect sees, and its size in the start-up line, are the picture as
    // shown.
    return picture_turn_description() + scale + (width > 0 ? "videoconvert ! " : "") + caps +
           " ! appsink name=flarewake_sink";
}

// What the source is asked for and what the client is handed.  A camera is
// asked for its capture mode (FLAREWAKE_CAMERA_SIZE, else the delivered
// size) and its whole picture is then scaled to the delivered size, so the
// client always sees the whole view.  0 x 0 leaves the size to the source.
struct FrameSizes {
    int32_t mode_width;
    int32_t mode_height;
    // A source description is held to the mode only when the user asked
    // for one; a camera's mode is chosen from what it offers.
    bool mode_asked;
    int32_t width;
    int32_t height;
};

// A frame handed to the pool as it came, top row first: the buffer that
// holds it, mapped for reading for as long as the pool keeps it (the
// sample around it goes back to the sink at once: the sink reuses it).  A
// frame whose rows have a gap between them, or whose buffer cannot be
// kept, is copied into the record's own rows instead.
struct KeptFrame {
    bool in_use = false;
    GstBuffer* buffer = nullptr;
    GstVideoFrame frame;
    std::unique_ptr<uint8_t[]> rows;
    uint8_t* pixels = nullptr;
};

// Every buffer the pool may have, and the frame being handed to it.
constexpr size_t KEPT_FRAMES_MAX = POOL_MAX_BUFFERS + 1;
// What the sink asks of the buffer pool upstream, so that keeping frames
// never leaves it without one to fill: the program's pool of five (each of
// its three clients holding one, the newest and one to publish into), the
// sample waiting in the sink and the frame being made.
constexpr guint UPSTREAM_BUFFERS_MIN = 7;

void release_kept(KeptFrame* record) {
    if (record == nullptr) {
        return;
    }
    if (record->buffer != nullptr) {
        gst_video_frame_unmap(&record->frame);
        gst_buffer_unref(record->buffer);
        record->buffer = nullptr;
    }
    record->in_use = false;
}

KeptFrame* free_kept_frame(KeptFrame* kept) {
    for (size_t i = 0; i < KEPT_FRAMES_MAX; i++) {
        if (!kept[i].in_use) {
            return &kept[i];
        }
    }
    return nullptr;
}

}  // namespace

struct DSVL_VideoSource::Impl {
    GstElement* pipeline = nullptr;
    GstElement* sink = nullptr;
    GstElement* tail = nullptr;  // first element after the source, for a file's decoder
    bool file_source = false;
    // FLAREWAKE_CAMERA named the source: its faults need no hint how to.
    bool source_chosen = false;
    std::string source_text;
    // The source in words for the start-up line: "camera /dev/video0 (HD
    // Webcam)", "file \"clip.webm\"", "source \"videotestsrc\"".
    std::string source_words;
    // A file's decoder found a picture stream; the decoder a stream needed
    // and did not find, by its media type.
    bool video_found = false;
    std::string missing_decoder;
    std::string missing_media_type;
    bool live = false;
    // GLib's threads, whose start can fail without an exception: a process
    // short of memory is told so instead of aborting.
    GThread* bus_thread = nullptr;
    std::atomic<bool> bus_stop{false};
    // Builds the source and brings it up, away from the caller's thread: a
    // device or a file may block in the system for as long as it likes.
    GThread* starter = nullptr;
    SourceChoice start_choice;

    std::mutex mutex;
    std::condition_variable changed;
    bool built = false;
    bool negotiated = false;
    int32_t width = 0;
    int32_t height = 0;
    double frames_per_second = 0;
    bool running = false;
    // The starter is done with the pipeline's states; until then only it
    // changes them.
    bool start_done = false;
    // A stop asked for while the starter still held the states, and the
    // first error the source posted meanwhile: the starter reports it.
    bool stop_pending = false;
    std::string start_error;
    std::chrono::steady_clock::time_point start_time;
    // The first fault is taken (faulted), then its line is out (reported).
    bool faulted = false;
    bool reported = false;
    // Frames since a file was last started from its beginning: a file that
    // ends without one has no picture to loop.
    uint64_t samples_since_start = 0;

    // Capture thread only: the layout of the last caps seen.
    GstCaps* sample_caps = nullptr;
    GstVideoInfo sample_info;
    // The streaming thread's, under the lock: the times given to frames
    // without usable ones, from the start of each segment (a loop's seek
    // starts one), and a frame's length at the stream's rate (0 when it
    // has none).
    FrameTimes frame_times = frame_times_start();
    int64_t frame_ns = 0;

    FramePool pool;
    FrameSizes sizes = {};
    // The frames the pool keeps, and the one being handed to it: the
    // streaming thread's alone (the pool gives each one back to it), and
    // the end's once streaming has stopped.
    KeptFrame kept[KEPT_FRAMES_MAX];
    // The buffer pool of the last frame looked at, and whether its frames
    // may be kept: a pool with a bound on its buffers that the frames kept
    // would exhaust is copied from instead.
    GstBufferPool* last_buffer_pool = nullptr;
    bool last_buffer_pool_keeps = false;

    ~Impl();
    void fault(const std::string& what, bool about_source = true);
    std::string error_text(GstMessage* msg);
    void note_missing_decoder(GstMessage* msg);
    bool build(const SourceChoice& source, std::string* error);
    bool build_description(const std::string& description, std::string* error);
    bool build_file(const std::string& path, std::string* error);
    bool build_device(const std::string& path, std::string* error);
    bool build_first_camera(std::string* error);
    void attach_sink();
    bool build_camera(GstElement* camera, GstCaps* modes, std::string* error);
    bool add_tail(std::string* error);
    void start_source(const SourceChoice& source);
    bool start(std::string* error);
    void fail_start(const std::string& what);
    void stop_pipeline();
    void source_error(const std::string& text);
    // The source has neither negotiated nor failed yet: a start that takes
    // too long is still to be told.
    bool awaiting_picture();
    void check_start_time();
    bool leave();
    void bus_loop();
    void on_caps(GstPad* pad);
    void restamp(GstPadProbeInfo* info);
    void on_sample();
    bool keep_frame(KeptFrame& record, GstBuffer* buffer);
    bool may_keep(GstBuffer* buffer);
    void on_eos();
};

// ---- faults ----------------------------------------------------------------

// The first fault is reported, on one line, once; from then on check-outs
// fail and no new frame wakes a waiting client.  Stopping the pipeline is
// left to the bus thread: this may run on a streaming thread, which cannot
// stop its own pipeline.
void DSVL_VideoSource::Impl::fault(const std::string& what, bool about_source) {
    std::string line;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (faulted) {
            return;
        }
        faulted = true;
        // Whatever an element said, the line stays one line, and a user's
        // value it repeats does not make it a page.
        line = "flarewake: camera: " + posix_one_line(what.size() <= FAULT_TEXT_MAX
                                                          ? what
                                                          : what.substr(0, FAULT_TEXT_MAX) + "...");
        if (about_source && !source_chosen) {
            line += std::string("; ") + SOURCE_HINT;
        }
        line += "\n";
    }
    // Written with no lock held, so that a stalled stderr stalls nothing
    // else; a caller's status says so only once the line is out.
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    GstElement* stop = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        reported = true;
        pool.fail();
        stop = pipeline;
        changed.notify_all();
    }
    if (stop != nullptr) {
        gst_element_post_message(
            stop, gst_message_new_application(GST_OBJECT(stop),
                                              gst_structure_new_empty(BUS_STOP_PIPELINE)));
    }
}

// ---- the bus ---------------------------------------------------------------

// Remembers the first picture decoder a file needed and lacked: the error
// that follows says only that a plug-in is missing.
void DSVL_VideoSource::Impl::note_missing_decoder(GstMessage* msg) {
    if (!gst_is_missing_plugin_message(msg) || !missing_media_type.empty()) {
        return;
    }
    gchar* detail = gst_missing_plugin_message_get_installer_detail(msg);
    gchar* description = gst_missing_plugin_message_get_description(msg);
    // The detail ends in the type the plug-in was asked for:
    // "...|decoder-video/x-h264, stream-format=(string)avc".
    const char* type = detail != nullptr ? std::strstr(detail, "|decoder-") : nullptr;
    if (type != nullptr) {
        std::string media_type(type + std::strlen("|decoder-"));
        media_type = media_type.substr(0, media_type.find_first_of(", "));
        if (g_str_has_prefix(media_type.c_str(), "video/") ||
            g_str_has_prefix(media_type.c_str(), "image/")) {
            missing_media_type = media_type;
            missing_decoder = description != nullptr ? description : media_type;
        }
    }
    g_free(detail);
    g_free(description);
}

// The user's words for an error a running source posted: what is wrong
// with a file, or the element's own message without its name.
std::string DSVL_VideoSource::Impl::error_text(GstMessage* msg) {
    GError* err = nullptr;
    gst_message_parse_error(msg, &err, nullptr);
    std::string text = err != nullptr ? err->message : "the source failed";
    const bool unknown_type =
        err != nullptr && g_error_matches(err, GST_STREAM_ERROR, GST_STREAM_ERROR_TYPE_NOT_FOUND);
    g_clear_error(&err);
    if (!file_source) {
        return text;
    }
    if (!missing_media_type.empty()) {
        return source_text + " needs a decoder that is not installed: " + missing_decoder +
               " (install " + decoder_package(missing_media_type.c_str()) + ")";
    }
    if (unknown_type) {
        return source_text + " is not a video file that can be read, or it is damaged";
    }
    bool found;
    {
        std::lock_guard<std::mutex> lock(mutex);
        found = video_found;
    }
    if (!found) {
        return source_text + " has no video in it";
    }
    return source_text + ": " + text;
}

void DSVL_VideoSource::Impl::bus_loop() {
    GstBus* bus = gst_element_get_bus(pipeline);
    while (!bus_stop.load()) {
        GstMessage* msg = gst_bus_timed_pop_filtered(
            bus, awaiting_picture() ? BUS_POLL : GST_CLOCK_TIME_NONE,
            static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS |
                                        GST_MESSAGE_APPLICATION | GST_MESSAGE_ELEMENT));
        check_start_time();
        if (msg == nullptr) {
            continue;
        }
        switch (GST_MESSAGE_TYPE(msg)) {
            case GST_MESSAGE_ERROR:
                source_error(error_text(msg));
                break;
            case GST_MESSAGE_ELEMENT:
                note_missing_decoder(msg);
                break;
            case GST_MESSAGE_EOS:
                on_eos();
                break;
            case GST_MESSAGE_APPLICATION:
                if (gst_message_has_name(msg, BUS_STOP_PIPELINE)) {
                    stop_pipeline();
                }
                break;
            default:
                break;
        }
        gst_message_unref(msg);
    }
    gst_object_unref(bus);
}

// Stops the pipeline, or leaves that to the starter while it still holds
// the states: a state change now would wait for it, however long it takes.
void DSVL_VideoSource::Impl::stop_pipeline() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!start_done) {
            stop_pending = true;
            return;
        }
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
}

// An error the source posted: its fault, or, while the starter is still at
// work, the reason it will report.
void DSVL_VideoSource::Impl::source_error(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!start_done) {
            if (start_error.empty()) {
                start_error = text;
            }
            stop_pending = true;
            changed.notify_all();
            return;
        }
    }
    fault(text);
    stop_pipeline();
}

bool DSVL_VideoSource::Impl::awaiting_picture() {
    std::lock_guard<std::mutex> lock(mutex);
    return !negotiated && !faulted;
}

// A source that has given no picture 10 s after its start has its fault.
void DSVL_VideoSource::Impl::check_start_time() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (negotiated || faulted ||
            std::chrono::steady_clock::now() - start_time < START_TIMEOUT) {
            return;
        }
    }
    fault("the source gave no picture within 10 s");
}

// A file plays in a loop: a flushing seek back to its start.  Any other
// source that ends has nothing more to give.
void DSVL_VideoSource::Impl::on_eos() {
    bool had_picture = false;
    if (file_source) {
        std::lock_guard<std::mutex> lock(mutex);
        had_picture = samples_since_start > 0;
        samples_since_start = 0;
    }
    if (!file_source) {
        fault("the source ended");
    } else if (!had_picture) {
        fault("the video file has no picture to play");
    } else if (!gst_element_seek_simple(
                   pipeline, GST_FORMAT_TIME,
                   static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0)) {
        fault("the video file cannot be played again from its start");
    }
}

// ---- capture ---------------------------------------------------------------

void DSVL_VideoSource::Impl::on_caps(GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (caps == nullptr) {
        return;
    }
    GstVideoInfo info;
    bool ok = gst_video_info_from_caps(&info, caps);
    gst_caps_unref(caps);
    if (!ok) {
        return;
    }
    int32_t w = GST_VIDEO_INFO_WIDTH(&info);
    int32_t h = GST_VIDEO_INFO_HEIGHT(&info);
    std::string problem;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (negotiated && (w != width || h != height)) {
            problem = "the source changed its picture size to " + std::to_string(w) + "x" +
                      std::to_string(h);
        } else if (file_source && GST_VIDEO_INFO_FPS_N(&info) == 0) {
            // A frame rate of 0 is GStreamer's mark of a single picture.
            problem = source_text + " is a still picture, not a video";
        } else if (w < CAMERA_MODE_MIN_WIDTH || h < CAMERA_MODE_MIN_HEIGHT) {
            problem = "the source's picture is " + std::to_string(w) + "x" + std::to_string(h) +
                      ", smaller than 320x240";
        } else {
            width = w;
            height = h;
            frames_per_second =
                GST_VIDEO_INFO_FPS_D(&info) > 0
                    ? static_cast<double>(GST_VIDEO_INFO_FPS_N(&info)) / GST_VIDEO_INFO_FPS_D(&info)
                    : 0;
            negotiated = true;
            changed.notify_all();
        }
    }
    if (!problem.empty()) {
        fault(problem);
    }
}

void DSVL_VideoSource::Impl::on_sample() {
    bool deliver;
    int32_t w;
    int32_t h;
    GstElement* appsink;
    {
        std::lock_guard<std::mutex> lock(mutex);
        samples_since_start++;
        deliver = running && !faulted;
        w = width;
        h = height;
        appsink = sink;
    }
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(appsink));
    if (sample == nullptr) {
        return;
    }
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (deliver && caps != sample_caps) {
        deliver = gst_video_info_from_caps(&sample_info, caps);
        gst_caps_replace(&sample_caps, deliver ? caps : nullptr);
    }
    // Sizes other than the negotiated one were refused in on_caps.
    deliver = deliver && buffer != nullptr && GST_VIDEO_INFO_WIDTH(&sample_info) == w &&
              GST_VIDEO_INFO_HEIGHT(&sample_info) == h;
    KeptFrame* record = deliver ? free_kept_frame(kept) : nullptr;
    if (record != nullptr && keep_frame(*record, buffer)) {
        GstClockTime pts = GST_BUFFER_PTS(buffer);
        const REFERENCE_TIME at = GST_CLOCK_TIME_IS_VALID(pts)
                                      ? static_cast<REFERENCE_TIME>(pts / REFERENCE_TIME_UNIT)
                                      : 0;
        // The record is the pool's now, and what it gives back is done with.
        release_kept(static_cast<KeptFrame*>(pool.publish_kept(record->pixels, record, at)));
    }
    gst_sample_unref(sample);
}

// Whether the buffer's frame may stay in the pool: a buffer from a pool
// with a bound on its buffers is kept only where the bound leaves the
// source one to fill while the pool keeps as many as it may.
bool DSVL_VideoSource::Impl::may_keep(GstBuffer* buffer) {
    GstBufferPool* from = buffer->pool;
    if (from == nullptr) {
        return true;
    }
    if (from != last_buffer_pool) {
        // Held, so that no other pool can take its place at the same
        // address and be judged by its verdict.
        if (last_buffer_pool != nullptr) {
            gst_object_unref(last_buffer_pool);
        }
        last_buffer_pool = static_cast<GstBufferPool*>(gst_object_ref(from));
        GstStructure* config = gst_buffer_pool_get_config(from);
        guint min = 0;
        guint max = 0;
        last_buffer_pool_keeps =
            config != nullptr &&
            gst_buffer_pool_config_get_params(config, nullptr, nullptr, &min, &max) &&
            (max == 0 || max >= pool.buffer_count() + 2);
        if (config != nullptr) {
            gst_structure_free(config);
        }
    }
    return last_buffer_pool_keeps;
}

// Fills the record with the buffer's frame: the buffer itself, its rows
// read in place, or a copy of its rows where they have gaps or the buffer
// may not be kept.  False, with the record free again, when the frame
// cannot be read or the memory for a copy cannot be had.
bool DSVL_VideoSource::Impl::keep_frame(KeptFrame& record, GstBuffer* buffer) {
    record.in_use = true;
    if (!gst_video_frame_map(&record.frame, &sample_info, buffer, GST_MAP_READ)) {
        record.in_use = false;
        return false;
    }
    const int32_t w = GST_VIDEO_INFO_WIDTH(&sample_info);
    const int32_t h = GST_VIDEO_INFO_HEIGHT(&sample_info);
    const size_t row_bytes = static_cast<size_t>(w) * 4;
    uint8_t* in = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&record.frame, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&record.frame, 0);
    if (static_cast<size_t>(stride) == row_bytes && may_keep(buffer)) {
        record.buffer = gst_buffer_ref(buffer);
        record.pixels = in;
        return true;
    }
    if (record.rows == nullptr) {
        record.rows.reset(new (std::nothrow) uint8_t[row_bytes * static_cast<size_t>(h)]);
    }
    if (record.rows != nullptr) {
        for (int32_t y = 0; y < h; y++) {
            std::memcpy(record.rows.get() + static_cast<size_t>(y) * row_bytes,
                        in + static_cast<ptrdiff_t>(y) * stride, row_bytes);
        }
    }
    gst_video_frame_unmap(&record.frame);
    record.pixels = record.rows.get();
    record.in_use = record.rows != nullptr;
    return record.in_use;
}

// ---- building --------------------------------------------------------------

bool DSVL_VideoSource::Impl::add_tail(std::string* error) {
    GError* err = nullptr;
    GstElement* bin = gst_parse_bin_from_description(
        tail_description(sizes.width, sizes.height).c_str(), TRUE, &err);
    if (bin == nullptr) {
        *error = err != nullptr ? err->message : "the conversion elements are missing";
        g_clear_error(&err);
        return false;
    }
    gst_bin_add(GST_BIN(pipeline), bin);
    tail = bin;
    return true;
}

bool DSVL_VideoSource::Impl::build_camera(GstElement* camera, GstCaps* modes, std::string* error) {
    GstCaps* chosen = sizes.mode_width > 0
                          ? camera_mode_choose(modes, sizes.mode_width, sizes.mode_height)
                          : nullptr;
    if (!add_tail(error)) {
        if (chosen != nullptr) {
            gst_caps_unref(chosen);
        }
        return false;
    }
    GstElement* last = camera;
    if (chosen != nullptr) {
        GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
        bool jpeg = gst_structure_has_name(gst_caps_get_structure(chosen, 0), "image/jpeg");
        g_object_set(filter, "caps", chosen, nullptr);
        gst_caps_unref(chosen);
        gst_bin_add(GST_BIN(pipeline), filter);
        gst_element_link(last, filter);
        last = filter;
        if (jpeg) {
            GstElement* decoder = gst_element_factory_make("jpegdec", nullptr);
            if (decoder == nullptr) {
                *error = "the camera delivers JPEG pictures and jpegdec is not installed";
                return false;
            }
            gst_bin_add(GST_BIN(pipeline), decoder);
            gst_element_link(last, decoder);
            last = decoder;
        }
    }
    if (!gst_element_link(last, tail)) {
        *error = "the camera's pictures cannot be converted";
        return false;
    }
    return true;
}

static void on_decoder_pad(GstElement*, GstPad* pad, gpointer data) {
    pass_handover();
    auto* impl = static_cast<DSVL_VideoSource::Impl*>(data);
    // Under the lock, as every callback reads the source's state, so that
    // the end of the source (which takes it once the streaming threads
    // stopped) is ordered after this.
    GstElement* tail;
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        tail = impl->tail;
    }
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (caps == nullptr) {
        caps = gst_pad_query_caps(pad, nullptr);
    }
    bool video =
        caps != nullptr && gst_caps_get_size(caps) > 0 &&
        g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "video/");
    if (caps != nullptr) {
        gst_caps_unref(caps);
    }
    GstPad* sink = gst_element_get_static_pad(tail, "sink");
    // The file's first picture stream; sound and further streams stay unlinked.
    if (video && !gst_pad_is_linked(sink)) {
        const bool linked = gst_pad_link(pad, sink) == GST_PAD_LINK_OK;
        std::lock_guard<std::mutex> lock(impl->mutex);
        impl->video_found = linked;
    }
    gst_object_unref(sink);
}

// A source description of the user's, with the tail after it.
bool DSVL_VideoSource::Impl::build_description(const std::string& description, std::string* error) {
    GError* err = nullptr;
    std::string mode;
    if (sizes.mode_asked) {
        mode = "video/x-raw,width=" + std::to_string(sizes.mode_width) +
               ",height=" + std::to_string(sizes.mode_height) + " ! ";
    }
    std::string text = description + " ! " + mode + tail_description(sizes.width, sizes.height);
    GstElement* bin = gst_parse_bin_from_description_full(text.c_str(), FALSE, nullptr,
                                                          GST_PARSE_FLAG_FATAL_ERRORS, &err);
    if (bin == nullptr) {
        *error = "FLAREWAKE_CAMERA=" + posix_quoted(description) + ": " +
                 (err != nullptr ? err->message : "not a source description");
        g_clear_error(&err);
        return false;
    }
    gst_bin_add(GST_BIN(pipeline), bin);
    return true;
}

// A video file, decoded; its picture stream is linked to the tail once the
// decoder finds it.
bool DSVL_VideoSource::Impl::build_file(const std::string& path, std::string* error) {
    file_source = true;
    GstElement* reader = gst_element_factory_make("filesrc", nullptr);
    GstElement* decoder = gst_element_factory_make("decodebin", nullptr);
    if (reader == nullptr || decoder == nullptr || !add_tail(error)) {
        if (error->empty()) {
            *error = "filesrc or decodebin is not installed";
        }
        return false;
    }
    g_object_set(reader, "location", path.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline), reader, decoder, nullptr);
    gst_element_link(reader, decoder);
    g_signal_connect(decoder, "pad-added", G_CALLBACK(on_decoder_pad), this);
    return true;
}

// A camera device named by its path.
bool DSVL_VideoSource::Impl::build_device(const std::string& path, std::string* error) {
    GstElement* camera = gst_element_factory_make("v4l2src", nullptr);
    if (camera == nullptr) {
        *error = "v4l2src is not installed";
        return false;
    }
    g_object_set(camera, "device", path.c_str(), nullptr);
    gst_bin_add(GST_BIN(pipeline), camera);
    // The device's modes are known once it is open; a device that cannot
    // be opened posts its reason on the bus.
    if (gst_element_set_state(camera, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        *error = posix_quoted(path) + " cannot be opened as a camera";
        return false;
    }
    GstPad* pad = gst_element_get_static_pad(camera, "src");
    GstCaps* modes = gst_pad_query_caps(pad, nullptr);
    gst_object_unref(pad);
    bool ok = build_camera(camera, modes, error);
    gst_caps_unref(modes);
    return ok;
}

// The first camera the device monitor lists.
bool DSVL_VideoSource::Impl::build_first_camera(std::string* error) {
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GList* devices = gst_device_monitor_get_devices(monitor);
    gst_object_unref(monitor);
    if (devices == nullptr) {
        *error = "no camera found";
        return false;
    }
    GstDevice* device = GST_DEVICE(devices->data);
    GstElement* camera = gst_device_create_element(device, "flarewake_camera");
    GstCaps* modes = gst_device_get_caps(device);
    gchar* name = gst_device_get_display_name(device);
    {
        std::lock_guard<std::mutex> lock(mutex);
        source_words =
            "camera " + posix_one_line(device_path(device)) + " (" + posix_one_line(name) + ")";
    }
    bool ok = camera != nullptr;
    if (!ok) {
        *error = std::string("the camera \"") + name + "\" cannot be opened";
    } else {
        gst_bin_add(GST_BIN(pipeline), camera);
        ok = build_camera(camera, modes, error);
    }
    g_free(name);
    if (modes != nullptr) {
        gst_caps_unref(modes);
    }
    g_list_free_full(devices, gst_object_unref);
    return ok;
}

bool DSVL_VideoSource::Impl::build(const SourceChoice& source, std::string* error) {
    if (source.kind == SourceKind::description) {
        return build_description(source.text, error);
    }
    if (source.kind == SourceKind::file) {
        return build_file(source.text, error);
    }
    if (source.kind == SourceKind::device) {
        return build_device(source.text, error);
    }
    return build_first_camera(error);
}

static void on_sink_caps(GObject* pad, GParamSpec*, gpointer data) {
    pass_handover();
    static_cast<DSVL_VideoSource::Impl*>(data)->on_caps(GST_PAD(pad));
}

// Frames that carry no time, or the time of the frame before (an animated
// GIF's), are given one from the frame before them, so that the sink plays
// them at their own pace rather than all at once, and a looped file is read
// once per loop.
void DSVL_VideoSource::Impl::restamp(GstPadProbeInfo* info) {
    // Under the lock, as every callback's use of the source's state, so
    // that the end of the source is ordered after it.
    std::lock_guard<std::mutex> lock(mutex);
    if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) != 0) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
            frame_times = frame_times_start();
        } else if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            gint n = 0;
            gint d = 0;
            const bool rate =
                gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &n, &d);
            frame_ns = rate && n > 0 && d > 0
                           ? static_cast<int64_t>(gst_util_uint64_scale_int(GST_SECOND, d, n))
                           : 0;
        }
        return;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const int64_t pts = GST_BUFFER_PTS_IS_VALID(buffer)
                            ? static_cast<int64_t>(GST_BUFFER_PTS(buffer))
                            : FRAME_TIME_NONE;
    const int64_t duration = GST_BUFFER_DURATION_IS_VALID(buffer)
                                 ? static_cast<int64_t>(GST_BUFFER_DURATION(buffer))
                                 : FRAME_TIME_NONE;
    const int64_t at = frame_times_next(frame_times, pts, duration, frame_ns);
    if (at != pts) {
        buffer = gst_buffer_make_writable(buffer);
        GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(at);
        GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
    }
}

static GstPadProbeReturn on_sink_data(GstPad*, GstPadProbeInfo* info, gpointer data) {
    pass_handover();
    static_cast<DSVL_VideoSource::Impl*>(data)->restamp(info);
    return GST_PAD_PROBE_OK;
}

// The pool keeps frames as they came: the buffer pool upstream is asked for
// enough buffers that the source always has one to fill.  A pool with a
// bound lower than that anyway is copied from (may_keep).
static GstPadProbeReturn on_sink_query(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION ||
        gst_query_get_n_allocation_pools(query) > 0) {
        return GST_PAD_PROBE_OK;
    }
    GstCaps* caps = nullptr;
    gst_query_parse_allocation(query, &caps, nullptr);
    GstVideoInfo info_of_caps;
    if (caps != nullptr && gst_video_info_from_caps(&info_of_caps, caps)) {
        gst_query_add_allocation_pool(query, nullptr,
                                      static_cast<guint>(GST_VIDEO_INFO_SIZE(&info_of_caps)),
                                      UPSTREAM_BUFFERS_MIN, 0);
    }
    return GST_PAD_PROBE_OK;
}

static GstFlowReturn on_new_sample(GstAppSink*, gpointer data) {
    pass_handover();
    static_cast<DSVL_VideoSource::Impl*>(data)->on_sample();
    return GST_FLOW_OK;
}

// The sink at the tail's end: one frame in hand at most, so that a client
// always gets the newest, never a queue of old ones.  The sink keeps the
// source's own pace (sync), so a file plays at its frame rate.
void DSVL_VideoSource::Impl::attach_sink() {
    sink = gst_bin_get_by_name(GST_BIN(pipeline), "flarewake_sink");
    g_object_set(sink, "max-buffers", 1u, "drop", TRUE, "enable-last-sample", FALSE, nullptr);
    GstAppSinkCallbacks callbacks = {};
    callbacks.new_sample = on_new_sample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    g_signal_connect(pad, "notify::caps", G_CALLBACK(on_sink_caps), this);
    gst_pad_add_probe(pad,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                   GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      on_sink_data, this, nullptr);
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, on_sink_query, nullptr, nullptr);
    gst_object_unref(pad);
}

// ---- starting --------------------------------------------------------------

void DSVL_VideoSource::Impl::fail_start(const std::string& what) {
    // The element that failed posts its own reason on the bus; that is the
    // better line to print.
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, START_ERROR_GRACE, [&] { return faulted; });
    lock.unlock();
    fault(what);
}

// The starter's work: the source's elements, then its states.  It ends
// under the lock, with the reason of a failure, and plays the source when
// Run came first.
void DSVL_VideoSource::Impl::start_source(const SourceChoice& source) {
    std::string error;
    bool ok = build(source, &error);
    if (ok) {
        picture_turn_pass_upright(pipeline);
        attach_sink();
        ok = start(&error);
    }
    std::string reason;
    bool play;
    bool stop;
    {
        std::unique_lock<std::mutex> lock(mutex);
        // An element that fails says why on the bus, where the bus thread
        // may not have read it yet.
        if (!ok) {
            changed.wait_for(lock, START_REASON_GRACE, [&] { return !start_error.empty(); });
        }
        start_done = true;
        reason = start_error;
        play = ok && reason.empty() && running && !live;
        stop = !ok || stop_pending;
        changed.notify_all();
    }
    if (!ok) {
        fault(reason.empty() ? error : error + ": " + reason);
    } else if (!reason.empty()) {
        fault(reason);
    }
    if (stop) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
    } else if (play &&
               gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        fail_start("the source did not start playing");
    }
}

// Brings the source up far enough that its format is negotiated.  A file or
// other non-live source prerolls in PAUSED and waits there for Run; a live
// source negotiates only once it plays, and its frames are dropped until Run.
bool DSVL_VideoSource::Impl::start(std::string* error) {
    pass_handover();
    GstStateChangeReturn r = gst_element_set_state(pipeline, GST_STATE_PAUSED);
    if (r == GST_STATE_CHANGE_FAILURE) {
        *error = "the source did not start";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        live = r == GST_STATE_CHANGE_NO_PREROLL;
    }
    if (r == GST_STATE_CHANGE_NO_PREROLL &&
        gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        *error = "the source did not start playing";
        return false;
    }
    return true;
}

// Stops the threads.  False when the starter is stuck in a device or a
// file: then nothing of this source may be freed, since it will run on
// whenever the system lets it go.
bool DSVL_VideoSource::Impl::leave() {
    bool left = true;
    if (starter != nullptr) {
        std::unique_lock<std::mutex> lock(mutex);
        left = changed.wait_for(lock, STOP_GRACE, [&] { return start_done; });
        if (!left) {
            running = false;
        }
        lock.unlock();
        if (left) {
            g_thread_join(starter);
        } else {
            g_thread_unref(starter);
        }
        starter = nullptr;
    }
    bus_stop = true;
    if (bus_thread != nullptr) {
        // The bus thread may be asleep until a message comes.
        GstBus* bus = gst_element_get_bus(pipeline);
        gst_bus_post(bus, gst_message_new_application(nullptr, gst_structure_new_empty(BUS_LEAVE)));
        gst_object_unref(bus);
        g_thread_join(bus_thread);
        bus_thread = nullptr;
    }
    return left;
}

DSVL_VideoSource::Impl::~Impl() {
    if (pipeline != nullptr) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
    }
    // The streaming threads have stopped; taking the locks they last held
    // orders everything they wrote before what is freed here.
    { std::lock_guard<std::mutex> lock(mutex); }
    pool.quiesce();
    while (void* record = pool.take_kept()) {
        release_kept(static_cast<KeptFrame*>(record));
    }
    if (last_buffer_pool != nullptr) {
        gst_object_unref(last_buffer_pool);
    }
    if (sink != nullptr) {
        gst_object_unref(sink);
    }
    if (pipeline != nullptr) {
        gst_object_unref(pipeline);
    }
    gst_caps_replace(&sample_caps, nullptr);
}

// ---- the class -------------------------------------------------------------

// The frames as negotiated with the source, under the source's lock: their
// size is fixed from then on (a source that changes it is a fault).
static CaptureFormat delivered_format(const DSVL_VideoSource::Impl* impl) {
    // Frames are handed over as they came, top row first.
    return CaptureFormat{impl->width, impl->height, impl->frames_per_second, true};
}

DSVL_VideoSource::DSVL_VideoSource() : impl(new Impl) {}

DSVL_VideoSource::~DSVL_VideoSource() {
    // A source stuck in the system is left to the process's end.
    if (impl->leave()) {
        delete impl;
    }
}

// A chosen source in words; the first camera's are known once it is found.
static std::string source_words_of(const SourceChoice& source) {
    switch (source.kind) {
        case SourceKind::device:
            return "camera " + posix_one_line(source.text);
        case SourceKind::file:
            return "file " + posix_quoted(source.text);
        case SourceKind::description:
            return "source " + posix_quoted(source.text);
        case SourceKind::first_camera:
            break;
    }
    return "the first camera";
}

// The source's own picture as the tail's first element takes it in:
// "640x480 at 30 fps"; empty before it has negotiated.
static std::string picture_words(GstElement* pipeline) {
    std::string words;
    GstElement* head = gst_bin_get_by_name(GST_BIN(pipeline), TAIL_HEAD);
    GstPad* pad = head != nullptr ? gst_element_get_static_pad(head, "sink") : nullptr;
    GstCaps* caps = pad != nullptr ? gst_pad_get_current_caps(pad) : nullptr;
    GstVideoInfo info;
    if (caps != nullptr && gst_video_info_from_caps(&info, caps)) {
        words = std::to_string(GST_VIDEO_INFO_WIDTH(&info)) + "x" +
                std::to_string(GST_VIDEO_INFO_HEIGHT(&info));
        if (GST_VIDEO_INFO_FPS_D(&info) > 0 && GST_VIDEO_INFO_FPS_N(&info) > 0) {
            char rate[32];
            std::snprintf(
                rate, sizeof rate, " at %g fps",
                static_cast<double>(GST_VIDEO_INFO_FPS_N(&info)) / GST_VIDEO_INFO_FPS_D(&info));
            words += rate;
        }
    }
    if (caps != nullptr) {
        gst_caps_unref(caps);
    }
    if (pad != nullptr) {
        gst_object_unref(pad);
    }
    if (head != nullptr) {
        gst_object_unref(head);
    }
    return words;
}

// Why a FLAREWAKE_CAMERA_SIZE cannot be used.
static const char* camera_size_problem(CameraSize result) {
    switch (result) {
        case CameraSize::malformed:
            return "is not WIDTHxHEIGHT, such as 640x480";
        case CameraSize::too_small:
            return "is smaller than 320x240, the picture the effect reads";
        case CameraSize::too_large:
            return "is larger than 7680x4320, the largest capture size";
        case CameraSize::ok:
            break;
    }
    return "";
}

// The format dialog's pick: 320 x 240 frames, the size the effect reads,
// from a camera mode FLAREWAKE_CAMERA_SIZE may choose.  Without the
// dialog the frames have the mode's size, or the source's own.
static bool frame_sizes_choose(const CaptureConfig& config, FrameSizes* sizes, std::string* error) {
    *sizes = FrameSizes{0, 0, false, 0, 0};
    const char* size = std::getenv("FLAREWAKE_CAMERA_SIZE");
    if (size != nullptr && size[0] != '\0') {
        const CameraSize result = camera_size_parse(size, &sizes->mode_width, &sizes->mode_height);
        if (result != CameraSize::ok) {
            *error =
                "FLAREWAKE_CAMERA_SIZE=" + posix_quoted(size) + " " + camera_size_problem(result);
            return false;
        }
        sizes->mode_asked = true;
    }
    if (config.show_format_dialog) {
        sizes->width = CAMERA_MODE_MIN_WIDTH;
        sizes->height = CAMERA_MODE_MIN_HEIGHT;
    } else {
        sizes->width = sizes->mode_width;
        sizes->height = sizes->mode_height;
    }
    if (!sizes->mode_asked) {
        sizes->mode_width = sizes->width;
        sizes->mode_height = sizes->height;
    }
    return true;
}

// What the configuration text asks for, and the frame sizes it leads to;
// false, with the fault said, when it cannot be delivered.
static bool read_configuration(DSVL_VideoSource::Impl* d, char* xml_string) {
    CaptureConfig config;
    std::string error;
    if (!capture_config_parse(xml_string, std::strlen(xml_string), &config, &error)) {
        d->fault("the capture configuration is not valid: " + error, false);
        return false;
    }
    if (config.pixel_format != PIXELFORMAT_RGB32) {
        d->fault(
            "the capture configuration asks for other pixels than RGB32, the only ones "
            "delivered",
            false);
        return false;
    }
    if (!frame_sizes_choose(config, &d->sizes, &error)) {
        d->fault(error, false);
        return false;
    }
    return true;
}

static gpointer bus_main(gpointer impl) {
    static_cast<DSVL_VideoSource::Impl*>(impl)->bus_loop();
    return nullptr;
}

static gpointer starter_main(gpointer impl) {
    auto* d = static_cast<DSVL_VideoSource::Impl*>(impl);
    d->start_source(d->start_choice);
    return nullptr;
}

// Starts the bus thread and the starter; false, with neither running, when
// the system has no room for another thread.
static bool start_threads(DSVL_VideoSource::Impl* d) {
    d->bus_thread = g_thread_try_new("flarewake-bus", bus_main, d, nullptr);
    if (d->bus_thread == nullptr) {
        return false;
    }
    d->starter = g_thread_try_new("flarewake-start", starter_main, d, nullptr);
    if (d->starter == nullptr) {
        d->leave();
        return false;
    }
    return true;
}

// Waits for the starter: until the source has negotiated or failed, or,
// when the frames' size is known beforehand, for a bounded time after which
// the source goes on starting in the background.
static HRESULT await_start(DSVL_VideoSource::Impl* d) {
    const bool size_known = d->sizes.width > 0;
    std::unique_lock<std::mutex> lock(d->mutex);
    d->changed.wait_for(lock, size_known ? START_BOUND : START_TIMEOUT + START_ERROR_GRACE,
                        [&] { return d->negotiated || d->reported; });
    if (d->faulted) {
        d->changed.wait(lock, [&] { return d->reported; });
        return E_FAIL;
    }
    if (!d->negotiated) {
        if (!size_known) {
            lock.unlock();
            d->fault("the source gave no picture within 10 s");
            return E_FAIL;
        }
        d->width = d->sizes.width;
        d->height = d->sizes.height;
    }
    d->built = true;
    return S_OK;
}

HRESULT DSVL_VideoSource::BuildGraphFromXMLString(char* xml_string) {
    Impl* d = impl;
    if (xml_string == nullptr || d->pipeline != nullptr || d->faulted) {
        return E_FAIL;
    }
    if (!read_configuration(d, xml_string)) {
        return E_FAIL;
    }
    GError* err = nullptr;
    if (!gst_init_check(nullptr, nullptr, &err)) {
        d->fault(std::string("GStreamer cannot start: ") + (err != nullptr ? err->message : ""),
                 false);
        g_clear_error(&err);
        return E_FAIL;
    }
    SourceChoice source;
    std::string error;
    if (!source_choose(&source, &error)) {
        d->source_chosen = true;
        d->fault(error);
        return E_FAIL;
    }
    d->source_chosen = source.kind != SourceKind::first_camera;
    d->source_text = posix_quoted(source.text);
    d->source_words = source_words_of(source);

    // The pipeline and its bus are there before anything that may block:
    // the bus thread reports what the starter finds, and a start that
    // takes too long.
    GstElement* pipeline = gst_pipeline_new("flarewake_capture");
    // A pipeline stopped after a fault keeps its bus taking messages: the
    // end's message to the bus thread must reach it.
    g_object_set(pipeline, "auto-flush-bus", FALSE, nullptr);
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->pipeline = pipeline;
        d->start_time = std::chrono::steady_clock::now();
    }
    d->start_choice = source;
    if (!start_threads(d)) {
        return E_OUTOFMEMORY;
    }
    return await_start(d);
}

HRESULT DSVL_VideoSource::GetSourceDescription(char* text, unsigned int size) {
    std::string words;
    std::string delivered;
    GstElement* pipeline;
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        if (!impl->built || impl->faulted) {
            return E_FAIL;
        }
        words = impl->source_words;
        delivered = std::to_string(impl->width) + "x" + std::to_string(impl->height);
        pipeline = impl->pipeline;
    }
    // Read from the pipeline, which the streaming threads may be changing
    // but never free while the source lives.
    const std::string picture = picture_words(pipeline);
    if (picture.empty()) {
        words += ", still starting";
    } else {
        words += " " + picture;
        if (picture.compare(0, delivered.size() + 1, delivered + " ") != 0 &&
            picture != delivered) {
            words += ", scaled to " + delivered;
        }
    }
    if (size > 0) {
        std::snprintf(text, size, "%s", words.c_str());
    }
    return S_OK;
}

HRESULT DSVL_VideoSource::GetCurrentMediaFormat(LONG* frame_width, LONG* frame_height,
                                                double* frames_per_second,
                                                PIXELFORMAT* pixel_format) {
    std::lock_guard<std::mutex> lock(impl->mutex);
    return capture_media_format(impl->built && !impl->faulted, delivered_format(impl), frame_width,
                                frame_height, frames_per_second, pixel_format);
}

HRESULT DSVL_VideoSource::EnableMemoryBuffer(unsigned int concurrent_clients,
                                             unsigned int buffer_count) {
    bool ready;
    CaptureFormat format;
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        ready = impl->built && !impl->faulted;
        format = delivered_format(impl);
    }
    return capture_enable_pool(ready, impl->pool, format, concurrent_clients, buffer_count,
                               PoolMemory::kept);
}

HRESULT DSVL_VideoSource::Run() {
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        if (!impl->built || impl->faulted) {
            return E_FAIL;
        }
        if (impl->running) {
            return S_OK;
        }
        impl->running = true;
        // A source still starting is played by its starter when it is up.
        if (!impl->start_done || impl->live) {
            return S_OK;
        }
    }
    if (gst_element_set_state(impl->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        impl->fail_start("the source did not start playing");
        return E_FAIL;
    }
    return S_OK;
}

DWORD DSVL_VideoSource::WaitForNextSample(LONG timeout_ms) {
    return impl->pool.wait(timeout_ms);
}

HRESULT DSVL_VideoSource::CheckoutMemoryBuffer(MemoryBufferHandle* handle, BYTE** buffer,
                                               unsigned int* width, unsigned int* height,
                                               PIXELFORMAT* pixel_format,
                                               REFERENCE_TIME* timestamp) {
    HRESULT r = impl->pool.checkout(handle, buffer, timestamp);
    if (r < 0) {
        return r;
    }
    // Fixed once negotiated: a source that changes its size is a fault.
    std::lock_guard<std::mutex> lock(impl->mutex);
    capture_checkout_format(delivered_format(impl), width, height, pixel_format);
    return S_OK;
}

HRESULT DSVL_VideoSource::CheckinMemoryBuffer(MemoryBufferHandle handle, bool) {
    return impl->pool.checkin(handle);
}

// GStreamer's objects may stay until the process ends (ExitProcess here
// ends it at once, without a word from them), so stopping ends the
// check-outs only.
HRESULT DSVL_VideoSource::Stop() {
    impl->pool.fail();
    return S_OK;
}
