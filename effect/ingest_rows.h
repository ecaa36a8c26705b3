// The row routines of frame ingestion: the per-pixel rule, the plain row
// that applies it pixel by pixel, and the vector kernels that must give the
// same averages and picture.  A kernel finishes the pixels left over from
// its groups with the plain row, so a pixel gives the same values wherever
// it falls.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"

// Where one row of ingestion reads and writes: the six averages of the row
// and its row of the fast picture.
struct IngestRow {
    uint8_t* fast_r;
    uint8_t* fast_g;
    uint8_t* fast_b;
    uint8_t* slow_r;
    uint8_t* slow_g;
    uint8_t* slow_b;
    uint32_t* picture;
};

// Folds count camera pixels into the averages of the row and writes the new
// fast averages as pixels; gives the OR of those pixels, which tells the
// region's sweep whether the row can hold anything bright without reading
// it again.
using IngestRowFn = uint32_t (*)(const uint32_t* frame, const IngestRow& row, int32_t count);

// The new fast average: a frame counts one quarter, truncated with no
// rounding term, so a steady value approached from below settles 3 short.
inline int32_t ingest_fast(int32_t old, int32_t value) {
    return (3 * old + value) >> 2;
}
// The new slow average: a frame counts one twenty-first, truncated.
// 20 x 255 + 255 = 5355 at most, and for every n up to 13,000 the quotient
// n / 21 is (n x 3121) >> 16: the multiplier overshoots 65536 / 21 by
// 0.24, which adds less than 1/21 below 13,000.
inline int32_t ingest_slow(int32_t old, int32_t value) {
    return static_cast<int32_t>((static_cast<uint32_t>(20 * old + value) * 3121u) >> 16);
}

// Runs ingest_row_kernel.
uint32_t ingest_row(const uint32_t* frame, const IngestRow& row, int32_t count);
// The kernel chosen at start-up for the processor's features (see
// cpu/cpu.h): AVX2, SSE2 or the plain row, which it is until then.
extern IngestRowFn ingest_row_kernel;

uint32_t ingest_row_c(const uint32_t* frame, const IngestRow& row, int32_t count);
#if CPU_X86_64
// SSE2, four pixels at a time: pmaddwd, pmulhuw, packssdw, packuswb.
uint32_t ingest_row_sse2(const uint32_t* frame, const IngestRow& row, int32_t count);
// AVX2, thirty-two pixels at a time in groups of eight: vpmaddwd, vpmulhuw,
// vpmovzxbd, then packssdw, packuswb and vpermd for the round's bytes.
uint32_t ingest_row_avx2(const uint32_t* frame, const IngestRow& row, int32_t count);
#endif
