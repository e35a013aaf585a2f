// SPDX-License-Identifier: MIT
// Level changes in 8-bit samples, with hysteresis: a change to low is a
// sample below the low threshold, a change to high one above the high
// threshold, as libltc's decoder sees them (its thresholds move; these do not).
// Each run between two changes is also watched for a pulse the thresholds
// do not see as two changes: a dip more than half way from the centre to the
// far threshold, then a return past the run's own.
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
        : low_(low_threshold), high_(high_threshold), half_low_(128 - (128 - low_threshold) / 2),
          half_high_(128 + (high_threshold - 128) / 2), is_low_(starts_low),
          last_change_(position) {}

    // Scans `count` bytes that start at stream position `position`; calls
    // on_run(length, position_of_change, pulsed) for every level change among
    // them (`pulsed`: the run it ends held a pulse).
    // The changes of a batch are found first and handed on after, so that
    // the vector scan and the caller's work on a run do not compete for
    // registers.
    template <class OnRun>
    void scan(const std::uint8_t* bytes, std::uint32_t count, std::int64_t position,
              OnRun&& on_run) noexcept {
        for (std::uint32_t done = 0; done < count; done += kBatch) {
            const std::uint32_t n = count - done < kBatch ? count - done : kBatch;
            std::uint16_t at[kBatch];
            bool pulsed[kBatch];
            const std::uint32_t found = find_changes(bytes + done, n, at, pulsed);
            hand_on(at, pulsed, found, position + done, on_run);
        }
    }

    // Takes level changes found before, at offsets `at` (ascending) from
    // `position`, with their runs' pulses, as scan() over the bytes that hold
    // them would have. The run after the last of them is looked at afresh:
    // scan() goes on from the sample after it.
    template <class OnRun>
    void replay(const std::uint16_t* at, const bool* pulsed, std::uint32_t count,
                std::int64_t position, OnRun&& on_run) noexcept {
        hand_on(at, pulsed, count, position, on_run);
        is_low_ = (count % 2 != 0) != is_low_;
        if (count > 0) run_ = RunState{};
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
    // The run since the last change has held a pulse.
    bool run_pulsed() const noexcept { return run_.pulsed; }
    bool is_low() const noexcept { return is_low_; }

private:
    static constexpr std::uint32_t kBatch = 256;

    // Where a run stands: it dipped half way to the far threshold, and then
    // came back past its own (a pulse).
    struct RunState {
        std::uint32_t dipped = 0;  // all ones once it has
        bool pulsed = false;
    };

    // Calls on_run for the changes at offsets `at` from `position`, each with
    // the run that it ends.
    template <class OnRun>
    void hand_on(const std::uint16_t* at, const bool* pulsed, std::uint32_t count,
                 std::int64_t position, OnRun& on_run) noexcept {
        std::int64_t last = last_change_;
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::int64_t change = position + at[k];
            on_run(static_cast<std::uint32_t>(change - last), change, pulsed[k]);
            last = change;
        }
        last_change_ = last;
    }

    // Follows the run over the samples whose bits are set in `span`: `dips`
    // those half way to the far threshold, `back` those past the run's own.
    // Without branches: the samples after the run's first dip are all of
    // them once it has dipped, else those above the lowest dip here (none
    // where there is none, or where it is the last bit).
    static void follow_run(std::uint32_t dips, std::uint32_t back, std::uint32_t span,
                           RunState& run) noexcept {
        const std::uint32_t dip = dips & span;
        const std::uint32_t after = run.dipped | (0u - ((dip & (0u - dip)) << 1));
        run.pulsed = run.pulsed || (back & span & after) != 0;
        run.dipped |= 0u - static_cast<std::uint32_t>(dip != 0);
    }

    // The offsets of the level changes in `count` (at most kBatch) bytes,
    // into `at`, and whether each one's run held a pulse; returns how many.
    std::uint32_t find_changes(const std::uint8_t* bytes, std::uint32_t count, std::uint16_t* at,
                               bool* pulsed) noexcept {
        bool is_low = is_low_;
        RunState run = run_;
        std::uint32_t between = 0;
        std::uint32_t found = 0;
        std::uint32_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
        // Thirty-two samples a step: compares give the samples past each
        // threshold (and half way to it) as bit masks, and the changes are
        // found bit by bit.
        const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
        const __m128i low = _mm_set1_epi8(static_cast<char>(low_ - 128));
        const __m128i high = _mm_set1_epi8(static_cast<char>(high_ - 128));
        const __m128i half_low = _mm_set1_epi8(static_cast<char>(half_low_ - 128));
        const __m128i half_high = _mm_set1_epi8(static_cast<char>(half_high_ - 128));
        const auto mask = [](__m128i a, __m128i b) {
            return static_cast<std::uint32_t>(_mm_movemask_epi8(a)) |
                   static_cast<std::uint32_t>(_mm_movemask_epi8(b)) << 16;
        };
        for (; i + 32 <= count; i += 32) {
            const __m128i x0 = _mm_xor_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), bias);
            const __m128i x1 = _mm_xor_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16)), bias);
            const std::uint32_t below = mask(_mm_cmplt_epi8(x0, low), _mm_cmplt_epi8(x1, low));
            const std::uint32_t above = mask(_mm_cmpgt_epi8(x0, high), _mm_cmpgt_epi8(x1, high));
            const std::uint32_t below_half =
                mask(_mm_cmplt_epi8(x0, half_low), _mm_cmplt_epi8(x1, half_low));
            const std::uint32_t above_half =
                mask(_mm_cmpgt_epi8(x0, half_high), _mm_cmpgt_epi8(x1, half_high));
            if (count_between_) {
                between += set_bits(~(below | above));
            }
            std::uint32_t want = is_low ? above : below;
            // Mostly no sample lies between a threshold and half way to it: no
            // run can dip here, and only the changes are followed.
            const bool follow =
                ((below_half & ~below) | (above_half & ~above)) != 0 || run.dipped != 0;
            std::uint32_t span = ~0u;  // the samples of the run so far in this step
            while (want != 0) {
                const int bit = __builtin_ctz(want);
                if (follow) {
                    follow_run(is_low ? above_half : below_half, is_low ? below : above,
                               span & ((1u << bit) - 1u), run);
                }
                pulsed[found] = run.pulsed;
                at[found++] = static_cast<std::uint16_t>(i + static_cast<std::uint32_t>(bit));
                is_low = !is_low;
                run = RunState{};
                // The bits from this one on, and above it (2u << 31 is 0: none).
                span = ~((1u << bit) - 1u);
                want = (is_low ? above : below) & ~((2u << bit) - 1u);
            }
            if (follow) follow_run(is_low ? above_half : below_half, is_low ? below : above, span, run);
        }
#endif
        for (; i < count; ++i) {
            const int s = bytes[i];
            between += (count_between_ && s >= low_ && s <= high_) ? 1u : 0u;
            if (is_low ? s > high_ : s < low_) {
                pulsed[found] = run.pulsed;
                at[found++] = static_cast<std::uint16_t>(i);
                is_low = !is_low;
                run = RunState{};
            }
            if (is_low ? s > half_high_ : s < half_low_) {
                run.dipped = ~0u;
            } else if (run.dipped != 0 && (is_low ? s < low_ : s > high_)) {
                run.pulsed = true;
            }
        }
        is_low_ = is_low;
        run_ = run;
        between_ += between;
        return found;
    }

    int low_ = 0;
    int high_ = 255;
    int half_low_ = 0;
    int half_high_ = 255;
    bool is_low_ = false;
    RunState run_;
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
