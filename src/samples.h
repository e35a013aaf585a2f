// SPDX-License-Identifier: MIT
// The front end: float samples conditioned for libltc's slicer and mapped to
// the 8-bit scale its decoder works on.
//
// libltc slices at half its tracked extremes on either side of the scale's
// centre, so it reads right only a signal centred on 128 that swings well
// away from it. The front end makes the block so: it follows the signal's
// baseline (the middle between its highs and lows over a few bits, which a
// DC offset, 50/60 Hz hum or a fade moves far slower than LTC's edges) and
// takes it away, then scales the block so that the LTC swings
// across most of the 8-bit range (a -60 dBFS signal as much as a -10 dBFS
// one). Samples are cleaned first: values beyond +-1.0 (infinities too) are
// clamped, and NaN counts as 0 in the measures and is mapped to the baseline
// itself (the centre of the scale); whatever the gain makes of them is
// clamped to the scale again.
#pragma once

#include <cstdint>

namespace ltcextract::detail {

// The extremes of the cleaned samples of a stretch, and their mean.
struct SampleStats {
    float low = 0.0f;
    float high = 0.0f;
    double mean = 0.0;
};
SampleStats measure(const float* in, std::uint32_t count) noexcept;
// The extremes of the cleaned samples of four in every eight, and of the
// last few: for a look at a stretch where only a louder signal matters.
struct SampleExtremes {
    float low = 0.0f;
    float high = 0.0f;
};
SampleExtremes extremes_sparsely(const float* in, std::uint32_t count) noexcept;

// How samples are conditioned.
struct Conditioning {
    // Samples a step of the baseline: its middle between the highs and lows
    // of three such steps around it. 0: the baseline is `centre` throughout.
    std::uint32_t chunk = 0;
    float centre = 0.0f;
    float gain = 1.0f;
};

// The baseline steps for a bit length (two bits).
std::uint32_t baseline_chunk(double bit_length) noexcept;

// The extremes of a stretch of bytes.
struct PieceLevels {
    std::uint8_t low = 255;
    std::uint8_t high = 0;
};

// Conditions samples [from, from + count) of the block of `block_count`
// samples (the baseline looks at samples around them too) into `out`:
// cleaned, less the baseline, times the gain, clamped to +-1.0, then mapped
// as 128 + y * 127 truncated (1..255); NaN to 128.
PieceLevels condition(const float* block, std::uint32_t block_count, std::uint32_t from,
                      std::uint32_t count, const Conditioning& how, std::uint8_t* out) noexcept;

// The same bytes, a sample at a time (condition() uses SSE2 or NEON where
// it can).
PieceLevels condition_scalar(const float* block, std::uint32_t block_count, std::uint32_t from,
                             std::uint32_t count, const Conditioning& how,
                             std::uint8_t* out) noexcept;

// The vector instructions condition(), measure() and the extremes use in
// this build; none: the portable code throughout.
enum class VectorPath { none, sse2, neon };
VectorPath vector_path() noexcept;

}  // namespace ltcextract::detail
