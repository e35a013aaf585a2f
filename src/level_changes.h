// SPDX-License-Identifier: MIT
// The level changes of everything the decoder is fed, the latest kept in
// order: what a decoded frame's cells are read again from. A change is seen
// where the signal passes a fixed threshold at half the levels the probe
// measured, and placed where it crossed the centre on its way there, between
// two samples: a run's length then says which cell it is to a fraction of a
// sample, even at three samples a bit.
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
        before_ = 128;
        if (!active_) return;
        scanner_ = EdgeScanner(low_threshold(probe.low), high_threshold(probe.high),
                               probe.starts_low, position);
        // A first run of nearly a whole or a half cell is taken as a cell
        // from the block's first sample on (the decoder takes it so too).
        if (probe.cell_at_first_sample) at_[count_++] = static_cast<double>(position) - 0.5;
    }

    // Follows the level changes of `count` bytes that start at stream
    // position `position` (the bytes the decoder is fed next). The changes
    // in `known`, where given, are taken instead of being looked for again.
    void feed(const std::uint8_t* bytes, std::uint32_t count, std::int64_t position,
              const KnownChanges* known = nullptr) noexcept;

    // A level change at the last sample fed: the block ended where its last
    // cell had run its length, on an edge that has crossed the centre.
    void assume_change(double position) noexcept { at_[count_++ % kKept] = position; }
    // The level the bytes fed so far ended on, and the sample where the
    // threshold was last passed.
    bool ends_low() const noexcept { return scanner_.is_low(); }
    std::int64_t last_change() const noexcept { return scanner_.last_change(); }

    // Changes seen so far, and the first one still kept. Change i (first()
    // <= i < count()) is at(i); their positions rise.
    std::uint64_t count() const noexcept { return count_; }
    std::uint64_t first() const noexcept { return count_ > kKept ? count_ - kKept : 0; }
    double at(std::uint64_t i) const noexcept { return at_[i % kKept]; }

    // The kept change nearest `position`, if one lies within `within`
    // samples of it; otherwise count().
    std::uint64_t nearest(double position, double within) const noexcept;

private:
    bool active_ = false;
    EdgeScanner scanner_;
    std::uint64_t count_ = 0;
    std::uint8_t before_ = 128;  // the last byte fed before these
    double at_[kKept];           // the kept ones are set
};

}  // namespace ltcextract::detail
