// Times for frames that carry none, or all the same one (GStreamer stamps
// every frame of an animated GIF at 0): each such frame starts where the
// one before it ended, by that frame's duration, else by the frame rate.
// A source read at its own pace (the window's file) and a render both
// restamp their frames this way, so that a GIF plays and renders at its own
// speed.
#pragma once

#include <cstdint>

// A time or length that is not known.
constexpr int64_t FRAME_TIME_NONE = -1;
// The length given to a frame with neither a duration nor a frame rate.
constexpr int64_t FRAME_TIME_FALLBACK_NS = 1000000000 / 30;

struct FrameTimes {
    bool started;
    int64_t last_ns;         // the time given to the last frame
    int64_t last_length_ns;  // and its length
};

// Times from the start of a stream (and after a seek).
FrameTimes frame_times_start();
// The time of the next frame, whose own time is pts_ns and length
// duration_ns (each FRAME_TIME_NONE when not known), at frame_ns a frame by
// the rate (0 when not known): its own time when that comes after the last
// frame's, else the end of the last frame.
int64_t frame_times_next(FrameTimes& times, int64_t pts_ns, int64_t duration_ns, int64_t frame_ns);
