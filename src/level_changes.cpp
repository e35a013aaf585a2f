// SPDX-License-Identifier: MIT
#include "level_changes.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace ltcextract::detail {

namespace {

// The centre of the 8-bit scale, where the conditioned signal's baseline lies.
constexpr int kCentre = 128;

struct Crossing {
    double at = 0.0;
    float loose = 0.0f;
};

// Where the signal crossed the centre before the sample at `i` of `bytes`
// passed the threshold: back over the samples of the edge already past the
// centre (each nearer it than the one after), then between the two on either
// side of it, in proportion. `before` holds the two bytes before bytes[0],
// the latest first, of which `history` were fed (a decoder's first bytes
// have none; 128 stands in). Samples within `at_centre` of the centre on either side
// of the crossing, two or more in a row, leave it loose by all but one of
// them: a crossing between two samples is placed well, one along a stretch
// at the centre is not.
Crossing centre_crossing(const std::uint8_t* bytes, std::uint32_t i, const std::uint8_t* before,
                         int history, int at_centre, std::int64_t position) noexcept {
    const auto byte = [&](std::int64_t k) -> int {
        return k >= 0 ? bytes[k] : k == -1 ? before[0] : before[1];
    };
    const bool rising = bytes[i] > kCentre;
    // An edge spans a few samples; looking back further is noise.
    constexpr std::uint32_t kLongestEdge = 16;
    std::uint32_t j = i;
    const auto past = [&](int b) { return rising ? b > kCentre : b < kCentre; };
    const auto nearer = [&](int b, int after) { return rising ? b < after : b > after; };
    while (j > 0 && i - j < kLongestEdge && past(bytes[j - 1]) && nearer(bytes[j - 1], bytes[j])) --j;
    const auto centred = [&](std::int64_t k) {
        const int d = byte(k) - kCentre;
        return (d < 0 ? -d : d) <= at_centre;
    };
    const auto first = static_cast<std::int64_t>(j);
    std::int64_t stay = 0;
    for (std::int64_t k = first - 1; k >= -history && k > first - 1 - kLongestEdge && centred(k); --k) ++stay;
    for (std::int64_t k = first; k < static_cast<std::int64_t>(i) && centred(k); ++k) ++stay;
    Crossing crossing;
    crossing.loose = stay >= 2 ? static_cast<float>(stay - 1) : 0.0f;
    const int after = bytes[j];
    const int prior = byte(first - 1);
    if (past(prior) || prior == after) {
        crossing.at = static_cast<double>(position + j);
        return crossing;
    }
    const double fraction = static_cast<double>(kCentre - prior) / (after - prior);
    crossing.at = static_cast<double>(position + j) - 1.0 + fraction;
    return crossing;
}

}  // namespace

// Four masks of the bytes of a batch, bit i of word i / 64 for byte i: past
// each threshold, and more than half way from the centre to each.
struct LevelMasks {
    static constexpr std::uint32_t kBytes = 1024;
    std::uint64_t below[kBytes / 64], above[kBytes / 64];
    std::uint64_t below_half[kBytes / 64], above_half[kBytes / 64];

    LevelMasks(const std::uint8_t* bytes, std::uint32_t count, int low, int high, int half_low,
               int half_high) noexcept {
        const std::uint32_t words = (count + 63) / 64;
        for (std::uint32_t w = 0; w < words; ++w) below[w] = above[w] = below_half[w] = above_half[w] = 0;
        std::uint32_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
        const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
        const auto level = [&](int v) { return _mm_set1_epi8(static_cast<char>(v - 128)); };
        const __m128i lo = level(low), hi = level(high), half_lo = level(half_low), half_hi = level(half_high);
        for (; i + 16 <= count; i += 16) {
            const __m128i x =
                _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), bias);
            const unsigned shift = i % 64;
            const auto bits = [&](__m128i m) {
                return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(m))) << shift;
            };
            below[i / 64] |= bits(_mm_cmplt_epi8(x, lo));
            above[i / 64] |= bits(_mm_cmpgt_epi8(x, hi));
            below_half[i / 64] |= bits(_mm_cmplt_epi8(x, half_lo));
            above_half[i / 64] |= bits(_mm_cmpgt_epi8(x, half_hi));
        }
