// SPDX-License-Identifier: MIT
// Float samples to the 8-bit scale libltc's decoder works on.
#pragma once

#include <cstdint>

namespace ltcextract::detail {

// What a run of converted samples held besides the bytes themselves.
struct PieceLevels {
    std::uint8_t low = 255;    // smallest byte
    std::uint8_t high = 0;     // largest byte
    // A value beyond +-1.0 (an infinity too) was clamped. It throws libltc's
    // level tracking out for a while, so bits near it may be wrong. A NaN,
    // read as the centre, neither crosses a threshold nor moves the levels.
    bool damaged = false;
    std::uint32_t first_damaged = 0;  // index range of the clamped values, when damaged
    std::uint32_t last_damaged = 0;
};

// Cleans and maps `count` samples: NaN to 0.0, values beyond +-1.0 clamped,
// then 128 + x * 127 truncated, exactly as libltc's float feed maps a clean
// sample. Every byte is 1..255.
PieceLevels convert_scalar(const float* in, std::uint8_t* out, std::uint32_t count) noexcept;

// The same bytes, four samples at a time with SSE2 (x86-64 always has it);
// the scalar path elsewhere.
PieceLevels convert(const float* in, std::uint8_t* out, std::uint32_t count) noexcept;

}  // namespace ltcextract::detail
