// Ingestion rows: the plain row and its SSE2 and AVX2 kernels.
//
// The kernels rely on the averages being 0 to 255 and on the trick that
// makes both weighted sums one instruction per channel: a 32-bit lane that
// holds the old average in its low half and the camera's channel value in
// its high half, multiplied by the 16-bit pairs (3, 1) or (20, 1) and the
// pair products summed (pmaddwd), gives 3 x old + new or 20 x old + new.
// The camera's red is already in bits 16 to 23 of the pixel, and green and
// blue get there by a shift.  The slow sum, at most 5355, sits in the low
// half of its lane with 0 above it, so the unsigned high product with 3121
// (pmulhuw) divides it by 21 in place and leaves the high half 0.
#include "app/ingest_rows.h"

#include <cstring>

#if CPU_X86_64 && defined(__GNUC__)
#include <immintrin.h>
#endif

static void ingest_pixel(const uint32_t* frame, const IngestRow& row, int32_t x) {
    uint32_t p;
    std::memcpy(&p, frame + x, sizeof p);
    const auto red = static_cast<int32_t>((p >> 16) & 0xFF);
    const auto green = static_cast<int32_t>((p >> 8) & 0xFF);
    const auto blue = static_cast<int32_t>(p & 0xFF);
    const int32_t r = ingest_fast(row.fast_r[x], red);
    const int32_t g = ingest_fast(row.fast_g[x], green);
    const int32_t b = ingest_fast(row.fast_b[x], blue);
    row.fast_r[x] = r;
    row.fast_g[x] = g;
    row.fast_b[x] = b;
    row.slow_r[x] = static_cast<uint8_t>(ingest_slow(row.slow_r[x], red));
    row.slow_g[x] = static_cast<uint8_t>(ingest_slow(row.slow_g[x], green));
    row.slow_b[x] = static_cast<uint8_t>(ingest_slow(row.slow_b[x], blue));
    row.picture[x] = static_cast<uint32_t>(r << 16 | g << 8 | b);
}

static void ingest_tail(const uint32_t* frame, const IngestRow& row, int32_t from, int32_t count) {
    for (int32_t x = from; x < count; ++x) {
        ingest_pixel(frame, row, x);
    }
}

void ingest_row_c(const uint32_t* frame, const IngestRow& row, int32_t count) {
    ingest_tail(frame, row, 0, count);
}

#if CPU_X86_64 && defined(__GNUC__)

// 0x00010003: the pairs (3, 1); 0x00010014: (20, 1).
constexpr int32_t PAIRS_FAST = 0x00010003;
constexpr int32_t PAIRS_SLOW = 0x00010014;
constexpr int16_t SLOW_RECIPROCAL = 3121;
constexpr int32_t CHANNEL_HIGH = 0x00FF0000;

// Both kernels take the row's pointers into locals first (a vector store
// may alias anything, and the pointers would be read again after every
// one), and load all six averages of a group before they store any: the
// fast planes lie a whole number of 4 KiB pages apart, and a load behind a
// store to the same place in another page waits for it.

// ---- SSE2 -----------------------------------------------------------------

static __m128i ingest_load_sse2(const int32_t* plane) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane));
}
static void ingest_store_sse2(int32_t* plane, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plane), v);
}
// Four slow averages, bytes, widened to 32-bit lanes and narrowed back.
static __m128i ingest_load_bytes_sse2(const uint8_t* plane) {
    int32_t word;
    std::memcpy(&word, plane, sizeof word);
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
}
static void ingest_store_bytes_sse2(uint8_t* plane, __m128i v) {
    // Every lane is 0 to 255, so neither pack saturates.
    const __m128i words = _mm_packs_epi32(v, v);
    const int32_t word = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(plane, &word, sizeof word);
}
static __m128i ingest_fast_sse2(__m128i old, __m128i value) {
    return _mm_srli_epi32(_mm_madd_epi16(_mm_or_si128(old, value), _mm_set1_epi32(PAIRS_FAST)), 2);
}
static __m128i ingest_slow_sse2(__m128i old, __m128i value) {
    return _mm_mulhi_epu16(_mm_madd_epi16(_mm_or_si128(old, value), _mm_set1_epi32(PAIRS_SLOW)),
                           _mm_set1_epi16(SLOW_RECIPROCAL));
}

void ingest_row_sse2(const uint32_t* frame, const IngestRow& row, int32_t count) {
    int32_t* const fast_r = row.fast_r;
    int32_t* const fast_g = row.fast_g;
    int32_t* const fast_b = row.fast_b;
    uint8_t* const slow_r = row.slow_r;
    uint8_t* const slow_g = row.slow_g;
    uint8_t* const slow_b = row.slow_b;
    uint32_t* const picture = row.picture;
    const __m128i high = _mm_set1_epi32(CHANNEL_HIGH);
    int32_t x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + x));
        const __m128i old_fast_r = ingest_load_sse2(fast_r + x);
        const __m128i old_fast_g = ingest_load_sse2(fast_g + x);
        const __m128i old_fast_b = ingest_load_sse2(fast_b + x);
        const __m128i old_slow_r = ingest_load_bytes_sse2(slow_r + x);
        const __m128i old_slow_g = ingest_load_bytes_sse2(slow_g + x);
        const __m128i old_slow_b = ingest_load_bytes_sse2(slow_b + x);
        const __m128i red = _mm_and_si128(p, high);
        const __m128i green = _mm_and_si128(_mm_slli_epi32(p, 8), high);
        const __m128i blue = _mm_and_si128(_mm_slli_epi32(p, 16), high);
        const __m128i r = ingest_fast_sse2(old_fast_r, red);
        const __m128i g = ingest_fast_sse2(old_fast_g, green);
        const __m128i b = ingest_fast_sse2(old_fast_b, blue);
        ingest_store_sse2(fast_r + x, r);
        ingest_store_sse2(fast_g + x, g);
        ingest_store_sse2(fast_b + x, b);
        ingest_store_bytes_sse2(slow_r + x, ingest_slow_sse2(old_slow_r, red));
        ingest_store_bytes_sse2(slow_g + x, ingest_slow_sse2(old_slow_g, green));
        ingest_store_bytes_sse2(slow_b + x, ingest_slow_sse2(old_slow_b, blue));
        const __m128i pixels =
            _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 16), _mm_slli_epi32(g, 8)), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(picture + x), pixels);
    }
    ingest_tail(frame, row, x, count);
}

