// The fake's capture object: scripted set-up outcomes, a frame that the test
// sets, check-outs that hand out that frame or fail, samples that the test
// signals, and a record of every check-out and check-in.  One camera state
// serves every DSVL_VideoSource object; all of it is safe from several
// threads.
#include "platform/fake/fake.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

// Kept per object, while the rest of the camera's state is shared: each new object starts again
// with the first format query.
struct DSVL_VideoSource::Impl {
    int format_queries = 0;
};

namespace {

using FrameBuffer = std::shared_ptr<std::vector<uint32_t>>;

// The members' initial values are the state that reset_camera restores. All access goes through
// camera_mutex.
struct CameraState {
    fake::CameraScript script;
    // Null while no frame is set, which makes check-outs fail.
    FrameBuffer frame;
    int32_t frame_width = 0;
    int32_t frame_height = 0;
    int failing_checkouts = 0;
    // Starts at 1, so the zero handle recorded for a failed check-out never equals one given out
    // by counting up from here.
    uint64_t next_handle = 1;
    // Buffers out on loan, kept alive until their check-in even when the
    // test sets a new frame meanwhile.
    std::map<uint64_t, FrameBuffer> checked_out;
    std::vector<fake::CameraCall> calls;
    std::string config_text;
    int objects_created = 0;
    uint64_t samples = 0;
    int waits_started = 0;
};

// Never destroyed: holder threads may still be blocked on the condition
// when the process exits, and destroying it under them would hang the exit.
std::mutex& camera_mutex = *new std::mutex;
// Two kinds of waiters share this condition: threads waiting for a sample and tests waiting for
// waits to begin. That is why notify_all is used: notify_one could wake only a thread whose own
// condition is still false.
std::condition_variable& camera_changed = *new std::condition_variable;
CameraState& camera = *new CameraState;
// The newest sample each thread has waited for, so that a wait returns only
// for a sample newer than the caller's last one.
thread_local uint64_t samples_seen = 0;

// Eight hex digits, so S_OK reads 0x00000000. With the prefix and the terminating zero that takes
// 11 of the 16 bytes.
std::string hex_status(HRESULT status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

}  // namespace

namespace fake {

void reset_camera() {
    std::lock_guard<std::mutex> lock(camera_mutex);
    camera = CameraState{};
    // Has to go back together with camera.samples: if this stayed at 5 while the samples restarted
    // at 0, the next sample, number 1, would not count as newer.
    samples_seen = 0;
}

void camera_script(const CameraScript& script) {
    std::lock_guard<std::mutex> lock(camera_mutex);
    camera.script = script;
}

// The sizes are stored as given and not compared with the number of pixels, so the caller must
// pass width x height of them.
void camera_set_frame(const std::vector<uint32_t>& pixels, int32_t width, int32_t height) {
    std::lock_guard<std::mutex> lock(camera_mutex);
    // A new vector each time instead of overwriting the old one: loans in checked_out share the
    // old one and must keep their contents.
    camera.frame = std::make_shared<std::vector<uint32_t>>(pixels);
    camera.frame_width = width;
    camera.frame_height = height;
}

void camera_clear_frame() {
    std::lock_guard<std::mutex> lock(camera_mutex);
    camera.frame.reset();
}

void camera_fail_next_checkouts(int count) {
    std::lock_guard<std::mutex> lock(camera_mutex);
    // Replaces what is left of an earlier count: 3 followed by 1 leaves one failure.
    camera.failing_checkouts = count;
}

void camera_signal_sample() {
    {
        std::lock_guard<std::mutex> lock(camera_mutex);
        // Counted under the mutex, so a waiter cannot miss the sample between testing its
        // condition and going to sleep.
        ++camera.samples;
    }
    camera_changed.notify_all();
}

int camera_waits_started() {
    std::lock_guard<std::mutex> lock(camera_mutex);
    return camera.waits_started;
}

// Returns at once when the count is already reached. Otherwise the notify_all at the start of each
// WaitForNextSample makes it look again, and at the time-out the result is the condition's last
// value.
bool camera_wait_for_waits(int count, int timeout_ms) {
    std::unique_lock<std::mutex> lock(camera_mutex);
    return camera_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                   [count] { return camera.waits_started >= count; });
}

std::vector<CameraCall> camera_calls() {
    std::lock_guard<std::mutex> lock(camera_mutex);
    return camera.calls;
}

std::string camera_config_text() {
    std::lock_guard<std::mutex> lock(camera_mutex);
    return camera.config_text;
}

int camera_objects_created() {
    std::lock_guard<std::mutex> lock(camera_mutex);
    return camera.objects_created;
}

}  // namespace fake

