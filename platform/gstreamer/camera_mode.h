// Choosing what the camera is asked to deliver.
#pragma once

#include <gst/gst.h>

#include <cstdint>

// The smallest picture that is ever delivered, and the size the format
// dialog picks: the effect reads 320 x 240.
constexpr int32_t CAMERA_MODE_MIN_WIDTH = 320;
constexpr int32_t CAMERA_MODE_MIN_HEIGHT = 240;
// The largest capture size FLAREWAKE_CAMERA_SIZE may ask for: a picture of 8K.
constexpr int32_t CAMERA_SIZE_MAX_WIDTH = 7680;
constexpr int32_t CAMERA_SIZE_MAX_HEIGHT = 4320;

enum class CameraSize { ok, malformed, too_small, too_large };

// Reads "WIDTHxHEIGHT" within the limits above; the size is stored only
// when it is ok.
CameraSize camera_size_parse(const char* text, int32_t* width, int32_t* height);

// From the modes a camera offers (raw or JPEG), the one a user would pick
// to get frames of want_width x want_height: the smallest mode at least
// that large that shows the camera's whole picture (the aspect ratio of
// its largest mode), at the best frame rate up to 30 per second; the
// largest mode when none is that large.  Null when no mode is usable, and
// then the camera is left to choose.
GstCaps* camera_mode_choose(const GstCaps* modes, int32_t want_width, int32_t want_height);
