// The window's keys: one table of the keys, their menu entries and what
// each does to the program's instance of the effect or to the window.
#include "app/app_keys.h"

#include <cstdio>

#include "app/app_effect.h"
#include "display/display.h"
#include "framework/framework.h"

int32_t (*app_keys_save_picture)(const uint32_t* screen) = nullptr;

// [ and ] shorten and lengthen the trail by this factor, within its range.
constexpr double TRAIL_STEP = 4.0 / 3.0;
// Z fixes the zoom at this when no fixed zoom was asked for.
constexpr double ZOOM_FIXED_DEFAULT = 1.0;

// The fixed zoom Z goes back to: the command line's, or 1.0.
static double app_keys_fixed_zoom = ZOOM_FIXED_DEFAULT;

static EffectSettings app_keys_settings() {
    return app_effect->controls.settings;
}

// Sets the changed settings (the keys keep them in range) and says so.
static void app_keys_apply(const EffectSettings& settings, const char* what) {
    if (effect_set_controls(*app_effect, settings)) {
        std::fprintf(stderr, "flarewake: %s\n", what);
    }
}

static void app_keys_clear() {
    effect_clear_trail(*app_effect);
    std::fprintf(stderr, "flarewake: trail cleared\n");
}

static void app_keys_save() {
    if (app_keys_save_picture == nullptr) {
        std::fprintf(stderr, "flarewake: this program cannot save pictures\n");
        return;
    }
    app_keys_save_picture(slot_table[SLOT_SCREEN].pixels);
}

static void app_keys_full_screen() {
    display_toggle_full_screen();
}

static void app_keys_mirror() {
    EffectSettings s = app_keys_settings();
    s.mirror = !s.mirror;
    app_keys_apply(s, s.mirror ? "mirror on" : "mirror off");
}

static void app_keys_background() {
    EffectSettings s = app_keys_settings();
    s.background =
        s.background == EFFECT_BACKGROUND_NONE ? EFFECT_BACKGROUND_PICTURE : EFFECT_BACKGROUND_NONE;
    app_keys_apply(
        s, s.background == EFFECT_BACKGROUND_NONE ? "background none" : "background picture");
}

static void app_keys_zoom() {
    EffectSettings s = app_keys_settings();
    if (s.zoom == EFFECT_ZOOM_SWING) {
        s.zoom = app_keys_fixed_zoom;
    } else {
        app_keys_fixed_zoom = s.zoom;
        s.zoom = EFFECT_ZOOM_SWING;
    }
    char line[64];
    if (s.zoom == EFFECT_ZOOM_SWING) {
        std::snprintf(line, sizeof line, "zoom swing");
    } else {
        std::snprintf(line, sizeof line, "zoom %.2f", s.zoom);
    }
    app_keys_apply(s, line);
}

static void app_keys_trail(double factor) {
    EffectSettings s = app_keys_settings();
    const double trail = s.trail * factor;
    s.trail = trail < EFFECT_TRAIL_MIN ? EFFECT_TRAIL_MIN
                                       : (trail > EFFECT_TRAIL_MAX ? EFFECT_TRAIL_MAX : trail);
    char line[64];
    std::snprintf(line, sizeof line, "trail %.2f s", s.trail);
    app_keys_apply(s, line);
}

static void app_keys_shorter() {
    app_keys_trail(1.0 / TRAIL_STEP);
}

static void app_keys_longer() {
    app_keys_trail(TRAIL_STEP);
}

namespace {
struct AppKey {
    WPARAM key;
    const char* entry;  // the menu's text, with the key
    void (*act)();
};
}  // namespace

static const AppKey APP_KEYS[] = {
    {VK_SPACE, "Clear the trail    Space", app_keys_clear},
    {'S', "Save the picture   S", app_keys_save},
    {'F', "Full screen        F", app_keys_full_screen},
    {'M', "Mirror             M", app_keys_mirror},
    {'B', "Picture under it   B", app_keys_background},
    {'Z', "Zoom swing/fixed   Z", app_keys_zoom},
    {VK_OEM_4, "Shorter trail      [", app_keys_shorter},
    {VK_OEM_6, "Longer trail       ]", app_keys_longer},
};
constexpr UINT APP_KEY_COUNT = sizeof APP_KEYS / sizeof APP_KEYS[0];

void app_keys_start() {
    if (app_effect != nullptr && app_effect->controls.settings.zoom != EFFECT_ZOOM_SWING) {
        app_keys_fixed_zoom = app_effect->controls.settings.zoom;
    }
    for (UINT k = 0; k < APP_KEY_COUNT; ++k) {
        display_add_command(DISPLAY_COMMAND_FIRST + k * DISPLAY_COMMAND_STEP, APP_KEYS[k].entry);
    }
    display_key_pressed = app_keys_press;
    display_command = app_keys_command;
}

void app_keys_press(WPARAM key) {
    // An Escape in the window ends the program whatever else watches the
    // keyboard: the only one that counts while the picture goes elsewhere.
    if (key == VK_ESCAPE) {
        quit_requested = 1;
        return;
    }
    for (const AppKey& entry : APP_KEYS) {
        if (entry.key == key) {
            entry.act();
            return;
        }
    }
}

void app_keys_command(UINT id) {
    const UINT k = (id - DISPLAY_COMMAND_FIRST) / DISPLAY_COMMAND_STEP;
    if (id >= DISPLAY_COMMAND_FIRST && k < APP_KEY_COUNT) {
        APP_KEYS[k].act();
    }
}
