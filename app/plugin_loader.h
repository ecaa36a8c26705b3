// Finds the flarewake element for the program: the plugin built or
// installed with it (beside the program in the build folder, or under the
// same prefix), so that a render runs the effect it came with, or else
// where GStreamer finds its plugins (GStreamer's folder, GST_PLUGIN_PATH).
#pragma once

// True when the element can be made; otherwise says on stderr what is
// missing and what to do.  gst_init must have run.
bool plugin_loader_find_element();
