// SPDX-License-Identifier: MIT
// What the level runs of a block say about the signal: where it is not clean
// (a run that is neither a half nor a whole bit cell, halves that do not pair
// up, clamped samples) and where sync words end. The decoder reads the bits;
// this only watches the timing, so that a frame can be told to lie in clean
// signal or not.
#pragma once

#include <cmath>
#include <cstdint>

#include "edges.h"
#include "probe.h"

namespace ltcextract::detail {

// Watches the level runs of everything the decoder is fed and remembers
// where the latest runs ended that were neither a half nor a whole cell
// (noise, a spike, a drop-out, a gap), so that a frame can be told to lie in
// clean signal or not. The scan runs up to a piece ahead of the frames read.
// Positions where the signal was seen not to be clean, the latest kept.
class Marks {
public:
    void clear() noexcept {
        count_ = 0;
        forgotten_ = INT64_MIN;
    }
    void add(std::int64_t at) noexcept {
        if (count_ >= kKept) {
            const std::int64_t dropped = at_[count_ % kKept];
            forgotten_ = dropped > forgotten_ ? dropped : forgotten_;
        }
        at_[count_++ % kKept] = at;
    }
    // No mark after `after` up to `until`, and none there that was dropped.
    bool none_between(double after, double until) const noexcept {
        if (static_cast<double>(forgotten_) > after) return false;
        const int kept = count_ < kKept ? count_ : kKept;
        for (int i = 0; i < kept; ++i) {
            const auto at = static_cast<double>(at_[i]);
            if (at > after && at <= until) return false;
        }
        return true;
    }

private:
    static constexpr int kKept = 32;
    std::int64_t at_[kKept];  // the first count_ (at most kKept) are set
    int count_ = 0;
    std::int64_t forgotten_ = INT64_MIN;  // the latest mark dropped from the ring
};

// Level runs as two-bit classes, the last 29 in a word: the sync word
// 0011111111111101 is two whole cells, twelve ones (24 halves), a whole cell
// and a one; played backwards, the same the other way round.
namespace run_class {
constexpr std::uint64_t kHalf = 1, kWhole = 2, kOther = 3;
constexpr int kSyncRuns = 29;
constexpr std::uint64_t kMask = (std::uint64_t{1} << (2 * kSyncRuns)) - 1;
constexpr std::uint64_t sync_pattern(bool backwards) {
    std::uint64_t p = 0;
    for (int i = 0; i < kSyncRuns; ++i) {
        const int k = backwards ? kSyncRuns - 1 - i : i;  // position in the forward word
        const std::uint64_t c = (k < 2 || k == 26) ? kWhole : kHalf;
        p = (p << 2) | c;
    }
    return p;
}
}  // namespace run_class

class RunCheck {
public:
    void start(const StartProbe& probe, std::int64_t position) noexcept {
        active_ = probe.measured;
        if (!active_) return;
        scanner_ = EdgeScanner(low_threshold(probe.low), high_threshold(probe.high),
                               probe.starts_low, position);
        const double t = probe.bit_length;
        half_min_ = lower(t / 2 - slack(0.15 * t));
        half_span_ = upper(t / 2 + slack(0.15 * t)) - half_min_;
        whole_min_ = lower(t - slack(0.2 * t));
        whole_span_ = upper(t + slack(0.2 * t)) - whole_min_;
        unsure_min_ = lower(0.75 * t - 0.4);
        const std::uint32_t unsure_max = upper(0.75 * t + 0.4);
        if (unsure_max < unsure_min_) {  // no whole number of samples that near
            unsure_min_ = UINT32_MAX;
            unsure_span_ = 0;
        } else {
            unsure_span_ = unsure_max - unsure_min_;
        }
        bit_ = t;
        coarse_ = t < kCoarseBitLength;
        scanner_.count_between(coarse_);
        // The run the block starts with is cut, unless it is a whole cell
        // the decoder takes from sample 0.
        first_run_ = !probe.whole_first_cell;
        marks_.clear();
        run_marks_.clear();
        seen_whole_ = false;
        halves_ = 0;
        classes_ = 0;
        syncs_ = 0;
        marks_.add(position);
        run_marks_.add(position);
    }

