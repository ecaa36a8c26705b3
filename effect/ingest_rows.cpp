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
#include "effect/ingest_rows.h"

#include <cstring>

#if CPU_X86_64 && defined(__GNUC__)
#include <immintrin.h>
#endif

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
    row.fast_r[x] = r;
    row.fast_g[x] = g;
    row.fast_b[x] = b;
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
static uint32_t ingest_or_lanes_sse2(__m128i v) {
    v = _mm_or_si128(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_or_si128(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}
static __m128i ingest_fast_sse2(__m128i old, __m128i value) {
    return _mm_srli_epi32(_mm_madd_epi16(_mm_or_si128(old, value), _mm_set1_epi32(PAIRS_FAST)), 2);
}
static __m128i ingest_slow_sse2(__m128i old, __m128i value) {
    return _mm_mulhi_epu16(_mm_madd_epi16(_mm_or_si128(old, value), _mm_set1_epi32(PAIRS_SLOW)),
                           _mm_set1_epi16(SLOW_RECIPROCAL));
}

uint32_t ingest_row_sse2(const uint32_t* frame, const IngestRow& row, int32_t count) {
    int32_t* const fast_r = row.fast_r;
    int32_t* const fast_g = row.fast_g;
    int32_t* const fast_b = row.fast_b;
    uint8_t* const slow_r = row.slow_r;
    uint8_t* const slow_g = row.slow_g;
    uint8_t* const slow_b = row.slow_b;
    uint32_t* const picture = row.picture;
    const __m128i high = _mm_set1_epi32(CHANNEL_HIGH);
    __m128i written = _mm_setzero_si128();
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
        written = _mm_or_si128(written, pixels);
    }
    return ingest_or_lanes_sse2(written) | ingest_tail(frame, row, x, count);
}

// ---- AVX2 -----------------------------------------------------------------

#define INGEST_AVX2 __attribute__((target("avx2")))

INGEST_AVX2 static __m256i ingest_load_avx2(const int32_t* plane) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane));
}
INGEST_AVX2 static void ingest_store_avx2(int32_t* plane, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane), v);
}
// Eight slow averages, bytes, widened to 32-bit lanes.
INGEST_AVX2 static __m256i ingest_load_bytes_avx2(const uint8_t* plane) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(plane)));
}
// Thirty-two slow averages, four groups of eight in 32-bit lanes, narrowed
// to bytes in one store.  Every lane is 0 to 255, so no pack saturates; the
// packs work within each 128-bit half, which leaves the groups' halves (four
// pixels each) in the order 0, 2, 4, 6, 1, 3, 5, 7, and one permutation of
// the 32-bit lanes puts them back.
INGEST_AVX2 static void ingest_store_bytes_avx2(uint8_t* plane, const __m256i (&v)[4]) {
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packs_epi32(v[0], v[1]), _mm256_packs_epi32(v[2], v[3]));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane),
                        _mm256_permutevar8x32_epi32(bytes, order));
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

// Thirty-two pixels a round, in four groups of eight, so that the slow
// averages of the round go out in one store per plane.
constexpr int32_t INGEST_AVX2_GROUPS = 4;
constexpr int32_t INGEST_AVX2_ROUND = 8 * INGEST_AVX2_GROUPS;

INGEST_AVX2 uint32_t ingest_row_avx2(const uint32_t* frame, const IngestRow& row, int32_t count) {
    int32_t* const fast_r = row.fast_r;
    int32_t* const fast_g = row.fast_g;
    int32_t* const fast_b = row.fast_b;
    uint8_t* const slow_r = row.slow_r;
    uint8_t* const slow_g = row.slow_g;
    uint8_t* const slow_b = row.slow_b;
    uint32_t* const picture = row.picture;
    const __m256i high = _mm256_set1_epi32(CHANNEL_HIGH);
    __m256i written = _mm256_setzero_si256();
    int32_t x = 0;
    for (; x + INGEST_AVX2_ROUND <= count; x += INGEST_AVX2_ROUND) {
        __m256i new_slow_r[INGEST_AVX2_GROUPS];
        __m256i new_slow_g[INGEST_AVX2_GROUPS];
        __m256i new_slow_b[INGEST_AVX2_GROUPS];
        for (int32_t k = 0; k < INGEST_AVX2_GROUPS; ++k) {
            const int32_t at = x + 8 * k;
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frame + at));
            const __m256i old_fast_r = ingest_load_avx2(fast_r + at);
            const __m256i old_fast_g = ingest_load_avx2(fast_g + at);
            const __m256i old_fast_b = ingest_load_avx2(fast_b + at);
            const __m256i old_slow_r = ingest_load_bytes_avx2(slow_r + at);
            const __m256i old_slow_g = ingest_load_bytes_avx2(slow_g + at);
            const __m256i old_slow_b = ingest_load_bytes_avx2(slow_b + at);
            const __m256i red = _mm256_and_si256(p, high);
            const __m256i green = _mm256_and_si256(_mm256_slli_epi32(p, 8), high);
            const __m256i blue = _mm256_and_si256(_mm256_slli_epi32(p, 16), high);
            const __m256i r = ingest_fast_avx2(old_fast_r, red);
            const __m256i g = ingest_fast_avx2(old_fast_g, green);
            const __m256i b = ingest_fast_avx2(old_fast_b, blue);
            ingest_store_avx2(fast_r + at, r);
            ingest_store_avx2(fast_g + at, g);
            ingest_store_avx2(fast_b + at, b);
            new_slow_r[k] = ingest_slow_avx2(old_slow_r, red);
            new_slow_g[k] = ingest_slow_avx2(old_slow_g, green);
            new_slow_b[k] = ingest_slow_avx2(old_slow_b, blue);
            const __m256i pixels = _mm256_or_si256(
                _mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_slli_epi32(g, 8)), b);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(picture + at), pixels);
            written = _mm256_or_si256(written, pixels);
        }
        ingest_store_bytes_avx2(slow_r + x, new_slow_r);
        ingest_store_bytes_avx2(slow_g + x, new_slow_g);
        ingest_store_bytes_avx2(slow_b + x, new_slow_b);
    }
    const __m128i halves =
        _mm_or_si128(_mm256_castsi256_si128(written), _mm256_extracti128_si256(written, 1));
    return ingest_or_lanes_sse2(halves) | ingest_tail(frame, row, x, count);
}

#endif

IngestRowFn ingest_row_kernel = ingest_row_c;

// The features go unread where only the plain row is built.
static void ingest_choose_row([[maybe_unused]] uint32_t features) {
    ingest_row_kernel = ingest_row_c;
#if CPU_X86_64 && defined(__GNUC__)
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
