// The scriptable test double behind the platform's declarations: state that
// a test sets, scripts that a test fills, and a log of calls that a test
// reads afterwards.  Only tests include this header; the program's modules
// see nothing but the platform's declarations.
//
// This header covers the system services (clock, keys, sleeping, threads,
// process exit, COM) and the capture object.  The windows, messages and
// DirectDraw of the fake have their own header, fake_display.h.
#pragma once

#include <DSVL.h>
#include <mmsystem.h>
#include <objbase.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fake {

// Puts every part of the fake back to its state at program start: clock 0,
// no key down, empty log, camera script cleared, threads not started.  It
// also calls reset_display().
void reset();
// Puts the fake's windows and DirectDraw back to their start.
void reset_display();

// ---- call log ------------------------------------------------------------
// Every platform call that a test may want to see is logged as one line,
// "Name(arguments)", in the order the calls were made, from any thread.
void log_call(const std::string& line);
std::vector<std::string> calls();
void clear_calls();
// The logged lines that start with prefix, in order.
std::vector<std::string> calls_starting(const std::string& prefix);
// When set, ExitProcess writes the whole log to stderr, one line each
// prefixed "fake-call: ", before the process ends, so that a death test can
// match what happened before the exit.
void set_dump_calls_on_exit(bool dump);
// Called by ExitProcess with the exit code, after the dump and before the
// process ends: lets a death test report the state at the end on stderr.
void set_exit_hook(void (*hook)(UINT exit_code));

// ---- clock ---------------------------------------------------------------
// timeGetTime() answers the clock as set; it never moves by itself.
void set_time(uint32_t milliseconds);
// Adds to the clock modulo 2^32, so a test can step it past the wrap.
void advance_time(uint32_t milliseconds);
// Each timeGetTime() call adds this step to the clock after reading it
// (0, the default, keeps the clock still).
void set_time_step(uint32_t milliseconds);

// ---- keys ----------------------------------------------------------------
// GetAsyncKeyState(key) answers state until set again.
void set_key_state(int virtual_key, SHORT state);
// GetAsyncKeyState(key) answers these values, one per query, then the state
// set with set_key_state.  Lets a test press Escape before the Nth pass.
void script_key_states(int virtual_key, const std::vector<SHORT>& states);
int key_queries(int virtual_key);

// ---- threads and sleeping ------------------------------------------------
// CreateThread logs "CreateThread(parameter)" and, only when set, starts a
// real detached thread running the routine.  Off by default so that tests
// stay on one thread unless they ask for more.
void set_threads_run(bool run);
// Sleep(ms) logs "Sleep(ms)" and returns at once unless real sleeping is on.
void set_real_sleep(bool real);

// ---- capture object ------------------------------------------------------
// Outcomes of the set-up calls of DSVL_VideoSource, and the format it
// reports.  Statuses are returned as given; S_OK unless scripted.
struct CameraScript {
    HRESULT build_status = S_OK;
    HRESULT first_format_status = S_OK;
    HRESULT second_format_status = S_OK;
    HRESULT enable_status = S_OK;
    HRESULT run_status = S_OK;
    LONG width = 320;
    LONG height = 240;
    double frames_per_second = 30.0;
    // Answers of the second format query, when they should differ from the
    // first (a camera that renegotiates between the two queries).
    LONG second_width = -1;
    LONG second_height = -1;
    // What GetSourceDescription answers after a successful build.
    std::string description = "fake camera 320x240 at 30 fps";
};
void camera_script(const CameraScript& script);

// The frame that check-outs hand out from now on: width x height pixels,
// bottom-up rows, copied into a buffer of its own.  A buffer that is
// checked out keeps its contents until its check-in, whatever is set later.
void camera_set_frame(const std::vector<uint32_t>& pixels, int32_t width, int32_t height);
// No frame: every check-out fails, as with no camera.
void camera_clear_frame();
// The next count check-outs fail (negative status) even with a frame set.
void camera_fail_next_checkouts(int count);
// A new sample: every thread blocked in WaitForNextSample wakes and goes on.
void camera_signal_sample();
// How many WaitForNextSample calls have begun, from all threads: lets a test
// see a holder thread come back to waiting.
int camera_waits_started();
// Blocks until camera_waits_started() reaches count or timeout_ms passes;
// true when it was reached.
bool camera_wait_for_waits(int count, int timeout_ms);

struct CameraCall {
    std::string name;           // "Checkout" or "Checkin"
    HRESULT status;             // the status returned
    MemoryBufferHandle handle;  // the handle filled or given back
    bool force_release;         // the check-in's second argument
};
// Every check-out (successful or not) and every check-in, in order.
std::vector<CameraCall> camera_calls();
// The configuration text that BuildGraphFromXMLString received.
std::string camera_config_text();
int camera_objects_created();

}  // namespace fake
