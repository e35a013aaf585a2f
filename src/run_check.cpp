// SPDX-License-Identifier: MIT
#include "run_check.h"

namespace ltcextract::detail {

// Out of line: a run is looked at once per level change, in a loop of its
// own, with its state in registers.
void RunCheck::feed(const std::uint8_t* bytes, std::uint32_t count, std::int64_t position,
                    const KnownChanges* known) noexcept {
    if (!active_) return;
    // The state in locals for the scan, so that it stays in registers.
    const std::uint32_t half_min = half_min_, half_span = half_span_;
    const std::uint32_t whole_min = whole_min_, whole_span = whole_span_;
    const std::uint32_t unsure_min = unsure_min_, unsure_span = unsure_span_;
    bool first_run = first_run_;
    bool seen_whole = seen_whole_;
    std::uint32_t halves = halves_;
    std::uint64_t classes = classes_;
    const auto on_run = [&](std::uint32_t run, std::int64_t at) {
        const bool half = run - half_min <= half_span;
        const bool whole = run - whole_min <= whole_span;
        // A one is two half runs: between two whole cells their number
        // is even. A splice or a drop-out breaks that even where, at a
        // few samples a bit, every run length looks right.
        // Runs near the limit between the two (a sample of jitter at
        // three samples a bit) are left out of the count.
        const bool sure = run - unsure_min > unsure_span;
        const bool unpaired = whole & sure & seen_whole & ((halves & 1u) != 0);
        classes = ((classes << 2) | (half ? kHalf : whole ? kWhole : kOther)) & kClassMask;
        if (classes == kSyncForward || classes == kSyncBackward) {
            sync_end_[syncs_++ % kSyncs] = at;
        }
        const bool irregular = first_run | !(half | whole) | unpaired;
        if (irregular) {
            marks_.add(at);
            run_marks_.add(at);
        }
        // A whole cell, sure, starts the count of halves after it; a run
        // not sure of its kind, or an irregular one, leaves no whole cell.
        seen_whole = !irregular & sure & (whole | seen_whole);
        halves = half ? halves + 1 : 0;
        first_run = false;
    };
    // Changes already found (not where samples between the thresholds are
    // counted: the scan counts them).
    std::uint32_t from = 0;
    if (known != nullptr && !coarse_) {
        from = known->until < count ? known->until : count;
        std::uint32_t n = known->count;
        while (n > 0 && known->at[n - 1] >= from) --n;
        scanner_.replay(known->at, n, position, on_run);
    }
    scanner_.scan(bytes + from, count - from, position + from, on_run);
    first_run_ = first_run;
    seen_whole_ = seen_whole;
    halves_ = halves;
    classes_ = classes;
    // At a few samples a bit an edge is a sample at most: samples left
    // between the thresholds are noise (none in clean or lightly noisy
    // LTC, half of them in noise 6 dB below it).
    if (coarse_ && scanner_.take_between() * 8 > count) {
        marks_.add(position);
        marks_.add(position + count);
    }
}

}  // namespace ltcextract::detail
