// SPDX-License-Identifier: MIT
// The text outputs: one line a block on stdout, the file's summary on stderr.
#pragma once

#include <string>

#include "report.h"

namespace ltcscan {

// A line a block of each channel that carries timecode (of the first channel
// read when none does): its start in seconds, a tab, the frame's timecode or
// "-"; in precise mode also the sample where the frame starts and the
// timecode at the block's first sample as a frame and samples into it.
// With `name_file` each line starts with the file's name and a tab; with
// more than one channel carrying timecode, the channel follows.
std::string block_lines(const FileReport& r, bool name_file);

// The summary, each line starting "ltcscan: FILE: ".
std::string summary_lines(const FileReport& r);

// Seconds with three decimals.
std::string seconds(double samples, int rate);

}  // namespace ltcscan
