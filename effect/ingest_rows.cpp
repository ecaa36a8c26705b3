// Ingestion rows: the plain row and the choice of the kernel, on x86-64 one
// of the SSE2 and AVX2 copies of ingest_vector.cpp when allowed.
#include "effect/ingest_rows.h"

#include <cstring>

// Gives the pixel written.
static uint32_t ingest_pixel(const uint32_t* frame, const IngestRow& row, int32_t x) {
    uint32_t p;
    std::memcpy(&p, frame + x, sizeof p);
    const auto red = static_cast<int32_t>((p >> 16) & 0xFF);
    const auto green = static_cast<int32_t>((p >> 8) & 0xFF);
    const auto blue = static_cast<int32_t>(p & 0xFF);
    const int32_t r = ingest_fast(row.fast_r[x], red);
    const int32_t g = ingest_fast(row.fast_g[x], green);
    const int32_t b = ingest_fast(row.fast_b[x], blue);
    row.fast_r[x] = static_cast<uint8_t>(r);
    row.fast_g[x] = static_cast<uint8_t>(g);
    row.fast_b[x] = static_cast<uint8_t>(b);
    row.slow_r[x] = static_cast<uint8_t>(ingest_slow(row.slow_r[x], red));
    row.slow_g[x] = static_cast<uint8_t>(ingest_slow(row.slow_g[x], green));
    row.slow_b[x] = static_cast<uint8_t>(ingest_slow(row.slow_b[x], blue));
    const auto pixel = static_cast<uint32_t>(r << 16 | g << 8 | b);
    row.picture[x] = pixel;
    return pixel;
}

// Gives the OR of the pixels written.
static uint32_t ingest_tail(const uint32_t* frame, const IngestRow& row, int32_t from,
                            int32_t count) {
    uint32_t written = 0;
    for (int32_t x = from; x < count; ++x) {
        written |= ingest_pixel(frame, row, x);
    }
    return written;
}

uint32_t ingest_row_c(const uint32_t* frame, const IngestRow& row, int32_t count) {
    return ingest_tail(frame, row, 0, count);
}

IngestRowFn ingest_row_kernel = ingest_row_c;

// The features go unread where only the plain row is built.
static void ingest_choose_row([[maybe_unused]] uint32_t features) {
    ingest_row_kernel = ingest_row_c;
#if CPU_X86_64
    if (cpu_has_level(features, CPU_LEVEL_SSE2)) {
        ingest_row_kernel = ingest_row_sse2;
    }
    if (cpu_has_level(features, CPU_LEVEL_AVX2)) {
        ingest_row_kernel = ingest_row_avx2;
    }
#endif
}

// Before main (see cpu/cpu.h).
[[maybe_unused]] static const bool ingest_row_chosen = cpu_choose_kernels(ingest_choose_row);

uint32_t ingest_row(const uint32_t* frame, const IngestRow& row, int32_t count) {
    return ingest_row_kernel(frame, row, count);
}
