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

class EdgeScanner {
public:
    EdgeScanner() noexcept = default;
    EdgeScanner(int low_threshold, int high_threshold, bool starts_low,
                std::int64_t position) noexcept
        : low_(low_threshold), high_(high_threshold), is_low_(starts_low), last_change_(position) {}

    // Scans `count` bytes that start at stream position `position`; calls
    // on_run(length, position_of_change) for every level change among them.
    template <class OnRun>
    void scan(const std::uint8_t* bytes, std::uint32_t count, std::int64_t position,
              OnRun&& on_run) noexcept {
        std::uint32_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
        // Sixteen samples a step: two compares give the samples past each
        // threshold as bit masks, and the changes are found bit by bit.
        const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
        const __m128i low = _mm_set1_epi8(static_cast<char>(low_ - 128));
        const __m128i high = _mm_set1_epi8(static_cast<char>(high_ - 128));
        for (; i + 16 <= count; i += 16) {
            const __m128i x = _mm_xor_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), bias);
            const auto below = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(x, low)));
            const auto above = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(x, high)));
            if (count_between_) {
                between_ += ones(~(below | above) & 0xffffu);
            }
            std::uint32_t want = is_low_ ? above : below;
            while (want != 0) {
                const int bit = __builtin_ctz(want);
                change(position + i + static_cast<std::uint32_t>(bit), on_run);
                const std::uint32_t later = ~((2u << bit) - 1u);
                want = (is_low_ ? above : below) & later;
            }
        }
#endif
        for (; i < count; ++i) {
            const int s = bytes[i];
            between_ += (count_between_ && s >= low_ && s <= high_) ? 1u : 0u;
            if (is_low_ ? s > high_ : s < low_) {
                change(position + i, on_run);
            }
        }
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

private:
    // Set bits of a 16-bit mask (x86-64's baseline has no popcnt, and the
    // builtin would call into libgcc).
    static std::uint32_t ones(std::uint32_t x) noexcept {
        x = x - ((x >> 1) & 0x5555u);
        x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
        x = (x + (x >> 4)) & 0x0f0fu;
        return (x + (x >> 8)) & 0x1fu;
    }

    template <class OnRun>
    void change(std::int64_t at, OnRun& on_run) noexcept {
        on_run(static_cast<std::uint32_t>(at - last_change_), at);
        last_change_ = at;
        is_low_ = !is_low_;
    }

    int low_ = 0;
    int high_ = 255;
    bool is_low_ = false;
    std::int64_t last_change_ = 0;
    bool count_between_ = false;
    std::uint32_t between_ = 0;
};

// Thresholds at half the excursion from the centre to each level.
inline int low_threshold(std::uint8_t low) noexcept { return 128 - (128 - low) / 2; }
inline int high_threshold(std::uint8_t high) noexcept { return 128 + (high - 128) / 2; }

}  // namespace ltcextract::detail
