// SPDX-License-Identifier: MIT
// The level changes of everything the decoder is fed, found with fixed
// thresholds at half the levels the probe measured, the latest kept in
// order: what a decoded frame's cells are read again from.
#pragma once

#include <cstdint>

#include "edges.h"
#include "probe.h"

namespace ltcextract::detail {

class LevelChanges {
public:
    // Changes kept: a frame has at most 160, and the scan runs a piece (at
    // most one change a sample) ahead of the frames read.
    static constexpr std::uint64_t kKept = 2048;

    void start(const StartProbe& probe, std::int64_t position) noexcept {
        active_ = probe.measured;
        count_ = 0;
        if (!active_) return;
        scanner_ = EdgeScanner(low_threshold(probe.low), high_threshold(probe.high),
                               probe.starts_low, position);
        // A first run of nearly a whole cell is taken as one from the
        // block's first sample on (the decoder takes it so too).
        if (probe.cell_at_first_sample) at_[count_++] = position;
    }

    // Follows the level changes of `count` bytes that start at stream
    // position `position` (the bytes the decoder is fed next). The changes
    // in `known`, where given, are taken instead of being looked for again.
    void feed(const std::uint8_t* bytes, std::uint32_t count, std::int64_t position,
              const KnownChanges* known = nullptr) noexcept;

    // A level change at `position`, after the bytes fed: the block ended
    // where its last cell had run its length, and the change that follows
    // every cell is taken as seen.
    void assume_change(std::int64_t position) noexcept { at_[count_++ % kKept] = position; }
    // The level the bytes fed so far ended on, and where it began.
    bool ends_low() const noexcept { return scanner_.is_low(); }
    std::int64_t last_change() const noexcept { return scanner_.last_change(); }

    // Changes seen so far, and the first one still kept. Change i (first()
    // <= i < count()) is at(i); their positions rise.
    std::uint64_t count() const noexcept { return count_; }
    std::uint64_t first() const noexcept { return count_ > kKept ? count_ - kKept : 0; }
    std::int64_t at(std::uint64_t i) const noexcept { return at_[i % kKept]; }

    // The kept change nearest `position`, if one lies within `within`
    // samples of it; otherwise count().
    std::uint64_t nearest(double position, double within) const noexcept;

private:
    bool active_ = false;
    EdgeScanner scanner_;
    std::uint64_t count_ = 0;
    std::int64_t at_[kKept];  // the kept ones are set
};

}  // namespace ltcextract::detail
