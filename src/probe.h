// A look at the first samples of a block, before the decoder sees them: the
// bit length, the two levels, and whether the block's first sample sits where
// a fresh decoder would read the first bit cell right.
#pragma once

#include <cstdint>

namespace ltcextract::detail {

struct StartProbe {
    bool measured = false;      // enough level changes to tell the bit length
    double bit_length = 0.0;    // samples per bit cell
    std::uint8_t high = 128;    // the signal's two levels on the 8-bit scale
    std::uint8_t low = 128;
    bool starts_low = false;    // the first sample is below the centre
    // Sample 0 is read as the start of a bit cell: either the first level
    // run is a whole cell (a zero, cut by less than a quarter), or it is the
    // first half of a one. Otherwise the bit that the block's start cut into
    // cannot be known, and a frame that holds it is not to be trusted.
    bool clean_start = false;
};

// Looks at up to `count` bytes (the decoder's scale) whose smallest and
// largest values are `low` and `high`.
StartProbe probe_start(const std::uint8_t* bytes, std::uint32_t count, std::uint8_t low,
                       std::uint8_t high) noexcept;

}  // namespace ltcextract::detail
