// The SSE2 and AVX2 kernels of the ingestion row: one source, compiled once
// per level (effect/CMakeLists.txt), its entry named with the level's
// suffix (INGEST_COPY_SUFFIX: _sse2, _avx2 with -mavx2).  The copy built
// for AVX2 works on eight pixels to a register, the other on four; only the
// register primitives at the top differ, and the loop over the row and the
// arithmetic are written once below them.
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
//
// A copy defines nothing but static functions and its entry and calls
// nothing but the intrinsics and the plain row, so that no inline function
// of a header gets an AVX2 body that the linker could keep for the other
// copy too (the test LevelKernelFilesShareNoCode looks for such bodies).
#if defined(__AVX2__)
#include <immintrin.h>
#else
#include <emmintrin.h>
#endif

#include <cstring>

#include "effect/ingest_rows.h"

#define INGEST_COPY_JOIN(name, suffix) name##suffix
#define INGEST_COPY_NAME(name, suffix) INGEST_COPY_JOIN(name, suffix)
#define INGEST_COPY(name) INGEST_COPY_NAME(name, INGEST_COPY_SUFFIX)

namespace {

// A register of GROUP pixels, GROUPS of them a round, and the names of the
// intrinsics that the two levels spell alike: INGEST_V (_mm256_ or _mm_
// before the same name), and INGEST_WHOLE for those of the whole register
// (_si256 or _si128 after it).
#if defined(__AVX2__)
#define INGEST_V(name) _mm256_##name
#define INGEST_WHOLE(name) _mm256_##name##_si256
typedef __m256i Reg;
constexpr int32_t GROUP = 8;
// Thirty-two pixels a round, in four groups of eight, so that the
// averages of the round go out in one store per plane.
constexpr int32_t GROUPS = 4;
#else
#define INGEST_V(name) _mm_##name
#define INGEST_WHOLE(name) _mm_##name##_si128
typedef __m128i Reg;
constexpr int32_t GROUP = 4;
constexpr int32_t GROUPS = 1;
#endif
constexpr int32_t ROUND = GROUP * GROUPS;

// 0x00010003: the pairs (3, 1); 0x00010014: (20, 1).
constexpr int32_t PAIRS_FAST = 0x00010003;
constexpr int32_t PAIRS_SLOW = 0x00010014;
constexpr int16_t SLOW_RECIPROCAL = 3121;
constexpr int32_t CHANNEL_HIGH = 0x00FF0000;

inline Reg ingest_load(const void* plane) {
    return INGEST_WHOLE(loadu)(reinterpret_cast<const Reg*>(plane));
}
inline void ingest_store(void* plane, Reg v) {
    INGEST_WHOLE(storeu)(reinterpret_cast<Reg*>(plane), v);
}

// Four lanes' OR.
inline uint32_t ingest_or_lanes(__m128i v) {
    v = _mm_or_si128(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_or_si128(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

#if defined(__AVX2__)

// Eight averages, bytes, widened to 32-bit lanes.
inline Reg ingest_load_bytes(const uint8_t* plane) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(plane)));
}
// A round's averages of one plane, four groups of eight in 32-bit lanes, narrowed
// to bytes in one store.  Every lane is 0 to 255, so no pack saturates; the
// packs work within each 128-bit half, which leaves the groups' halves (four
// pixels each) in the order 0, 2, 4, 6, 1, 3, 5, 7, and one permutation of
// the 32-bit lanes puts them back.
inline void ingest_store_bytes(uint8_t* plane, const Reg (&v)[GROUPS]) {
    const Reg bytes =
        _mm256_packus_epi16(_mm256_packs_epi32(v[0], v[1]), _mm256_packs_epi32(v[2], v[3]));
    const Reg order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    ingest_store(plane, _mm256_permutevar8x32_epi32(bytes, order));
}
inline uint32_t ingest_or_pixels(Reg v) {
    return ingest_or_lanes(_mm_or_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

#else

// Four averages, bytes, widened to 32-bit lanes and narrowed back.
inline Reg ingest_load_bytes(const uint8_t* plane) {
    int32_t word;
    std::memcpy(&word, plane, sizeof word);
    const Reg zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
}
inline void ingest_store_bytes(uint8_t* plane, const Reg (&v)[GROUPS]) {
    // Every lane is 0 to 255, so neither pack saturates.
    const Reg words = _mm_packs_epi32(v[0], v[0]);
    const int32_t word = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(plane, &word, sizeof word);
}
inline uint32_t ingest_or_pixels(Reg v) {
    return ingest_or_lanes(v);
}

#endif

inline Reg ingest_fast_lanes(Reg old, Reg value) {
    return INGEST_V(srli_epi32)(
        INGEST_V(madd_epi16)(INGEST_WHOLE(or)(old, value), INGEST_V(set1_epi32)(PAIRS_FAST)), 2);
}
inline Reg ingest_slow_lanes(Reg old, Reg value) {
    return INGEST_V(mulhi_epu16)(
        INGEST_V(madd_epi16)(INGEST_WHOLE(or)(old, value), INGEST_V(set1_epi32)(PAIRS_SLOW)),
        INGEST_V(set1_epi16)(SLOW_RECIPROCAL));
}

}  // namespace

// The row's pointers go into locals first (a vector store may alias
// anything, and the pointers would be read again after every one), and a
// round's averages are all loaded before any is stored: the planes lie a
// whole number of 4 KiB pages apart, and a load behind a store to the same
// place in another page waits for it.  The plain row takes the pixels left
// over from the rounds.
uint32_t INGEST_COPY(ingest_row)(const uint32_t* frame, const IngestRow& row, int32_t count) {
    uint8_t* const fast_r = row.fast_r;
    uint8_t* const fast_g = row.fast_g;
    uint8_t* const fast_b = row.fast_b;
    uint8_t* const slow_r = row.slow_r;
    uint8_t* const slow_g = row.slow_g;
    uint8_t* const slow_b = row.slow_b;
    uint32_t* const picture = row.picture;
    const Reg high = INGEST_V(set1_epi32)(CHANNEL_HIGH);
    Reg written = INGEST_WHOLE(setzero)();
    int32_t x = 0;
    for (; x + ROUND <= count; x += ROUND) {
        Reg new_fast_r[GROUPS];
        Reg new_fast_g[GROUPS];
        Reg new_fast_b[GROUPS];
        Reg new_slow_r[GROUPS];
        Reg new_slow_g[GROUPS];
        Reg new_slow_b[GROUPS];
        for (int32_t k = 0; k < GROUPS; ++k) {
            const int32_t at = x + GROUP * k;
            const Reg p = ingest_load(frame + at);
            const Reg old_fast_r = ingest_load_bytes(fast_r + at);
            const Reg old_fast_g = ingest_load_bytes(fast_g + at);
            const Reg old_fast_b = ingest_load_bytes(fast_b + at);
            const Reg old_slow_r = ingest_load_bytes(slow_r + at);
            const Reg old_slow_g = ingest_load_bytes(slow_g + at);
            const Reg old_slow_b = ingest_load_bytes(slow_b + at);
            const Reg red = INGEST_WHOLE(and)(p, high);
            const Reg green = INGEST_WHOLE(and)(INGEST_V(slli_epi32)(p, 8), high);
            const Reg blue = INGEST_WHOLE(and)(INGEST_V(slli_epi32)(p, 16), high);
            const Reg r = ingest_fast_lanes(old_fast_r, red);
            const Reg g = ingest_fast_lanes(old_fast_g, green);
            const Reg b = ingest_fast_lanes(old_fast_b, blue);
            new_fast_r[k] = r;
            new_fast_g[k] = g;
            new_fast_b[k] = b;
            new_slow_r[k] = ingest_slow_lanes(old_slow_r, red);
            new_slow_g[k] = ingest_slow_lanes(old_slow_g, green);
            new_slow_b[k] = ingest_slow_lanes(old_slow_b, blue);
            const Reg pixels = INGEST_WHOLE(or)(
                INGEST_WHOLE(or)(INGEST_V(slli_epi32)(r, 16), INGEST_V(slli_epi32)(g, 8)), b);
            ingest_store(picture + at, pixels);
            written = INGEST_WHOLE(or)(written, pixels);
        }
        ingest_store_bytes(fast_r + x, new_fast_r);
        ingest_store_bytes(fast_g + x, new_fast_g);
        ingest_store_bytes(fast_b + x, new_fast_b);
        ingest_store_bytes(slow_r + x, new_slow_r);
        ingest_store_bytes(slow_g + x, new_slow_g);
        ingest_store_bytes(slow_b + x, new_slow_b);
    }
    if (x == count) {
        return ingest_or_pixels(written);
    }
    const IngestRow rest = {fast_r + x, fast_g + x, fast_b + x, slow_r + x,
                            slow_g + x, slow_b + x, picture + x};
    return ingest_or_pixels(written) | ingest_row_c(frame + x, rest, count - x);
}