    // Follows the level runs of `count` bytes that start at stream position
    // `position` (the bytes the decoder is fed next).
    // The changes in `known`, where given, are taken instead of being
    // looked for again.
    void feed(const std::uint8_t* bytes, std::uint32_t count, std::int64_t position,
              const KnownChanges* known = nullptr) noexcept;

    // Clamped samples from `first` to `last`. libltc's level tracking takes
    // a while to forget a full-scale value (its extremes decay by 1/16 a
    // sample), and misses level changes until it has.
    void damaged(std::int64_t first, std::int64_t last) noexcept {
        if (!active_) return;
        marks_.add(first);
        marks_.add(last + kRecovery);
    }

    // Like clean(), but clamped samples allowed: only the runs are looked at.
    // (An overdriven signal is clamped at every level yet times right.)
    bool regular(double from, double to) const noexcept {
        return seen_to(to) && run_marks_.none_between(from + 0.25 * bit_, to + bit_);
    }

    // A sync word (forwards or backwards) ended at `at`, give or take a
    // quarter cell: the frame that starts there follows a frame boundary
    // the signal itself marks.
    bool sync_ends_near(double at) const noexcept {
        const int kept = syncs_ < kSyncs ? syncs_ : kSyncs;
        for (int i = 0; i < kept; ++i) {
            const double d = static_cast<double>(sync_end_[i]) - at;
            if (d <= 0.25 * bit_ && d >= -0.25 * bit_) return true;
        }
        return false;
    }
    // Only half and whole cells and no damage between `from` and `to`, and
    // level changes seen up to `to`. The decoder's thresholds move and
    // these do not, so on slow edges the two see a change a few samples
    // apart: a quarter cell.
    bool clean(double from, double to) const noexcept {
        return seen_to(to) && marks_.none_between(from + 0.25 * bit_, to + bit_);
    }

private:
    static constexpr int kSyncs = 8;
    static constexpr std::uint64_t kHalf = run_class::kHalf, kWhole = run_class::kWhole,
                                   kOther = run_class::kOther;
    static constexpr std::uint64_t kClassMask = run_class::kMask;
    static constexpr std::uint64_t kSyncForward = run_class::sync_pattern(false);
    static constexpr std::uint64_t kSyncBackward = run_class::sync_pattern(true);
    static constexpr std::int64_t kRecovery = 128;
    static double slack(double fraction) noexcept { return fraction > 1.0 ? fraction : 1.0; }
    // Run lengths are whole samples: the bounds in samples, inclusive.
    static std::uint32_t lower(double x) noexcept {
        return x <= 0.0 ? 0u : static_cast<std::uint32_t>(std::ceil(x));
    }
    static std::uint32_t upper(double x) noexcept { return static_cast<std::uint32_t>(x); }
    // Level changes were followed up to `to` (a bit and a half of slack).
    bool seen_to(double to) const noexcept {
        return active_ && static_cast<double>(scanner_.last_change()) >= to - 1.5 * bit_;
    }

    bool active_ = false;
    EdgeScanner scanner_;
    // A run is regular when run - min <= span, unsigned (below min wraps).
    std::uint32_t half_min_ = 0, half_span_ = 0, whole_min_ = 0, whole_span_ = 0;
    std::uint32_t unsure_min_ = 1, unsure_span_ = 0;  // runs too near 3/4 of a bit
    double bit_ = 0;
    bool coarse_ = false;  // below 4.5 samples a bit
    bool first_run_ = true;
    bool seen_whole_ = false;   // a whole cell since the last mark
    std::uint32_t halves_ = 0;  // half runs since the last whole cell
    Marks marks_;      // every reason the signal is not clean
    Marks run_marks_;  // of those, the level runs alone
    std::uint64_t classes_ = 0;
    std::int64_t sync_end_[kSyncs];  // the first syncs_ (at most kSyncs) are set
    int syncs_ = 0;
};

}  // namespace ltcextract::detail
