// SPDX-License-Identifier: MIT
// What a channel's block answers say about its timecode: the frame rate as
// the labels count it, where each frame starts, the timecode at the file's
// first sample, the drift against the sample clock and every discontinuity.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "block_scan.h"
#include "timecode.h"

namespace ltcscan {

// A block's frame placed on the file's sample clock.
struct FramePoint {
    std::size_t block = 0;  // index into the channel's blocks
    Timecode timecode;
    int64_t number = 0;  // running frame number under the chosen counting
    double start = 0;    // the file sample where the frame starts
    // The block's first sample as a frame and samples into it.
    Timecode at_block_start;
    double samples_into_frame = 0;
};

struct Discontinuity {
    enum class Kind { Jump, Repeat, Gap };
    Kind kind = Kind::Jump;
    // The frames on both sides, where they start in the file (samples).
    FramePoint before, after;
    // For a gap: where the signal had no timecode, from the first block
    // without it to the frame after.
    double gap_from = 0;
    // Frames the timecode moved beyond what the time between the two frames
    // accounts for: 0 when it ran on through a gap, below 0 for a repeat.
    int64_t frames = 0;
};

struct Analysis {
    bool exact_positions = true;  // false with --fast: each within a frame
    const FrameRate* rate = nullptr;
    bool drop_frame_known = true;  // 29.97 with no minute boundary: unknown
    int direction = 1;             // -1: the audio plays backwards
    double period = 0;             // samples a frame, measured
    std::optional<double> drift_ppm;  // timecode against the sample clock
    double drift_uncertainty_ppm = 0;
    Timecode first_sample;          // the frame at the file's first sample
    double first_sample_into = 0;   // samples into it
    std::vector<FramePoint> points;
    std::vector<Discontinuity> discontinuities;
};

// Nothing when the channel gave no timecode. With `frame_rate` the labels
// are counted at that rate only (nothing where they cannot be).
std::optional<Analysis> analyse(const ChannelScan& scan, int rate, bool exact_positions,
                                const FrameRate* frame_rate = nullptr);

// The point of a block (points are in block order), or nothing where the
// block gave no timecode or no position.
const FramePoint* point_for(const Analysis& a, std::size_t block);

// The timecode's offset from a straight run at the nominal rate from the
// first frame, in milliseconds, at a point.
double offset_ms(const Analysis& a, const FramePoint& p, int rate);

const char* kind_name(Discontinuity::Kind kind);

}  // namespace ltcscan
