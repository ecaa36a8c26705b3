// The plugin's registration for a process that links it rather than
// finding it in a plugin folder.
#pragma once

#include <gst/gst.h>

// Registers the plugin with this process's GStreamer unless its element is
// already known (found in a plugin folder); true when the element is then
// there.  gst_init must have run.
extern "C" gboolean plugin_register_static();
