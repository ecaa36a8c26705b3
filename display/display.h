// The display: a window and the DirectDraw surfaces behind it, and the
// presentation of one finished image per pass.
#pragma once

#include <windows.h>

#include <cstdint>

// 1 when the display is open, 0 when a step failed (what was made before
// the failing step stays in place for display_close).
int32_t display_open(const char* title, int32_t width, int32_t height, int32_t windowed);
void display_close();
// After a display_open that returned 0: one line naming the step that
// failed and, where the platform gave one, its reason.  Empty otherwise.
const char* display_failure();
// The screen's pixel format by its name (xrgb32, rgb565, ...) once the
// display is open; empty otherwise.
const char* display_format_name();
// The close request: set to 1 by the window procedure when the user asks
// the window to close, read and cleared by the program's main loop.  The
// display owns it because a close request comes from its window; both run
// on the main thread, so a plain integer is enough.
extern int32_t quit_requested;

LRESULT CALLBACK display_window_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Pumps the window's messages and shows display_width x display_height
// XRGB32 pixels.  1 when shown (or skipped by an inactive full screen),
// 0 when it could not be shown.
int32_t display_update(const uint32_t* pixels);
