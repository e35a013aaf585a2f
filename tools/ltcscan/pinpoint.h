// SPDX-License-Identifier: MIT
// Blocks a second apart place a discontinuity only between two blocks. The
// frames between them are asked about one at a time, through the export, to
// find the last frame before it and the first after it.
#pragma once

#include "analysis.h"
#include "audio_source.h"
#include "convert.h"

namespace ltcscan {

// Narrows each discontinuity of `a` (exact positions only) to adjacent
// frames: for a jump or repeat the frames on both sides of the splice, for a
// gap the last frame before the silence and the first after it. A file that
// cannot seek (a pipe) keeps them between blocks.
void pinpoint_discontinuities(Analysis& a, AudioInput& audio, ConvertFn convert, int channel);

// Whether the timecode counts drop-frame, from the frame after the last of a
// minute that inside the file ends (not every tenth): HH:MM:00:02 under
// drop-frame, HH:MM:00:00 without. The last frame of the minute is placed
// from the block frame before it in the same minute, which both countings
// place alike, and the frame after it asked about on its own. Nothing where
// no such minute ends inside the file after a frame the scan placed (or it
// cannot seek), or the answer is neither.
std::optional<bool> drop_frame_at_a_minute(const Analysis& a, AudioInput& audio, ConvertFn convert, int channel);

}  // namespace ltcscan

namespace ltcscan {

// The first and last frames of a channel's timecode in the file. `exact`:
// each is the frame beside which no other follows on (the frames before the
// first block's frame and after the last one asked about one at a time);
// otherwise they are the first and last blocks' frames, and the timecode
// may start or stop anywhere in those blocks.
struct TimecodeEnds {
    FramePoint first, last;
    bool exact = false;
    // Where `exact`: whether the signal ends there too (its level falls
    // away, or several frames after read nothing of the timecode), so that
    // the timecode is known to start or stop there, not only to be unread.
    bool first_sure = true, last_sure = true;
};

TimecodeEnds find_timecode_ends(const Analysis& a, AudioInput& audio, ConvertFn convert, int channel);

}  // namespace ltcscan
