// The close request: set to 1 by the window procedure when the user asks
// the window to close, tested by the main loop before every pass.  Both run
// on the main thread, so a plain integer is enough.
#pragma once

#include <cstdint>

extern int32_t quit_requested;
