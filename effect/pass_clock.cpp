// The pass clock: which ticks fall on a frame, and the passes they run.
#include "effect/pass_clock.h"

PassClock pass_clock_start(int32_t rate) {
    return PassClock{rate, 0, 0};
}

// k x 10^9 / rate, rounded down, without a product that could leave 64
// bits: whole seconds of ticks first, then the ticks within the second.
int64_t pass_clock_tick_ns(int32_t rate, int64_t tick) {
    return tick / rate * PASS_CLOCK_NS_PER_S + tick % rate * PASS_CLOCK_NS_PER_S / rate;
}

// The smallest k whose tick, k x 10^9 / rate rounded down, is at least t:
// rounding down keeps an integer t below it exactly when the unrounded
// value is, so k is t x rate / 10^9 rounded up, split as above.
int64_t pass_clock_first_tick(int32_t rate, int64_t time_ns) {
    const int64_t seconds = time_ns / PASS_CLOCK_NS_PER_S;
    const int64_t within = time_ns % PASS_CLOCK_NS_PER_S;
    return seconds * rate + (within * rate + PASS_CLOCK_NS_PER_S - 1) / PASS_CLOCK_NS_PER_S;
}

int32_t pass_clock_ms(int64_t time_ns) {
    return static_cast<int32_t>(static_cast<uint32_t>(time_ns / PASS_CLOCK_NS_PER_MS));
}

int32_t effect_run_passes(Effect& effect, PassClock& clock, const EffectFrame& frame,
                          int64_t time_ns, int64_t duration_ns) {
    if (time_ns != PASS_CLOCK_NONE) {
        time_ns = time_ns < 0 ? 0 : time_ns;
    }
    // One pass: per frame by choice, or for a frame the clock cannot place.
    if (clock.rate == PASS_RATE_PER_FRAME || time_ns == PASS_CLOCK_NONE ||
        duration_ns == PASS_CLOCK_NONE) {
        if (time_ns != PASS_CLOCK_NONE) {
            clock.last_ms = pass_clock_ms(time_ns);
            if (clock.rate != PASS_RATE_PER_FRAME) {
                // The ticks up to this time are past: a later frame that
                // reaches back over them does not run them again.
                const int64_t after = pass_clock_first_tick(clock.rate, time_ns + 1);
                clock.next_tick = after > clock.next_tick ? after : clock.next_tick;
            }
        }
        effect_step(effect, &frame, clock.last_ms);
        return 1;
    }
    int64_t tick = pass_clock_first_tick(clock.rate, time_ns);
    tick = tick > clock.next_tick ? tick : clock.next_tick;
    const int64_t end = time_ns + (duration_ns > 0 ? duration_ns : 0);
    int32_t passes = 0;
    for (int64_t at = pass_clock_tick_ns(clock.rate, tick); at < end;
         at = pass_clock_tick_ns(clock.rate, ++tick)) {
        clock.last_ms = pass_clock_ms(at);
        effect_step(effect, &frame, clock.last_ms);
        ++passes;
    }
    if (passes > 0) {
        clock.next_tick = tick;
    }
    return passes;
}

int32_t effect_run_frame(Effect& effect, PassClock& clock, const EffectFrame& frame,
                         int64_t time_ns, int64_t duration_ns, uint32_t* out, ptrdiff_t stride) {
    const int32_t passes = effect_run_passes(effect, clock, frame, time_ns, duration_ns);
    // With no pass the glow is as the last pass left it, so drawing it
    // again at that pass's zoom gives the previous picture.
    effect_draw(effect, out, stride);
    return passes;
}
