// The whole life of the process: opens the camera and the framework,
// creates and clears the effect's images, runs passes until Escape or a
// close request, and ends in framework_close.  Never returns.
#pragma once

#include <cstdint>

// What else receives the window's picture (a recording, a live output),
// set before app_main when the command line asks for it: each pass's
// finished screen after the window has shown it, with the pass's clock
// reading; then, once, the end, before the framework closes.  Null for
// none, as without arguments.
extern void (*app_picture_shown)(const uint32_t* screen, int32_t elapsed_ms);
extern void (*app_pictures_end)();

// Set before app_main while the picture also goes elsewhere (a recording,
// a live output): Escape then ends the program only when pressed in the
// window, so that an Escape meant for the window that receives the live
// picture does not end the camera.  False: Escape ends it whichever window
// has the focus.
extern bool app_escape_in_window_only;

[[noreturn]] void app_main();