// ---- AVX2 -----------------------------------------------------------------

#define INGEST_AVX2 __attribute__((target("avx2")))

INGEST_AVX2 static __m256i ingest_load_avx2(const int32_t* plane) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane));
}
INGEST_AVX2 static void ingest_store_avx2(int32_t* plane, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane), v);
}
// Eight slow averages, bytes, widened to 32-bit lanes and narrowed back.
INGEST_AVX2 static __m256i ingest_load_bytes_avx2(const uint8_t* plane) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(plane)));
}
INGEST_AVX2 static void ingest_store_bytes_avx2(uint8_t* plane, __m256i v) {
    // Every lane is 0 to 255, so neither pack saturates.
    const __m128i words =
        _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(plane), _mm_packus_epi16(words, words));
}
INGEST_AVX2 static __m256i ingest_fast_avx2(__m256i old, __m256i value) {
    return _mm256_srli_epi32(
        _mm256_madd_epi16(_mm256_or_si256(old, value), _mm256_set1_epi32(PAIRS_FAST)), 2);
}
INGEST_AVX2 static __m256i ingest_slow_avx2(__m256i old, __m256i value) {
    return _mm256_mulhi_epu16(
        _mm256_madd_epi16(_mm256_or_si256(old, value), _mm256_set1_epi32(PAIRS_SLOW)),
        _mm256_set1_epi16(SLOW_RECIPROCAL));
}

INGEST_AVX2 void ingest_row_avx2(const uint32_t* frame, const IngestRow& row, int32_t count) {
    int32_t* const fast_r = row.fast_r;
    int32_t* const fast_g = row.fast_g;
    int32_t* const fast_b = row.fast_b;
    uint8_t* const slow_r = row.slow_r;
    uint8_t* const slow_g = row.slow_g;
    uint8_t* const slow_b = row.slow_b;
    uint32_t* const picture = row.picture;
    const __m256i high = _mm256_set1_epi32(CHANNEL_HIGH);
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frame + x));
        const __m256i old_fast_r = ingest_load_avx2(fast_r + x);
        const __m256i old_fast_g = ingest_load_avx2(fast_g + x);
        const __m256i old_fast_b = ingest_load_avx2(fast_b + x);
        const __m256i old_slow_r = ingest_load_bytes_avx2(slow_r + x);
        const __m256i old_slow_g = ingest_load_bytes_avx2(slow_g + x);
        const __m256i old_slow_b = ingest_load_bytes_avx2(slow_b + x);
        const __m256i red = _mm256_and_si256(p, high);
        const __m256i green = _mm256_and_si256(_mm256_slli_epi32(p, 8), high);
        const __m256i blue = _mm256_and_si256(_mm256_slli_epi32(p, 16), high);
        const __m256i r = ingest_fast_avx2(old_fast_r, red);
        const __m256i g = ingest_fast_avx2(old_fast_g, green);
        const __m256i b = ingest_fast_avx2(old_fast_b, blue);
        ingest_store_avx2(fast_r + x, r);
        ingest_store_avx2(fast_g + x, g);
        ingest_store_avx2(fast_b + x, b);
        ingest_store_bytes_avx2(slow_r + x, ingest_slow_avx2(old_slow_r, red));
        ingest_store_bytes_avx2(slow_g + x, ingest_slow_avx2(old_slow_g, green));
        ingest_store_bytes_avx2(slow_b + x, ingest_slow_avx2(old_slow_b, blue));
        const __m256i pixels =
            _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_slli_epi32(g, 8)), b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(picture + x), pixels);
    }
    ingest_tail(frame, row, x, count);
}

#endif

IngestRowFn ingest_row_kernel = ingest_row_c;

// The features go unread where only the plain row is built.
static void ingest_choose_row([[maybe_unused]] uint32_t features) {
    ingest_row_kernel = ingest_row_c;
#if CPU_X86_64 && defined(__GNUC__)
    if ((features & CPU_SSE2) != 0) {
        ingest_row_kernel = ingest_row_sse2;
    }
    if ((features & CPU_AVX2) != 0) {
        ingest_row_kernel = ingest_row_avx2;
    }
#endif
}

// Before main (see cpu/cpu.h).
[[maybe_unused]] static const bool ingest_row_chosen = cpu_choose_kernels(ingest_choose_row);

void ingest_row(const uint32_t* frame, const IngestRow& row, int32_t count) {
    ingest_row_kernel(frame, row, count);
}
