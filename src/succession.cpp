// SPDX-License-Identifier: MIT
#include "succession.h"

namespace ltcextract::detail {
namespace {

bool same_second(const SMPTETimecode& a, const SMPTETimecode& b) noexcept {
    return a.hours == b.hours && a.mins == b.mins && a.secs == b.secs;
}

// `b` is one second after `a` (to the next minute, hour and day as needed).
bool second_after(const SMPTETimecode& a, const SMPTETimecode& b) noexcept {
    int h = a.hours, m = a.mins, s = a.secs + 1;
    if (s == 60) { s = 0; ++m; }
    if (m == 60) { m = 0; ++h; }
    if (h == 24) { h = 0; }
    return b.hours == h && b.mins == m && b.secs == s;
}

bool is_last_frame_number(int frame) noexcept {
    return frame == 23 || frame == 24 || frame == 29;
}

}  // namespace

bool follows(const SMPTETimecode& frame, const SMPTETimecode& next, bool drop_frame) noexcept {
    if (same_second(frame, next)) {
        return next.frame == frame.frame + 1;
    }
    if (!is_last_frame_number(frame.frame) || !second_after(frame, next)) {
        return false;
    }
    // Drop-frame skips numbers 0 and 1 at each minute but every tenth.
    const bool skips = drop_frame && frame.frame == 29 && next.secs == 0 && next.mins % 10 != 0;
    return next.frame == (skips ? 2 : 0);
}

}  // namespace ltcextract::detail
