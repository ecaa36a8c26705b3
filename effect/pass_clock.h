// The pass clock, for hosts that no window paces (the GStreamer element, a
// render, an editor's filter): passes fall on the ticks of a display clock
// of `rate` passes per second of the stream's running time, so that the
// effect sees a frame as often as the window's passes would, and every
// output looks like the window.
//
// Tick k falls at k x 1,000,000,000 / rate ns, rounded down, and the pass
// on it reads the clock in whole milliseconds, rounded down.  A frame of
// running time t and duration d takes the passes whose ticks fall in
// [t, t + d), each on that frame, and its output is the picture after the
// last of them; a frame on which no tick falls shows the previous picture
// again.  A tick runs once: a frame that overlaps one before it takes only
// the ticks that have not run.
#pragma once

#include <cstdint>

#include "effect/effect.h"

// The window's refresh, which the window's passes follow.
constexpr int32_t PASS_RATE_DEFAULT = 60;
constexpr int32_t PASS_RATE_MAX = 1000;
// Rate 0 runs one pass per frame at its running time, whatever its length.
constexpr int32_t PASS_RATE_PER_FRAME = 0;

constexpr int64_t PASS_CLOCK_NS_PER_S = 1000000000;
constexpr int64_t PASS_CLOCK_NS_PER_MS = 1000000;
// A frame's running time or duration that is not known.
constexpr int64_t PASS_CLOCK_NONE = -1;

struct PassClock {
    int32_t rate;
    // The first tick that has not run.
    int64_t next_tick;
    // The clock reading of the last pass: a frame without a running time
    // runs at it.
    int32_t last_ms;
};

// A clock at rate passes a second (0 to PASS_RATE_MAX; 0 for one pass per
// frame) that has run no tick yet.
PassClock pass_clock_start(int32_t rate);
// The time of tick k, in ns of running time.
int64_t pass_clock_tick_ns(int32_t rate, int64_t tick);
// The first tick at or after time_ns (time_ns >= 0).
int64_t pass_clock_first_tick(int32_t rate, int64_t time_ns);
// The clock reading a pass at time_ns takes: whole milliseconds, rounded
// down, modulo 2^32 as the window's clock is.
int32_t pass_clock_ms(int64_t time_ns);

// Runs the passes of one frame on the clock and draws the picture after
// the last of them (or the previous one again) into out: EFFECT_WIDTH x
// EFFECT_HEIGHT words, rows stride words apart.  time_ns is the frame's
// running time and duration_ns its length, each PASS_CLOCK_NONE when not
// known: a frame without a length, or without a time, takes a single pass
// at its time (or at the last pass's clock).  Gives the number of passes
// run.
int32_t effect_run_frame(Effect& effect, PassClock& clock, const EffectFrame& frame,
                         int64_t time_ns, int64_t duration_ns, uint32_t* out, ptrdiff_t stride);
// The passes of effect_run_frame without its picture, for a host that
// draws the picture itself (at another size): the last pass's zoom is
// effect.zoom_fx.  Gives the number of passes run.
int32_t effect_run_passes(Effect& effect, PassClock& clock, const EffectFrame& frame,
                          int64_t time_ns, int64_t duration_ns);
