// SPDX-License-Identifier: MIT
// libltc's encoder as a source of float samples: ltcsynth writes files with
// it, the tests and benchmarks make their signals with it.
#pragma once

#include <cstddef>
#include <vector>

#include <ltc.h>

namespace ltcsignal {

// libltc's TV standard for a frame rate: 25 fps is 625/50, 24 is film, the
// 30 fps rates (29.97 too) are 525/60.
LTC_TV_STANDARD standard_for(double fps);

// Writes LTC one frame at a time, as floats at full scale +-1.0 times a gain.
class LtcWriter {
public:
    // Throws std::runtime_error when the encoder cannot be made.
    LtcWriter(double rate, double fps, int flags = LTC_USE_DATE);
    ~LtcWriter();
    LtcWriter(const LtcWriter&) = delete;
    LtcWriter& operator=(const LtcWriter&) = delete;

    // The next frame's timecode (and, with LTC_USE_DATE, the date and time
    // zone in its user bits) and its drop-frame flag, with the phase
    // correction bit set for both (unless `set_parity` is false: the bit as
    // libltc set it with the time, before the flag).
    void set_timecode(const SMPTETimecode& tc, bool drop_frame = false, bool set_parity = true);
    // Sets the raw frame; fields beyond BCD range are written as given.
    void set_frame(const LTCFrame& frame);
    LTCFrame frame() const;
    // The user bits, the phase correction bit set again for them.
    void set_user_bits(unsigned long bits);
    // Rise time of the edges in microseconds (libltc's default is 40).
    void set_rise_time(double microseconds);

    // Appends one frame's samples scaled by `gain`, then steps to the next
    // frame unless told not to. Returns the index of the frame's first
    // sample in `out`.
    std::size_t write_frame(std::vector<float>& out, float gain = 1.0f, bool advance = true);

private:
    // libltc sets the phase correction bit with the time; a flag or user
    // bits set after it would leave the frame's ones odd.
    void keep_parity();

    LTCEncoder* encoder_;
    LTC_TV_STANDARD standard_;
};

}  // namespace ltcsignal
