// SPDX-License-Identifier: MIT
#include "ltc_writer.h"

#include <cmath>
#include <stdexcept>

namespace ltcsignal {

// Encodes timecode frames into float samples through a libltc encoder that LtcWriter creates and
// frees. The TV standard chosen from the rate, such as 525/60 for 29.97, serves both the encoder
// and the parity calculation. Changes to a frame go through a copy that is read, edited and put
// back.
LTC_TV_STANDARD standard_for(double fps) {
    if (std::fabs(fps - 25.0) < 0.01) return LTC_TV_625_50;
    if (fps < 24.5) return LTC_TV_FILM_24;  // 24 and 23.976
    return LTC_TV_525_60;
}

LtcWriter::LtcWriter(double rate, double fps, int flags)
    : encoder_(ltc_encoder_create(rate, fps, standard_for(fps), flags)), standard_(standard_for(fps)) {
    if (encoder_ == nullptr) throw std::runtime_error("cannot create the LTC encoder: out of memory");
    // Full scale in 8 bits (1..255), scaled in float afterwards so that low
    // levels keep their shape.
    ltc_encoder_set_volume(encoder_, 0.0);
}

LtcWriter::~LtcWriter() { ltc_encoder_free(encoder_); }

void LtcWriter::set_timecode(const SMPTETimecode& tc, bool drop_frame, bool set_parity) {
    SMPTETimecode copy = tc;
    ltc_encoder_set_timecode(encoder_, &copy);
    LTCFrame f = frame();
    // The flag is edited in the frame read back after the time is set; parity follows last because
    // it covers this bit too.
    f.dfbit = drop_frame ? 1 : 0;
    set_frame(f);
    if (set_parity) keep_parity();
}

void LtcWriter::keep_parity() {
    LTCFrame f = frame();
    ltc_frame_set_parity(&f, standard_);
    set_frame(f);
}

void LtcWriter::set_frame(const LTCFrame& frame) {
    LTCFrame copy = frame;
    ltc_encoder_set_frame(encoder_, &copy);
}

LTCFrame LtcWriter::frame() const {
    LTCFrame f{};
    ltc_encoder_get_frame(encoder_, &f);
    return f;
}

void LtcWriter::set_user_bits(unsigned long bits) {
    ltc_encoder_set_user_bits(encoder_, bits);
    // User bits count towards parity, so it is recomputed even if set_timecode was told to leave
    // it alone.
    keep_parity();
}

void LtcWriter::set_rise_time(double microseconds) { ltc_encoder_set_filter(encoder_, microseconds); }

std::size_t LtcWriter::write_frame(std::vector<float>& out, float gain, bool advance) {
    const std::size_t first = out.size();
    ltc_encoder_encode_frame(encoder_);
    ltcsnd_sample_t* buf = nullptr;
    // The final 1 flushes the encoder's buffer, so the next frame does not repeat these samples.
    const int len = ltc_encoder_get_bufferptr(encoder_, &buf, 1);
    for (int i = 0; i < len; ++i) {
        // Samples are unsigned and centred on 128: 255 becomes +gain, 1 becomes -gain and 128
        // becomes 0.
        out.push_back(gain * ((static_cast<float>(buf[i]) - 128.0f) / 127.0f));
    }
    if (advance) ltc_encoder_inc_timecode(encoder_);
    // Samples are appended, so this index tells the caller where the new frame begins in out.
    return first;
}

}  // namespace ltcsignal
