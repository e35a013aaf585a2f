// SPDX-License-Identifier: MIT
// libltc's own test recording (its tests/timecode.raw: 8-bit unsigned mono,
// 882 samples a frame at 25 fps, so 22050 Hz) with the frame list libltc
// ships beside it (timecode.txt: each frame's time and its first and last
// sample). A real recording, not made by an encoder: ragged levels, clipped
// swings, a sag to the centre after every edge, frames a few samples longer
// than 882.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "accuracy.h"
#include "ltc_signal.h"

namespace ltctest {

struct ListedFrame {
    Timecode time;
    std::size_t first = 0;  // first sample
    std::size_t last = 0;   // last sample
};

struct LibltcRecording {
    std::vector<float> samples;  // (byte - 128) / 128
    std::vector<ListedFrame> frames;

    // The times on target for the block [first, first + length): the frame
    // its first sample is in, and the first frame wholly inside it. Before
    // the first listed frame the first sample is in the frame before that
    // one (the file opens less than a frame ahead of it).
    std::vector<Timecode> on_target(std::size_t first, std::size_t length) const;
    // The first listed frame wholly inside the block; null where it holds none.
    const ListedFrame* first_whole_frame(std::size_t first, std::size_t length) const;
    // On target, another listed frame (a later frame), a time the recording
    // does not carry, or no answer.
    Verdict judge(std::size_t first, std::size_t length, const std::optional<Timecode>& answer) const;
    // The frames' mean length, rounded up.
    std::size_t frame_length() const;
};

// The recording from `dir` (libltc's tests directory, as the build found it:
// LTCEXTRACT_LIBLTC_TESTS_DIR); nothing, and why in `error`, where it cannot
// be read.
std::optional<LibltcRecording> read_libltc_recording(const std::string& dir, std::string& error);

}  // namespace ltctest
