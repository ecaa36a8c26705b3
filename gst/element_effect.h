// What the element needs of the effect, apart from GStreamer: starting and
// stopping the effect with the element's capture object, and one pass from
// a frame in to the screen out.  Defined by the effect's host
// (app/element_effect.cpp).  Frames in both directions are 320 x 240
// 32-bit pixels, top row first, rows stride bytes apart.
#pragma once

#include <cstdint>

// What element_effect_start gives when the effect is ready.
constexpr int32_t ELEMENT_EFFECT_STARTED = -1;

// Creates and clears the effect's images and points the effect's camera at
// the element's capture object.  ELEMENT_EFFECT_STARTED, or the index of a
// slot that could not be allocated (every slot is then given back).
int32_t element_effect_start();
// The width and height of a slot, for the message about one that is missing.
int32_t element_effect_slot_width(int32_t index);
int32_t element_effect_slot_height(int32_t index);
// Gives back every image and leaves the effect without a camera.
void element_effect_stop();
// Starts the trail afresh.
void element_effect_clear();
// Hands the frame to the effect as the camera's, runs one pass at the
// clock reading elapsed_ms and gives the finished screen in out.
void element_effect_pass(const uint8_t* in, int32_t in_stride, int32_t elapsed_ms, uint8_t* out,
                         int32_t out_stride);
