// SPDX-License-Identifier: MIT
// Blocks a second apart place a discontinuity only between two blocks. The
// frames between them are asked about one at a time, through the export, to
// find the last frame before it and the first after it.
#pragma once

#include "analysis.h"
#include "audio_reader.h"
#include "library.h"

namespace ltcscan {

// Narrows each discontinuity of `a` (exact positions only) to adjacent
// frames: for a jump or repeat the frames on both sides of the splice, for a
// gap the last frame before the silence and the first after it. A file that
// cannot seek (a pipe) keeps them between blocks.
void pinpoint_discontinuities(Analysis& a, AudioReader& audio, ConvertFn convert, int channel);

}  // namespace ltcscan
