// What the whole program's desktop tests read off its window, whichever
// build of it runs (Linux, or Windows under Wine): the glow in a run of
// screenshots, and Escape pressed as a user presses it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include "desktop.h"

namespace trail_watch {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What a run of screenshots shows of the glow.
struct Glow {
    int shots = 0;
    long lit = 0;       // pixels other than black
    long left = 0;      // of those, in the window's left half
    long right = 0;     // and in its right half
    long top = 0;       // in the window's top half
    long bottom = 0;    // and in its bottom half
    long white = 0;     // near the white end of the ramp
    long off_ramp = 0;  // colours that black-green-white never gives
    long most_lit = 0;  // the most pixels lit in any one shot
    long last_lit = 0;  // pixels lit in the last shot
};

inline void add_shot(Glow& glow, const desktop::Picture& shot) {
    long lit = 0;
    for (int y = 0; y < shot.height; y++) {
        for (int x = 0; x < shot.width; x++) {
            uint32_t rgb = shot.at(x, y);
            if (rgb == 0) {
                continue;
            }
            struct {
                uint32_t r, g, b;
            } p = {rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF};
            lit++;
            (x < shot.width / 2 ? glow.left : glow.right)++;
            (y < shot.height / 2 ? glow.top : glow.bottom)++;
            // The ramp: (0, v, 0) up to full green, then (w, 255, w) to white.
            bool green = p.r == 0 && p.b == 0;
            bool toward_white = p.g == 255 && p.r == p.b;
            glow.off_ramp += !green && !toward_white;
            glow.white += toward_white && p.r >= 200;
        }
    }
    glow.shots++;
    glow.lit += lit;
    glow.most_lit = std::max(glow.most_lit, lit);
    glow.last_lit = lit;
}

// Watches the window from `from` to `to` after it appeared, a shot every
// 100 ms.
inline Glow watch(const desktop::XServer& screen, Window window, milliseconds from,
                  milliseconds to) {
    Glow glow;
    Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(from);
    while (Clock::now() - start < to) {
        std::optional<desktop::Box> box = desktop::client_box(screen.x(), window);
        add_shot(glow, box ? desktop::grab(screen.x(), *box) : desktop::Picture{});
        std::this_thread::sleep_for(milliseconds(100));
    }
    return glow;
}

// Escape held for a moment, as a user presses it.
inline void press_escape(const std::string& display) {
    std::string d = "DISPLAY=" + display + " ";
    EXPECT_EQ(
        std::system(
            (d + "xdotool keydown Escape && sleep 0.2 && " + d + "xdotool keyup Escape").c_str()),
        0);
}

}  // namespace trail_watch
