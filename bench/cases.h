// SPDX-License-Identifier: MIT
// The blocks both benchmarks run on: LTC made by libltc's encoder at 48 kHz,
// 25 fps, from a frame boundary; silence; noise.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

#include "ltc_signal.h"

namespace ltcbench {

inline std::vector<float> ltc_seconds(double rate, double seconds) {
    ltctest::SignalParams params;
    params.rate = rate;
    params.frames = static_cast<int>(seconds * 25.0) + 1;
    auto s = ltctest::make_ltc(params);
    s.resize(static_cast<std::size_t>(rate * seconds));
    return s;
}

inline std::vector<float> one_frame_block() {
    auto s = ltc_seconds(48000.0, 0.08);
    s.resize(1921);  // one frame at 48 kHz / 25 fps and the edge after it
    return s;
}

inline std::vector<float> noise(std::size_t n) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

constexpr int kCases = 7;
inline const char* const kNames[kCases] = {"one_frame_48k",   "ltc_1s_48k",    "ltc_10s_48k",
                                           "ltc_60s_48k",     "silence_10s_48k", "noise_10s_48k",
                                           "ltc_1s_192k"};

inline std::vector<float> make_case(int which) {
    switch (which) {
        case 0: return one_frame_block();
        case 1: return ltc_seconds(48000, 1);
        case 2: return ltc_seconds(48000, 10);
        case 3: return ltc_seconds(48000, 60);
        case 4: return std::vector<float>(480000, 0.0f);
        case 5: return noise(480000);
        default: return ltc_seconds(192000, 1);
    }
}

}  // namespace ltcbench
