// Frame times where the source gives none that can be used.
#include "platform/capture/frame_times.h"

FrameTimes frame_times_start() {
    return FrameTimes{false, 0, 0};
}

// A missing time, or one not past the last, is replaced by the last time plus that frame's length:
// after a frame at 100 lasting 40, a time of 90 becomes 140.
int64_t frame_times_next(FrameTimes& times, int64_t pts_ns, int64_t duration_ns, int64_t frame_ns) {
    const int64_t length =
        duration_ns > 0 ? duration_ns : (frame_ns > 0 ? frame_ns : FRAME_TIME_FALLBACK_NS);
    int64_t at = pts_ns;
    if (!times.started) {
        at = at == FRAME_TIME_NONE ? 0 : at;
    } else if (at == FRAME_TIME_NONE || at <= times.last_ns) {
        at = times.last_ns + times.last_length_ns;
    }
    times.started = true;
    times.last_ns = at;
    times.last_length_ns = length;
    return at;
}
