// What the fake's window part and its DirectDraw part share; not for tests.
#pragma once

#include <windows.h>

#include <string>

namespace fake::detail {

// What every part of the fake's display writes its calls with
// (fake_record.cpp): logs "name(arguments)" and runs the hooks set for
// name; adds a misuse to the record; writes a number in hex.
void record(const std::string& name, const std::string& arguments);
void fault(const std::string& what);
std::string hex(uint32_t value);
// Forgets the hooks and the misuses.
void reset_record();

// "window1", ... for a window the fake made, "none" for no window.
std::string window_name(HWND window);
// A window the fake made and that is not destroyed.
bool window_alive(HWND window);

bool ddraw_library_loaded();
int32_t screen_width();
int32_t screen_height();

// The DirectDrawCreate that GetProcAddress hands out.
FARPROC ddraw_entry();
void reset_ddraw();

}  // namespace fake::detail
