// Test signals made with libltc's encoder, and libltc's own answer for a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include <ltc.h>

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

// Writes LTC one frame at a time, as floats at full scale +-1.0 times a gain.
class LtcWriter {
public:
    LtcWriter(double rate, double fps, int flags = LTC_USE_DATE);
    ~LtcWriter();
    LtcWriter(const LtcWriter&) = delete;
    LtcWriter& operator=(const LtcWriter&) = delete;

    void set_timecode(const Timecode& tc, bool drop_frame = false);
    // Sets the raw frame; fields beyond BCD range are written as given.
    void set_frame(const LTCFrame& frame);
    LTCFrame frame() const;
    void set_user_bits(unsigned long bits);
    // Rise time of the edges in microseconds (libltc's default is 40).
    void set_rise_time(double microseconds);

    // Appends one frame's samples scaled by `gain`, then steps to the next
    // frame. Returns the index of the frame's first sample in `out`.
    std::size_t write_frame(std::vector<float>& out, float gain = 1.0f, bool advance = true);

private:
    LTCEncoder* encoder_;
};

struct SignalParams {
    double rate = 48000.0;
    double fps = 25.0;
    Timecode start{10, 0, 0, 0};
    int frames = 4;
    double dbfs = -3.0;
    bool drop_frame = false;
};

// `params.frames` whole frames of LTC from `params.start`; `starts`, when given,
// receives the index of each frame's first sample.
std::vector<float> make_ltc(const SignalParams& params, std::vector<std::size_t>* starts = nullptr);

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
