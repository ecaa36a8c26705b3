// The converters' entry points, the screen-format table that picks one, and
// the plain rows.  Each entry point hands its row to the widest kernel the
// build has: SSE2 on x86-64 (convert_sse2.cpp), MMX on other x86
// (convert_mmx.cpp, also the block copy's kernel on all x86); with
// FLAREWAKE_REFERENCE_ONLY, or on a processor of another family, the plain
// rows take their place.
#include "display/convert.h"

#include "display/convert_rows.h"

#if defined(FLAREWAKE_CONVERT_SSE2)
#define CONVERT_KERNEL(name) name##_sse2
#elif defined(FLAREWAKE_CONVERT_MMX)
#define CONVERT_KERNEL(name) name##_mmx
#else
#define CONVERT_KERNEL(name) name##_c
#endif

#if defined(FLAREWAKE_CONVERT_MMX)
#define COPY_KERNEL fast_copy_mmx
#else
#define COPY_KERNEL fast_copy_c
#endif

struct ConvertFormat {
    uint32_t bits_per_pixel;
    uint32_t red_mask;
    uint32_t green_mask;
    uint32_t blue_mask;
    ConvertFn convert;
    const char* name;
};

static const ConvertFormat CONVERT_FORMATS[] = {
    {32, 0x00FF0000, 0x0000FF00, 0x000000FF, convert_copy32, "xrgb32"},
    {32, 0x000000FF, 0x0000FF00, 0x00FF0000, convert_bgr32, "xbgr32"},
    {24, 0x00FF0000, 0x0000FF00, 0x000000FF, convert_rgb24, "rgb24"},
    {24, 0x000000FF, 0x0000FF00, 0x00FF0000, convert_bgr24, "bgr24"},
    {16, 0xF800, 0x07E0, 0x001F, convert_rgb565, "rgb565"},
    {16, 0x001F, 0x07E0, 0xF800, convert_bgr565, "bgr565"},
    {16, 0x7C00, 0x03E0, 0x001F, convert_rgb555, "rgb555"},
    {16, 0x001F, 0x03E0, 0x7C00, convert_bgr555, "bgr555"},
};

static const ConvertFormat* convert_find(uint32_t bits_per_pixel, uint32_t red_mask,
                                         uint32_t green_mask, uint32_t blue_mask) {
    for (const ConvertFormat& format : CONVERT_FORMATS) {
        if (format.bits_per_pixel == bits_per_pixel && format.red_mask == red_mask &&
            format.green_mask == green_mask && format.blue_mask == blue_mask) {
            return &format;
        }
    }
    return nullptr;
}

ConvertFn convert_select(uint32_t bits_per_pixel, uint32_t red_mask, uint32_t green_mask,
                         uint32_t blue_mask) {
    const ConvertFormat* format = convert_find(bits_per_pixel, red_mask, green_mask, blue_mask);
    return format != nullptr ? format->convert : nullptr;
}

const char* convert_format_name(uint32_t bits_per_pixel, uint32_t red_mask, uint32_t green_mask,
                                uint32_t blue_mask) {
    const ConvertFormat* format = convert_find(bits_per_pixel, red_mask, green_mask, blue_mask);
    return format != nullptr ? format->name : nullptr;
}

void convert_copy32(const uint32_t* source, void* destination, int32_t count) {
    if (count > 0) {
        fast_copy(destination, source, 4 * static_cast<uint32_t>(count));
    }
}

void convert_bgr32(const uint32_t* source, void* destination, int32_t count) {
    CONVERT_KERNEL(convert_bgr32)(destination, source, count);
}

void convert_bgr24(const uint32_t* source, void* destination, int32_t count) {
    CONVERT_KERNEL(convert_bgr24)(destination, source, count);
}

void convert_rgb24(const uint32_t* source, void* destination, int32_t count) {
    CONVERT_KERNEL(convert_rgb24)(destination, source, count);
}

void convert_rgb565(const uint32_t* source, void* destination, int32_t count) {
    CONVERT_KERNEL(convert_rgb565)(destination, source, count);
}

void convert_bgr565(const uint32_t* source, void* destination, int32_t count) {
    CONVERT_KERNEL(convert_bgr565)(destination, source, count);
}

void convert_rgb555(const uint32_t* source, void* destination, int32_t count) {
    CONVERT_KERNEL(convert_rgb555)(destination, source, count);
}

void convert_bgr555(const uint32_t* source, void* destination, int32_t count) {
    CONVERT_KERNEL(convert_bgr555)(destination, source, count);
}

void fast_copy(void* destination, const void* source, uint32_t byte_count) {
    COPY_KERNEL(destination, source, byte_count);
}

template <int32_t BYTES_PER_PIXEL, void (*RULE)(uint8_t*, uint32_t)>
static void convert_row(void* destination, const uint32_t* source, int32_t count) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    for (int32_t i = 0; i < count; ++i) {
        RULE(out + BYTES_PER_PIXEL * i, convert_load(source + i));
    }
}

void convert_copy32_c(void* destination, const uint32_t* source, int32_t count) {
    convert_row<4, convert_copy32_pixel>(destination, source, count);
}

void convert_bgr32_c(void* destination, const uint32_t* source, int32_t count) {
    convert_row<4, convert_bgr32_pixel>(destination, source, count);
}

void convert_rgb24_c(void* destination, const uint32_t* source, int32_t count) {
    convert_row<3, convert_rgb24_pixel>(destination, source, count);
}

void convert_bgr24_c(void* destination, const uint32_t* source, int32_t count) {
    convert_row<3, convert_bgr24_pixel>(destination, source, count);
}

void convert_rgb565_c(void* destination, const uint32_t* source, int32_t count) {
    convert_row<2, convert_rgb565_pixel>(destination, source, count);
}

void convert_bgr565_c(void* destination, const uint32_t* source, int32_t count) {
    convert_row<2, convert_bgr565_pixel>(destination, source, count);
}

void convert_rgb555_c(void* destination, const uint32_t* source, int32_t count) {
    convert_row<2, convert_rgb555_pixel>(destination, source, count);
}

void convert_bgr555_c(void* destination, const uint32_t* source, int32_t count) {
    convert_row<2, convert_bgr555_pixel>(destination, source, count);
}

void fast_copy_c(void* destination, const void* source, uint32_t byte_count) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    for (uint32_t i = 0; i < byte_count; ++i) {
        out[i] = in[i];
    }
}
