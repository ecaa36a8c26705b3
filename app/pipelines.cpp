// A state change may block for as long as the system does: a filesink
// opening a named pipe nobody reads, a sink stuck in write(), a source
// stuck in a device.  The change runs on a thread of its own, which the
// caller waits for with a limit; one that does not return is left to end
// with the process, as the camera's starter is.
#include "app/pipelines.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

// How often a wait looks at the caller's interruption flag.
constexpr gint64 PIPELINES_POLL_US = 20 * 1000;

// Shared by the waiter and the thread that changes the state; the last of
// the two to let go frees it.  Locks of the system's rather than GLib's, so
// that ThreadSanitizer sees what they order.
struct StateJob {
    std::mutex mutex;
    std::condition_variable finished;
    GstElement* pipeline;  // a reference of the job's own
    GstState state;
    GstStateChangeReturn result;
    bool done;
    std::atomic<int> holders;
};

void job_release(StateJob* job) {
    if (job->holders.fetch_sub(1) != 1) {
        return;
    }
    gst_object_unref(job->pipeline);
    delete job;
}

gpointer job_run(gpointer data) {
    auto* job = static_cast<StateJob*>(data);
    const GstStateChangeReturn result = gst_element_set_state(job->pipeline, job->state);
    {
        std::lock_guard<std::mutex> lock(job->mutex);
        job->result = result;
        job->done = true;
    }
    job->finished.notify_one();
    job_release(job);
    return nullptr;
}

std::atomic<bool> thread_failed{false};

void on_gstreamer_warning(const gchar* domain, GLogLevelFlags level, const gchar* message,
                          gpointer) {
    // GstTask's words when its pool cannot start the thread.
    if (message != nullptr && std::strstr(message, "failed to create thread") != nullptr) {
        thread_failed = true;
        return;
    }
    g_log_default_handler(domain, level, message, nullptr);
}

// The file that an end for want of memory removes, empty for none.
char removed_on_out_of_memory[PATH_MAX];
std::atomic<bool> out_of_memory_told{false};

// GLib ends the process when an allocation fails, with its own words and a
// trap; the program ends as it does on its own failed allocations: one
// line (from the first thread to fail), status 1.  Only unlink() and
// write() here: the memory is gone.
void on_glib_error(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
    if (message == nullptr || std::strstr(message, "failed to allocate") == nullptr) {
        return;
    }
    if (!out_of_memory_told.exchange(true)) {
        if (removed_on_out_of_memory[0] != '\0') {
            unlink(removed_on_out_of_memory);
        }
        static const char line[] = "flarewake: out of memory\n";
        const ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
        (void)written;
    }
    _exit(1);
}

}  // namespace

PipelineChangeResult pipelines_set_state(GstElement* pipeline, GstState state, gint64 limit_us,
                                         const volatile std::sig_atomic_t* interrupted) {
    auto* job = new StateJob{};
    job->pipeline = GST_ELEMENT(gst_object_ref(pipeline));
    job->state = state;
    job->result = GST_STATE_CHANGE_FAILURE;
    job->holders = 2;
    GThread* thread = g_thread_try_new("flarewake-state", job_run, job, nullptr);
    if (thread == nullptr) {
        job->holders = 1;
        job_release(job);
        return {PipelineChange::no_thread, GST_STATE_CHANGE_FAILURE};
    }
    g_thread_unref(thread);

    const gint64 deadline = g_get_monotonic_time() + limit_us;
    PipelineChangeResult outcome{PipelineChange::stuck, GST_STATE_CHANGE_FAILURE};
    std::unique_lock<std::mutex> lock(job->mutex);
    for (;;) {
        if (job->done) {
            outcome = {PipelineChange::done, job->result};
            break;
        }
        if (interrupted != nullptr && *interrupted != 0) {
            outcome.change = PipelineChange::interrupted;
            break;
        }
        const gint64 now = g_get_monotonic_time();
        if (now >= deadline) {
            break;
        }
        const gint64 wait = deadline - now < PIPELINES_POLL_US ? deadline - now : PIPELINES_POLL_US;
        job->finished.wait_for(lock, std::chrono::microseconds(wait));
    }
    lock.unlock();
    job_release(job);
    return outcome;
}

bool pipelines_stop(GstElement* pipeline, gint64 limit_us) {
    const PipelineChangeResult stopped =
        pipelines_set_state(pipeline, GST_STATE_NULL, limit_us, nullptr);
    // A pipeline that is still changing state (its thread holds a reference
    // of its own) or that no thread could stop is left as it is: freeing a
    // pipeline that is not stopped would be worse than keeping it.
    if (stopped.change == PipelineChange::done) {
        gst_object_unref(pipeline);
        return true;
    }
    return false;
}

void pipelines_watch_resources() {
    g_log_set_handler("GStreamer", G_LOG_LEVEL_WARNING, on_gstreamer_warning, nullptr);
    g_log_set_handler("GLib", static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL),
                      on_glib_error, nullptr);
}

void pipelines_remove_on_out_of_memory(const char* path) {
    const size_t length = std::strlen(path);
    if (length < sizeof removed_on_out_of_memory) {
        std::memcpy(removed_on_out_of_memory, path, length + 1);
    }
}

bool pipelines_thread_failed() {
    return thread_failed;
}
