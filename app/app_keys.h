// The window's keys and the menu entries beside them: each control of the
// effect that a key changes while the window has the focus, listed in the
// window's menu with its key.
#pragma once

#include <windows.h>

#include <cstdint>

// Saves the window's picture (EFFECT_WIDTH x EFFECT_HEIGHT 0x00RRGGBB
// words) and says where in one line; 1 when saved.  Set before app_main by
// a program that can write pictures; null: S says that it cannot.
extern int32_t (*app_keys_save_picture)(const uint32_t* screen);

// Adds the menu entries and hands the window's keys and the entries'
// commands to the controls; once the display and the effect are open.
void app_keys_start();
// What a key pressed in the window does (its virtual key), and a menu
// entry's command.
void app_keys_press(WPARAM key);
void app_keys_command(UINT id);
