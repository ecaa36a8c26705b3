// What the program's own GStreamer pipelines (the render, the recording,
// the live output) share: state changes that cannot hang the program, and
// word of a streaming thread that GStreamer could not start.
#pragma once

#include <gst/gst.h>

#include <csignal>

enum class PipelineChange {
    done,         // the change ended within the limit; `result` holds its answer
    stuck,        // still under way at the limit (a sink or source blocked in the
                  // system): the pipeline is left to it, never to be touched again
    interrupted,  // *interrupted became non-zero first: left as for stuck
    no_thread,    // no thread could be started for it: nothing was done
};

struct PipelineChangeResult {
    PipelineChange change;
    GstStateChangeReturn result;
};

// Changes the pipeline's state on a thread of its own and waits at most
// limit_us for gst_element_set_state to return, looking at *interrupted
// (when not null) every few milliseconds.  The thread holds its own
// reference: the caller may drop its own whatever the outcome, but must
// not call into a pipeline that was left behind.
PipelineChangeResult pipelines_set_state(GstElement* pipeline, GstState state, gint64 limit_us,
                                         const volatile std::sig_atomic_t* interrupted);

// Stops the pipeline (NULL state) within limit_us and drops the caller's
// reference; a pipeline that does not stop in time is left behind.  True
// when it stopped.
bool pipelines_stop(GstElement* pipeline, gint64 limit_us);

// From now on, GStreamer's warning that it could not start a streaming
// thread (the system out of memory or of threads) is kept from stderr and
// noted instead: a pipeline that lacks one of its threads waits for ever.
// And GLib's end of the process on an allocation that failed is one line,
// "flarewake: out of memory", and status 1.
void pipelines_watch_resources();
// The file such an end removes (the render's unfinished output).
void pipelines_remove_on_out_of_memory(const char* path);
// True once such a warning came.
bool pipelines_thread_failed();
