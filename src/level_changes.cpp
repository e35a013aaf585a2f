// SPDX-License-Identifier: MIT
#include "level_changes.h"

namespace ltcextract::detail {

namespace {

// The centre of the 8-bit scale, where the conditioned signal's baseline lies.
constexpr int kCentre = 128;

// Where the signal crossed the centre before the sample at `i` of `bytes`
// passed the threshold: back over the samples of the edge already past the
// centre (each nearer it than the one after), then between the two on either
// side of it, in proportion. `before` is the byte before bytes[0].
double centre_crossing(const std::uint8_t* bytes, std::uint32_t i, std::uint8_t before,
                       std::int64_t position) noexcept {
    const bool rising = bytes[i] > kCentre;
    // An edge spans a few samples; looking back further is noise.
    constexpr std::uint32_t kLongestEdge = 16;
    std::uint32_t j = i;
    const auto past = [&](int b) { return rising ? b > kCentre : b < kCentre; };
    const auto nearer = [&](int b, int after) { return rising ? b < after : b > after; };
    while (j > 0 && i - j < kLongestEdge && past(bytes[j - 1]) && nearer(bytes[j - 1], bytes[j])) --j;
    const int after = bytes[j];
    const int prior = j > 0 ? bytes[j - 1] : before;
    if (past(prior) || prior == after) return static_cast<double>(position + j);
    const double fraction = static_cast<double>(kCentre - prior) / (after - prior);
    return static_cast<double>(position + j) - 1.0 + fraction;
}

}  // namespace

void LevelChanges::feed(const std::uint8_t* bytes, std::uint32_t count, std::int64_t position,
                        const KnownChanges* known) noexcept {
    if (!active_ || count == 0) return;
    std::uint64_t n = count_;
    const std::uint8_t before = before_;
    const auto keep = [&](std::uint32_t, std::int64_t at) {
        const auto i = static_cast<std::uint32_t>(at - position);
        at_[n++ % kKept] = centre_crossing(bytes, i, before, position);
    };
    std::uint32_t from = 0;
    if (known != nullptr) {
        from = known->until < count ? known->until : count;
        std::uint32_t taken = known->count;
        while (taken > 0 && known->at[taken - 1] >= from) --taken;
        scanner_.replay(known->at, taken, position, keep);
    }
    scanner_.scan(bytes + from, count - from, position + from, keep);
    count_ = n;
    before_ = bytes[count - 1];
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
