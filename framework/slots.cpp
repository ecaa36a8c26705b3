// The framework's image slots and its clock: all an effect needs of the
// framework, without the display that framework_open brings.
#include <windows.h>

#include <mmsystem.h>

#include "framework/framework.h"

ImageSlot slot_table[SLOT_COUNT];
uint32_t timer_base;

void slots_reset() {
    for (ImageSlot& slot : slot_table) {
        slot.pixels = nullptr;
    }
}

int32_t slot_is_empty(int32_t index) {
    return slot_table[index].pixels == nullptr ? 1 : 0;
}

uint32_t* slot_pixels(int32_t index, int32_t width, int32_t height) {
    const ImageSlot& slot = slot_table[index];
    if (slot.width != width || slot.height != height) {
        return nullptr;
    }
    return slot.pixels;
}

void slot_free(int32_t index) {
    ImageSlot& slot = slot_table[index];
    if (slot.pixels != nullptr) {
        VirtualFree(slot.pixels, 0, MEM_RELEASE);
        slot.pixels = nullptr;
    }
}

// The block's size in bytes, or 0 when width x height x 4 is negative or
// does not fit in 32 bits: the product is taken in 64 bits, where it cannot
// wrap for any pair of 32-bit sizes.
static uint32_t slot_byte_count(int32_t width, int32_t height) {
    if (width < 0 || height < 0) {
        return 0;
    }
    uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u;
    return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

void slot_create(int32_t index, int32_t width, int32_t height) {
    slot_free(index);
    ImageSlot& slot = slot_table[index];
    slot.width = width;
    slot.height = height;
    uint32_t bytes = slot_byte_count(width, height);
    // A size that cannot be represented is a failed allocation, not a
    // smaller block: the slot stays empty.
    if (bytes == 0 && width != 0 && height != 0) {
        return;
    }
    // The system's own pages, where a large image (the glow) can sit on huge
    // pages.  An image of no pixels still has a block, of the least size
    // the system gives, so that it reads as created.
    slot.pixels = static_cast<uint32_t*>(
        VirtualAlloc(nullptr, bytes == 0 ? 1 : bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void timer_start() {
    // The 1 ms resolution request is released at once: no request of the
    // program's stays in force while it runs.
    timeBeginPeriod(1);
    timeEndPeriod(1);
    timer_base = timeGetTime();
}

int32_t timer_elapsed_ms() {
    // Unsigned subtraction is taken modulo 2^32, so a wrap of the system's
    // counter between the two readings still gives the true interval.
    return static_cast<int32_t>(timeGetTime() - timer_base);
}
