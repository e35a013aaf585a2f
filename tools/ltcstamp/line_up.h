// SPDX-License-Identifier: MIT
// How a set of files lines up: each file's start and end, as timecode and as
// an offset from the earliest, and which overlap. Midnight is crossed the
// short way: the earliest file is the one after the longest gap between
// starts round the day.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text_report.h"
#include "timecode.h"

namespace ltcstamp {

// One file with a start time.
struct Placed {
    std::string file;
    int channel = 0;  // 0-based
    const ltcscan::FrameRate* rate = nullptr;
    int sample_rate = 0;
    uint64_t samples_since_midnight = 0;
    int64_t length = 0;  // samples
    std::string output;  // the file written, "" for none
};

struct LinedUp {
    const Placed* file = nullptr;
    std::string start, end;  // labels; ';' before the frames for drop-frame
    long double offset_seconds = 0;
    int64_t offset_samples = 0;  // at the file's own rate
    std::optional<long double> offset_frames;  // where every file has one frame rate
    std::vector<std::size_t> overlaps;  // indices of the other files, in the order given
    bool rate_differs = false;  // from the earliest file's frame rate or drop-frame counting
    bool earliest = false;
};

std::vector<LinedUp> line_up(const std::vector<Placed>& files);

// The label at samples since midnight (taken modulo the day).
std::string label_at(uint64_t samples, const ltcscan::FrameRate& rate, int sample_rate);

// "25", "29.97df": the rate as --fps names it.
std::string rate_name(const ltcscan::FrameRate& rate);

// Tab-separated or CSV lines, one a file, and the line of field names.
std::string line_up_lines(const std::vector<LinedUp>& files, ltcscan::Layout layout);
std::string line_up_header(ltcscan::Layout layout);

// One JSON object a file, on one line.
std::string line_up_json(const LinedUp& f, const std::vector<LinedUp>& all);

}  // namespace ltcstamp
