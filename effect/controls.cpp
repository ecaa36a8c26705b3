// The controls: the user's settings checked and turned into what the
// stages read, and the pieces of the look (fade, thresholds, colour ramps,
// mirror, zoom) that every composition of the accumulator shares.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "effect/effect.h"

// Passes for a full count to fade out at factor fade: a nonzero count
// loses at least 1 a pass, so the loop ends within GLOW_MAX passes.
static int32_t fade_out_passes(int32_t fade) {
    uint32_t v = GLOW_MAX;
    int32_t passes = 0;
    while (v != 0) {
        v = (v * static_cast<uint32_t>(fade)) >> EFFECT_FADE_SHIFT;
        ++passes;
    }
    return passes;
}

int32_t effect_fade_for_trail(double trail) {
    // The fade-out grows with the factor, so the nearest is the first
    // factor whose fade-out reaches the asked length, or the one before it.
    const double wanted = trail * EFFECT_PASSES_PER_SECOND;
    int32_t best = EFFECT_FADE_MIN;
    double best_gap = std::fabs(fade_out_passes(best) - wanted);
    for (int32_t fade = EFFECT_FADE_MIN + 1; fade <= EFFECT_FADE_MAX; ++fade) {
        const double gap = std::fabs(fade_out_passes(fade) - wanted);
        if (gap < best_gap) {
            best = fade;
            best_gap = gap;
        }
    }
    return best;
}

int32_t effect_threshold_for_level(double level) {
    return static_cast<int32_t>(std::lround(3.0 * level * level));
}

// The largest k whose channels below 2^k cannot make a pixel bright: three
// channels of 2^k - 1 sum to no more than the threshold.  The tops are the
// bits from k up in each channel.
static uint32_t channel_tops_for(int32_t bright_sum) {
    int32_t k = 0;
    while (k < 8 && 3 * ((1 << (k + 1)) - 1) * ((1 << (k + 1)) - 1) <= bright_sum) {
        ++k;
    }
    const uint32_t top = (0xFFu << k) & 0xFFu;
    return top << 16 | top << 8 | top;
}

static uint32_t ramp_clamp(int32_t c) {
    return static_cast<uint32_t>(c < 0 ? 0 : (c > 255 ? 255 : c));
}

static uint32_t ramp_rgb(int32_t r, int32_t g, int32_t b) {
    return ramp_clamp(r) << 16 | ramp_clamp(g) << 8 | ramp_clamp(b);
}

// The counts a trail shows fill 0 to 499 (a fresh stamp is decayed once
// before it is drawn); the three-step ramps climb one channel after
// another, 3/2 a count, each starting a third of the way after the one
// before, so that 499 comes within a few levels of white.
constexpr int32_t RAMP_THIRD = 166;

uint32_t effect_ramp_colour(int32_t colour, uint32_t v) {
    const auto n = static_cast<int32_t>(v > GLOW_MAX ? GLOW_MAX : v);
    const int32_t first = n * 3 / 2;
    const int32_t second = (n - RAMP_THIRD) * 3 / 2;
    const int32_t third = (n - 2 * RAMP_THIRD) * 3 / 2;
    switch (colour) {
        case EFFECT_COLOUR_FIRE:
            return ramp_rgb(first, second, third);
        case EFFECT_COLOUR_ICE:
            return ramp_rgb(third, second, first);
        case EFFECT_COLOUR_WHITE: {
            const int32_t grey = n * 255 / 499;
            return ramp_rgb(grey, grey, grey);
        }
        default: {
            // Green of the count's brightness up to 255; above, green stays
            // full and red and blue rise together toward white.
            const int32_t rise = n > 256 ? n - 256 : 0;
            return ramp_rgb(rise, n, rise);
        }
    }
}

void effect_ramp_fill(int32_t colour, EffectRamp& ramp) {
    for (uint32_t v = 0; v <= GLOW_MAX; ++v) {
        ramp.colour[v] = effect_ramp_colour(colour, v);
    }
}

int64_t effect_mirror_column(bool mirror, int64_t co) {
    return mirror ? -co : co;
}

int32_t effect_zoom_at(const EffectControls& controls, int32_t elapsed_ms) {
    return controls.zoom_fx != 0 ? controls.zoom_fx : zoom_compute(elapsed_ms);
}

static bool level_valid(double level) {
    return level >= EFFECT_LEVEL_MIN && level <= EFFECT_LEVEL_MAX;
}

bool effect_settings_valid(const EffectSettings& s) {
    // Written so that a NaN fails every range.
    const bool zoom_fixed = s.zoom >= EFFECT_ZOOM_MIN && s.zoom <= EFFECT_ZOOM_MAX;
    return s.trail >= EFFECT_TRAIL_MIN && s.trail <= EFFECT_TRAIL_MAX &&
           level_valid(s.sensitivity) && level_valid(s.motion) && s.colour >= 0 &&
           s.colour < EFFECT_COLOUR_COUNT && (s.zoom == EFFECT_ZOOM_SWING || zoom_fixed) &&
           s.background >= 0 && s.background < EFFECT_BACKGROUND_COUNT && s.strength >= 0 &&
           s.strength <= EFFECT_STRENGTH_MAX;
}

bool effect_set_controls(Effect& effect, const EffectSettings& settings) {
    if (!effect_settings_valid(settings)) {
        return false;
    }
    EffectControls& c = effect.controls;
    c.settings = settings;
    c.fade = effect_fade_for_trail(settings.trail);
    c.bright_sum = effect_threshold_for_level(settings.sensitivity);
    c.moving_sum = effect_threshold_for_level(settings.motion);
    c.channel_tops = channel_tops_for(c.bright_sum);
    c.zoom_fx = settings.zoom == EFFECT_ZOOM_SWING
                    ? 0
                    : static_cast<int32_t>(std::lround(settings.zoom * FIXED_ONE));
    c.picture_weight =
        settings.background == EFFECT_BACKGROUND_PICTURE
            ? static_cast<int32_t>((settings.strength * 256 + EFFECT_STRENGTH_MAX / 2) /
                                   EFFECT_STRENGTH_MAX)
            : 0;
    effect_ramp_fill(settings.colour, c.ramp_table);
    c.ramp = settings.colour == EFFECT_COLOUR_GREEN ? nullptr : c.ramp_table.colour;
    return true;
}

void effect_clear_trail(Effect& effect) {
    glow_clear(effect);
}
