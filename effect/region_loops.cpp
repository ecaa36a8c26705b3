// The region's sweep, one copy of its vectorised loops (see stage_loops.h):
// the flags of one row, a byte per column as the loops compute them, then
// packed to a bit per column to find runs in.  The AVX2 copy computes the
// flags of its rows with AVX2 instructions written out instead, eight
// columns at a time straight to their bits; the plain copy is the
// definition it is tested against.
#include <cstddef>
#include <cstring>

#include "effect/stage_loops.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

static int32_t region_next_lit_row(const uint32_t* picture, int32_t y, uint32_t tops) {
    for (; y < EFFECT_HEIGHT; ++y) {
        const uint32_t* __restrict row = picture + static_cast<ptrdiff_t>(y) * EFFECT_WIDTH;
        uint32_t high = 0;
        for (int32_t x = 0; x < EFFECT_WIDTH; ++x) {
            high |= row[x];
        }
        if ((high & tops) != 0) {
            return y;
        }
    }
    return EFFECT_HEIGHT;
}

#if defined(__AVX2__)

// Eight pixels of a row whose channels are 0 to 255 give their squared
// sums with two pmaddwd: the pixel masked to 0x00FF00FF holds red in its
// high half and blue in its low half, so that multiplied by itself and the
// pair products summed it gives red^2 + blue^2; green shifted down and
// masked to its own low half gives green^2 the same way.  A difference from
// the slow averages, taken in 16-bit halves (psubw), is -255 to
// 255 in each half and squares the same way.  The comparisons give a lane
// of ones per flagged pixel, and movmskps takes one bit per lane.

static __m256i region_red_blue(__m256i p) {
    return _mm256_and_si256(p, _mm256_set1_epi32(0x00FF00FF));
}
static __m256i region_green(__m256i p) {
    return _mm256_and_si256(_mm256_srli_epi32(p, 8), _mm256_set1_epi32(0xFF));
}
static uint64_t region_lanes_bits(__m256i flags) {
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(flags)));
}

static bool region_flag_bright(const uint32_t* __restrict row, uint64_t* bright,
                               int32_t bright_sum) {
    uint64_t any = 0;
    for (int32_t w = 0; w < REGION_WORDS; ++w) {
        uint64_t word = 0;
        for (int32_t k = 0; k < 8; ++k) {
            const __m256i p =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + w * 64 + k * 8));
            const __m256i rb = region_red_blue(p);
            const __m256i g = region_green(p);
            const __m256i sum =
                _mm256_add_epi32(_mm256_madd_epi16(rb, rb), _mm256_madd_epi16(g, g));
            word |= region_lanes_bits(_mm256_cmpgt_epi32(sum, _mm256_set1_epi32(bright_sum)))
                    << (k * 8);
        }
        bright[w] = word;
    }
    bright[0] &= ~uint64_t{1};
    for (int32_t w = 0; w < REGION_WORDS; ++w) {
        any |= bright[w];
    }
    return any != 0;
}

static __m256i region_load_slow(const uint8_t* slow) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(slow)));
}

static bool region_flag_moving(const uint32_t* __restrict row, const uint8_t* __restrict sr,
                               const uint8_t* __restrict sg, const uint8_t* __restrict sb,
                               const uint64_t* bright, uint64_t* moving, int32_t moving_sum) {
    uint64_t any = 0;
    for (int32_t w = 0; w < REGION_WORDS; ++w) {
        uint64_t word = 0;
        for (int32_t k = 0; k < 8; ++k) {
            const int32_t x = w * 64 + k * 8;
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
            const __m256i slow_rb = _mm256_or_si256(_mm256_slli_epi32(region_load_slow(sr + x), 16),
                                                    region_load_slow(sb + x));
            const __m256i drb = _mm256_sub_epi16(region_red_blue(p), slow_rb);
            const __m256i dg = _mm256_sub_epi16(region_green(p), region_load_slow(sg + x));
            const __m256i d2 =
                _mm256_add_epi32(_mm256_madd_epi16(drb, drb), _mm256_madd_epi16(dg, dg));
            word |= region_lanes_bits(_mm256_cmpgt_epi32(d2, _mm256_set1_epi32(moving_sum)))
                    << (k * 8);
        }
        moving[w] = word & bright[w];
        any |= moving[w];
    }
    return any != 0;
}

