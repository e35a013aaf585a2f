// SPDX-License-Identifier: MIT
// The JSON output, JSON Lines: one object a file, on one line.
#pragma once

#include <string>

#include "report.h"

namespace ltcscan {

// {"file": ..., "sample_rate": ..., "timecode_channels": [...], "channels": [
//   {"channel": 1, "carries_timecode": ..., "blocks": [...], "summary": ...}]}
std::string json_report(const FileReport& r);

// The object of a file that could not be read: {"file": ..., "error": ...},
// the error without the file's name in front.
std::string json_error(const std::string& path, const std::string& message);

// A JSON string: quoted, with quotes, backslashes and control characters escaped.
std::string json_string(const std::string& s);

// Shortest decimal form that reads back as the same double, always with a
// fraction part ("0.0", "1.5").
std::string json_number(double v);

}  // namespace ltcscan
