// Finds the flarewake element for the program: where GStreamer finds its
// plugins (installed, or GST_PLUGIN_PATH), or else in the build folder
// beside the program, so that a render runs from the build too.
#pragma once

// True when the element can be made; otherwise says on stderr what is
// missing and what to do.  gst_init must have run.
bool plugin_loader_find_element();
