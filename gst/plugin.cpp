// The plugin that holds the element, as GStreamer loads it from its plugin
// folder or GST_PLUGIN_PATH, and as the program registers it for itself.
#include "gst/plugin.h"

#include "gst/element.h"

#ifndef FLAREWAKE_VERSION
#define FLAREWAKE_VERSION "unknown"
#endif

static gboolean plugin_init(GstPlugin* plugin) {
    return element_register(plugin);
}

// GStreamer's loader looks for this record by name.
#define PACKAGE "flarewake"
#define PLUGIN_DESCRIPTION "The Flarewake light-trail effect"
#define PLUGIN_ORIGIN "Flarewake"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, flarewake, PLUGIN_DESCRIPTION, plugin_init,
                  FLAREWAKE_VERSION, "unknown", "flarewake", PLUGIN_ORIGIN)

gboolean plugin_register_static() {
    GstElementFactory* known = gst_element_factory_find(ELEMENT_NAME);
    if (known != nullptr) {
        gst_object_unref(known);
        return TRUE;
    }
    return gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "flarewake",
                                      PLUGIN_DESCRIPTION, plugin_init, FLAREWAKE_VERSION, "unknown",
                                      "flarewake", "flarewake", PLUGIN_ORIGIN);
}
