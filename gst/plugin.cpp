// The plugin that holds the flarewake element, as GStreamer loads it from
// its plugin folder or GST_PLUGIN_PATH.  Built with GST_PLUGIN_BUILD_STATIC,
// GST_PLUGIN_DEFINE gives gst_plugin_flarewake_register() instead, for a
// process that links the element in.
#include <gst/gst.h>

#include "gst/element.h"

#ifndef FLAREWAKE_VERSION
#define FLAREWAKE_VERSION "unknown"
#endif

#define PACKAGE "flarewake"
#define GST_LICENSE "MIT/X11"
#define GST_PACKAGE_NAME "Flarewake"
#define GST_PACKAGE_ORIGIN "Flarewake"

static gboolean plugin_init(GstPlugin* plugin) {
    return GST_ELEMENT_REGISTER(flarewake, plugin);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, flarewake,
                  "The Flarewake light-trail effect", plugin_init, FLAREWAKE_VERSION, GST_LICENSE,
                  GST_PACKAGE_NAME, GST_PACKAGE_ORIGIN)
