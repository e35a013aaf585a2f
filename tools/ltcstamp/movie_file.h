// SPDX-License-Identifier: MIT
// A QuickTime or MP4 movie given a timecode track (tmcd) that starts at the
// timecode of its first video frame: the streams remuxed through
// libavformat, every packet copied as it is, and the timecode handed to the
// muxer as the video stream's "timecode" tag, from which it makes the track
// (with its rate and drop-frame flag). A timecode track the file had is
// left out, so that the new one replaces it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "start_time.h"
#include "wave_file.h"

namespace ltcstamp {

// A rational number, as FFmpeg gives time bases and frame rates.
struct Ratio {
    int64_t num = 0, den = 1;
};

// An audio stream's place among the channels the scan numbers.
struct MovieAudio {
    int channels = 0;
    int64_t start = 0;  // its first sample's time, in `time_base`
    Ratio time_base;
};

// What the stamp needs to know of a movie before it is written.
struct MovieLayout {
    std::string muxer;            // "mov", "mp4", "3gp", "3g2": the input's own kind
    std::optional<int> video;     // the container's index of the video stream the track follows
    Ratio frame_rate;             // that stream's
    int64_t video_start = 0;      // its first frame's time, in video_time_base
    Ratio video_time_base;
    std::vector<MovieAudio> audio;         // in the container's order
    std::vector<std::string> old_timecodes;  // the start of each timecode track it has
};

// Reads the streams of a MOV/MP4 file. Fails (ltctools::Failure, "PATH:
// ...") where FFmpeg cannot open it.
MovieLayout read_movie(const std::string& path);

// The timecode track to write.
struct TrackStart {
    std::string label;  // "10:00:00:12", ';' before the frames for drop-frame
    int fps = 0;        // frames a second in the labels (50 for 50p)
    bool drop = false;
    bool ntsc = false;  // a 1000/1001 rate
    long double video_after_audio = 0;  // seconds from the LTC stream's first sample to the first frame
};

// The timecode of the first video frame: the LTC's time at its stream's first
// sample, moved by the two streams' start times, counted in the video's frame
// rate (the frame nearest that instant, half a frame up). Drop-frame where the
// LTC counts it and the video runs at 29.97 or 59.94. `stream` is the audio
// stream the scan read alone (1-based), where one was chosen. Fails where the
// video's rate can carry no timecode.
TrackStart first_frame_timecode(const MovieLayout& movie, const StartTime& t, std::optional<int> stream,
                                const std::string& name);

// Writes the movie read from `path` again to `out`, every stream but its old
// timecode tracks copied packet for packet, with a timecode track starting
// at `label`. `left_out` names what could not be copied. Fails
// (ltctools::Failure) where FFmpeg cannot read the input or write the output.
void write_movie(const std::string& path, const MovieLayout& movie, const TrackStart& track, Sink& out,
                 std::vector<std::string>& left_out);

}  // namespace ltcstamp
