// SPDX-License-Identifier: MIT
// One file's scan as the outputs see it: the blocks of every channel read,
// the channels found to carry timecode and what their answers say.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis.h"
#include "block_scan.h"
#include "pinpoint.h"

namespace ltcscan {

struct FileReport {
    std::string path;
    int rate = 0;
    int channels = 0;
    int64_t frames = 0;
    std::size_t block = 0;
    bool precise = true;
    std::vector<ChannelScan> scans;             // one per channel read
    std::vector<std::optional<Analysis>> analyses;  // beside each scan
    std::vector<std::size_t> carrying;          // indices into scans
    // Where each channel's timecode starts and stops, beside each analysis.
    std::vector<std::optional<TimecodeEnds>> ends;
    // Why some blocks can give no timecode, where that is their length.
    std::optional<std::string> note;

    bool found() const { return !carrying.empty(); }
};

// Analyses every channel read and picks those that carry timecode: each that
// gave it in at least half as many blocks as the one that gave it most. Their
// discontinuities are then narrowed to adjacent frames through `convert`.
FileReport make_report(const std::string& path, AudioInput& audio, ConvertFn convert,
                       const ScanSettings& settings, std::vector<ChannelScan> scans);

// The timecode starts later than the file (its first frame more than a frame
// and a half in) or stops earlier (its last frame ends more than a frame and
// a half before the end; the last frame of a file is never complete). Where
// the ends are not exact, a block without timecode before or after says so.
bool starts_late(const FileReport& r, std::size_t scan);
bool stops_early(const FileReport& r, std::size_t scan);

// --fast places frames only to within a frame: over a short span that bound
// is larger than any drift worth knowing, and no figure is given.
bool drift_measurable(const Analysis& a);

// How the outputs label a block's frame: drop-frame with ';'.
std::string label(const Analysis* a, const Timecode& tc);

}  // namespace ltcscan
