// The converters' entry points, the screen-format table that picks one, the
// kernel table behind the entry points, and the plain rows.  The kernel
// table is filled at start-up from the processor's features: the AVX2
// kernels of the 32-bit formats (convert_vector.cpp's AVX2 copy, x86-64
// builds) where AVX2 is allowed, the SSE2 kernels (its SSE2 copy, x86-64
// builds) for the rest and where SSE2 is, else the MMX ones (convert_mmx.cpp, x86
// builds, also the block copy's kernel with SSE2 and above) where MMX and
// SSE are, else the plain rows: on a processor of another family, or under
// FLAREWAKE_CPU=plain.  At the plain and MMX levels xrgb32's rows are the
// block copy, streamed past the caches; from SSE2 up they are kernels of
// their own with ordinary stores, since a picture that fits in the caches
// is read back from there.
#include "display/convert.h"

#include "cpu/cpu.h"
#include "display/convert_rows.h"

struct ConvertFormat {
    uint32_t bits_per_pixel;
    uint32_t red_mask;
    uint32_t green_mask;
    uint32_t blue_mask;
    ConvertFn convert;
    const char* name;
};

static const ConvertFormat CONVERT_FORMATS[] = {
    {32, 0x00FF0000, 0x0000FF00, 0x000000FF, convert_xrgb32, "xrgb32"},
    {32, 0x000000FF, 0x0000FF00, 0x00FF0000, convert_xbgr32, "xbgr32"},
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

static constexpr ConvertKernels CONVERT_PLAIN = {
    convert_xrgb32_stream, convert_xbgr32_c, convert_rgb24_c,  convert_bgr24_c, convert_rgb565_c,
    convert_bgr565_c,      convert_rgb555_c, convert_bgr555_c, stream_copy_c,
};
#if CPU_X86
static constexpr ConvertKernels CONVERT_MMX = {
    convert_xrgb32_stream, convert_xbgr32_mmx, convert_rgb24_mmx,
    convert_bgr24_mmx,     convert_rgb565_mmx, convert_bgr565_mmx,
    convert_rgb555_mmx,    convert_bgr555_mmx, stream_copy_mmx,
};
#endif
#if CPU_X86_64
// The block copy stays MMX's.
static constexpr ConvertKernels CONVERT_SSE2 = {
    convert_xrgb32_sse2, convert_xbgr32_sse2, convert_rgb24_sse2,
    convert_bgr24_sse2,  convert_rgb565_sse2, convert_bgr565_sse2,
    convert_rgb555_sse2, convert_bgr555_sse2, stream_copy_mmx,
};
static constexpr ConvertKernels CONVERT_AVX2 = {
    convert_xrgb32_avx2, convert_xbgr32_avx2, convert_rgb24_sse2,
    convert_bgr24_sse2,  convert_rgb565_sse2, convert_bgr565_sse2,
    convert_rgb555_sse2, convert_bgr555_sse2, stream_copy_mmx,
};
#endif

ConvertKernels convert_kernels = CONVERT_PLAIN;

static void convert_choose_kernels(uint32_t features) {
    convert_kernels = CONVERT_PLAIN;
#if CPU_X86
    if (cpu_has_level(features, CPU_LEVEL_MMX)) {
        convert_kernels = CONVERT_MMX;
    }
#endif
#if CPU_X86_64
    if (cpu_has_level(features, CPU_LEVEL_SSE2)) {
        convert_kernels = CONVERT_SSE2;
    }
    if (cpu_has_level(features, CPU_LEVEL_AVX2)) {
        convert_kernels = CONVERT_AVX2;
    }
#endif
}

// Before main (see cpu/cpu.h).
[[maybe_unused]] static const bool convert_chosen = cpu_choose_kernels(convert_choose_kernels);

void convert_xrgb32(void* destination, const uint32_t* source, int32_t count) {
    convert_kernels.xrgb32(destination, source, count);
}

void convert_xbgr32(void* destination, const uint32_t* source, int32_t count) {
    convert_kernels.xbgr32(destination, source, count);
}

void convert_rgb24(void* destination, const uint32_t* source, int32_t count) {
    convert_kernels.rgb24(destination, source, count);
}

void convert_bgr24(void* destination, const uint32_t* source, int32_t count) {
    convert_kernels.bgr24(destination, source, count);
}

void convert_rgb565(void* destination, const uint32_t* source, int32_t count) {
    convert_kernels.rgb565(destination, source, count);
}

void convert_bgr565(void* destination, const uint32_t* source, int32_t count) {
    convert_kernels.bgr565(destination, source, count);
}

void convert_rgb555(void* destination, const uint32_t* source, int32_t count) {
    convert_kernels.rgb555(destination, source, count);
}

void convert_bgr555(void* destination, const uint32_t* source, int32_t count) {
    convert_kernels.bgr555(destination, source, count);
}

void convert_picture(ConvertFn convert, void* destination, int32_t pitch, const uint32_t* source,
                     int32_t width, int32_t height, int32_t bytes_per_pixel) {
    if (pitch == width * bytes_per_pixel) {
        convert(destination, source, width * height);
        return;
    }
    uint8_t* row = static_cast<uint8_t*>(destination);
    for (int32_t y = 0; y < height; ++y) {
        convert(row, source, width);
        source += width;
        row += pitch;
    }
}

void stream_copy(void* destination, const void* source, uint32_t byte_count) {
    convert_kernels.stream_copy(destination, source, byte_count);
}

template <int32_t BYTES_PER_PIXEL, void (*RULE)(uint8_t*, uint32_t)>
static void convert_row(void* destination, const uint32_t* source, int32_t count) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    for (int32_t i = 0; i < count; ++i) {
        RULE(out + BYTES_PER_PIXEL * i, convert_load(source + i));
    }
}

void convert_xrgb32_stream(void* destination, const uint32_t* source, int32_t count) {
    if (count > 0) {
        stream_copy(destination, source, 4 * static_cast<uint32_t>(count));
    }
}

void convert_xrgb32_c(void* destination, const uint32_t* source, int32_t count) {
    convert_row<4, convert_xrgb32_pixel>(destination, source, count);
}

void convert_xbgr32_c(void* destination, const uint32_t* source, int32_t count) {
    convert_row<4, convert_xbgr32_pixel>(destination, source, count);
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

void stream_copy_c(void* destination, const void* source, uint32_t byte_count) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    for (uint32_t i = 0; i < byte_count; ++i) {
        out[i] = in[i];
    }
}
