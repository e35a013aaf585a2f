// SPDX-License-Identifier: MIT
// The timecode at a file's first sample, from ltcscan's scan of its LTC
// channel, as samples since midnight at the file's rate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio_source.h"
#include "convert.h"
#include "timecode.h"

namespace ltcstamp {

struct StartSettings {
    std::optional<int> channel;                     // 0-based; found otherwise
    const ltcscan::FrameRate* frame_rate = nullptr;  // --fps, where given
    bool whole_file = false;                        // --check: every jump
};

// A discontinuity the scan read, at its file time.
struct Jump {
    std::string kind;  // "jump", "repeat", "gap"
    double seconds = 0;
    std::string before, after;  // the labels either side
};

struct StartTime {
    int channel = 0;  // 0-based
    std::vector<int> carrying;  // every channel with timecode, 0-based
    const ltcscan::FrameRate* rate = nullptr;
    bool drop_frame_known = true;
    int sample_rate = 0;
    int64_t length = 0;  // samples a channel
    uint64_t samples_since_midnight = 0;
    ltcscan::Timecode label;      // the frame at the first sample
    int64_t samples_into = 0;     // and samples into it
    // Where the timecode starts after the first sample: the file time of its
    // first frame, the time counted back from there.
    std::optional<double> counted_back_from;
    bool measured_rate_used = false;  // counted back at the frame length measured, not the nominal one
    // Where the timecode read last stops before the file's end (file seconds).
    std::optional<double> stops_at;
    std::vector<Jump> jumps;
    bool whole_file_read = false;
};

// Samples from midnight to the first sample of frame `number` (counted from
// 00:00:00:00, drops counted as the rate's counting has them), in real time:
// a 1000/1001 rate's frame lasts rate * 1001 / (1000 * base) samples. The
// nearest sample, half a sample up.
uint64_t samples_to_frame(int64_t number, const ltcscan::FrameRate& rate, int sample_rate);

// Samples in the day the labels count, at this rate.
uint64_t samples_a_day(const ltcscan::FrameRate& rate, int sample_rate);

// "25/1", "30000/1001": the rate as iXML writes it.
std::string rate_ratio(const ltcscan::FrameRate& rate);

// Nothing, with `why` set, where the file carries no timecode it can use.
// Fails (ltctools::Failure) on a file that cannot be read.
std::optional<StartTime> find_start_time(ltcscan::AudioInput& audio, ltcscan::ConvertFn convert,
                                         const StartSettings& settings, std::string& why);

}  // namespace ltcstamp
