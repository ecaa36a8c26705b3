// The framework core: the table of numbered image slots, the millisecond
// clock, and opening and closing the framework as a whole.  Closing is the
// program's only way out: it ends the process.
#pragma once

#include <cstdint>

constexpr int32_t SLOT_COUNT = 256;
constexpr int32_t SLOT_SCREEN = 0;

// One image: width x height 32-bit words, rows one after another with no
// gap.  pixels is null while the slot is empty; emptying a slot keeps the
// width and height last stored.
struct ImageSlot {
    int32_t width;
    int32_t height;
    uint32_t* pixels;
};

extern ImageSlot slot_table[SLOT_COUNT];
// timeGetTime() when the clock was last started.
extern uint32_t timer_base;

// Forgets every block without releasing it; every slot then reads empty.
void slots_reset();
int32_t slot_is_empty(int32_t index);
// The slot's block when it holds an image of exactly this size; null
// otherwise, so that a stage whose image is missing or of another size is
// left out rather than written past.
uint32_t* slot_pixels(int32_t index, int32_t width, int32_t height);
void slot_free(int32_t index);
// Releases any block the slot holds, records the size and allocates a
// block of the system's pages (VirtualAlloc; cleared, and a large one on
// huge pages where the system offers them, which VirtualFree releases); a
// size whose byte count does not fit in 32 bits, or an allocation that
// fails, leaves the slot empty with the size recorded.
void slot_create(int32_t index, int32_t width, int32_t height);

void timer_start();
// Milliseconds since timer_base, correct across the wrap of timeGetTime.
int32_t timer_elapsed_ms();

void framework_open(const char* title, int32_t width, int32_t height, int32_t windowed);
// What framework_close gives back first, before the slots and the display:
// what the program set up outside the framework and must release before
// the process ends (the camera).  Null for nothing.
extern void (*framework_on_close)();
// Frees every slot, closes the display and ends the process with exit_code
// (0 for a normal end; a failure the user must hear about ends with 1).
[[noreturn]] void framework_close(uint32_t exit_code = 0);
