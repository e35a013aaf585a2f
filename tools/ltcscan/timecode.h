// SPDX-License-Identifier: MIT
// Timecode labels as the library reports them, and how a frame rate counts
// them: to a running frame number and back, and as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ltcscan {

// The four values ConvertBufferToTime writes.
struct Timecode {
    int32_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    bool operator==(const Timecode& o) const {
        return hours == o.hours && minutes == o.minutes && seconds == o.seconds &&
               frames == o.frames;
    }
    bool operator!=(const Timecode& o) const { return !(*this == o); }
};

// How a timecode counts frames: frames a second in the labels, and whether
// drop-frame skips 00 and 01 at each minute but every tenth.
struct Counting {
    int base = 25;
    bool drop = false;
    bool operator==(const Counting& o) const { return base == o.base && drop == o.drop; }
};

// A frame rate as the timecode counts it.
struct FrameRate {
    const char* name;  // "23.976", "24", "25", "29.97", "30"
    double fps;
    Counting counting;
};

// The rates a timecode may have, 23.976 to 30, with drop-frame counting at
// 29.97 and 30.
const std::vector<FrameRate>& frame_rates();

// The rate a user names: 23.976, 24, 25, 29.97 (non-drop), 29.97df or 30;
// nothing for another name.
const FrameRate* frame_rate_named(const std::string& name);

// The same rate with drop-frame counting or without, where there is one.
const FrameRate* with_drop_frame(const FrameRate& rate, bool drop);

// Frames in a day under this counting.
int64_t frames_per_day(const Counting& c);

// Whether the label can occur under this counting.
bool label_fits(const Timecode& tc, const Counting& c);

// The label's frame number counted from 00:00:00:00. The label must fit.
int64_t frame_number(const Timecode& tc, const Counting& c);

// The label of a frame number (taken modulo a day).
Timecode label_of(int64_t number, const Counting& c);

// Frames from number a to number b, the short way round midnight (a day is
// frames_per_day frames).
int64_t frames_between(int64_t a, int64_t b, int64_t day);

// "HH:MM:SS:FF", with ';' before the frames for drop-frame counting.
std::string format(const Timecode& tc, bool drop = false);

}  // namespace ltcscan
