// SPDX-License-Identifier: MIT
// A look at the first samples of a block, before the decoder sees them: the
// bit length, the two levels, and whether the block's first sample may be
// taken as the start of a bit cell.
#pragma once

#include <cstdint>

namespace ltcextract::detail {

// Below this many samples a bit (8 kHz) level runs are one to four samples
// long: their lengths say little about a splice or noise.
constexpr double kCoarseBitLength = 4.5;

// Either side of three quarters of a bit, a run is neither kind of cell (a
// splice makes such runs): by as little as centre crossings place a change.
constexpr double kSplitAtCrossings = 0.05;

// A run is a half or a whole cell when it lies near one and on its side of
// three quarters of a bit (where libltc tells them apart): within 15 % (a
// half) or 20 % (a whole) of a bit for jitter, and `sample_slack` for where
// the samples put the changes.
// A run at three quarters itself (at 8 kHz, 25 fps: three samples) is
// neither.
struct CellBounds {
    double bit;
    double half_low, half_high, whole_low, whole_high;
    double split_high;  // the top of the band about three quarters of a bit that is neither
    bool coarse;  // a sample or two is a cell's kind

    // `margin`: samples either side of three quarters of a bit that neither
    // kind of cell takes.
    CellBounds(double bit_length, double sample_slack, double margin = kSplitAtCrossings) noexcept
        : bit(bit_length), coarse(bit_length < kCoarseBitLength) {
        const double below = 0.75 * bit - margin;
        const double above = 0.75 * bit + margin;
        split_high = above;
        const double half_slack = 0.15 * bit + sample_slack;
        const double whole_slack = 0.2 * bit + sample_slack;
        half_low = 0.5 * bit - half_slack;
        half_high = 0.5 * bit + half_slack < below ? 0.5 * bit + half_slack : below;
        whole_low = bit - whole_slack > above ? bit - whole_slack : above;
        whole_high = bit + whole_slack;
    }
    bool half(double run) const noexcept { return run >= half_low && run < half_high; }
    bool whole(double run) const noexcept { return run > whole_low && run <= whole_high; }
};

struct StartProbe {
    bool measured = false;      // enough level changes to tell the bit length
    double bit_length = 0.0;    // samples per bit cell
    std::uint8_t high = 128;    // the signal's two levels on the 8-bit scale
    std::uint8_t low = 128;
    bool starts_low = false;    // the first sample is below the centre
    // The run from sample 0 to the first level change is nearly a whole or
    // a half cell: the decoder takes sample 0 as the start of a cell. A run
    // of any other length is the tail of a cell whose value the block does
    // not hold, and the decoder starts at the first level change instead.
    // (A half that is the tail of a one misleads it for the cut frame only,
    // which it cannot read anyway.)
    bool cell_at_first_sample = false;
    std::uint32_t first_run = 0;  // samples from sample 0 to the first level change
    bool all_runs = false;        // the bytes held all the runs it looks at
    // Where the runs that give the bit length begin, after runs that fit no
    // bit length (hiss or a tone before LTC that begins in the window); 0
    // where they begin at the first level change.
    std::uint32_t signal_begins = 0;
    bool every_run_fits = false;  // each run it looked at is a half or a whole cell
};

// The level changes the probe found at the start of the bytes (with the
// thresholds the level changes are followed with), so that they are not looked for twice.
struct KnownChanges {
    static constexpr std::uint32_t kMost = 1024;  // changes kept from the first bytes
    std::uint16_t at[kMost];
    bool pulsed[kMost];  // the run change k ends held a pulse (see EdgeScanner)
    std::uint32_t count = 0;
    std::uint32_t until = 0;  // every change before this byte is in `at`
};

// Looks at up to `count` bytes (the decoder's scale) whose smallest and
// largest values are `low` and `high`; notes the changes it finds in the
// first KnownChanges::kMost bytes in `known`, if given.
StartProbe probe_start(const std::uint8_t* bytes, std::uint32_t count, std::uint8_t low,
                       std::uint8_t high, KnownChanges* known = nullptr) noexcept;

}  // namespace ltcextract::detail
