// Frame ingestion: the camera's picture folded into the running averages
// and the fast ones written out as the fast picture.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "effect/effect.h"
#include "effect/ingest_rows.h"

void ingest_clear(Effect& effect) {
    for (uint8_t* plane : {effect.fast_r, effect.fast_g, effect.fast_b, effect.slow_r,
                           effect.slow_g, effect.slow_b}) {
        std::memset(plane, 0, sizeof(uint8_t) * EFFECT_PIXELS);
    }
}

// How far ahead of the row being folded in its rows are asked for, and the
// bytes each request brings.  In a window's pass the frame, the averages
// and the picture come from memory, not the caches (the wait for the display
// leaves none of them there), and each of their seven rows of a pass
// crosses into another page every few rows, where the processor's own
// guess of the next bytes stops: asked for a few rows early, they arrive
// while the rows before them are worked on.
constexpr int32_t INGEST_AHEAD_ROWS = 4;
constexpr int32_t INGEST_LINE_BYTES = 64;

// A function of requests alone counts to the compiler as one without
// effects, whose calls it may drop: these are inlined before it judges.
__attribute__((always_inline)) static inline void ingest_prefetch(const void* row, int32_t bytes) {
    const auto* at = static_cast<const uint8_t*>(row);
    for (int32_t b = 0; b < bytes; b += INGEST_LINE_BYTES) {
        __builtin_prefetch(at + b);
    }
}

__attribute__((always_inline)) static inline void ingest_prefetch_row(const Effect& effect,
                                                                      const EffectFrame& frame,
                                                                      int32_t y) {
    const int32_t base = y * EFFECT_WIDTH;
    ingest_prefetch(frame.top_row + y * frame.stride, EFFECT_WIDTH * sizeof(uint32_t));
    ingest_prefetch(effect.pictures.fast + base, EFFECT_WIDTH * sizeof(uint32_t));
    for (const uint8_t* plane : {effect.fast_r, effect.fast_g, effect.fast_b, effect.slow_r,
                                 effect.slow_g, effect.slow_b}) {
        ingest_prefetch(plane + base, EFFECT_WIDTH);
    }
}

void ingest_frame(Effect& effect, const EffectFrame& frame) {
    uint32_t* const picture = effect.pictures.fast;
    for (int32_t y = 0; y < INGEST_AHEAD_ROWS; ++y) {
        ingest_prefetch_row(effect, frame, y);
    }
    for (int32_t y = 0; y < EFFECT_HEIGHT; ++y) {
        if (y + INGEST_AHEAD_ROWS < EFFECT_HEIGHT) {
            ingest_prefetch_row(effect, frame, y + INGEST_AHEAD_ROWS);
        }
        const auto* source = reinterpret_cast<const uint32_t*>(frame.top_row + y * frame.stride);
        const int32_t base = y * EFFECT_WIDTH;
        const IngestRow row{effect.fast_r + base, effect.fast_g + base, effect.fast_b + base,
                            effect.slow_r + base, effect.slow_g + base, effect.slow_b + base,
                            picture + base};
        effect.ingest_row_or[y] = ingest_row(source, row, EFFECT_WIDTH);
    }
    effect.ingest_wrote_picture = true;
}
