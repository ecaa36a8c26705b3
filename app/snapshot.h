// The S key's picture: the window's picture saved as a PNG file in the
// user's pictures folder, named by the time it was taken.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the picture (width x height 0x00RRGGBB words, top row first) as a
// PNG file at path; true when the whole file was written.
bool snapshot_write_png(const uint32_t* pixels, int32_t width, int32_t height, const char* path);
// The folder pictures go to: the user's pictures folder (XDG), else the
// home folder, else the current one.
const char* snapshot_folder();
// Saves the window's 320 x 240 picture as flarewake-YYYYmmdd-HHMMSS.png in
// snapshot_folder() (with -2, -3 ... when that name is taken) and says
// where, or why not, in one line on stderr.  1 when saved.
int32_t snapshot_save(const uint32_t* screen);
