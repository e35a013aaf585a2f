// SPDX-License-Identifier: MIT
#include "level_changes.h"

namespace ltcextract::detail {

void LevelChanges::feed(const std::uint8_t* bytes, std::uint32_t count, std::int64_t position,
                        const KnownChanges* known) noexcept {
    if (!active_) return;
    std::uint64_t n = count_;
    const auto keep = [&](std::uint32_t, std::int64_t at) { at_[n++ % kKept] = at; };
    std::uint32_t from = 0;
    if (known != nullptr) {
        from = known->until < count ? known->until : count;
        std::uint32_t taken = known->count;
        while (taken > 0 && known->at[taken - 1] >= from) --taken;
        scanner_.replay(known->at, taken, position, keep);
    }
    scanner_.scan(bytes + from, count - from, position + from, keep);
    count_ = n;
}

std::uint64_t LevelChanges::nearest(double position, double within) const noexcept {
    // The first kept change at or after `position`, by bisection.
    std::uint64_t lo = first();
    std::uint64_t hi = count_;
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (static_cast<double>(at(mid)) < position) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    std::uint64_t best = count_;
    double best_distance = within;
    for (std::uint64_t i = lo > first() ? lo - 1 : lo; i < count_ && i <= lo; ++i) {
        const double d = static_cast<double>(at(i)) - position;
        const double distance = d < 0 ? -d : d;
        if (distance <= best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace ltcextract::detail
