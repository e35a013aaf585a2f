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

struct StartProbe {
    bool measured = false;      // enough level changes to tell the bit length
    double bit_length = 0.0;    // samples per bit cell
    std::uint8_t high = 128;    // the signal's two levels on the 8-bit scale
    std::uint8_t low = 128;
    bool starts_low = false;    // the first sample is below the centre
    // The run from sample 0 to the first level change is nearly a whole cell,
    // so it can only be a zero cut by less than a fifth: the decoder may take
    // sample 0 as the start of that cell. Any shorter run may be the tail of
    // a cell whose value the block does not hold, and the decoder must start
    // at the first level change instead.
    bool whole_first_cell = false;
    std::uint32_t first_run = 0;  // samples from sample 0 to the first level change
};

// The level changes the probe found at the start of the bytes (with the
// thresholds the run check uses too), so that they are not looked for twice.
struct KnownChanges {
    static constexpr std::uint32_t kMost = 1024;  // changes kept from the first bytes
    std::uint16_t at[kMost];
    std::uint32_t count = 0;
    std::uint32_t until = 0;  // every change before this byte is in `at`
};

// Looks at up to `count` bytes (the decoder's scale) whose smallest and
// largest values are `low` and `high`; notes the changes it finds in the
// first KnownChanges::kMost bytes in `known`, if given.
StartProbe probe_start(const std::uint8_t* bytes, std::uint32_t count, std::uint8_t low,
                       std::uint8_t high, KnownChanges* known = nullptr) noexcept;

}  // namespace ltcextract::detail
