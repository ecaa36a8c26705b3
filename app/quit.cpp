/*
 * Holds the single shared close flag, starting at 0 so the main loop runs.
 */
#include "app/quit.h"

int32_t quit_requested = 0;
