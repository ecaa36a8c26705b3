// The window's passes as the reference for every output without a window:
// frames of a stream replayed through the program's own effect (its one
// instance on the image slots, its camera on the fake capture object, its
// clock on the fake timer), with passes at a display's refresh.
#pragma once

#include <cstdint>
#include <vector>

#include "effect/effect.h"

namespace replay {

// A frame of a stream: 320 x 240 0x00RRGGBB pixels, top row first, its
// running time and its length in ns (length -1: not known).
struct Frame {
    std::vector<uint32_t> top_down;
    int64_t time_ns;
    int64_t duration_ns;
};

using Screen = std::vector<uint32_t>;

// For each frame, the program's screen after the last of its passes: the
// passes fall at k x 10^9 / rate ns for every k, each on the frame whose
// [time, time + length) holds it, each reading the clock in whole ms; a
// frame of unknown length gets one pass at its time.  A frame on which no
// pass falls shows the screen before it (black at first).  The program's
// instance runs with the controls settings.
std::vector<Screen> program_screens(const std::vector<Frame>& frames, int32_t rate,
                                    const EffectSettings& settings = EFFECT_SETTINGS_DEFAULT);

}  // namespace replay
