// The controls' table, shared by every host that carries them (the
// program's instance on the fake, the GStreamer element): each control set
// away from its default, a scripted scene of camera pictures, and what the
// screen after the scene's last pass must show.  A light moving one way and
// then another keeps the trail moving in all three of its measures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "effect/effect.h"
#include "tests/app/moving_disc.h"

namespace scene {

// The scenes run a pass every 40 ms, as the moving disc does.
constexpr int32_t CONTROL_STEP_MS = 40;

struct ControlScene {
    const char* name;
    Picture (*frame)(int32_t pass);
    int32_t passes;
};

// A light whose size and column waver from pass to pass around (x, y), as
// a hand-held one does: the trail moves only when its column, its row and
// its size all change.  Radius 16 or so: at zoom 1 a smaller light's
// smoothed radius never climbs from 0, and it leaves no mark.
inline void wavering_light(Picture& picture, int32_t x, int32_t y, int32_t pass, uint32_t colour) {
    const int32_t waver = pass % 3 - 1;
    picture.disc(x + 3 * waver, y, 16 + 2 * waver, colour);
}

// A white light near the left edge, moving down.
constexpr int32_t LEFT_LIGHT_X = 60;
inline Picture left_light_frame(int32_t pass) {
    Picture picture(EFFECT_WIDTH, EFFECT_HEIGHT);
    wavering_light(picture, LEFT_LIGHT_X, 40 + 4 * pass, pass, WHITE);
    return picture;
}
// A grey light of level 180 (squares 97,200: over the default threshold,
// under that of level 200) crossing the picture slowly enough for the
// averages to reach it.
inline Picture dim_light_frame(int32_t pass) {
    Picture picture(EFFECT_WIDTH, EFFECT_HEIGHT);
    wavering_light(picture, 60 + 3 * pass, 80 + 2 * pass, pass, 0xB4B4B4);
    return picture;
}
// The light crosses for 30 passes and is gone for the last 30.
constexpr int32_t FADING_LIT_PASSES = 30;
inline Picture fading_frame(int32_t pass) {
    Picture picture(EFFECT_WIDTH, EFFECT_HEIGHT);
    if (pass < FADING_LIT_PASSES) {
        wavering_light(picture, 40 + 6 * pass, 60 + 3 * pass, pass, WHITE);
    }
    return picture;
}
// A still grey block, too dim to count, left of the centre, and a light
// moving down the right half.
constexpr int32_t BLOCK_LEFT = 20;
constexpr int32_t BLOCK_TOP = 100;
constexpr int32_t BLOCK_SIDE = 60;
constexpr uint32_t BLOCK_GREY = 0x646464;
inline Picture still_block_frame(int32_t pass) {
    Picture picture(EFFECT_WIDTH, EFFECT_HEIGHT);
    picture.block(BLOCK_LEFT, BLOCK_TOP, BLOCK_SIDE, BLOCK_SIDE, BLOCK_GREY);
    wavering_light(picture, 250, 40 + 4 * pass, pass, WHITE);
    return picture;
}

inline const ControlScene LEFT_LIGHT{"a light near the left edge", left_light_frame, 40};
inline const ControlScene DIM_LIGHT{"a dim grey light", dim_light_frame, 40};
inline const ControlScene FADING{"a light, then 30 dark passes", fading_frame, 60};
inline const ControlScene STILL_BLOCK{"a still grey block and a light", still_block_frame, 40};

using Screen = std::vector<uint32_t>;

inline int32_t red(uint32_t p) {
    return static_cast<int32_t>(p >> 16 & 0xFF);
}
inline int32_t green(uint32_t p) {
    return static_cast<int32_t>(p >> 8 & 0xFF);
}
inline int32_t blue(uint32_t p) {
    return static_cast<int32_t>(p & 0xFF);
}
inline uint32_t at(const Screen& screen, int32_t x, int32_t y) {
    return screen[static_cast<size_t>(y) * EFFECT_WIDTH + x];
}

// The sum of all channels over columns from to to - 1.
inline int64_t brightness(const Screen& screen, int32_t from, int32_t to) {
    int64_t sum = 0;
    for (int32_t y = 0; y < EFFECT_HEIGHT; ++y) {
        for (int32_t x = from; x < to; ++x) {
            const uint32_t p = at(screen, x, y);
            sum += red(p) + green(p) + blue(p);
        }
    }
    return sum;
}

// Each check says what is wrong, or gives an empty text.
inline std::string lit_on_the_right(const Screen& s) {
    const int64_t left = brightness(s, 0, EFFECT_WIDTH / 2);
    const int64_t right = brightness(s, EFFECT_WIDTH / 2, EFFECT_WIDTH);
    return right > 0 && left * 10 < right ? "" : "not lit on the right half alone";
}
inline std::string lit_on_the_left(const Screen& s) {
    const int64_t left = brightness(s, 0, EFFECT_WIDTH / 2);
    const int64_t right = brightness(s, EFFECT_WIDTH / 2, EFFECT_WIDTH);
    return left > 0 && right * 10 < left ? "" : "not lit on the left half alone";
}
// At zoom 1 without the mirror, the trail lies over the light's path: its
// columns around LEFT_LIGHT_X, its last rows lit.
inline std::string lit_where_the_light_was(const Screen& s) {
    const int64_t near = brightness(s, LEFT_LIGHT_X - 15, LEFT_LIGHT_X + 16);
    const int64_t all = brightness(s, 0, EFFECT_WIDTH);
    if (all == 0 || near * 10 < all * 9) {
        return "the trail is not within 15 columns of the light";
    }
    return green(at(s, LEFT_LIGHT_X, 120)) > 0 && green(at(s, LEFT_LIGHT_X, 170)) > 0
               ? ""
               : "the light's path is not lit";
}
inline std::string lit(const Screen& s) {
    return brightness(s, 0, EFFECT_WIDTH) > 0 ? "" : "nothing is lit";
}
inline std::string black(const Screen& s) {
    return brightness(s, 0, EFFECT_WIDTH) == 0 ? "" : "something is lit";
}
// Every lit pixel's channels in the ramp's order, brightest first, and
// some pixels with the first above the second (a colour, not a grey).
inline std::string channels_in_order(const Screen& s, int32_t (*first)(uint32_t),
                                     int32_t (*second)(uint32_t), int32_t (*third)(uint32_t)) {
    bool coloured = false;
    for (uint32_t p : s) {
        if (first(p) < second(p) || second(p) < third(p)) {
            return "a pixel out of the ramp's order";
        }
        coloured |= first(p) > second(p);
    }
    return coloured ? "" : "no pixel of the ramp's own colour";
}
inline std::string green_ramp(const Screen& s) {
    for (uint32_t p : s) {
        if (red(p) != blue(p) || green(p) < red(p)) {
            return "a pixel off the green ramp";
        }
    }
    return channels_in_order(s, green, red, blue);
}
inline std::string fire_ramp(const Screen& s) {
    return channels_in_order(s, red, green, blue);
}
inline std::string ice_ramp(const Screen& s) {
    return channels_in_order(s, blue, green, red);
}
inline std::string grey_ramp(const Screen& s) {
    for (uint32_t p : s) {
        if (red(p) != green(p) || green(p) != blue(p)) {
            return "a pixel that is not grey";
        }
    }
    return lit(s);
}
// The block's grey, weighted, at screen column x (the block's own middle,
// or its mirror image); the trail lies elsewhere.  The fast averages come
// within a few levels of the block's grey (each pass's quarter rounds
// down).
inline std::string block_at(const Screen& s, int32_t x, int32_t level) {
    const uint32_t p = at(s, x, BLOCK_TOP + BLOCK_SIDE / 2);
    const bool grey = red(p) == green(p) && green(p) == blue(p);
    return grey && red(p) >= level - 4 && red(p) <= level
               ? ""
               : "the block is not shown at " + std::to_string(level);
}
constexpr int32_t BLOCK_MIDDLE = BLOCK_LEFT + BLOCK_SIDE / 2;
inline std::string block_in_place(const Screen& s) {
    return block_at(s, BLOCK_MIDDLE, 100);
}
inline std::string block_at_half(const Screen& s) {
    return block_at(s, BLOCK_MIDDLE, 50);
}
inline std::string block_mirrored(const Screen& s) {
    return block_at(s, EFFECT_WIDTH - 1 - BLOCK_MIDDLE, 100);
}
inline std::string no_block(const Screen& s) {
    return at(s, BLOCK_MIDDLE, BLOCK_TOP + BLOCK_SIDE / 2) == 0 &&
                   at(s, EFFECT_WIDTH - 1 - BLOCK_MIDDLE, BLOCK_TOP + BLOCK_SIDE / 2) == 0
               ? ""
               : "the block shows";
}

struct ControlCase {
    const char* control;  // as the command line writes it
    EffectSettings settings;
    const ControlScene* scene;
    const char* seen;  // what must be seen, in words
    std::string (*check)(const Screen&);
};

inline EffectSettings settings_with(void (*change)(EffectSettings&)) {
    EffectSettings settings = EFFECT_SETTINGS_DEFAULT;
    change(settings);
    return settings;
}

inline const std::vector<ControlCase>& control_cases() {
    using S = EffectSettings;
    static const std::vector<ControlCase> cases = {
        {"(defaults)", EFFECT_SETTINGS_DEFAULT, &LEFT_LIGHT, "mirrored: drawn on the right",
         lit_on_the_right},
        {"--mirror off", settings_with([](S& s) { s.mirror = false; }), &LEFT_LIGHT,
         "drawn on the left", lit_on_the_left},
        {"--mirror off --zoom 1", settings_with([](S& s) {
             s.mirror = false;
             s.zoom = 1.0;
         }),
         &LEFT_LIGHT, "the trail where the light was", lit_where_the_light_was},
        {"(defaults)", EFFECT_SETTINGS_DEFAULT, &FADING, "still lit 30 passes after", lit},
        {"--trail 0.3", settings_with([](S& s) { s.trail = 0.3; }), &FADING,
         "faded out within 30 passes", black},
        {"--trail 0.8", settings_with([](S& s) { s.trail = 0.8; }), &FADING, "not yet faded out",
         lit},
        {"(defaults)", EFFECT_SETTINGS_DEFAULT, &DIM_LIGHT, "the dim light counts", lit},
        {"--sensitivity 200", settings_with([](S& s) { s.sensitivity = 200; }), &DIM_LIGHT,
         "the dim light is ignored", black},
        {"--sensitivity 100", settings_with([](S& s) { s.sensitivity = 100; }), &DIM_LIGHT,
         "a lower level counts it too", lit},
        {"--motion 200", settings_with([](S& s) { s.motion = 200; }), &LEFT_LIGHT,
         "no light changes that much: nothing moves", black},
        {"(defaults)", EFFECT_SETTINGS_DEFAULT, &LEFT_LIGHT, "the green ramp", green_ramp},
        {"--colour fire", settings_with([](S& s) { s.colour = EFFECT_COLOUR_FIRE; }), &LEFT_LIGHT,
         "red over green over blue", fire_ramp},
        {"--colour ice", settings_with([](S& s) { s.colour = EFFECT_COLOUR_ICE; }), &LEFT_LIGHT,
         "blue over green over red", ice_ramp},
        {"--colour white", settings_with([](S& s) { s.colour = EFFECT_COLOUR_WHITE; }), &LEFT_LIGHT,
         "greys", grey_ramp},
        {"(defaults)", EFFECT_SETTINGS_DEFAULT, &STILL_BLOCK, "the block is not drawn", no_block},
        {"--background picture --mirror off", settings_with([](S& s) {
             s.background = EFFECT_BACKGROUND_PICTURE;
             s.mirror = false;
         }),
         &STILL_BLOCK, "the block in its place", block_in_place},
        {"--background picture",
         settings_with([](S& s) { s.background = EFFECT_BACKGROUND_PICTURE; }), &STILL_BLOCK,
         "the block mirrored, as the trail is", block_mirrored},
        {"--background picture --background-strength 50 --mirror off", settings_with([](S& s) {
             s.background = EFFECT_BACKGROUND_PICTURE;
             s.strength = 50;
             s.mirror = false;
         }),
         &STILL_BLOCK, "the block at half its grey", block_at_half},
    };
    return cases;
}

}  // namespace scene
