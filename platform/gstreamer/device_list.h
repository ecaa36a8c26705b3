// What the device monitor's cameras are called by.
#pragma once

#include <gst/gst.h>

#include <string>

// The path a camera is opened by, from whichever property its provider
// fills in; "(no path)" when none does.
std::string device_path(GstDevice* device);
