// What the platform contract's suite asks of the implementation it runs on,
// beside the platform's own calls.  Each implementation's binary links one
// definition of these: the fake's or the desktop backend's.
#pragma once

#include <windows.h>

#include <string>

// Makes the implementation ready for a test: the fake back at its start,
// the desktop backend on an X server (with a window manager) of the
// process's own.  False when it cannot be made ready.
bool backend_start();
std::string backend_name();

// Takes the screen away from the window, as another program taking it
// does, so that the surfaces are lost; false when the implementation does
// not lose surfaces in this presentation.  backend_regain_screen gives it
// back.
bool backend_lose_screen(HWND window, bool full_screen);
void backend_regain_screen(HWND window);

// Misuses the implementation has recorded so far, or -1 when it keeps no
// record: it answers them, and only the fake also writes them down.
int backend_misuses();

// Pumps the window's messages until the suite's window procedure has seen
// this message (with this wParam), within a bound; the messages up to it
// are taken off the suite's record.
bool pump_until_message(HWND window, UINT message, WPARAM wParam);
