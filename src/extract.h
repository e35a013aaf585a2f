// SPDX-License-Identifier: MIT
// One call's work: the block conditioned for libltc's slicer, a libltc
// decoder started from what its first samples show, fed until a frame whose
// cells read back the same settles the call.
#pragma once

#include <cstdint>

#include <ltc.h>

namespace ltcextract::detail {

enum class Outcome {
    found,        // `time` holds the time at the block's start
    none,         // no frame in the block can be trusted
    out_of_memory
};

// The first frame of the block that can be trusted: the first whole frame
// (or the one the first sample cut into, when it is read right), its cells
// read again from the signal, or vouched for by the frame after it. Audio
// played backwards gives its first frame too, which is its latest time.
Outcome first_trusted_frame(const float* samples, std::uint32_t count,
                            SMPTETimecode& time) noexcept;

}  // namespace ltcextract::detail
