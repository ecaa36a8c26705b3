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

// What the window hands on to the program, on the main thread inside the
// message pump: a key pressed while the window has the focus (its virtual
// key; repeats of a held key are left out), and the id of a menu entry
// that display_add_command added.  Null: nothing is handed on.
extern void (*display_key_pressed)(WPARAM key);
extern void (*display_command)(UINT id);
// Ids of the program's own menu entries: multiples of 16 from this one on
// (the system uses the low four bits of a menu command itself).
constexpr UINT DISPLAY_COMMAND_FIRST = 0x0500;
constexpr UINT DISPLAY_COMMAND_STEP = 0x10;
// Adds an entry to the window's menu, after the zoom entries; 1 when added.
int32_t display_add_command(UINT id, const char* text);
// The window over the whole screen and back to where it was; the picture
// keeps its shape, with black bars where the screen's differs.  Nothing
// happens without a window (the display's own full-screen mode included).
void display_toggle_full_screen();
// 1 while the window covers the screen.
int32_t display_full_screen();

// 1 while a picture given to display_update can be seen: the window is
// open, neither minimised nor wholly covered, or the display's own full
// screen is active.
// While it is 0 the pictures need not be made.
int32_t display_picture_seen();

LRESULT CALLBACK display_window_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Pumps the window's messages and shows display_width x display_height
// XRGB32 pixels.  1 when shown (or skipped by an inactive full screen),
// 0 when it could not be shown.
int32_t display_update(const uint32_t* pixels);
