// SPDX-License-Identifier: MIT
// The text outputs: one line a block on stdout, the file's summary on stderr.
#pragma once

#include <string>
#include <vector>

#include "report.h"

namespace ltcscan {

// How the block lines are written: fields apart by tabs, or comma-separated
// values with RFC 4180 quoting.
enum class Layout { Tabs, Csv };

// A line a block of each channel that carries timecode (of the first channel
// read when none does), always the same fields (block_columns()): the file,
// the channel from 1, the block's start in seconds and in samples, the
// frame's timecode, the sample where the frame starts, and the block's first
// sample as the frame it lies in and samples into it. A field that is not
// known (no timecode, --fast) is "-"; no field holds a space or a tab
// (unless the file's name does, where --csv quotes it).
std::string block_lines(const FileReport& r, Layout layout);

// One line of `fields` in the layout (CSV quotes a field that needs it).
std::string fields_line(const std::vector<std::string>& fields, Layout layout);

// The names of the fields, as a line in the same layout.
std::string header_line(Layout layout);

// The summary, each line starting "ltcscan: FILE: ".
std::string summary_lines(const FileReport& r);

// Seconds with three decimals.
std::string seconds(double samples, int rate);

}  // namespace ltcscan
