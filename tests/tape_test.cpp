// SPDX-License-Identifier: MIT
// The tape reader the judges use (tests/support/tape.h): what 80 regular
// bi-phase cells ending in a sync word say, read off the samples with the
// true bit length. Signals come from libltc's encoder; splices, drop-outs and
// clicks are made here at places chosen from the encoder's own bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "accuracy.h"
#include "ltc_signal.h"
#include "structured_input.h"
#include "tape.h"

namespace {

using ltctest::frames_on_tape;
using ltctest::on_tape;
using ltctest::TapeFrame;
using ltctest::Timecode;

// Frames written one by one, with the bits of each.
struct Tape {
    std::vector<float> samples;
    std::vector<std::size_t> starts;
    std::vector<LTCFrame> frames;
    std::vector<Timecode> times;
    double bit = 0;  // samples per bit
};

Tape write_tape(double rate, double fps, int frames, Timecode start, double dbfs = -6.0) {
    ltctest::LtcWriter writer(rate, fps);
    writer.set_timecode(start);
    Tape t;
    t.bit = rate / fps / 80.0;
    for (int i = 0; i < frames; ++i) {
        t.frames.push_back(writer.frame());
        t.times.push_back(ltctest::time_of(writer.frame()));
        t.starts.push_back(writer.write_frame(t.samples, ltctest::db_to_gain(dbfs)));
    }
    return t;
}

using Bits = std::vector<int>;

Bits bits_of(const LTCFrame& f) {
    unsigned char raw[sizeof f];
    std::memcpy(raw, &f, sizeof f);
    Bits b(80);
    for (int j = 0; j < 80; ++j) b[j] = (raw[j >> 3] >> (j & 7)) & 1;
    return b;
}

// The time 80 cells say, as ConvertBufferToTime reports it.
Timecode time_of_bits(const Bits& b) {
    unsigned char raw[sizeof(LTCFrame)] = {};
    for (int j = 0; j < 80; ++j) {
        if (b[j]) raw[j >> 3] = static_cast<unsigned char>(raw[j >> 3] | (1u << (j & 7)));
    }
    LTCFrame f;
    std::memcpy(&f, raw, sizeof f);
    return ltctest::time_of(f);
}

Bits cat(std::initializer_list<Bits> parts) {
    Bits out;
    for (const Bits& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bits slice(const Bits& b, int from, int to) { return Bits(b.begin() + from, b.begin() + to); }

// The first cell a >= 1 where frame bits a, a+1 (and a+2 when `third` is
// 0 or 1) read `first`, `second`, `third`.
int find_cells(const Bits& b, int first, int second, int third = -1) {
    for (int a = 1; a + 2 < 60; ++a) {
        if (b[a] == first && b[a + 1] == second && (third < 0 || b[a + 2] == third)) return a;
    }
    return -1;
}

std::vector<float> erase(std::vector<float> s, double from, double to) {
    const auto a = static_cast<std::ptrdiff_t>(std::lround(from));
    const auto b = static_cast<std::ptrdiff_t>(std::lround(to));
    s.erase(s.begin() + a, s.begin() + b);
    return s;
}

std::string times(const std::vector<TapeFrame>& frames) {
    std::string out;
    for (const TapeFrame& f : frames) {
        char buf[64];
        std::snprintf(buf, sizeof buf, " %02d:%02d:%02d:%02d@%zu%s", f.time.hours, f.time.minutes,
                      f.time.seconds, f.time.frames, f.start, f.reverse ? "R" : "");
        out += buf;
    }
    return out;
}

// --- Clean LTC ----------------------------------------------------------------

struct RateCase {
    double rate;
    double fps;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.rate << " Hz " << c.fps << " fps"; }

class CleanTapeTest : public ::testing::TestWithParam<RateCase> {};

// Every frame, in order, where the encoder put it, whatever the level, the
// polarity, a DC offset, clipping or NaN samples. Played backwards, every
// frame over its own cells, and every frame whose data is followed by a
// backwards sync word: all but the tape's first, whose word would come after
// the block.
TEST_P(CleanTapeTest, ReadsEveryFrame) {
    const RateCase c = GetParam();
    const int n = 4;
    const Tape tape = write_tape(c.rate, c.fps, n, Timecode{23, 59, 58, 20});
    struct Variant {
        const char* name;
        float gain, dc;
        bool nan_holes, backwards;
    };
    const Variant variants[] = {
        {"full scale", 1.0f, 0.0f, false, false},
        {"-45 dBFS", 0.011f, 0.0f, false, false},
        {"inverted", -1.0f, 0.0f, false, false},
        {"DC +0.5 at -20 dBFS", 0.2f, 0.5f, false, false},
        {"DC -0.9, bottom clipped", 0.4f, -0.9f, false, false},
        {"clipped 1000x", 1000.0f, 0.0f, false, false},
        {"NaN every 97th sample", 1.0f, 0.0f, true, false},
        {"backwards", 1.0f, 0.0f, false, true},
        {"backwards, DC -0.3", 0.5f, -0.3f, false, true},
    };
    for (const Variant& v : variants) {
        // Where a half cell is one or two samples, a NaN can be all of it:
        // that cell is gone, for any reader.
        if (v.nan_holes && tape.bit < 8.0) continue;
        SCOPED_TRACE(v.name);
        std::vector<float> s = tape.samples;
        for (std::size_t i = 0; i < s.size(); ++i) {
            s[i] = s[i] * v.gain + v.dc;
            if (v.nan_holes && i % 97 == 50) s[i] = std::numeric_limits<float>::quiet_NaN();
        }
        if (v.backwards) s = ltctest::reversed(s);
        const auto found = frames_on_tape(s, tape.bit);
        if (!v.backwards) {
            ASSERT_EQ(found.size(), static_cast<std::size_t>(n)) << times(found);
            for (int k = 0; k < n; ++k) {
                EXPECT_EQ(found[k].time, tape.times[k]);
                EXPECT_FALSE(found[k].reverse);
                EXPECT_LE(std::abs(static_cast<double>(found[k].start) - tape.starts[k]), 1.0);
                const double end = k + 1 < n ? tape.starts[k + 1] : tape.samples.size();
                EXPECT_LE(std::abs(static_cast<double>(found[k].end) - end), 1.0);
            }
        } else {
            // Every frame from its own 80 cells (its word first, as played),
            // and all but the tape's first again from its data and the word
            // after it, as libltc pairs them.
            ASSERT_EQ(found.size(), static_cast<std::size_t>(2 * n - 1)) << times(found);
            const auto length = static_cast<double>(s.size());
            for (int j = 0; j < n; ++j) {
                const double end = j + 1 < n ? tape.starts[j + 1] : length;
                const double start = length - end, stop = length - tape.starts[j];
                const auto own = std::find_if(found.begin(), found.end(), [&](const TapeFrame& f) {
                    return f.time == tape.times[j] && std::abs(static_cast<double>(f.start) - start) <= 1.0 &&
                           std::abs(static_cast<double>(f.end) - stop) <= 1.0;
                });
                EXPECT_NE(own, found.end()) << "frame " << j << ":" << times(found);
                const auto paired = std::count_if(found.begin(), found.end(),
                                                  [&](const TapeFrame& f) { return f.time == tape.times[j]; });
                EXPECT_EQ(paired, j == 0 ? 1 : 2) << "frame " << j << ":" << times(found);
            }
            for (const TapeFrame& f : found) EXPECT_TRUE(f.reverse);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, CleanTapeTest,
                         ::testing::Values(RateCase{8000, 30}, RateCase{8000, 24},
                                           RateCase{16000, 25}, RateCase{22050, 30000.0 / 1001.0},
                                           RateCase{32000, 24}, RateCase{44100, 25},
                                           RateCase{48000, 30000.0 / 1001.0}, RateCase{88200, 30},
                                           RateCase{96000, 24}, RateCase{192000, 30},
                                           RateCase{192000, 24000.0 / 1001.0}));

// Nothing is read without a bit length that fits, from silence, or from a
// signal read at twice or half its bit length.
TEST(TapeTest, ReadsNothingWithoutCellsOfTheBitLength) {
    const Tape tape = write_tape(48000, 25, 4, Timecode{1, 2, 3, 4});
    EXPECT_TRUE(frames_on_tape(tape.samples, 0.0).empty());
    EXPECT_TRUE(frames_on_tape(tape.samples, -24.0).empty());
    EXPECT_TRUE(frames_on_tape(tape.samples, std::nan("")).empty());
    EXPECT_TRUE(frames_on_tape(nullptr, 100, 24.0).empty());
    EXPECT_TRUE(frames_on_tape(std::vector<float>(8000, 0.0f), 24.0).empty());
    EXPECT_TRUE(frames_on_tape(std::vector<float>(8000, std::nanf("")), 24.0).empty());
    EXPECT_TRUE(frames_on_tape(tape.samples, 48.0).empty());
    EXPECT_TRUE(frames_on_tape(tape.samples, 12.0).empty());
    EXPECT_EQ(frames_on_tape(tape.samples, 24.0).size(), 4u);
}

// A block of 150 frames at 192 kHz (1.2 M samples) reads whole.
TEST(TapeTest, ReadsALongBlock) {
    const Tape tape = write_tape(192000, 24, 150, Timecode{5, 59, 55, 0});
    const auto found = frames_on_tape(tape.samples, tape.bit);
    ASSERT_EQ(found.size(), 150u);
    EXPECT_EQ(found.front().time, tape.times.front());
    EXPECT_EQ(found.back().time, tape.times.back());
}

// A frame drawn as a square wave from its bits at 100 samples a bit, between
// the frames before and after it, with one cell of its data drawn at other
// lengths (in bits; one length for a 0, two halves for a 1). The cell is read
// while its lengths are within the tolerance at some bit length within 4 %
// of the true one: halves from 0.25 bit less a sample to 0.75, wholes from
// 0.75 to 1.4 and a sample (to 1.456 bits and a sample at 4 % longer).
struct CellCase {
    const char* name;
    int bit;
    double first, second;  // the cell's runs (second unused for a 0)
    bool read;
};

void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }

class CellToleranceTest : public ::testing::TestWithParam<CellCase> {};

TEST_P(CellToleranceTest, ReadsCellsWithinTheTolerance) {
    const CellCase c = GetParam();
    const Tape tape = write_tape(192000, 24, 3, Timecode{4, 44, 44, 14});
    const double t = 100.0;
    std::vector<double> changes{0.0};
    int damaged = -1;
    for (int k = 0; k < 3; ++k) {
        const Bits b = bits_of(tape.frames[k]);
        for (int j = 0; j < 80; ++j) {
            const bool odd = k == 1 && damaged < 0 && j >= 10 && b[j] == c.bit;
            if (odd) damaged = j;
            const double first = odd ? c.first : b[j] ? 0.5 : 1.0;
            const double second = odd ? c.second : 0.5;
            changes.push_back(changes.back() + first * t);
            if (b[j]) changes.push_back(changes.back() + second * t);
        }
    }
    ASSERT_GE(damaged, 0);
    std::vector<float> s(static_cast<std::size_t>(changes.back()) + 50, 0.0f);
    float level = 0.5f;
    for (std::size_t k = 0; k + 1 < changes.size(); ++k, level = -level) {
        for (auto i = std::lround(changes[k]); i < std::lround(changes[k + 1]); ++i) s[i] = level;
    }
    std::fill(s.begin() + std::lround(changes.back()), s.end(), level);
    const auto found = frames_on_tape(s, t);
    EXPECT_TRUE(on_tape(found, tape.times[0])) << times(found);
    EXPECT_TRUE(on_tape(found, tape.times[2])) << times(found);
    EXPECT_EQ(on_tape(found, tape.times[1]), c.read) << times(found);
}

INSTANTIATE_TEST_SUITE_P(
    Cells, CellToleranceTest,
    ::testing::Values(CellCase{"whole_at_1_35", 0, 1.35, 0, true},
                      CellCase{"whole_at_1_5", 0, 1.5, 0, false},
                      CellCase{"whole_at_0_8", 0, 0.8, 0, true},
                      CellCase{"whole_at_0_7_is_a_lone_half", 0, 0.7, 0, false},
                      CellCase{"halves_of_0_3_and_0_5", 1, 0.3, 0.5, true},
                      CellCase{"halves_of_0_5_and_0_2", 1, 0.5, 0.2, false},
                      CellCase{"halves_of_0_7_and_0_7", 1, 0.7, 0.7, true},
                      CellCase{"halves_of_0_5_and_0_8", 1, 0.5, 0.8, false}));

// --- Splices ------------------------------------------------------------------

struct SpliceCase {
    double rate;
    double fps;
    int k;  // cells before the frame boundary the block starts, and cells dropped
};

void PrintTo(const SpliceCase& c, std::ostream* os) {
    *os << c.rate << " Hz " << c.fps << " fps, " << c.k << " cells";
}

class SpliceTest : public ::testing::TestWithParam<SpliceCase> {};

// A block that starts k cells before a frame boundary, with k whole cells
// dropped inside that frame where the levels on both sides of the cut agree:
// 80 regular cells ending in the frame's sync word, a frame the encoder never
// wrote, at the block's start. Its time is what those cells say.
TEST_P(SpliceTest, SeamlessSpliceIsOnTheTape) {
    const SpliceCase c = GetParam();
    const Tape tape = write_tape(c.rate, c.fps, 4, Timecode{0, 39, 47, 21});
    const Bits before = bits_of(tape.frames[1]), cut = bits_of(tape.frames[2]);
    // The join is seamless when the level changes inside the dropped cells
    // (one at each boundary, one more in each 1) are even in number.
    int a = -1;
    for (int x = 1; x + c.k <= 64 && a < 0; ++x) {
        int ones = 0;
        for (int j = x; j < x + c.k; ++j) ones += cut[j];
        const Bits cells = cat({slice(before, 80 - c.k, 80), slice(cut, 0, x), slice(cut, x + c.k, 80)});
        const Timecode t = time_of_bits(cells);
        if ((c.k + ones) % 2 == 0 && t != tape.times[1] && t != tape.times[2]) a = x;
    }
    ASSERT_GE(a, 0);
    const Bits cells = cat({slice(before, 80 - c.k, 80), slice(cut, 0, a), slice(cut, a + c.k, 80)});
    const double boundary = static_cast<double>(tape.starts[2]);
    std::vector<float> s = erase(tape.samples, boundary + a * tape.bit, boundary + (a + c.k) * tape.bit);
    s.erase(s.begin(), s.begin() + std::lround(boundary - c.k * tape.bit));

    const auto found = frames_on_tape(s, tape.bit);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().time, time_of_bits(cells)) << times(found);
    EXPECT_LE(found.front().start, 1u);
    EXPECT_FALSE(found.front().reverse);
    // The frame after it is untouched.
    EXPECT_TRUE(on_tape(found, tape.times[3])) << times(found);
}

INSTANTIATE_TEST_SUITE_P(Splices, SpliceTest,
                         ::testing::Values(SpliceCase{16000, 24, 3}, SpliceCase{16000, 24, 10},
                                           SpliceCase{48000, 25, 1}, SpliceCase{48000, 25, 4},
                                           SpliceCase{96000, 30, 7}, SpliceCase{192000, 24, 2},
                                           SpliceCase{192000, 24, 16}));

// The judge of the accuracy sweep takes a frame on the tape that no frame of
// the signal carries: on target at the block's start, a later frame after
// the block's first whole frame; anything else is still not carried.
TEST(TapeTest, AccuracyJudgeTakesFramesOnTheTape) {
    const Tape tape = write_tape(48000, 25, 5, Timecode{10, 20, 30, 5});
    const int k = 4;
    const Bits before = bits_of(tape.frames[1]), cut = bits_of(tape.frames[2]);
    int a = -1;
    for (int x = 1; x + k <= 64 && a < 0; ++x) {
        int ones = 0;
        for (int j = x; j < x + k; ++j) ones += cut[j];
        if ((k + ones) % 2 == 0) a = x;
    }
    ASSERT_GE(a, 0);
    const Timecode spliced =
        time_of_bits(cat({slice(before, 80 - k, 80), slice(cut, 0, a), slice(cut, a + k, 80)}));
    ASSERT_EQ(std::find(tape.times.begin(), tape.times.end(), spliced), tape.times.end());

    ltctest::KnownSignal signal;
    const std::size_t dropped = static_cast<std::size_t>(std::lround(k * tape.bit));
    const std::size_t at = tape.starts[2] + static_cast<std::size_t>(std::lround(a * tape.bit));
    signal.samples = erase(tape.samples, static_cast<double>(at), static_cast<double>(at + dropped));
    signal.samples_per_bit = tape.bit;
    signal.times = tape.times;
    for (std::size_t i = 0; i < tape.starts.size(); ++i) {
        const std::size_t end = i + 1 < tape.starts.size() ? tape.starts[i + 1] : tape.samples.size();
        signal.starts.push_back(tape.starts[i] <= at ? tape.starts[i] : tape.starts[i] - dropped);
        signal.ends.push_back(end <= at ? end : end - dropped);
    }
    const std::size_t first = tape.starts[2] - dropped;  // k cells before frame 2
    const std::size_t length = signal.samples.size() - first;
    using ltctest::Verdict;
    EXPECT_EQ(ltctest::judge(signal, first, length, spliced), Verdict::on_target);
    EXPECT_EQ(ltctest::judge(signal, first, length, tape.times[2]), Verdict::on_target);
    EXPECT_EQ(ltctest::judge(signal, first, length, tape.times[4]), Verdict::later_frame);
    // From frame 1's start the spliced frame comes after the first whole one.
    const std::size_t from_one = signal.starts[1];
    EXPECT_EQ(ltctest::judge(signal, from_one, signal.samples.size() - from_one, spliced),
              Verdict::later_frame);
    EXPECT_EQ(ltctest::judge(signal, first, length, Timecode{10, 20, 30, 4}), Verdict::not_carried);
    // Without the bit length nothing is read off the tape.
    signal.samples_per_bit = 0;
    EXPECT_EQ(ltctest::judge(signal, first, length, spliced), Verdict::not_carried);
}

// --- Drop-outs and clicks -----------------------------------------------------

// A drop-out inside frame 2's data at 192 kHz, 30 fps (80 samples a bit),
// from `from` to `to` in bits after the start of cell a, where cells a, a+1
// read `first`, `second`. What is left either is a regular cell (the frame
// then has 79 of its own and reads with the last cell of the frame before it)
// or is no cell at all (the frame is not on the tape).
struct DropCase {
    const char* name;
    int first, second, third;
    double from, to;
    int reads;  // what the two damaged cells become: 0, 1, or -1 for no cell
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class DropOutTest : public ::testing::TestWithParam<DropCase> {};

TEST_P(DropOutTest, ReadsWhatTheCellsSay) {
    const DropCase c = GetParam();
    const Tape tape = write_tape(192000, 30, 4, Timecode{15, 43, 55, 27}, -2.0);
    const Bits prev = bits_of(tape.frames[1]), hit = bits_of(tape.frames[2]);
    const int a = find_cells(hit, c.first, c.second, c.third);
    ASSERT_GE(a, 0);
    const double cell = static_cast<double>(tape.starts[2]) + a * tape.bit;
    const auto s = erase(tape.samples, cell + c.from * tape.bit, cell + c.to * tape.bit);
    const auto found = frames_on_tape(s, tape.bit);

    EXPECT_FALSE(on_tape(found, tape.times[2])) << times(found);
    EXPECT_TRUE(on_tape(found, tape.times[1])) << times(found);
    EXPECT_TRUE(on_tape(found, tape.times[3])) << times(found);
    if (c.reads >= 0) {
        const Bits cells =
            cat({slice(prev, 79, 80), slice(hit, 0, a), Bits{c.reads}, slice(hit, a + 2, 80)});
        EXPECT_TRUE(on_tape(found, time_of_bits(cells))) << times(found);
        EXPECT_EQ(found.size(), 4u) << times(found);
    } else {
        EXPECT_EQ(found.size(), 3u) << times(found);
    }
}

INSTANTIATE_TEST_SUITE_P(
    DropOuts, DropOutTest,
    ::testing::Values(
        // 1.11 bits from mid-0 leave half of it and 0.39 of the next 0: two halves, a 1.
        DropCase{"two 0s leave two halves", 0, 0, -1, 0.5, 1.61, 1},
        // 1.11 bits from 0.39 into a 1 join its first half to the level of
        // the 0 after it: one run of 0.89 bit, a whole cell by any
        // decoder's tolerance, so a 0 (the fuzzer's drop-outs at 192 kHz).
        DropCase{"a 1 and a 0 merge into 0.89 bit", 1, 0, -1, 0.39, 1.5, 0},
        // 1.11 bits from 0.1 into a 0 leave a sliver of 8 samples: no cell.
        DropCase{"a sliver of a 0 breaks the cells", 0, 0, -1, 0.1, 1.21, -1},
        // 1.5 bits from mid-0 over the next 0 join half of it to the third
        // 0, at the same level: one run of 1.5 bits.
        DropCase{"a run of 1.5 bits breaks the cells", 0, 0, 0, 0.5, 2.0, -1}));

struct ClickCase {
    const char* name;
    double rate, fps;
    int bit;       // the damaged cell holds a 1 (a click in a half) or a 0
    double where;  // in bits from the cell's start
    float level;   // the sample's value, as a fraction of the signal's peak
};

void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class ClickTest : public ::testing::TestWithParam<ClickCase> {};

// One sample changed inside a cell of frame 2. Near the centre it crosses no
// threshold and every frame reads as written. At the far level it is a run
// of one sample, a click, which the tape reads through: every frame reads as
// written then too.
TEST_P(ClickTest, ReadsAround) {
    const ClickCase c = GetParam();
    const float peak = ltctest::db_to_gain(-27.0);
    const Tape tape = write_tape(c.rate, c.fps, 4, Timecode{12, 5, 7, 27}, -27.0);
    const Bits hit = bits_of(tape.frames[2]);
    const int a = find_cells(hit, c.bit, c.bit);
    ASSERT_GE(a, 0);
    std::vector<float> s = tape.samples;
    const auto i = static_cast<std::size_t>(std::lround(tape.starts[2] + (a + c.where) * tape.bit));
    s[i] = c.level * (s[i] > 0 ? peak : -peak);
    const auto found = frames_on_tape(s, tape.bit);
    ASSERT_EQ(found.size(), 4u) << times(found);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(found[k].time, tape.times[k]);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, ClickTest,
    ::testing::Values(
        ClickCase{"96k_centre_in_a_half", 96000, 30000.0 / 1001.0, 1, 0.24, 0.0f},
        ClickCase{"96k_near_centre_on_the_far_side", 96000, 30000.0 / 1001.0, 1, 0.24, -0.3f},
        ClickCase{"96k_NaN_in_a_half", 96000, 30000.0 / 1001.0, 1, 0.26, std::nanf("")},
        ClickCase{"48k_centre_in_a_whole", 48000, 25, 0, 0.5, 0.0f},
        ClickCase{"96k_far_level_in_a_half", 96000, 30000.0 / 1001.0, 1, 0.24, -1.0f},
        ClickCase{"96k_far_level_in_a_whole", 96000, 30000.0 / 1001.0, 0, 0.5, -1.0f},
        ClickCase{"48k_beyond_full_scale_in_a_whole", 48000, 25, 0, 0.5, -400.0f},
        // Far out on the cell's own side: no change, and the levels around
        // it stay the signal's.
        ClickCase{"48k_beyond_full_scale_on_its_own_side", 48000, 25, 0, 0.5, 400.0f}));

// A click on its cell's own side in most chunks of two bits (a flipped bit
// of a sample, again and again): the levels are judged by the samples that
// hold them, not by the clicks, and every frame reads as written. At 8 kHz a
// half cell may be a single sample beyond both its neighbours too; a click is
// told from it by a neighbour at its own level, on a run or at its first
// sample.
TEST(TapeTest, ClicksInMostChunksLeaveTheLevels) {
    struct Case {
        double rate, fps;
        bool first_of_a_run;  // else the sample and both neighbours at one level
    };
    for (const Case c : {Case{96000, 25, false}, Case{8000, 30000.0 / 1001.0, false},
                         Case{96000, 25, true}, Case{8000, 30000.0 / 1001.0, true}}) {
        SCOPED_TRACE(testing::Message() << c.rate << (c.first_of_a_run ? " first of a run" : " on a run"));
        const Tape tape = write_tape(c.rate, c.fps, 4, Timecode{11, 22, 22, 20}, -20.0);
        std::vector<float> s = tape.samples;
        const auto takes = [&](std::size_t i) {
            const bool same_after = (s[i + 1] > 0) == (s[i] > 0);
            const bool same_before = (s[i - 1] > 0) == (s[i] > 0);
            return same_after && (c.first_of_a_run ? !same_before : same_before);
        };
        int clicks = 0;
        for (double at = tape.bit; at + 2 < static_cast<double>(s.size()); at += 1.7 * tape.bit) {
            auto i = static_cast<std::size_t>(at);
            while (i + 2 < s.size() && !takes(i)) ++i;
            s[i] = s[i] > 0 ? 1.0f : -1.0f;
            ++clicks;
        }
        ASSERT_GT(clicks, 100);
        const auto found = frames_on_tape(s, tape.bit);
        ASSERT_EQ(found.size(), 4u) << times(found);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(found[k].time, tape.times[k]);
    }
}

// At 8 kHz, clipped to a square wave, with the middle sample of every
// three-sample run flipped to the centre (a bit flip to a tiny value): no
// threshold is passed there, so the cells are as written. The sample of a
// one-sample half beside it is a cell, not a click: a neighbour at the
// centre is at no level.
TEST(TapeTest, ASampleAtTheCentreInsideARunLeavesTheLevels) {
    const Tape tape = write_tape(8000, 30000.0 / 1001.0, 4, Timecode{15, 15, 23, 8});
    std::vector<float> s = tape.samples;
    for (float& x : s) x = x > 0 ? 1.0f : -1.0f;
    int centred = 0;
    for (std::size_t i = 1; i + 2 < s.size(); ++i) {
        const bool run_of_three = s[i - 1] != s[i] && s[i] == s[i + 1] && s[i + 1] == s[i + 2] &&
                                  (i + 3 >= s.size() || s[i + 3] != s[i]);
        if (!run_of_three) continue;
        s[i + 1] = 1e-30f;
        ++centred;
    }
    ASSERT_GT(centred, 20);
    const auto found = frames_on_tape(s, tape.bit);
    ASSERT_EQ(found.size(), 4u) << times(found);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(found[k].time, tape.times[k]);
}

// After a break the cells start again; a lone half there is the end of a
// cut cell. Where the block starts in the second half of a 1 that half is
// read as the 1 it ends; where a spike broke a 0 it is what is left of the
// 0, not a 1: the frame that starts there is not read with a 1 it does not
// have (frame units 28 read as 29). The spike is eight samples, longer than
// a third of a half cell at 96 kHz and 30 fps (6.7): no click.
TEST(TapeTest, LoneHalfAfterABreak) {
    const Tape tape = write_tape(96000, 30, 3, Timecode{12, 5, 7, 26}, -27.0);
    ASSERT_EQ(bits_of(tape.frames[2])[0], 0);
    ASSERT_EQ(bits_of(tape.frames[2])[1], 0);
    std::vector<float> spiked = tape.samples;
    const auto i = static_cast<std::size_t>(std::lround(tape.starts[2] + 0.5 * tape.bit));
    for (std::size_t k = i; k < i + 8; ++k) spiked[k] = -spiked[k];
    const auto found = frames_on_tape(spiked, tape.bit);
    ASSERT_EQ(found.size(), 2u) << times(found);
    EXPECT_EQ(found[0].time, tape.times[0]);
    EXPECT_EQ(found[1].time, tape.times[1]);

    // Frame 1 (07:27) starts with a 1: cut off its first half.
    ASSERT_EQ(bits_of(tape.frames[1])[0], 1);
    const auto from = static_cast<std::ptrdiff_t>(std::lround(tape.starts[1] + 0.25 * tape.bit));
    const std::vector<float> cut(tape.samples.begin() + from, tape.samples.end());
    const auto rest = frames_on_tape(cut, tape.bit);
    ASSERT_EQ(rest.size(), 2u) << times(rest);
    EXPECT_EQ(rest[0].time, tape.times[1]);
    EXPECT_EQ(rest[0].start, 0u);
}

// A click is no level change on the tape either: a run shorter than a third
// of a half cell and half a sample, between longer runs, is read through,
// in the middle of a cell or beside an edge, and so are NaN and infinities.
// Below six samples a bit nothing is taken for a click.
TEST(TapeTest, ClicksAreReadThrough) {
    struct Case {
        double rate;
        int length;        // samples of the click
        double into_cell;  // where in the frame's first cell it starts, in bits
        float value;       // 0: the sample's sign turned round
        bool read;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {48000, 3, 0.4, 0.0f, true},  {48000, 2, 0.96, 0.0f, true}, {48000, 1, 0.5, inf, true},
        {48000, 1, 0.5, -inf, true}, {48000, 6, 0.4, 0.0f, false}, {16000, 1, 0.5, 0.0f, true},
        {8000, 1, 0.5, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.length) + " samples at " +
                     std::to_string(c.into_cell));
        const Tape tape = write_tape(c.rate, 25, 3, Timecode{1, 2, 3, 3});
        ASSERT_EQ(bits_of(tape.frames[1])[0], 0);  // a whole cell to click into
        std::vector<float> s = tape.samples;
        const auto at = static_cast<std::size_t>(std::lround(tape.starts[1] + c.into_cell * tape.bit));
        for (std::size_t k = at; k < at + static_cast<std::size_t>(c.length); ++k) {
            s[k] = c.value == 0.0f ? -s[k] : (s[k] > 0.0f ? -c.value : c.value);
        }
        EXPECT_EQ(on_tape(frames_on_tape(s, tape.bit), tape.times[1]), c.read) << times(frames_on_tape(s, tape.bit));
    }
}

// A block that opens on an edge, its first sample just across the centre
// from the level after it: the signal crossed the centre between the two,
// and a decoder may count the first run from there as well as from the
// block's first sample. At 8 kHz, 3.3 samples a bit, that sample decides
// whether the first run is a half or a whole cell: from the crossing, the
// frame the block opens on is read with the 1 it starts with.
TEST(TapeTest, ABlockThatOpensOnAnEdgeIsReadFromTheCrossing) {
    const Tape tape = write_tape(8000, 30000.0 / 1001.0, 3, Timecode{15, 15, 23, 2});
    ASSERT_EQ(bits_of(tape.frames[1])[0], 1);
    std::vector<float> s(tape.samples.begin() + static_cast<std::ptrdiff_t>(tape.starts[1]) - 1,
                         tape.samples.end());
    for (float& x : s) x = x > 0 ? 1.0f : -1.0f;
    // The first half of the 1, two samples, after a sample just across the
    // centre: from the block's first sample the run is three samples, a
    // whole cell.
    ASSERT_EQ(s[1], s[2]);
    ASSERT_NE(s[3], s[2]);
    s[0] = -0.01f * s[1];
    const auto found = frames_on_tape(s, tape.bit);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].time, tape.times[1]) << times(found);
    EXPECT_EQ(found[0].start, 0u);
}

// --- The structured fuzzer's regression inputs ---------------------------------

namespace fs = std::filesystem;

ltcfuzz::StructuredInput replay(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    return ltcfuzz::make_structured_input(reinterpret_cast<const uint8_t*>(bytes.data()),
                                          bytes.size());
}

std::string text(const std::optional<Timecode>& t) {
    if (!t) return "false";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%02d", t->hours, t->minutes, t->seconds, t->frames);
    return buf;
}

// What the inputs found by the fuzzer carry, against the times the library
// gave for them when they were found (a click's single sample near the
// centre made libltc read one bit too many and 12:05:07:24 at 96 kHz; an
// 89-sample drop-out left a run of 0.89 bit; 167-sample drops joined pieces
// of two frames seamlessly). Each row: the input, the time, on the tape or not.
TEST(TapeRegressions, FuzzFindings) {
    struct Row {
        const char* file;
        Timecode time;
        bool carried;
    };
    const Timecode click{12, 5, 7, 24};
    const Row rows[] = {
        {"structured_96k_click_splits_a_half_cell_1", click, false},
        {"structured_96k_click_splits_a_half_cell_2", click, false},
        {"structured_96k_click_splits_a_half_cell_3", click, false},
        {"structured_96k_click_splits_a_half_cell_4", click, false},
        {"structured_96k_click_splits_a_half_cell_5", click, false},
        {"structured_96k_click_splits_a_half_cell_6", click, false},
        {"structured_96k_click_splits_a_half_cell_7", click, false},
        {"structured_96k_click_splits_a_half_cell_8", click, false},
        {"structured_96k_click_splits_a_half_cell_9", click, false},
        // The run of 0.89 bit is a whole cell (DropOutTest above): the cells
        // are regular and end in a sync word.
        {"structured_192k_dropout_merges_two_cells_1", Timecode{15, 43, 55, 23}, true},
        {"structured_192k_dropout_merges_two_cells_2", Timecode{15, 43, 54, 23}, true},
        {"structured_192k_dropout_merges_two_cells_3", Timecode{15, 43, 55, 23}, true},
        {"structured_16k_seamless_splices_on_the_tape", Timecode{0, 32, 22, 4}, true},
        // Clicks on their own side in three chunks of five had moved the
        // tape's levels past the signal's.
        {"structured_192k_clicks_in_most_chunks", Timecode{11, 22, 22, 23}, true},
        // The block's last sample lies at the centre, so the two-sample half
        // cell before it has not ended, and the cells do not end in a sync
        // word.
        {"structured_8k_last_sample_at_the_centre", Timecode{15, 18, 19, 22}, false},
        // Past the centre but short of every threshold: the crossing may lie
        // after the last sample, and the half cell is then a whole one.
        {"structured_8k_last_sample_short_of_the_threshold", Timecode{15, 18, 19, 22}, false},
        // -1, 0.23, 0, +1: the signal crossed the centre, came back to it and
        // went on. The tape places the change at the first crossing (a half
        // cell before it, a whole after); the library had placed it at the
        // second, where both runs are wholes.
        {"structured_8k_crossed_before_a_sample_at_the_centre", Timecode{15, 15, 12, 22}, false},
        // +1, -0.03, -0.02, -1 after bit flips: the signal crossed the centre
        // at the first of them, which lies farther from it than the next. The
        // tape places the change there (a half cell before it); the library
        // had walked back only to the nearer one, where the run before is a
        // whole.
        {"structured_8k_crossed_a_sample_farther_than_the_next_1", Timecode{15, 15, 12, 22}, false},
        {"structured_8k_crossed_a_sample_farther_than_the_next_2", Timecode{15, 15, 12, 22}, false},
        // Samples flipped to the centre inside runs of three: the tape had
        // taken the one-sample halves beside them for clicks, lowered the
        // highs of three chunks of five and moved their centre by half the
        // swing. The library's frame is 80 regular cells ending in a sync
        // word.
        {"structured_8k_samples_at_the_centre_inside_runs", Timecode{15, 15, 23, 8}, true},
        // Clicks in two baseline steps of three had moved the library's
        // baseline and made a level change in a whole cell: a frame's first
        // bit read as a 1.
        {"structured_192k_clicks_move_the_baseline", Timecode{15, 15, 15, 3}, false},
        {"structured_192k_clicks_move_the_baseline", Timecode{15, 15, 15, 2}, true},
        // At 8 kHz: clicks to +1.0 on high runs of 0.355 in three chunks of
        // five. Taken for the levels they had put the tape's threshold above
        // the signal's highs; the library's 80 cells are regular and end in
        // a sync word.
        {"structured_8k_clicks_on_high_runs_in_three_chunks_of_five", Timecode{15, 15, 12, 22}, true},
        // 8 kHz, clicks to full scale at the block's first sample and on the
        // first sample of a high run: taken for the levels, they had lifted
        // the tape's centre above a dip to 0.02 in a 0 and split it. Its 80
        // cells are regular and end in a sync word.
        {"structured_8k_clicks_at_the_start_and_a_run_edge", Timecode{15, 15, 12, 22}, true},
        // At 8 kHz an infinity on a high run (clamped to 1.0) had lifted the
        // baseline's steps by a fifth of the swing: runs at three quarters
        // of a bit read as wholes and a half, a frame the tape does not hold.
        {"structured_8k_infinity_on_a_high_run_lifts_the_baseline", Timecode{15, 15, 18, 8}, false},
        // At 16 kHz, 6.6 samples a bit, a splice leaves a run of 4.8 samples,
        // at three quarters of a bit. Read where the threshold was passed, in
        // whole samples, it was 5 and a whole cell: 80 cells that libltc's
        // garbled frame matched, which the tape does not hold.
        {"structured_16k_run_at_three_quarters_in_whole_samples", Timecode{9, 15, 10, 2}, false},
        // At 8 kHz, clipped: two samples flipped to the centre put two runs at
        // three quarters of a bit into a frame; libltc read a bit too many
        // there and 15:15:23:01, and dropped samples made the next frame 80
        // regular cells carrying 15:15:23:02, which follows it. The second
        // input is the first with its front cut, inside that frame.
        {"structured_8k_read_a_bit_off_before_a_spliced_next_frame", Timecode{15, 15, 23, 1}, false},
        {"structured_8k_read_a_bit_off_from_the_block_start", Timecode{15, 15, 23, 1}, false},
        // At 8 kHz, clipped to +-1: samples at -0.22, one of them in a high
        // whole cell of the block's first frame, which libltc read as
        // 15:15:21:00; the mutations made the next frame 80 regular cells
        // carrying 15:15:21:01. The second input was grown from the first:
        // both levels below zero, the block opens on a sample at the centre
        // and a level held for 1.8 bits, which libltc took for its frame's
        // first cell; two runs at three quarters of a bit later in the frame
        // gave it the bits to make 15:15:21:00 there too.
        {"structured_8k_misread_first_frame_before_a_spliced_next_frame", Timecode{15, 15, 21, 0}, false},
        {"structured_8k_first_frame_read_from_a_held_level", Timecode{15, 15, 21, 0}, false},
        // The same kind, found on the change that fixed the one above: libltc
        // tracked the bit length 1 % short, so 80 of its bits back from the
        // frame's end fell only 1.1 cells into the held run; placed at the bit
        // length the frame's last cells span, it is 1.7.
        {"structured_8k_first_frame_read_from_a_held_level_2", Timecode{15, 3, 21, 0}, false},
        // Grown from those: the block's first runs a click or short runs,
        // libltc read 80 bits from the sixth sample to the end of a frame 78
        // bits long, through two runs of 2.5 samples.
        {"structured_8k_first_frame_read_from_neither_end_of_its_middle", Timecode{15, 3, 21, 0}, false},
        // The same kind: the block opens on four runs of one sample and a
        // sample at the centre, a click no cell is read forwards from;
        // libltc read 80 bits from the sixth sample. Read forwards from
        // there, the frame's cells and those back from its sync word come to
        // 78, two cells of the frame in the click.
        {"structured_8k_first_frame_misread_after_short_first_runs", Timecode{15, 3, 21, 0}, false},
        // Grown from those. A run of two samples, half a cell, alone between
        // the cells read forwards from the block's first change (16) and back
        // from the sync word (63): a cell of the frame broken.
        {"structured_8k_first_frame_with_a_half_cell_alone_in_its_middle", Timecode{15, 15, 21, 0}, false},
        // A sample at the centre in the frame's sync word: no sync word ends
        // at libltc's end of it in the level changes, and the cells read
        // forwards from the block's first changes stop after three.
        {"structured_8k_first_frame_with_no_sync_word_at_libltcs_end", Timecode{15, 3, 21, 0}, false},
        // The block opens on a sample at the centre and a level held for 1.8
        // bits, and no sync word ends at libltc's end of the frame: the cells
        // read forwards from the change after the held run are libltc's bits
        // but for a bit too many 20 cells on.
        {"structured_8k_held_level_and_no_sync_word_at_the_frames_end", Timecode{15, 3, 21, 0}, false},
        // The cells read forwards from the block's second change go on
        // through the frame's sync word, past where those read back from it
        // stop: counted to the frame's end, ten differ from libltc's bits,
        // the first 22 a bit moved.
        {"structured_8k_first_frame_read_forwards_through_its_sync_word", Timecode{15, 3, 21, 0}, false},
        // The block opens on one sample at the other level, a click, and then
        // a level held for 1.8 bits: the held run ends the third change.
        {"structured_8k_click_before_a_held_level_at_the_block_start", Timecode{15, 3, 21, 0}, false},
        // The block opens on runs of two and one samples, then a whole cell
        // with a sample at the centre in it: no cell is read forwards from
        // the first two changes, and the first frame is counted from the
        // fourth (two cells of it in the click), libltc from the sixth sample.
        {"structured_8k_click_then_a_centre_sample_in_a_whole_cell", Timecode{15, 3, 21, 0}, false},
        // The block opens on a level held for 1.8 bits with a sample at the
        // centre in it (so no run is held longer than a cell), and no sync
        // word ends at libltc's end of the frame: the cells read forwards
        // from the change after it and those to that end come to 78.
        {"structured_8k_level_held_around_a_centre_sample_and_no_sync_word_at_the_end", Timecode{15, 3, 21, 0}, false},
        // At 8 kHz, clipped: the block opens on a sample at 0.09, then two
        // low ones. From the block's first sample the first run is three
        // samples, a whole cell; from the crossing after that sample it is
        // 2.4, a half, and libltc and the library read 15:15:23:03 so.
        {"structured_8k_block_opens_on_a_sample_across_the_centre", Timecode{15, 15, 23, 3}, true},
        // At 8 kHz, clipped: the two zeros of a sync word lie either side of
        // a sample at the centre, 2.5 samples each, three quarters of a bit.
        // The tape takes both for halves: no sync word. The library's front
        // end put the crossing 0.05 sample later, a whole and a half, and the
        // frame, 15:15:23:08, read back as libltc's and stood alone.
        {"structured_8k_sync_zeros_either_side_of_a_sample_at_the_centre", Timecode{15, 15, 23, 8}, false},
        // At 8 kHz, 24 fps: a frame whole in the block whose first cells the
        // mutations broke (a run of 1.44 bits, runs of 2, 3 and 3 samples),
        // which libltc read as 00:00:00:00; a frame later, past one libltc
        // did not complete, a splice made 80 regular cells carrying
        // 00:00:00:02, two frames on.
        {"structured_8k_broken_frame_vouched_across_a_spliced_gap", Timecode{0, 0, 0, 0}, false},
        // At 16 kHz, 6.67 samples a bit, hard edges: a run of 5 samples, at
        // three quarters of a bit, with a whole after it had been read about
        // the mean as two zeros with the edge between them displaced: 80
        // cells that libltc's 00:17:18:22 matched, which the tape does not
        // hold.
        {"structured_16k_run_at_three_quarters_taken_for_a_displaced_edge", Timecode{0, 17, 18, 22}, false},
        // At 8 kHz, 29.97 fps, clipped far past full scale: the block's first
        // frame is cut a cell or so into by the block's start and broken at
        // its end, where a run of three samples takes the place of the sync
        // word's last two halves. libltc read 80 bits as 15:03:21:00 and
        // ended them at the change 2.5 samples (three quarters of a bit)
        // before the next frame, 80 regular cells carrying 15:03:21:01: the
        // change in the middle of a cell, not the one that ends the frame.
        {"structured_8k_misread_first_frame_ends_before_the_next_1", Timecode{15, 3, 21, 0}, false},
        {"structured_8k_misread_first_frame_ends_before_the_next_2", Timecode{15, 3, 21, 0}, false},
        {"structured_8k_misread_first_frame_ends_before_the_next_3", Timecode{15, 3, 21, 0}, false},
        // At 192 kHz, 30 fps: a gain far past full scale left the samples at
        // +-inf but for each edge's middle, ten or so samples at the centre.
        // The tape crosses the centre at one end of such a plateau or the
        // other by the edge's direction; read where the threshold was
        // passed, or about a mean a little off the centre, every run of one
        // level came out a plateau longer and a run near three quarters of
        // a bit the other kind of cell.
        {"structured_192k_edges_left_flat_at_the_centre_1", Timecode{12, 36, 38, 7}, false},
        {"structured_192k_edges_left_flat_at_the_centre_2", Timecode{12, 30, 11, 15}, false},
        {"structured_192k_edges_left_flat_at_the_centre_3", Timecode{12, 30, 11, 13}, false},
        {"structured_192k_edges_left_flat_at_the_centre_4", Timecode{12, 36, 38, 7}, false},
        {"structured_192k_edges_left_flat_at_the_centre_5", Timecode{12, 36, 38, 7}, false},
        // The same plateaus, a few values a hair apart, read about the mean.
        {"structured_192k_edges_left_flat_read_about_the_mean_1", Timecode{12, 36, 38, 7}, false},
        {"structured_192k_edges_left_flat_read_about_the_mean_2", Timecode{12, 36, 38, 7}, false},
        {"structured_192k_edges_left_flat_read_about_the_mean_3", Timecode{12, 36, 38, 7}, false},
        // Frames that splices made, with a click in them, are on the tape
        // with the click read through, one way or another where it lies
        // beside an edge: runs of 3, 1, 1 and 4 samples at 16 kHz, where
        // only the second one-sample run taken out leaves cells; 3, 1, 1, 1
        // and 4, the middle one; a click to the far level just before an
        // edge at 20 kHz.
        {"structured_16k_click_beside_an_edge_one_way_a_cell", Timecode{0, 47, 42, 0}, true},
        {"structured_16k_click_between_two_one_sample_runs", Timecode{1, 0, 1, 5}, true},
        {"structured_20k_click_beside_an_edge", Timecode{1, 0, 27, 17}, true},
        {"structured_16k_clicks_in_a_spliced_frame_1", Timecode{0, 45, 11, 19}, true},
        {"structured_16k_clicks_in_a_spliced_frame_2", Timecode{4, 24, 0, 26}, true},
        // A click in a frame, and a run of a cell cut short just after its
        // end, which the tape could take out with the frame's last change;
        // clicks in three groups of one frame, each with a way out the
        // library takes; clicks side by side; clicks the library takes out
        // other than the way that takes out the least.
        {"structured_192k_click_in_a_frame_and_a_short_run_beside_its_end", Timecode{15, 43, 55, 6}, true},
        {"structured_32k_clicks_in_three_groups_of_a_frame", Timecode{11, 20, 48, 18}, true},
        {"structured_32k_clicks_side_by_side_in_a_frame", Timecode{12, 37, 4, 2}, true},
        {"structured_192k_clicks_read_another_way_than_the_least", Timecode{15, 59, 15, 13}, true},
        // At 192 kHz, spliced and noisy: clicks in more than twenty groups,
        // many with two ways out, five or more in one frame. The ways of a
        // group that leave the same cells are one reading, and every
        // combination of the rest within a frame is read: the frame the
        // library reads through them is on the tape.
        {"structured_192k_clicks_in_many_groups_of_a_noisy_frame", Timecode{7, 15, 44, 6}, true},
        // At 32 kHz, 13.3 samples a bit, +-inf: the block opens on a splice
        // that made the measure of the bit 15.4 samples, and at that a run
        // of three samples is a click (shorter than a third of a half cell
        // and half a sample: 3.07; at the 13.35 samples the cells span, 2.7).
        // Taken out, it left 80 regular cells carrying 12:36:39:00; as it
        // stands they are no frame.
        {"structured_32k_three_sample_run_taken_for_a_click_at_a_long_measured_bit", Timecode{12, 36, 39, 0}, false},
        // At 192 kHz: a click inside a frame (runs of 16, 1 and 23 samples)
        // and, just after the frame's sync word, a run of 13 samples that
        // would take the frame's last change with it: the frame is read with
        // the first taken out and the second as it stands.
        {"structured_192k_click_in_a_frame_before_a_short_run_that_takes_its_end", Timecode{15, 43, 55, 3}, true},
        {"structured_192k_click_in_a_frame_before_a_short_run_that_takes_its_end_2", Timecode{15, 43, 55, 6}, true},
        // At 32 kHz: four one-sample runs, a run of 4 samples, one more
        // one-sample run. Taken out, the first group leaves a whole and a
        // run of 4 or of 8 (each a half alone), and the run goes on into the
        // second group's way out: 4 + 1 + 4 is a half, 8 + 1 + 4 a whole.
        // Both ways of the first group are read.
        {"structured_32k_groups_of_clicks_a_run_apart_1", Timecode{12, 37, 4, 2}, true},
        {"structured_32k_groups_of_clicks_a_run_apart_2", Timecode{12, 37, 4, 2}, true},
        // At 16 kHz: eight groups of one-sample runs in one frame, each with
        // one or two ways out and, a one-sample run being a half cell as it
        // stands at 6.7 samples a bit, a third way. The combinations with
        // every group taken out are read through the whole frame first.
        {"structured_16k_clicks_in_eight_groups_of_a_frame", Timecode{15, 3, 23, 4}, true},
    };
    const fs::path dir = LTCEXTRACT_REGRESSIONS_DIR;
    const fs::path open = LTCEXTRACT_OPEN_DIR;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        // Some are kept in open/, outside what the fuzzers start from.
        const fs::path file = fs::is_regular_file(dir / r.file) ? dir / r.file : open / r.file;
        ASSERT_TRUE(fs::is_regular_file(file));
        const auto input = replay(file);
        const bool encoded =
            std::find(input.encoded.begin(), input.encoded.end(), r.time) != input.encoded.end();
        EXPECT_FALSE(encoded);
        EXPECT_EQ(on_tape(frames_on_tape(input.block, input.samples_per_bit), r.time), r.carried);
        // The library no longer gives a time that is not carried.
        if (!r.carried) {
            EXPECT_NE(ltctest::extract(input.block), std::optional<Timecode>(r.time));
        }
    }
}

// Prints, for every structured regression input, the library's answer now,
// whether an encoded frame carries it and whether it is on the tape; the
// fuzz replay holds the library to it.
TEST(TapeRegressions, Report) {
    const fs::path dir = LTCEXTRACT_REGRESSIONS_DIR;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().rfind("structured_", 0) == 0) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    std::printf("%-48s %-12s %-8s %s\n", "input", "answer", "encoded", "on tape");
    for (const fs::path& p : files) {
        const auto input = replay(p);
        const auto answer = ltctest::extract(input.block);
        const auto tape = frames_on_tape(input.block, input.samples_per_bit);
        const bool encoded = answer && std::find(input.encoded.begin(), input.encoded.end(),
                                                 *answer) != input.encoded.end();
        const bool carried = answer && on_tape(tape, *answer);
        std::printf("%-48s %-12s %-8s %s\n", p.filename().string().c_str(), text(answer).c_str(),
                    answer ? (encoded ? "yes" : "no") : "-", answer ? (carried ? "yes" : "no") : "-");
    }
}

}  // namespace
