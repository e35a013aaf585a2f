// SPDX-License-Identifier: MIT
// Writes the seed corpus: for the raw target, blocks of float samples (LTC
// at several rates and levels, silence, NaN and infinities, hot signals);
// for the structured target, signal choices with and without mutations.
// For the WAVE target, small WAVE files: plain, with a recorder's bext,
// iXML, LIST (odd, padded) and cue chunks, and RF64.
// Usage: make_corpus RAW_DIR STRUCTURED_DIR [WAVE_DIR]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "ltc_signal.h"

namespace fs = std::filesystem;

// Replaces any existing file at p, so a rerun overwrites seeds of the same name. An ofstream
// doesn't create missing directories, so callers must create them first. Binary mode keeps newline
// bytes in the seeds untranslated.
static void write(const fs::path& p, const void* data, size_t size) {
    std::ofstream out(p, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

static void write_floats(const fs::path& p, const std::vector<float>& v) {
    write(p, v.data(), v.size() * sizeof(float));
}

// Shifting out the low byte first makes the result independent of host byte order: 48000 (0xBB80)
// becomes 80 BB 00 00.
static std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xFF);
    return s;
}

// The size field counts the data alone, not the eight header bytes or the pad. The 15-byte LIST
// below stores 15 but takes 8 + 15 + 1 = 24 bytes, which keeps the next chunk at an even offset.
static std::string chunk(const std::string& id, const std::string& data) {
    return id + le32(static_cast<uint32_t>(data.size())) + data + (data.size() % 2 ? std::string(1, '\0') : "");
}

static std::string riff(const std::string& magic, const std::string& chunks) {
    return magic + le32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

// RF64 as recorders write it: 0xFFFFFFFF in the RIFF and data headers, the
// sizes in ds64.
static std::string rf64(const std::string& fmt, const std::string& samples) {
    // Built by hand because chunk() would store the real length here.
    const std::string data_header = "data" + le32(0xFFFFFFFFu);
    // The 8 + 28 is the ds64 chunk itself, header plus seven 32-bit fields. With the 24-byte fmt
    // chunk and 64 sample bytes the sum is 136, eight less than the file.
    const uint32_t riff_size = static_cast<uint32_t>(4 + 8 + 28 + fmt.size() + data_header.size() + samples.size());
    // Each 64-bit size is a low word followed by a zero high word. Dividing by 2 gives the sample
    // count for 16-bit mono, and the last zero is an empty table's length.
    const std::string ds64 = chunk("ds64", le32(riff_size) + le32(0) + le32(static_cast<uint32_t>(samples.size())) +
                                               le32(0) + le32(static_cast<uint32_t>(samples.size() / 2)) + le32(0) +
                                               le32(0));
    // No pad is added after the samples, so their length must be even.
    return "RF64" + le32(0xFFFFFFFFu) + "WAVE" + ds64 + fmt + data_header + samples;
}

static void write_wave_seeds(const fs::path& dir) {
    fs::create_directories(dir);
    // 48 kHz mono 16-bit.
    const std::string fmt = chunk("fmt ", std::string("\x01\x00\x01\x00", 4) + le32(48000) + le32(96000) +
                                              std::string("\x02\x00\x10\x00", 4));
    const std::string data = chunk("data", std::string(64, '\x11'));
    // 602 bytes is the fixed part of a bext chunk; the text appended below lands after it as
    // coding history, making 617 bytes, an odd size that chunk() pads.
    std::string bext(602, '\0');
    // The replacement is exactly 11 characters, so the fixed part keeps its length.
    bext.replace(0, 11, "sSCENE=12A\n");
    bext += "A=PCM,F=48000\r\n";
    // The commented-out <SPEED> comes before the real element, so a plain text search would stop
    // at the wrong one.
    const std::string ixml = "<?xml version=\"1.0\"?><BWFXML><SCENE>1</SCENE><!-- <SPEED> -->"
                             "<SPEED><TIMECODE_RATE>25/1</TIMECODE_RATE><TIMECODE_FLAG/></SPEED></BWFXML>";
    const std::string list = chunk("LIST", "INFOINAM" + le32(3) + "abc");  // odd: padded
    const std::string cue = chunk("cue ", le32(0));
    const std::vector<std::pair<std::string, std::string>> seeds = {
        {"plain.wav", riff("RIFF", fmt + data)},
        {"recorder.wav", riff("RIFF", fmt + chunk("bext", bext) + list + data + cue + chunk("iXML", ixml))},
        {"rf64.wav", rf64(fmt, std::string(64, '\x22'))},
    };
    for (const auto& [name, bytes] : seeds) write(dir / name, bytes.data(), bytes.size());
}

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: make_corpus RAW_DIR STRUCTURED_DIR [WAVE_DIR]\n");
        return 2;
    }
    if (argc == 4) write_wave_seeds(argv[3]);
    const fs::path raw = argv[1], structured = argv[2];
    fs::create_directories(raw);
    fs::create_directories(structured);

    int n = 0;
    // n runs across both loops with the frame rate changing fastest, so ltc_4 is 44100 Hz at 25
    // fps.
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
    // Runs after the NaN pass with a different step, so infinity wins wherever both hit the same
    // index.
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
    // Names follow table order: seed_0 to seed_2 hold only the eight leading bytes, while seed_3
    // to seed_5 carry mutation bytes too.
    for (size_t i = 0; i < seeds.size(); ++i) {
        write(structured / ("seed_" + std::to_string(i)), seeds[i].data(), seeds[i].size());
    }
    std::printf("make_corpus: seeds in %s and %s\n", raw.string().c_str(), structured.string().c_str());
    return 0;
}
