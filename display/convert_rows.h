// What the converters are made of: the per-pixel rule of each screen format,
// the plain row routines that apply the rule pixel by pixel, and the MMX,
// SSE2 and AVX2 kernels that must write the same bytes, all with the
// signature of ConvertFn.  Rows and kernels take the destination first.
// A kernel finishes the pixels left over from its groups with the plain
// row, or (the AVX2 kernels, in a row of eight pixels or more) with one more
// group that ends at the row's end, over pixels already written, with the
// same bytes; so a pixel gives the same bytes wherever it falls.
#pragma once

#include <cstdint>
#include <cstring>

#include "display/convert.h"

// A source word read without assuming 4-byte alignment.
inline uint32_t convert_load(const uint32_t* source) {
    uint32_t word;
    memcpy(&word, source, sizeof word);
    return word;
}

inline uint32_t convert_red(uint32_t pixel) {
    return (pixel >> 16) & 0xFF;
}
inline uint32_t convert_green(uint32_t pixel) {
    return (pixel >> 8) & 0xFF;
}
inline uint32_t convert_blue(uint32_t pixel) {
    return pixel & 0xFF;
}

// 16-bit screen words are little-endian whatever the processor.
inline void convert_store16(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

// The rules, one per screen format.  Where a format has fewer bits than the
// source, channels are narrowed by dropping their low bits: no rounding, no
// dither.
inline void convert_xrgb32_pixel(uint8_t* out, uint32_t pixel) {
    out[0] = static_cast<uint8_t>(pixel);
    out[1] = static_cast<uint8_t>(pixel >> 8);
    out[2] = static_cast<uint8_t>(pixel >> 16);
    out[3] = static_cast<uint8_t>(pixel >> 24);
}
inline void convert_xbgr32_pixel(uint8_t* out, uint32_t pixel) {
    out[0] = static_cast<uint8_t>(convert_red(pixel));
    out[1] = static_cast<uint8_t>(convert_green(pixel));
    out[2] = static_cast<uint8_t>(convert_blue(pixel));
    out[3] = 0;
}
inline void convert_rgb24_pixel(uint8_t* out, uint32_t pixel) {
    out[0] = static_cast<uint8_t>(convert_blue(pixel));
    out[1] = static_cast<uint8_t>(convert_green(pixel));
    out[2] = static_cast<uint8_t>(convert_red(pixel));
}
inline void convert_bgr24_pixel(uint8_t* out, uint32_t pixel) {
    out[0] = static_cast<uint8_t>(convert_red(pixel));
    out[1] = static_cast<uint8_t>(convert_green(pixel));
    out[2] = static_cast<uint8_t>(convert_blue(pixel));
}
inline void convert_rgb565_pixel(uint8_t* out, uint32_t pixel) {
    convert_store16(out, ((convert_red(pixel) & 0xF8) << 8) | ((convert_green(pixel) & 0xFC) << 3) |
                             (convert_blue(pixel) >> 3));
}
inline void convert_bgr565_pixel(uint8_t* out, uint32_t pixel) {
    convert_store16(out, ((convert_blue(pixel) & 0xF8) << 8) |
                             ((convert_green(pixel) & 0xFC) << 3) | (convert_red(pixel) >> 3));
}
inline void convert_rgb555_pixel(uint8_t* out, uint32_t pixel) {
    convert_store16(out, ((convert_red(pixel) & 0xF8) << 7) | ((convert_green(pixel) & 0xF8) << 2) |
                             (convert_blue(pixel) >> 3));
}
inline void convert_bgr555_pixel(uint8_t* out, uint32_t pixel) {
    convert_store16(out, ((convert_blue(pixel) & 0xF8) << 7) |
                             ((convert_green(pixel) & 0xF8) << 2) | (convert_red(pixel) >> 3));
}

// The plain rows: each pixel through its rule, in order.
void convert_xrgb32_c(void* destination, const uint32_t* source, int32_t count);
void convert_xbgr32_c(void* destination, const uint32_t* source, int32_t count);
void convert_rgb24_c(void* destination, const uint32_t* source, int32_t count);
void convert_bgr24_c(void* destination, const uint32_t* source, int32_t count);
void convert_rgb565_c(void* destination, const uint32_t* source, int32_t count);
void convert_bgr565_c(void* destination, const uint32_t* source, int32_t count);
void convert_rgb555_c(void* destination, const uint32_t* source, int32_t count);
void convert_bgr555_c(void* destination, const uint32_t* source, int32_t count);
// The block copy's signature, its plain row byte by byte, forward.
typedef void (*StreamCopyFn)(void* destination, const void* source, uint32_t byte_count);
void stream_copy_c(void* destination, const void* source, uint32_t byte_count);
// xrgb32 through the block copy, the rows of the plain and MMX levels.
void convert_xrgb32_stream(void* destination, const uint32_t* source, int32_t count);

// From this many pixels on (a whole picture converted in one call), the
// SSE2 and AVX2 kernels of xrgb32 hand the copy to the C library's memcpy,
// which has its own way with a long block on each processor: on the
// processors measured here the string move, which writes whole cache lines
// without reading them first and so beats any loop of vector stores (a
// 320x240 picture in 3.0 us against 3.6).  Over a row the kernel's own
// loop is the faster.
constexpr int32_t CONVERT_LONG_COPY = 1024;

// The MMX kernels, built on x86 (CPU_X86): MMX with SSE's streaming store.
void convert_xbgr32_mmx(void* destination, const uint32_t* source, int32_t count);
void convert_rgb24_mmx(void* destination, const uint32_t* source, int32_t count);
void convert_bgr24_mmx(void* destination, const uint32_t* source, int32_t count);
void convert_rgb565_mmx(void* destination, const uint32_t* source, int32_t count);
void convert_bgr565_mmx(void* destination, const uint32_t* source, int32_t count);
void convert_rgb555_mmx(void* destination, const uint32_t* source, int32_t count);
void convert_bgr555_mmx(void* destination, const uint32_t* source, int32_t count);
void stream_copy_mmx(void* destination, const void* source, uint32_t byte_count);

// The SSE2 kernels, built on x86-64 (CPU_X86_64), which the entry points
// prefer to the MMX ones.
void convert_xrgb32_sse2(void* destination, const uint32_t* source, int32_t count);
void convert_xbgr32_sse2(void* destination, const uint32_t* source, int32_t count);
void convert_rgb24_sse2(void* destination, const uint32_t* source, int32_t count);
void convert_bgr24_sse2(void* destination, const uint32_t* source, int32_t count);
void convert_rgb565_sse2(void* destination, const uint32_t* source, int32_t count);
void convert_bgr565_sse2(void* destination, const uint32_t* source, int32_t count);
void convert_rgb555_sse2(void* destination, const uint32_t* source, int32_t count);
void convert_bgr555_sse2(void* destination, const uint32_t* source, int32_t count);

// The AVX2 kernels of the 32-bit formats, built on x86-64, which the entry
// points prefer to the SSE2 ones where AVX2 is allowed.
void convert_xrgb32_avx2(void* destination, const uint32_t* source, int32_t count);
void convert_xbgr32_avx2(void* destination, const uint32_t* source, int32_t count);

// The kernels behind the entry points, filled at start-up from the
// processor's features (plain rows until then).
struct ConvertKernels {
    ConvertFn xrgb32;
    ConvertFn xbgr32;
    ConvertFn rgb24;
    ConvertFn bgr24;
    ConvertFn rgb565;
    ConvertFn bgr565;
    ConvertFn rgb555;
    ConvertFn bgr555;
    StreamCopyFn stream_copy;
};
extern ConvertKernels convert_kernels;