#else

static int32_t region_channel_square(uint32_t pixel, int32_t shift) {
    const auto v = static_cast<int32_t>((pixel >> shift) & 0xFF);
    return v * v;
}

// Eight flag bytes of 0 or 1, column x + k in byte k, as the bits 0 to 7:
// the multiplication moves byte k to bit 56 + k, and no two bytes' products
// meet in the top byte.
static constexpr uint64_t region_gather(uint64_t bytes) {
    return (bytes * 0x0102040810204080u) >> 56;
}

static constexpr bool region_gather_exact() {
    for (uint32_t pattern = 0; pattern < 256; ++pattern) {
        uint64_t bytes = 0;
        for (int32_t k = 0; k < 8; ++k) {
            bytes |= static_cast<uint64_t>((pattern >> k) & 1) << (8 * k);
        }
        if (region_gather(bytes) != pattern) {
            return false;
        }
    }
    return true;
}
static_assert(region_gather_exact(), "every pattern of eight flags is gathered exactly");

static uint64_t region_pack8(const uint8_t* flags) {
    uint64_t bytes;
    std::memcpy(&bytes, flags, sizeof bytes);
    return region_gather(bytes);
}

static void region_pack(const uint8_t* flags, uint64_t* bits) {
    for (int32_t w = 0; w < REGION_WORDS; ++w) {
        uint64_t word = 0;
        for (int32_t k = 0; k < 8; ++k) {
            word |= region_pack8(flags + w * 64 + k * 8) << (k * 8);
        }
        bits[w] = word;
    }
}

static bool region_flag_bright(const uint32_t* __restrict row, uint64_t* bright,
                               int32_t bright_sum) {
    uint8_t bytes[EFFECT_WIDTH];
    for (int32_t x = 0; x < EFFECT_WIDTH; ++x) {
        const uint32_t p = row[x];
        const int32_t sum = region_channel_square(p, 16) + region_channel_square(p, 8) +
                            region_channel_square(p, 0);
        bytes[x] = sum > bright_sum ? 1 : 0;
    }
    region_pack(bytes, bright);
    bright[0] &= ~uint64_t{1};
    uint64_t any = 0;
    for (int32_t w = 0; w < REGION_WORDS; ++w) {
        any |= bright[w];
    }
    return any != 0;
}

static bool region_flag_moving(const uint32_t* __restrict row, const uint8_t* __restrict sr,
                               const uint8_t* __restrict sg, const uint8_t* __restrict sb,
                               const uint64_t* bright, uint64_t* moving, int32_t moving_sum) {
    uint8_t bytes[EFFECT_WIDTH];
    for (int32_t x = 0; x < EFFECT_WIDTH; ++x) {
        const uint32_t p = row[x];
        const int32_t dr = static_cast<int32_t>((p >> 16) & 0xFF) - sr[x];
        const int32_t dg = static_cast<int32_t>((p >> 8) & 0xFF) - sg[x];
        const int32_t db = static_cast<int32_t>(p & 0xFF) - sb[x];
        const int32_t d2 = dr * dr + dg * dg + db * db;
        bytes[x] = d2 > moving_sum ? 1 : 0;
    }
    region_pack(bytes, moving);
    uint64_t any = 0;
    for (int32_t w = 0; w < REGION_WORDS; ++w) {
        moving[w] &= bright[w];
        any |= moving[w];
    }
    return any != 0;
}

#endif

extern const RegionLoops STAGE_COPY(region_loops) = {region_next_lit_row, region_flag_bright,
                                                     region_flag_moving};
