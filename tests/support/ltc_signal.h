// SPDX-License-Identifier: MIT
// Test signals made with libltc's encoder, and libltc's own answer for a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include <ltc.h>

#include "ltc_writer.h"

namespace ltctest {

struct Timecode {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int frames = 0;

    friend bool operator==(const Timecode& a, const Timecode& b) {
        return a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds &&
               a.frames == b.frames;
    }
    friend bool operator!=(const Timecode& a, const Timecode& b) { return !(a == b); }
};

std::ostream& operator<<(std::ostream& os, const Timecode& tc);

// Frames per second of a nominal rate: 29.97 counts 30 frames a second.
int whole_fps(double fps);

// The timecode `count` frames after `tc` (negative: before), at a frame rate
// of `fps` frames a second, non-drop.
Timecode advance(Timecode tc, int count, int fps);

// libltc's encoder as floats, taking the tests' Timecode too (with the date
// 2026-12-22 in the user bits).
class LtcWriter : public ltcsignal::LtcWriter {
public:
    using ltcsignal::LtcWriter::LtcWriter;
    using ltcsignal::LtcWriter::set_timecode;
    void set_timecode(const Timecode& tc, bool drop_frame = false, bool set_parity = true);
};

struct SignalParams {
    double rate = 48000.0;
    double fps = 25.0;
    Timecode start{10, 0, 0, 0};
    int frames = 4;
    double dbfs = -3.0;
    bool drop_frame = false;
    // The first frame keeps the phase correction bit libltc's encoder set
    // with the time, before the drop-frame flag was written (its ones are
    // odd for about half the starts): the structured fuzzer's regression
    // inputs were found with such signals.
    bool parity_before_flag = false;
};

// `params.frames` whole frames of LTC from `params.start`; `starts`, when given,
// receives the index of each frame's first sample, and `times` the time each
// frame carries as the encoder wrote it (at 29.97 fps libltc's encoder moves
// a start that drop-frame skips, such as 03:46:00:00, to the next valid one).
std::vector<float> make_ltc(const SignalParams& params, std::vector<std::size_t>* starts = nullptr,
                            std::vector<Timecode>* times = nullptr);

// The time a frame carries.
Timecode time_of(const LTCFrame& frame);

float db_to_gain(double dbfs);

// The same block played backwards.
std::vector<float> reversed(std::vector<float> samples);

// What plain libltc completes first when fed the block, with the samples
// cleaned the way the library cleans them (NaN to 0, clamped to +-1), in one
// pass and with a queue long enough never to wrap.
std::optional<Timecode> libltc_first_frame(const float* samples, std::size_t count);
inline std::optional<Timecode> libltc_first_frame(const std::vector<float>& s) {
    return libltc_first_frame(s.data(), s.size());
}

// The library under test, through its header.
std::optional<Timecode> extract(const float* samples, std::size_t count);
inline std::optional<Timecode> extract(const std::vector<float>& s) {
    return extract(s.data(), s.size());
}

}  // namespace ltctest
