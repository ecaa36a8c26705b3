// Finds the flarewake element for the program: in the build folder beside
// the program when it runs from there, so that a render runs the effect it
// was built with, or else where GStreamer finds its plugins (installed, or
// GST_PLUGIN_PATH).
#pragma once

// True when the element can be made; otherwise says on stderr what is
// missing and what to do.  gst_init must have run.
bool plugin_loader_find_element();
