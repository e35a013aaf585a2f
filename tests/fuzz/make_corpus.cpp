// SPDX-License-Identifier: MIT
// Writes the seed corpus: for the raw target, blocks of float samples (LTC
// at several rates and levels, silence, NaN and infinities, hot signals);
// for the structured target, signal choices with and without mutations.
// Usage: make_corpus RAW_DIR STRUCTURED_DIR
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "ltc_signal.h"

namespace fs = std::filesystem;

static void write(const fs::path& p, const void* data, size_t size) {
    std::ofstream out(p, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

static void write_floats(const fs::path& p, const std::vector<float>& v) {
    write(p, v.data(), v.size() * sizeof(float));
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_corpus RAW_DIR STRUCTURED_DIR\n");
        return 2;
    }
    const fs::path raw = argv[1], structured = argv[2];
    fs::create_directories(raw);
    fs::create_directories(structured);

    int n = 0;
    for (double rate : {8000.0, 44100.0, 48000.0, 96000.0}) {
        for (double fps : {24.0, 25.0, 30.0}) {
            ltctest::SignalParams params;
            params.rate = rate;
            params.fps = fps;
            params.frames = 3;
            write_floats(raw / ("ltc_" + std::to_string(n++)), ltctest::make_ltc(params));
        }
    }
    ltctest::SignalParams params;
    auto hot = ltctest::make_ltc(params);
    for (auto& x : hot) x *= 8.0f;
    write_floats(raw / "hot", hot);
    auto holes = ltctest::make_ltc(params);
    for (size_t i = 0; i < holes.size(); i += 101) holes[i] = std::numeric_limits<float>::quiet_NaN();
    for (size_t i = 50; i < holes.size(); i += 103) holes[i] = std::numeric_limits<float>::infinity();
    write_floats(raw / "nan_inf", holes);
    write_floats(raw / "silence", std::vector<float>(4000, 0.0f));
    write_floats(raw / "reversed", ltctest::reversed(ltctest::make_ltc(params)));

    // Structured: rate, fps, h, m, s, f, frames, level, then mutations.
    const std::vector<std::vector<unsigned char>> seeds = {
        {5, 1, 10, 0, 0, 0, 3, 6},
        {0, 0, 1, 2, 3, 4, 5, 20},
        {7, 3, 23, 59, 59, 29, 4, 40},
        {4, 2, 12, 30, 0, 0, 2, 0, 0, 0, 0, 3, 0, 7},
        {5, 1, 1, 0, 0, 0, 4, 10, 3, 0, 0, 0, 0, 30, 4, 0, 0, 0, 0, 200},
        {5, 1, 1, 0, 0, 0, 4, 10, 1, 0, 0, 2, 0, 5, 0, 0, 1, 0, 0, 2},
    };
    for (size_t i = 0; i < seeds.size(); ++i) {
        write(structured / ("seed_" + std::to_string(i)), seeds[i].data(), seeds[i].size());
    }
    std::printf("make_corpus: seeds in %s and %s\n", raw.string().c_str(), structured.string().c_str());
    return 0;
}
