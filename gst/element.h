// The effect as a GStreamer element, "flarewake": a video filter of 320 x
// 240 BGRx frames that runs one pass of the effect on each buffer and gives
// that pass's picture, with the buffer's timestamps.
#pragma once

#include <gst/gst.h>

// The element's name in pipelines.
constexpr const char ELEMENT_NAME[] = "flarewake";

// Adds the element to the plugin (the plugin's start calls it).
gboolean element_register(GstPlugin* plugin);
