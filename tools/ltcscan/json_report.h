// SPDX-License-Identifier: MIT
// The JSON output: one object a file, on one line.
#pragma once

#include <string>

#include "report.h"

namespace ltcscan {

// {"file": ..., "sample_rate": ..., "timecode_channels": [...], "channels": [
//   {"channel": 1, "carries_timecode": ..., "blocks": [...], "summary": ...}]}
std::string json_report(const FileReport& r);

// Shortest decimal form that reads back as the same double, always with a
// fraction part ("0.0", "1.5").
std::string json_number(double v);

}  // namespace ltcscan
