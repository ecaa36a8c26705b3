// Choosing what the camera is asked to deliver.
#pragma once

#include <gst/gst.h>

#include <cstdint>

// The smallest picture that is ever delivered: the effect reads the
// top-left 320 x 240 of every frame.
constexpr int32_t CAMERA_MODE_MIN_WIDTH = 320;
constexpr int32_t CAMERA_MODE_MIN_HEIGHT = 240;

// Reads "WIDTHxHEIGHT", both at least the minimum above.
bool camera_size_parse(const char* text, int32_t* width, int32_t* height);

// From the modes a camera offers (raw or JPEG), the one a user would pick
// to get frames of want_width x want_height: the smallest mode at least
// that large that shows the camera's whole picture (the aspect ratio of
// its largest mode), at the best frame rate up to 30 per second; the
// largest mode when none is that large.  Null when no mode is usable, and
// then the camera is left to choose.
GstCaps* camera_mode_choose(const GstCaps* modes, int32_t want_width, int32_t want_height);
