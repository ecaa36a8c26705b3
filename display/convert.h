// Row converters from the framework's XRGB32 pixels to the screen's format,
// and the block copy with streaming stores.  Each entry point runs the
// kernel its table holds for the processor's features (see cpu/cpu.h):
// AVX2, SSE2, MMX or the plain row.
#pragma once

#include <cstdint>

// Converts count XRGB32 pixels (each read once, never written) into count
// pixels of one screen format written back to back from destination.
// Nothing outside the destination row is written and the destination is
// never read, so it may be locked video memory.  Destination first, as in
// memcpy.
typedef void (*ConvertFn)(void* destination, const uint32_t* source, int32_t count);

// The converter for a screen whose pixel format has this bit count and these
// red, green and blue masks (an alpha mask is not looked at), or nullptr when
// the format is not one of the eight supported.
ConvertFn convert_select(uint32_t bits_per_pixel, uint32_t red_mask, uint32_t green_mask,
                         uint32_t blue_mask);

// The name of a supported screen format (xrgb32, xbgr32, rgb24, bgr24,
// rgb565, bgr565, rgb555, bgr555), or nullptr for any other.
const char* convert_format_name(uint32_t bits_per_pixel, uint32_t red_mask, uint32_t green_mask,
                                uint32_t blue_mask);

// Named as FLAREWAKE_SCREEN_FORMAT names the formats.
// 32 bits, word 0x00RRGGBB: all 32 bits of the source word, top byte
// included.  Without SSE2 the rows are the block copy's, streamed past the
// caches; with it, ordinary stores.
void convert_xrgb32(void* destination, const uint32_t* source, int32_t count);
// 32 bits, word 0x00BBGGRR.
void convert_xbgr32(void* destination, const uint32_t* source, int32_t count);
// 24 bits, bytes B, G, R.
void convert_rgb24(void* destination, const uint32_t* source, int32_t count);
// 24 bits, bytes R, G, B.
void convert_bgr24(void* destination, const uint32_t* source, int32_t count);
// 16 bits: red in bits 11-15, green 5-10, blue 0-4.
void convert_rgb565(void* destination, const uint32_t* source, int32_t count);
// 16 bits: blue in bits 11-15, green 5-10, red 0-4.
void convert_bgr565(void* destination, const uint32_t* source, int32_t count);
// 16 bits: red in bits 10-14, green 5-9, blue 0-4, bit 15 zero.
void convert_rgb555(void* destination, const uint32_t* source, int32_t count);
// 16 bits: blue in bits 10-14, green 5-9, red 0-4, bit 15 zero.
void convert_bgr555(void* destination, const uint32_t* source, int32_t count);

// Converts a picture of height rows of width pixels, its rows one after
// another from source, into rows pitch bytes apart from destination, a
// screen pixel being bytes_per_pixel bytes: one call of convert for the
// whole picture when the screen's rows follow one another without a gap
// (pitch = width x bytes_per_pixel), else one call per row.  The bytes are
// the same either way; one long call saves a kernel its starts and ends at
// every row, and lets a copy run on as one block.
void convert_picture(ConvertFn convert, void* destination, int32_t pitch, const uint32_t* source,
                     int32_t width, int32_t height, int32_t bytes_per_pixel);

// Copies byte_count bytes from source to destination (separate buffers, any
// alignment), writing whole 64-byte blocks with streaming stores that pass
// the caches by.
void stream_copy(void* destination, const void* source, uint32_t byte_count);
