// The capture class for a host that hands the effect its frames itself, one
// at a time (the GStreamer element): no device and no threads, one frame of
// 320 x 240 kept bottom-up as the class delivers it, replaced by each
// element_capture_take.
#pragma once

#include <DSVL.h>

#include <cstdint>

// The size of every frame this capture object delivers.
constexpr int32_t ELEMENT_CAPTURE_WIDTH = 320;
constexpr int32_t ELEMENT_CAPTURE_HEIGHT = 240;

// Keeps a picture of 320 x 240 32-bit pixels given top row first, each row
// stride bytes after the one before it, as the next frame: stored bottom-up,
// the order in which the capture class delivers its rows.
void element_capture_take(const uint8_t* top_row, int32_t stride);
// Forgets the frame: check-outs fail until the next element_capture_take.
void element_capture_forget();
