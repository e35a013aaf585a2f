// Float samples to the 8-bit scale libltc's decoder works on.
#pragma once

#include <cstdint>

namespace ltcextract::detail {

// What a run of converted samples held besides the bytes themselves.
struct PieceLevels {
    std::uint8_t low = 255;    // smallest byte
    std::uint8_t high = 0;     // largest byte
    bool damaged = false;      // a NaN, an infinity or a value beyond +-1.0 was seen
};

// Cleans and maps `count` samples: NaN to 0.0, values beyond +-1.0 clamped,
// then 128 + x * 127 truncated, exactly as libltc's float feed maps a clean
// sample. Every byte is 1..255.
PieceLevels convert_scalar(const float* in, std::uint8_t* out, std::uint32_t count) noexcept;

// The same bytes, four samples at a time with SSE2 (x86-64 always has it);
// the scalar path elsewhere.
PieceLevels convert(const float* in, std::uint8_t* out, std::uint32_t count) noexcept;

}  // namespace ltcextract::detail
