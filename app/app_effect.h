// The program's one instance of the effect.  Its pictures are the image
// slots' blocks: SLOT_FAST for the fast averages' picture, SLOT_GLOW for
// the glow counts (16-bit entries, in the first half of the slot's block)
// and SLOT_SCREEN for the picture shown.  Each pass reads
// the camera's current frame.
#pragma once

#include <cstdint>

#include "effect/effect.h"

// Image slots of the effect (SLOT_SCREEN, 0, is the framework's).
constexpr int32_t SLOT_FAST = 1;
// Slots after SLOT_FAST up to this one are created with it, at the same
// size, and used by no stage.
constexpr int32_t SLOT_LAST_SPARE = 10;
constexpr int32_t SLOT_GLOW = 20;

// The instance, null until app_effect_start.
extern Effect* app_effect;

// What app_effect_start gives when the effect is ready.
constexpr int32_t EFFECT_STARTED = -1;
// What it gives when the instance itself cannot be allocated.
constexpr int32_t EFFECT_NO_MEMORY = -2;

// The controls the instance starts with, as the command line gives them;
// EFFECT_SETTINGS_DEFAULT unless set, and they must be in range.
void app_effect_configure(const EffectSettings& settings);

// Creates the effect's images (SLOT_SCREEN when no display made it,
// SLOT_FAST and the spare slots after it at 320 x 240, SLOT_GLOW at
// 1280 x 960) and the instance on them, cleared, with the configured
// controls.  Gives EFFECT_STARTED,
// the index of a slot the stages need that could not be allocated, or
// EFFECT_NO_MEMORY; the effect must then not be run.
int32_t app_effect_start();
// Frees the instance (the slots stay the framework's).
void app_effect_stop();
// One pass of the effect up to the finished picture in SLOT_SCREEN: the
// camera's current frame, checked out and given back as soon as it has
// been read (a pass without one goes on with the averages as they are),
// then the rest of the pass at the clock reading elapsed_ms.  Without
// picture_wanted the picture is not composed (nothing would show it): the
// effect's state goes on exactly as it would, so the next picture composed
// is the one that would have been shown.
void app_effect_pass(int32_t elapsed_ms, bool picture_wanted);
