// SPDX-License-Identifier: MIT
// The frames a block of samples carries, read from the samples alone by a
// reader that knows the bit length. It judges answers: a time is on the tape
// when 80 regular bi-phase cells in the block, ending in a sync word, say it,
// whether or not the encoder ever wrote that frame (a splice that drops whole
// cells at the right place makes a frame of its own).
//
// Built apart from the library and from libltc's decoder: hysteresis on the
// signal's own local levels, cells measured against the true bit length with
// a tolerance wider than any decoder's, bi-phase mark read cell by cell. A
// click (from six samples a bit, a run shorter than a third of a half cell
// between longer ones) is no level change: each reading is made as the
// samples stand and with the clicks read through: every way of taking them
// out that leaves other cells, in every combination within a frame.
#pragma once

#include <cstddef>
#include <vector>

#include "ltc_signal.h"

namespace ltctest {

struct TapeFrame {
    Timecode time;          // the digits as ConvertBufferToTime gives them (BCD unchecked)
    std::size_t start = 0;  // first sample of the 80 cells read
    std::size_t end = 0;    // one past the last sample of those cells
    bool reverse = false;   // read from a backwards sync word: the tape played backwards
};

// Every place where 80 consecutive regular cells end in the sync word, in
// time order of the word's end. `samples_per_bit` is the true bit length;
// nothing is read when it is not positive. NaN counts as the centre, values
// beyond +-1 as +-1.
//
// Reversed, the 64 data cells come before the backwards word; their order is
// turned round as libltc turns it, so the time is the frame's own, and the
// span is those 80 cells (the data and the word after it). A frame's own
// word comes before its data; read from the block's end to its start, those
// 80 cells end in that word, and they are a frame on the tape too (the
// same time, its own span).
std::vector<TapeFrame> frames_on_tape(const float* samples, std::size_t count,
                                      double samples_per_bit);
inline std::vector<TapeFrame> frames_on_tape(const std::vector<float>& s, double samples_per_bit) {
    return frames_on_tape(s.data(), s.size(), samples_per_bit);
}

// Whether one of `frames` carries `time`.
bool on_tape(const std::vector<TapeFrame>& frames, const Timecode& time);

}  // namespace ltctest
