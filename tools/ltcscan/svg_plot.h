// SPDX-License-Identifier: MIT
// The picture: the timecode's offset from a straight run at its nominal rate
// against the file's time. Drift shows as a slope, a jump as a step, a gap as
// a break in the line.
#pragma once

#include <string>

#include "report.h"

namespace ltcscan {

// A whole SVG document for the channels that carry timecode.
std::string svg_plot(const FileReport& r);

}  // namespace ltcscan
