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

void ingest_frame(Effect& effect, const EffectFrame& frame) {
    uint32_t* const picture = effect.pictures.fast;
    for (int32_t y = 0; y < EFFECT_HEIGHT; ++y) {
        const auto* source = reinterpret_cast<const uint32_t*>(frame.top_row + y * frame.stride);
        const int32_t base = y * EFFECT_WIDTH;
        const IngestRow row{effect.fast_r + base, effect.fast_g + base, effect.fast_b + base,
                            effect.slow_r + base, effect.slow_g + base, effect.slow_b + base,
                            picture + base};
        effect.ingest_row_or[y] = ingest_row(source, row, EFFECT_WIDTH);
    }
    effect.ingest_wrote_picture = true;
}
