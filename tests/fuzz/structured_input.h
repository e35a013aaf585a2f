// SPDX-License-Identifier: MIT
// The structured fuzzer's input as a signal: a valid LTC signal made with
// libltc's encoder, then mutated. The first bytes choose the signal, the rest
// a list of mutations (bit flips, cut points, gain, DC, dropped samples). No
// mutation changes the speed, so the bit length stays what the rate and the
// frame rate make it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ltc_signal.h"

namespace ltcfuzz {

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | u8();
        return v;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

struct StructuredInput {
    ltctest::SignalParams params;
    std::vector<ltctest::Timecode> encoded;  // every frame the encoder wrote
    std::vector<float> block;                // the mutated signal
    double samples_per_bit = 0.0;            // the true bit length
};

inline std::vector<float> make_signal(Bytes& in, ltctest::SignalParams& params,
                                      std::vector<ltctest::Timecode>& encoded) {
    static const double kRates[] = {8000, 16000, 22050, 32000, 44100, 48000, 96000, 192000};
    static const double kFps[] = {24.0, 25.0, 30000.0 / 1001.0, 30.0};
    params.rate = kRates[in.u8() % 8];
    params.fps = kFps[in.u8() % 4];
    const int fps = ltctest::whole_fps(params.fps);
    params.start = ltctest::Timecode{in.u8() % 24, in.u8() % 60, in.u8() % 60, in.u8() % fps};
    params.frames = 1 + in.u8() % 8;
    params.dbfs = -static_cast<double>(in.u8() % 50);
    params.parity_before_flag = true;  // as the regression inputs were found with
    return ltctest::make_ltc(params, nullptr, &encoded);
}

inline void mutate(Bytes& in, std::vector<float>& s) {
    while (!in.empty() && !s.empty()) {
        const uint8_t op = in.u8() % 6;
        const size_t at = in.u32() % s.size();
        switch (op) {
            case 0: {  // flip one bit of one sample
                uint32_t bits;
                std::memcpy(&bits, &s[at], sizeof bits);
                bits ^= 1u << (in.u8() % 32);
                std::memcpy(&s[at], &bits, sizeof bits);
                break;
            }
            case 1:  // cut the front
                s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            case 2:  // cut the end
                s.resize(at);
                break;
            case 3: {  // gain, up to far beyond full scale
                const float gain = std::ldexp(1.0f, static_cast<int>(in.u8() % 40) - 20);
                for (auto& x : s) x *= gain;
                break;
            }
            case 4: {  // DC offset
                const float dc = (static_cast<int>(in.u8()) - 128) / 64.0f;
                for (auto& x : s) x += dc;
                break;
            }
            case 5: {  // drop a run of samples
                const size_t n = std::min<size_t>(in.u8(), s.size() - at);
                s.erase(s.begin() + static_cast<std::ptrdiff_t>(at),
                        s.begin() + static_cast<std::ptrdiff_t>(at + n));
                break;
            }
        }
    }
}

inline StructuredInput make_structured_input(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    StructuredInput input;
    input.block = make_signal(in, input.params, input.encoded);
    input.samples_per_bit = input.params.rate / input.params.fps / 80.0;
    mutate(in, input.block);
    return input;
}

}  // namespace ltcfuzz