#endif
        for (; i < count; ++i) {
            const std::uint64_t bit = std::uint64_t{1} << (i % 64);
            const int b = bytes[i];
            if (b < low) below[i / 64] |= bit;
            if (b > high) above[i / 64] |= bit;
            if (b < half_low) below_half[i / 64] |= bit;
            if (b > half_high) above_half[i / 64] |= bit;
        }
    }
};

namespace {

// Bits from..to-1 of word w (64 bits a word).
std::uint64_t span_of_word(std::uint32_t w, std::uint32_t from, std::uint32_t to) noexcept {
    const std::uint32_t first = w * 64;
    const std::uint32_t lo = from > first ? from - first : 0;
    const std::uint32_t hi = to - first < 64 ? to - first : 64;
    const std::uint64_t upto = hi == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << hi) - 1;
    return upto & ~((std::uint64_t{1} << lo) - 1);
}

}  // namespace

// Follows the run the signal is in over bytes [from, to) of the batch: a
// dip more than half way to the far threshold, then a return past its own.
void LevelChanges::follow_run(const LevelMasks& m, std::uint32_t from, std::uint32_t to) noexcept {
    if (from >= to || pulsed_) return;
    const std::uint64_t* dips = run_low_ ? m.above_half : m.below_half;
    const std::uint64_t* returns = run_low_ ? m.below : m.above;
    for (std::uint32_t w = from / 64; w * 64 < to; ++w) {
        const std::uint64_t span = span_of_word(w, from, to);
        std::uint64_t back = returns[w] & span;
        if (!dipped_) {
            const std::uint64_t dip = dips[w] & span;
            if (dip == 0) continue;
            dipped_ = true;
            const int first = __builtin_ctzll(dip);
            back &= first == 63 ? 0 : ~((std::uint64_t{2} << first) - 1);
        }
        if (back != 0) {
            pulsed_ = true;
            return;
        }
    }
}

void LevelChanges::feed(const std::uint8_t* bytes, std::uint32_t count, std::int64_t position,
                        const KnownChanges* known) noexcept {
    if (!active_ || count == 0) return;
    for (std::uint32_t done = 0; done < count; done += LevelMasks::kBytes) {
        const std::uint32_t n = count - done < LevelMasks::kBytes ? count - done : LevelMasks::kBytes;
        feed_batch(bytes + done, n, position + done, done == 0 ? known : nullptr);
    }
}

void LevelChanges::feed_batch(const std::uint8_t* bytes, std::uint32_t count, std::int64_t position,
                              const KnownChanges* known) noexcept {
    const LevelMasks masks(bytes, count, low_, high_, half_low_, half_high_);
    const std::uint8_t before[2] = {before_[0], before_[1]};
    std::uint32_t run_from = 0;  // where the run since the last change lies in this batch
    const auto keep_change = [&](std::uint32_t, std::int64_t at) {
        const auto i = static_cast<std::uint32_t>(at - position);
        const Crossing crossing = centre_crossing(bytes, i, before, history_, at_centre_, position);
        follow_run(masks, run_from, i);
        keep(crossing.at, crossing.loose, pulsed_);
        run_low_ = !run_low_;
        dipped_ = pulsed_ = false;
        run_from = i;
    };
    std::uint32_t from = 0;
    if (known != nullptr) {
        from = known->until < count ? known->until : count;
        std::uint32_t taken = known->count;
        while (taken > 0 && known->at[taken - 1] >= from) --taken;
        scanner_.replay(known->at, taken, position, keep_change);
    }
    scanner_.scan(bytes + from, count - from, position + from, keep_change);
    follow_run(masks, run_from, count);
    before_[1] = count > 1 ? bytes[count - 2] : before_[0];
    before_[0] = bytes[count - 1];
    history_ = count > 1 || history_ > 0 ? 2 : 1;
}

std::uint64_t LevelChanges::nearest(double position, double within) const noexcept {
    // The first kept change at or after `position`, by bisection.
    std::uint64_t lo = first();
    std::uint64_t hi = count_;
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (at(mid) < position) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    std::uint64_t best = count_;
    double best_distance = within;
    for (std::uint64_t i = lo > first() ? lo - 1 : lo; i < count_ && i <= lo; ++i) {
        const double d = at(i) - position;
        const double distance = d < 0 ? -d : d;
        if (distance <= best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace ltcextract::detail
