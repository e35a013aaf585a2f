// SPDX-License-Identifier: MIT
// Whether one decoded frame is the one that follows another in the signal.
#pragma once

#include <ltc.h>

namespace ltcextract::detail {

// True when `next` is the frame after `frame` at some frame rate: the frame
// number one up, or a new second after the last frame of one (23, 24 or 29),
// with drop-frame's skipped numbers at the minute. The frame rate itself is
// not known here; the two frames agreeing on it is what is checked.
bool follows(const SMPTETimecode& frame, const SMPTETimecode& next, bool drop_frame) noexcept;

}  // namespace ltcextract::detail
