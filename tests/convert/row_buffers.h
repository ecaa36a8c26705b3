// Test rows for the pixel routines: a row placed at a chosen misalignment
// inside a buffer of seeded random bytes, with guard bytes on both sides.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

// Bytes that favour the values where pixel arithmetic goes wrong: 0 and 255
// a quarter of the time each, anything else the rest.
inline uint8_t row_byte(std::mt19937& random) {
    const uint32_t value = random();
    const uint32_t kind = value >> 30;
    return kind == 0 ? 0 : (kind == 1 ? 255 : static_cast<uint8_t>(value));
}

class GuardedRow {
public:
    static constexpr size_t GUARD = 16;

    // bytes long, starting offset bytes past an 8-byte boundary.
    GuardedRow(size_t bytes, size_t offset, uint32_t seed)
        : bytes_(bytes), offset_(offset), storage_((GUARD + offset + bytes + GUARD + 7) / 8) {
        std::mt19937 random(seed);
        uint8_t* all = reinterpret_cast<uint8_t*>(storage_.data());
        for (size_t i = 0; i < storage_.size() * 8; ++i) {
            all[i] = row_byte(random);
        }
        original_ = storage_;
    }

    uint8_t* data() { return reinterpret_cast<uint8_t*>(storage_.data()) + GUARD + offset_; }
    uint32_t* pixels() { return reinterpret_cast<uint32_t*>(data()); }

    // Nothing written before the row or after it.
    ::testing::AssertionResult guards_intact() const { return compare(false); }
    // Nothing written at all.
    ::testing::AssertionResult unchanged() const { return compare(true); }

private:
    ::testing::AssertionResult compare(bool include_row) const {
        const uint8_t* now = reinterpret_cast<const uint8_t*>(storage_.data());
        const uint8_t* before = reinterpret_cast<const uint8_t*>(original_.data());
        for (size_t i = 0; i < storage_.size() * 8; ++i) {
            const bool in_row = i >= GUARD + offset_ && i < GUARD + offset_ + bytes_;
            if ((include_row || !in_row) && now[i] != before[i]) {
                return ::testing::AssertionFailure()
                       << "byte " << static_cast<long>(i) - static_cast<long>(GUARD + offset_)
                       << " from the row's start changed";
            }
        }
        return ::testing::AssertionSuccess();
    }

    size_t bytes_;
    size_t offset_;
    std::vector<uint64_t> storage_;
    std::vector<uint64_t> original_;
};

// The same bytes, or where the first difference lies.
inline ::testing::AssertionResult same_bytes(const uint8_t* actual, const uint8_t* expected,
                                             size_t bytes, size_t bytes_per_pixel) {
    for (size_t i = 0; i < bytes; ++i) {
        if (actual[i] != expected[i]) {
            return ::testing::AssertionFailure()
                   << "byte " << i << " (pixel " << i / bytes_per_pixel << ") is "
                   << static_cast<int>(actual[i]) << ", expected " << static_cast<int>(expected[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

// Extended-precision arithmetic runs on the x87 registers, which MMX shares:
// left in use by an MMX routine that did not clear its state, they turn this
// into NaN.
inline long double x87_result() {
    volatile long double a = 1.5L;
    volatile long double b = 2.25L;
    volatile long double c = 0.125L;
    return a * b + c / a;
}

inline constexpr long double X87_EXPECTED = 1.5L * 2.25L + 0.125L / 1.5L;
