// Test rows for the pixel routines: a row placed at a chosen misalignment
// inside a buffer of seeded random bytes, with guard bytes on both sides.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

// The rows' seeded random numbers: SplitMix64, whose state is one word.  A
// comparison fills rows anew for each of tens of thousands of layouts, and
// a Mersenne Twister's seeding (624 words a row) and draws were then most
// of its time, under the sanitizers most of all.
inline uint64_t next_row_random(uint64_t& state) {
    state += 0x9E3779B97F4A7C15u;
    uint64_t mixed = state;
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9u;
    mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBu;
    return mixed ^ (mixed >> 31);
}

// Bytes that favour the values where pixel arithmetic goes wrong: 0 and 255
// a quarter of the time each, anything else the rest.
inline uint8_t row_byte(uint64_t& random) {
    const uint64_t value = next_row_random(random);
    const uint64_t kind = value >> 62;
    return kind == 0 ? 0 : (kind == 1 ? 255 : static_cast<uint8_t>(value));
}

class GuardedRow {
public:
    static constexpr size_t GUARD = 64;

    // bytes long, starting offset bytes past a 64-byte boundary (a cache
    // line), with guard_after bytes behind it: 0 for a source row, so that
    // any read past its end leaves the allocation and faults under
    // AddressSanitizer.
    GuardedRow(size_t bytes, size_t offset, uint32_t seed, size_t guard_after = GUARD)
        : start_(GUARD + offset),
          bytes_(bytes),
          size_(GUARD + offset + bytes + guard_after),
          storage_(static_cast<uint8_t*>(::operator new(size_, std::align_val_t(GUARD)))) {
        uint64_t random = seed;
        for (size_t i = 0; i < size_; ++i) {
            storage_[i] = row_byte(random);
        }
        original_.assign(storage_, storage_ + size_);
    }
    ~GuardedRow() { ::operator delete(storage_, std::align_val_t(GUARD)); }
    GuardedRow(const GuardedRow&) = delete;
    GuardedRow& operator=(const GuardedRow&) = delete;
    GuardedRow(GuardedRow&& other) noexcept
        : start_(other.start_),
          bytes_(other.bytes_),
          size_(other.size_),
          storage_(other.storage_),
          original_(std::move(other.original_)) {
        other.storage_ = nullptr;
    }

    static GuardedRow source(size_t bytes, size_t offset, uint32_t seed) {
        return GuardedRow(bytes, offset, seed, 0);
    }

    // A source row whose pixels' top bytes, their opacities, are what
    // opacity(pixel, its random top byte) gives.
    template <typename Opacity>
    static GuardedRow source_with_opacities(size_t bytes, size_t offset, uint32_t seed,
                                            Opacity opacity) {
        GuardedRow row(bytes, offset, seed, 0);
        for (size_t i = 3; i < bytes; i += 4) {
            row.data()[i] = opacity(i / 4, row.data()[i]);
        }
        row.original_.assign(row.storage_, row.storage_ + row.size_);
        return row;
    }

    uint8_t* data() { return storage_ + start_; }
    uint32_t* pixels() { return reinterpret_cast<uint32_t*>(data()); }

    // Nothing written before the row or after it.
    ::testing::AssertionResult guards_intact() const { return compare(false); }
    // Nothing written at all.
    ::testing::AssertionResult unchanged() const { return compare(true); }

private:
    ::testing::AssertionResult compare(bool include_row) const {
        for (size_t i = 0; i < size_; ++i) {
            const bool in_row = i >= start_ && i < start_ + bytes_;
            if ((include_row || !in_row) && storage_[i] != original_[i]) {
                return ::testing::AssertionFailure()
                       << "byte " << static_cast<long>(i) - static_cast<long>(start_)
                       << " from the row's start changed";
            }
        }
        return ::testing::AssertionSuccess();
    }

    size_t start_;
    size_t bytes_;
    size_t size_;
    uint8_t* storage_;
    std::vector<uint8_t> original_;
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

// Every length with the source 0 to 7 bytes past a 64-byte boundary and
// the destination 0 to 31 past one (every place against the 32-byte
// registers of the widest kernels): check(length, source_offset,
// destination_offset, seed) with a seed of its own for each, under a trace
// naming them.  Stops at the first fatal failure.
template <typename Length, typename Check>
void for_each_row_layout(const std::vector<Length>& lengths, Check check) {
    constexpr size_t SOURCE_OFFSETS = 8;
    constexpr size_t DESTINATION_OFFSETS = 32;
    for (Length length : lengths) {
        for (size_t source_offset = 0; source_offset < SOURCE_OFFSETS; ++source_offset) {
            for (size_t destination_offset = 0; destination_offset < DESTINATION_OFFSETS;
                 ++destination_offset) {
                SCOPED_TRACE(::testing::Message()
                             << "length " << length << ", source offset " << source_offset
                             << ", destination offset " << destination_offset);
                const uint32_t seed =
                    static_cast<uint32_t>(length) * 256 +
                    static_cast<uint32_t>(source_offset * DESTINATION_OFFSETS + destination_offset);
                check(length, source_offset, destination_offset, seed);
                if (::testing::Test::HasFatalFailure()) {
                    return;
                }
            }
        }
    }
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