DSVL_VideoSource::DSVL_VideoSource() : impl(new Impl) {
    std::lock_guard<std::mutex> lock(camera_mutex);
    ++camera.objects_created;
}

DSVL_VideoSource::~DSVL_VideoSource() {
    delete impl;
}

HRESULT DSVL_VideoSource::BuildGraphFromXMLString(char* xml_string) {
    HRESULT status;
    {
        // The lock ends with this block, so the call is logged after the mutex is released.
        std::lock_guard<std::mutex> lock(camera_mutex);
        camera.config_text = xml_string != nullptr ? xml_string : "";
        status = camera.script.build_status;
    }
    fake::log_call("BuildGraphFromXMLString -> " + hex_status(status));
    return status;
}

HRESULT DSVL_VideoSource::GetCurrentMediaFormat(LONG* frame_width, LONG* frame_height,
                                                double* frames_per_second,
                                                PIXELFORMAT* pixel_format) {
    HRESULT status;
    {
        std::lock_guard<std::mutex> lock(camera_mutex);
        const fake::CameraScript& script = camera.script;
        // The query is counted even when its scripted status is a failure, so a retry already gets
        // the second answers.
        bool first = impl->format_queries++ == 0;
        status = first ? script.first_format_status : script.second_format_status;
        // On a failure the caller's variables stay untouched.
        if (status >= 0) {
            // second_width alone switches both dimensions. With width 320 and second_width 640,
            // the first query reports 320 and later ones 640; second_height must then be set too,
            // or its -1 is reported.
            bool renegotiated = !first && script.second_width >= 0;
            if (frame_width != nullptr) {
                *frame_width = renegotiated ? script.second_width : script.width;
            }
            if (frame_height != nullptr) {
                *frame_height = renegotiated ? script.second_height : script.height;
            }
            if (frames_per_second != nullptr) {
                *frames_per_second = script.frames_per_second;
            }
            if (pixel_format != nullptr) {
                *pixel_format = PIXELFORMAT_RGB32;
            }
        }
    }
    fake::log_call(std::string("GetCurrentMediaFormat(") +
                   (pixel_format != nullptr ? "with" : "without") + " pixel format) -> " +
                   hex_status(status));
    return status;
}

HRESULT DSVL_VideoSource::GetSourceDescription(char* text, unsigned int size) {
    std::string description;
    HRESULT status;
    {
        std::lock_guard<std::mutex> lock(camera_mutex);
        status = camera.script.build_status;
        description = camera.script.description;
    }
    if (status >= 0 && size > 0) {
        // The description goes through "%s" so that a percent sign in it is plain text. snprintf
        // cuts it to size bytes including the terminating zero.
        std::snprintf(text, size, "%s", description.c_str());
    }
    return status;
}

int DSVL_VideoSource::ListDevices(char* text, unsigned int size) {
    if (size > 0) {
        text[0] = '\0';
    }
    return 0;
}

HRESULT DSVL_VideoSource::EnableMemoryBuffer(unsigned int concurrent_clients,
                                             unsigned int buffer_count) {
    HRESULT status;
    {
        std::lock_guard<std::mutex> lock(camera_mutex);
        status = camera.script.enable_status;
    }
    fake::log_call("EnableMemoryBuffer(" + std::to_string(concurrent_clients) + ", " +
                   std::to_string(buffer_count) + ") -> " + hex_status(status));
    return status;
}

