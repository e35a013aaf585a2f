// SPDX-License-Identifier: MIT
// Level changes in 8-bit samples, with hysteresis: a change to low is a
// sample below the low threshold, a change to high one above the high
// threshold, as libltc's decoder sees them (its thresholds move; these do not).
#pragma once

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace ltcextract::detail {

// Set bits of a mask (x86-64's baseline has no popcnt, and the builtin
// would call into libgcc).
inline std::uint32_t set_bits(std::uint64_t x) noexcept {
    x = x - ((x >> 1) & 0x5555555555555555u);
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return static_cast<std::uint32_t>((x * 0x0101010101010101u) >> 56);
}

class EdgeScanner {
public:
    EdgeScanner() noexcept = default;
    EdgeScanner(int low_threshold, int high_threshold, bool starts_low,
                std::int64_t position) noexcept
        : low_(low_threshold), high_(high_threshold), is_low_(starts_low), last_change_(position) {}

    // Scans `count` bytes that start at stream position `position`; calls
    // on_run(length, position_of_change) for every level change among them.
    // The changes of a batch are found first and handed on after, so that
    // the vector scan and the caller's work on a run do not compete for
    // registers.
    template <class OnRun>
    void scan(const std::uint8_t* bytes, std::uint32_t count, std::int64_t position,
              OnRun&& on_run) noexcept {
        for (std::uint32_t done = 0; done < count; done += kBatch) {
            const std::uint32_t n = count - done < kBatch ? count - done : kBatch;
            std::uint16_t at[kBatch];
            const std::uint32_t found = find_changes(bytes + done, n, at);
            hand_on(at, found, position + done, on_run);
        }
    }

    // Takes level changes found before, at offsets `at` (ascending) from
    // `position`, as scan() over the bytes that hold them would have.
    template <class OnRun>
    void replay(const std::uint16_t* at, std::uint32_t count, std::int64_t position,
                OnRun&& on_run) noexcept {
        hand_on(at, count, position, on_run);
        is_low_ = (count % 2 != 0) != is_low_;
    }

    // Counts the samples that lie between the thresholds, from now on.
    void count_between(bool on) noexcept { count_between_ = on; }
    // The count so far, and back to zero.
    std::uint32_t take_between() noexcept {
        const std::uint32_t n = between_;
        between_ = 0;
        return n;
    }

    std::int64_t last_change() const noexcept { return last_change_; }
    bool is_low() const noexcept { return is_low_; }

private:
    static constexpr std::uint32_t kBatch = 256;

    // Calls on_run for the changes at offsets `at` from `position`, each with
    // the run that it ends.
    template <class OnRun>
    void hand_on(const std::uint16_t* at, std::uint32_t count, std::int64_t position,
                 OnRun& on_run) noexcept {
        std::int64_t last = last_change_;
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::int64_t change = position + at[k];
            on_run(static_cast<std::uint32_t>(change - last), change);
            last = change;
        }
        last_change_ = last;
    }

    // The offsets of the level changes in `count` (at most kBatch) bytes,
    // into `at`; returns how many.
    std::uint32_t find_changes(const std::uint8_t* bytes, std::uint32_t count,
                               std::uint16_t* at) noexcept {
        bool is_low = is_low_;
        std::uint32_t between = 0;
        std::uint32_t found = 0;
        std::uint32_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
        // Thirty-two samples a step: compares give the samples past each
        // threshold as bit masks, and the changes are found bit by bit.
        const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
        const __m128i low = _mm_set1_epi8(static_cast<char>(low_ - 128));
        const __m128i high = _mm_set1_epi8(static_cast<char>(high_ - 128));
        for (; i + 32 <= count; i += 32) {
            const __m128i x0 = _mm_xor_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), bias);
            const __m128i x1 = _mm_xor_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16)), bias);
            const std::uint32_t below =
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(x0, low))) |
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(x1, low))) << 16;
            const std::uint32_t above =
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(x0, high))) |
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(x1, high))) << 16;
            if (count_between_) {
                between += set_bits(~(below | above));
            }
            std::uint32_t want = is_low ? above : below;
            while (want != 0) {
                const int bit = __builtin_ctz(want);
                at[found++] = static_cast<std::uint16_t>(i + static_cast<std::uint32_t>(bit));
                is_low = !is_low;
                // The bits above this one (2u << 31 is 0: none).
                const std::uint32_t later = ~((2u << bit) - 1u);
                want = (is_low ? above : below) & later;
            }
        }
#endif
        for (; i < count; ++i) {
            const int s = bytes[i];
            between += (count_between_ && s >= low_ && s <= high_) ? 1u : 0u;
            if (is_low ? s > high_ : s < low_) {
                at[found++] = static_cast<std::uint16_t>(i);
                is_low = !is_low;
            }
        }
        is_low_ = is_low;
        between_ += between;
        return found;
    }

    int low_ = 0;
    int high_ = 255;
    bool is_low_ = false;
    std::int64_t last_change_ = 0;
    bool count_between_ = false;
    std::uint32_t between_ = 0;
};

// Changes between a sample below the centre (0..127) and one at or above it
// (128..255) from each of `count` bytes to the next. libltc's decoder sees
// a level change only at a sample below 128 after one above its high
// threshold (129 at least), or the other way round: at most one more than
// this in the same bytes.
inline std::uint32_t centre_crossings(const std::uint8_t* bytes, std::uint32_t count) noexcept {
    std::uint32_t crossings = 0;
    std::uint32_t i = 0;
    std::uint64_t previous = count > 0 ? bytes[0] >> 7 : 0;  // the side of the sample before
#if defined(__SSE2__) || defined(_M_X64)
    // A sample's top bit is its side: 64 sides a step, and the changes are
    // the bits that differ from the one before.
    for (; i + 64 <= count; i += 64) {
        std::uint64_t sides = 0;
        for (int k = 0; k < 4; ++k) {
            const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16 * k))));
            sides |= static_cast<std::uint64_t>(mask) << (16 * k);
        }
        crossings += set_bits(sides ^ ((sides << 1) | previous));
        previous = sides >> 63;
    }
#endif
    for (; i < count; ++i) {
        const std::uint32_t side = bytes[i] >> 7;
        crossings += side ^ static_cast<std::uint32_t>(previous);
        previous = side;
    }
    return crossings;
}

// Thresholds a quarter of the way from the centre to the extremes on either
// side. The conditioned signal's baseline is the centre; its extremes are
// often overshoots and codec noise well beyond where the levels lie, so
// half of them can be more than a level reaches.
inline int low_threshold(std::uint8_t low) noexcept { return 128 - (128 - low) / 4; }
inline int high_threshold(std::uint8_t high) noexcept { return 128 + (high - 128) / 4; }

}  // namespace ltcextract::detail