HRESULT DSVL_VideoSource::Run() {
    HRESULT status;
    {
        std::lock_guard<std::mutex> lock(camera_mutex);
        status = camera.script.run_status;
    }
    fake::log_call("Run -> " + hex_status(status));
    return status;
}

// Samples that arrive between two waits merge into one: if the count goes from 1 to 3 while the
// thread is busy, its next wait returns at once, and the one after that blocks until sample 4.
DWORD DSVL_VideoSource::WaitForNextSample(LONG timeout_ms) {
    std::unique_lock<std::mutex> lock(camera_mutex);
    ++camera.waits_started;
    // Wakes camera_wait_for_waits. Threads waiting for a sample wake too, find none newer and
    // sleep on.
    camera_changed.notify_all();
    auto newer = [] { return camera.samples > samples_seen; };
    if (timeout_ms < 0) {
        camera_changed.wait(lock, newer);
    } else if (!camera_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), newer)) {
        // samples_seen is left alone, so a sample arriving after the time-out still ends the next
        // wait.
        return WAIT_TIMEOUT;
    }
    samples_seen = camera.samples;
    return WAIT_OBJECT_0;
}

// On success handle and buffer must not be null; the other outputs are optional. On failure none
// is written.
HRESULT DSVL_VideoSource::CheckoutMemoryBuffer(MemoryBufferHandle* handle, BYTE** buffer,
                                               unsigned int* width, unsigned int* height,
                                               PIXELFORMAT* pixel_format,
                                               REFERENCE_TIME* timestamp) {
    std::lock_guard<std::mutex> lock(camera_mutex);
    HRESULT status = S_OK;
    // A scripted failure comes first and is used up even when no frame is set.
    if (camera.failing_checkouts > 0) {
        --camera.failing_checkouts;
        status = E_FAIL;
    } else if (!camera.frame) {
        status = E_FAIL;
    }
    MemoryBufferHandle given{};
    if (status >= 0) {
        given.n = camera.next_handle++;
        // The sample count serves as the time: after three signals a check-out is stamped 3.
        given.t = static_cast<int64_t>(camera.samples);
        // Each check-out is a loan of its own: two of the same frame get handles 1 and 2 but the
        // same pixels, which live until both are back or a reset drops them.
        camera.checked_out[given.n] = camera.frame;
        *handle = given;
        *buffer = reinterpret_cast<BYTE*>(camera.frame->data());
        if (width != nullptr) {
            *width = static_cast<unsigned int>(camera.frame_width);
        }
        if (height != nullptr) {
            *height = static_cast<unsigned int>(camera.frame_height);
        }
        if (pixel_format != nullptr) {
            *pixel_format = PIXELFORMAT_RGB32;
        }
        if (timestamp != nullptr) {
            *timestamp = given.t;
        }
    }
    camera.calls.push_back({"Checkout", status, given, false});
    // Logged with the mutex still held, unlike the set-up calls, so log_call must not call a
    // camera function: the mutex is not recursive and would deadlock.
    fake::log_call("CheckoutMemoryBuffer -> " + hex_status(status));
    return status;
}

HRESULT DSVL_VideoSource::CheckinMemoryBuffer(MemoryBufferHandle handle, bool force_release) {
    std::lock_guard<std::mutex> lock(camera_mutex);
    // erase returns how many entries it removed, so a handle that is unknown or already checked in
    // gives E_FAIL. Only n is looked up; force_release is merely recorded.
    HRESULT status = camera.checked_out.erase(handle.n) == 1 ? S_OK : E_FAIL;
    camera.calls.push_back({"Checkin", status, handle, force_release});
    fake::log_call("CheckinMemoryBuffer(" + std::to_string(handle.n) + ") -> " +
                   hex_status(status));
    return status;
}

// Drops only the current frame. Buffers on loan are held by checked_out, so they stay valid and
// can still be checked in.
HRESULT DSVL_VideoSource::Stop() {
    {
        std::lock_guard<std::mutex> lock(camera_mutex);
        // Every later check-out fails, as the contract says.
        camera.frame = nullptr;
    }
    fake::log_call("Stop -> " + hex_status(S_OK));
    return S_OK;
}
