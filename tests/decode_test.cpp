// SPDX-License-Identifier: MIT
// What ConvertBufferToTime reads from LTC made by libltc's encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "accuracy.h"
#include "ltc_signal.h"
#include "tape.h"

namespace {

using ltctest::advance;
using ltctest::extract;
using ltctest::make_ltc;
using ltctest::SignalParams;
using ltctest::Timecode;
using ltctest::whole_fps;

std::string rate_name(double rate, double fps) {
    std::string name = std::to_string(static_cast<int>(rate)) + "Hz_" +
                       std::to_string(static_cast<int>(fps * 100)) + "cfps";
    return name;
}

// --- Sample rates and frame rates -------------------------------------------

struct RateCase {
    double rate;
    double fps;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << rate_name(c.rate, c.fps); }

class RatesTest : public ::testing::TestWithParam<RateCase> {};

// A block that starts on a frame boundary gives that frame at every rate,
// however far the bit length is from the 24 samples libltc starts from, also
// when the block holds only two frames and a bit.
TEST_P(RatesTest, AlignedBlockGivesItsFirstFrame) {
    const RateCase c = GetParam();
    SignalParams params;
    params.rate = c.rate;
    params.fps = c.fps;
    params.drop_frame = std::fabs(c.fps - 29.97) < 0.01;
    params.start = Timecode{1, 23, 45, 10};
    params.frames = 4;
    std::vector<std::size_t> starts;
    const auto block = make_ltc(params, &starts);

    EXPECT_EQ(extract(block), params.start);
    const auto short_block = static_cast<std::size_t>(2.2 * c.rate / c.fps);
    EXPECT_EQ(extract(block.data(), short_block), params.start);
    // One frame later: the block starts where the second frame does.
    EXPECT_EQ(extract(block.data() + starts[1], block.size() - starts[1]),
              advance(params.start, 1, whole_fps(c.fps)));
}

// Blocks of two frames and a bit cut anywhere: the answer is the first whole
// frame, or the frame the first sample cut into, read right, at every rate
// down to 8 kHz (3.3 samples a bit).
TEST_P(RatesTest, BlockCutAnywhereGivesTheTimeAtItsStart) {
    const RateCase c = GetParam();
    const double frames = 2.2;
    for (ltctest::SignalKind kind : {ltctest::SignalKind::clean, ltctest::SignalKind::reversed}) {
        const ltctest::Tally t = ltctest::sweep_cell({c.rate, c.fps, kind, frames}, 24, 99,
            [](const float* p, std::size_t n) { return extract(p, n); });
        EXPECT_EQ(t.on_target, t.total()) << ltctest::kind_name(kind) << ": " << t.later_frame
                                          << " later, " << t.not_carried << " not carried, "
                                          << t.none << " false";
    }
}

std::vector<RateCase> rate_cases() {
    std::vector<RateCase> cases;
    for (double rate : {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0,
                        96000.0, 176400.0, 192000.0}) {
        for (double fps : ltctest::sweep_fps()) cases.push_back({rate, fps});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllRates, RatesTest, ::testing::ValuesIn(rate_cases()),
                         [](const auto& tp) { return rate_name(tp.param.rate, tp.param.fps); });

// --- Levels ------------------------------------------------------------------

class LevelTest : public ::testing::TestWithParam<double> {};

TEST_P(LevelTest, QuietAndFullScaleSignalsDecode) {
    SignalParams params;
    params.dbfs = GetParam();
    params.start = Timecode{23, 59, 59, 24};
    const auto block = make_ltc(params);
    EXPECT_EQ(extract(block), params.start);
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelTest, ::testing::Values(0.0, -6.0, -18.0, -30.0, -40.0),
                         [](const auto& tp) {
                             return "minus" + std::to_string(static_cast<int>(-tp.param)) + "dB";
                         });

// --- Where a frame is completed ----------------------------------------------

// A frame is completed at the first level change after its last bit: a block
// that holds one whole frame, after the end of the frame before it (its sync
// word), gives nothing up to that frame's last sample, and a few samples
// more give the frame.
TEST(FrameBoundary, OneWholeFrameNeedsTheNextEdge) {
    SignalParams params;
    params.frames = 3;
    std::vector<std::size_t> starts;
    std::vector<Timecode> times;
    const auto three = make_ltc(params, &starts, &times);
    const std::size_t from = (starts[0] + starts[1]) / 2;
    const std::size_t frame_end = starts[2] - from;

    EXPECT_FALSE(extract(three.data() + from, frame_end).has_value());
    // The next bit cell opens with a level change; the encoder's 40 us rise
    // time puts it over the threshold within a couple of samples at 48 kHz.
    EXPECT_EQ(extract(three.data() + from, frame_end + 3), times[1]);
}

// A block that starts on a frame boundary (a host reading an LTC track in
// whole frames) gives that frame alone, at the first sample of the edge
// that follows its last cell: the frame and one sample, two frames, two
// frames and a sample, at every rate, with the standard's 25 us edges.
TEST(FrameBoundary, AFrameFromABoundaryIsReadAlone) {
    for (double rate : {11025.0, 16000.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        for (double fps : {24.0, 25.0, 30000.0 / 1001.0}) {
            SCOPED_TRACE(rate_name(rate, fps));
            ltctest::LtcWriter writer(rate, fps);
            writer.set_rise_time(25);
            writer.set_timecode(Timecode{3, 14, 15, 9}, std::fabs(fps - 29.97) < 0.01);
            std::vector<float> signal;
            std::vector<std::size_t> starts;
            std::vector<Timecode> times;
            for (int i = 0; i < 4; ++i) {
                times.push_back(ltctest::time_of(writer.frame()));
                starts.push_back(writer.write_frame(signal, 0.5f));
            }
            const float* block = signal.data() + starts[1];
            const std::size_t one = starts[2] - starts[1];
            const std::size_t two = starts[3] - starts[1];
            EXPECT_EQ(extract(block, one + 1), times[1]);
            EXPECT_EQ(extract(block, two), times[1]);
            EXPECT_EQ(extract(block, two + 1), times[1]);
            // Short of the frame's last half cell there is nothing to read.
            EXPECT_FALSE(extract(block, one - static_cast<std::size_t>(rate / fps / 160)).has_value());
        }
    }
}

// A block that ends one sample after its frame's last cell gives the frame
// only when that sample has crossed to the next cell's level: one a hundredth
// of the swing past the signal's centre (here -0.01, between levels of -0.51
// and 0.49) lies at the centre, and the last cell has not ended. At 8 kHz
// and 29.97 fps, with hard edges, the half cell it would end is a sample or
// two, and the frame a time the block does not carry.
TEST(FrameBoundary, ALastSampleAtTheCentreEndsNoCell) {
    const double rate = 8000.0, fps = 30000.0 / 1001.0;
    ltctest::LtcWriter writer(rate, fps);
    writer.set_rise_time(0);
    writer.set_timecode(Timecode{3, 14, 15, 9}, true);
    std::vector<float> signal;
    std::vector<std::size_t> starts;
    std::vector<Timecode> times;
    for (int i = 0; i < 3; ++i) {
        times.push_back(ltctest::time_of(writer.frame()));
        starts.push_back(writer.write_frame(signal, 0.5f));
    }
    constexpr float kCentre = -0.01f;
    for (float& x : signal) x += kCentre;
    std::vector<float> block(signal.begin() + starts[1], signal.begin() + starts[2] + 1);
    const float toward_next = block[block.size() - 2] > kCentre ? -1.0f : 1.0f;
    block.back() = kCentre + toward_next * 0.01f;
    EXPECT_TRUE(ltctest::frames_on_tape(block, rate / fps / 80.0).empty());
    EXPECT_FALSE(extract(block).has_value());
    block.back() = kCentre + toward_next * 0.5f;
    EXPECT_EQ(extract(block), times[1]);
}

// A block that starts two cells before a frame boundary, with two cells
// dropped inside that frame, carries 80 regular cells that end in a sync
// word: a frame of their own (here 08:54:00:02 out of 12:59:00:04), which
// any decoder reads. Read alone, it is the frame the block carries.
TEST(FrameBoundary, ASeamlessSpliceIsAFrameOnTheTape) {
    SignalParams params;
    params.rate = 44100.0;
    params.fps = 30000.0 / 1001.0;
    params.start = Timecode{12, 59, 0, 2};
    params.frames = 4;
    params.dbfs = -29.0;
    std::vector<std::size_t> starts;
    std::vector<Timecode> times;
    const auto signal = make_ltc(params, &starts, &times);
    ASSERT_EQ(starts[2], 2943u);  // the cut below is 35 samples (1.9 cells) before it

    std::vector<float> spliced(signal.begin() + 2908, signal.end());
    spliced.erase(spliced.begin() + 1184, spliced.begin() + 1184 + 36);  // 1.96 cells, 62 bits in
    spliced.resize(2443);
    const auto on_tape = ltctest::frames_on_tape(spliced, params.rate / params.fps / 80.0);
    ASSERT_FALSE(on_tape.empty());
    EXPECT_EQ(on_tape.front().time, (Timecode{8, 54, 0, 2}));
    EXPECT_EQ(extract(spliced), on_tape.front().time);
}

// With n frames from a boundary the first one is reported whatever n is,
// also past the 32-frame queue of the decoder.
class FrameCountTest : public ::testing::TestWithParam<int> {};

TEST_P(FrameCountTest, BlockOfNFramesGivesTheFirst) {
    SignalParams params;
    params.frames = GetParam();
    params.start = Timecode{10, 59, 58, 3};
    const auto block = make_ltc(params);
    EXPECT_EQ(extract(block), params.start);
}

INSTANTIATE_TEST_SUITE_P(Counts, FrameCountTest,
                         ::testing::Values(2, 3, 5, 31, 32, 33, 63, 64, 65, 100, 1500),
                         [](const auto& tp) { return std::to_string(tp.param) + "frames"; });

// A minute of LTC: the first frame, not one about 57 seconds in.
TEST(FrameCount, SixtySecondBlockGivesItsFirstFrame) {
    SignalParams params;
    params.frames = 60 * 25;
    params.start = Timecode{9, 59, 0, 0};
    const auto block = make_ltc(params);
    EXPECT_EQ(extract(block), params.start);
}

// --- Start points -------------------------------------------------------------

// Wherever the block starts, the answer is the first whole frame or the frame
// the start cut into, read right, and it does not depend on how far the block
// goes on (lengths on both sides of the 1024-sample pieces the decoder is fed
// in). Where plain libltc's first frame is the first whole frame, the answer
// is on target too.
TEST(StartPoints, EveryOffsetGivesTheTimeAtTheStart) {
    const auto signal =
        ltctest::make_known_signal(48000, 25, ltctest::SignalKind::clean, 12, 20261223);
    for (std::size_t offset = 0; offset < signal.starts[2]; offset += 7) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        const float* block = signal.samples.data() + offset;
        const auto first = extract(block, 6000);
        ASSERT_EQ(ltctest::judge(signal, offset, 6000, first), ltctest::Verdict::on_target);
        for (std::size_t length : {4500u, 6143u, 6144u, 6145u, 7168u, 9000u}) {
            ASSERT_EQ(extract(block, length), first) << "length " << length;
        }
    }
}

// Noise, a DC offset and an off-nominal speed: still the time at the start.
TEST(StartPoints, NoisyOffSpeedSignalsGiveTheTimeAtTheStart) {
    std::mt19937 rng(20261222);
    std::normal_distribution<float> noise(0.0f, 0.03f);
    for (double speed : {0.9, 0.97, 1.0, 1.03, 1.1}) {
        auto signal = ltctest::make_known_signal(48000.0 / speed, 25, ltctest::SignalKind::clean,
                                                 8, static_cast<std::uint32_t>(speed * 1000));
        for (auto& x : signal.samples) x = 0.5f * x + noise(rng) + 0.05f;
        for (std::size_t offset = 0; offset < 6000; offset += 331) {
            SCOPED_TRACE("speed " + std::to_string(speed) + " offset " + std::to_string(offset));
            const std::size_t length = signal.samples.size() - offset;
            EXPECT_EQ(ltctest::judge(signal, offset, length,
                                     extract(signal.samples.data() + offset, length)),
                      ltctest::Verdict::on_target);
        }
    }
}

// LTC that starts after silence, on either level and at either polarity,
// gives its first frame: the silence is not taken for one of the levels.
TEST(StartPoints, LtcAfterSilenceGivesItsFirstFrame) {
    for (double rate : {8000.0, 48000.0, 192000.0}) {
        for (float sign : {1.0f, -1.0f}) {
            SCOPED_TRACE(rate_name(rate, 25) + (sign < 0 ? " inverted" : ""));
            SignalParams params;
            params.rate = rate;
            params.frames = 4;
            params.start = Timecode{7, 6, 5, 4};
            std::vector<float> block(1000, 0.0f);
            for (float x : make_ltc(params)) block.push_back(sign * x);
            EXPECT_EQ(extract(block), params.start);
        }
    }
}

// LTC that begins partway into a frame (a cut in the recording) after
// silence: the frame it cut into is no frame of the block, only its end is
// there, and the answer is the first whole frame after it.
TEST(StartPoints, LtcCutInAfterSilenceGivesTheFirstWholeFrame) {
    for (double rate : {48000.0, 96000.0, 192000.0}) {
        for (const double cut : {0.3, 0.6, 0.9}) {
            SCOPED_TRACE(testing::Message() << rate_name(rate, 25) << ", cut " << cut << " into a frame");
            SignalParams params;
            params.rate = rate;
            params.frames = 5;
            params.start = Timecode{7, 6, 5, 4};
            std::vector<std::size_t> starts;
            const auto ltc = make_ltc(params, &starts);
            const auto from = starts[0] + static_cast<std::size_t>(cut * static_cast<double>(starts[1] - starts[0]));
            // A frame of silence: the first whole frame starts more than a frame in.
            std::vector<float> block(static_cast<std::size_t>(rate / 25), 0.0f);
            block.insert(block.end(), ltc.begin() + static_cast<std::ptrdiff_t>(from), ltc.end());
            EXPECT_EQ(extract(block), advance(params.start, 1, 25));
        }
    }
}

// The same after a frame of another signal, as on a tape whose LTC starts
// after a leader: hiss 20 to 40 dB below the LTC, whose runs are no cells
// (brought up by the gain, a window of it alone reads like LTC at 8 kHz),
// or a 100 Hz tone as loud, whose runs are five LTC bits long. Neither is
// to set the bit length, and the frame the cut leaves is garbled.
struct Leader {
    const char* name;
    double hiss_db;  // below the LTC; 0 for the tone
    double tone_hz;
};

TEST(StartPoints, LtcCutInAfterAnotherSignalGivesTheFirstWholeFrame) {
    const Leader leaders[] = {
        {"hiss -40 dB", -40.0, 0.0},
        {"hiss -30 dB", -30.0, 0.0},
        {"hiss -20 dB", -20.0, 0.0},
        {"100 Hz tone", 0.0, 100.0},
    };
    std::mt19937 rng(20261225);
    for (double rate : {48000.0, 96000.0, 192000.0}) {
        for (const Leader& leader : leaders) {
            for (const double cut : {0.3, 0.6, 0.9}) {
                SCOPED_TRACE(testing::Message() << rate_name(rate, 25) << ", " << leader.name
                                                << ", cut " << cut << " into a frame");
                SignalParams params;
                params.rate = rate;
                params.frames = 5;
                params.start = Timecode{7, 6, 5, 4};
                std::vector<std::size_t> starts;
                const auto ltc = make_ltc(params, &starts);
                const auto from = starts[0] + static_cast<std::size_t>(cut * static_cast<double>(starts[1] - starts[0]));
                std::vector<float> block(static_cast<std::size_t>(rate / 25));
                std::normal_distribution<float> hiss(0.0f, ltctest::db_to_gain(params.dbfs + leader.hiss_db));
                for (std::size_t i = 0; i < block.size(); ++i) {
                    const double t = static_cast<double>(i) / rate;
                    block[i] = leader.tone_hz > 0.0
                                   ? ltctest::db_to_gain(params.dbfs) * static_cast<float>(std::sin(2.0 * 3.14159265358979 * leader.tone_hz * t))
                                   : hiss(rng);
                }
                block.insert(block.end(), ltc.begin() + static_cast<std::ptrdiff_t>(from), ltc.end());
                EXPECT_EQ(extract(block), advance(params.start, 1, 25));
            }
        }
    }
}

// A 48 kHz block with sharp (25 us) edges that starts on a frame boundary:
// a decoder that misses the block's first level change reads frame 09 as 08.
// A burst of square wave (no frame in it), then a DC offset with a step of
// alternation, then LTC: a decoder that waited through the hum would meet
// the LTC on the level it last saw and could lose its first cell; the LTC
// gets a decoder of its own, and its first frame is the answer, wherever
// in a window it starts.
TEST(StartPoints, LtcAfterABurstAndAHumGivesItsFirstFrame) {
    for (std::size_t hum : {20000u, 100003u, 250000u}) {
        SCOPED_TRACE(hum);
        std::vector<float> block(hum);
        for (std::size_t i = 0; i < hum; ++i) {
            block[i] = (static_cast<float>(72 + static_cast<int>(i % 2)) + 0.5f) / 127.0f;
        }
        for (std::size_t i = 0; i < 2400; ++i) block[i] = (i / 24) % 2 ? 0.5f : -0.5f;
        SignalParams params;
        params.frames = 8;
        params.start = Timecode{22, 33, 44, 5};
        const auto ltc = make_ltc(params);
        block.insert(block.end(), ltc.begin(), ltc.end());
        EXPECT_EQ(extract(block), params.start);
    }
}

TEST(StartPoints, SharpEdgesFromAFrameBoundaryKeepTheFirstBit) {
    ltctest::LtcWriter writer(48000, 25);
    writer.set_rise_time(25);
    writer.set_timecode(Timecode{10, 0, 0, 8});
    std::vector<float> signal;
    std::vector<std::size_t> starts;
    for (int i = 0; i < 5; ++i) starts.push_back(writer.write_frame(signal, 0.5f));
    const std::size_t length = signal.size() - starts[1];
    EXPECT_EQ(extract(signal.data() + starts[1], length), (Timecode{10, 0, 0, 9}));
}

// A recording high-passed far into the LTC's band and clipped, as libltc's
// own test recording is: after every edge the level sags to the centre and
// creeps across it before the next. A block that starts in such a sag, a
// few samples before a frame boundary, ends its first run on the creep,
// where the decoder, fresh from its lead-in, passes its threshold for the
// other level long before the edge. Blocks of two frame lengths from every
// sample of the last three bits before a boundary give the frame after it.
TEST(StartPoints, ASagToTheCentreBeforeTheFirstEdgeKeepsTheFirstWholeFrame) {
    const double rate = 22050.0;
    auto signal = ltctest::make_known_signal(rate, 25, ltctest::SignalKind::clean, 6, 20261225);
    // From each edge on, the new level decays with a time constant of three
    // samples to a tenth of it past the centre on the other side, two and a
    // half times over, clipped: the creep begins half a bit after the edge.
    float level = 0.0f;
    double since = 0.0;
    for (float& x : signal.samples) {
        const float to = x > 0.0f ? 1.0f : -1.0f;
        since = to == level ? since + 1.0 : 0.0;
        level = to;
        const double sag = 1.1 * std::exp(-since / 3.0) - 0.1;
        x = static_cast<float>(std::clamp(2.5 * sag, -1.0, 1.0)) * level;
    }
    const auto length = static_cast<std::size_t>(2.0 * rate / 25.0);
    const auto bits = static_cast<std::size_t>(3.0 * signal.samples_per_bit);
    for (std::size_t frame = 1; frame + 2 < signal.starts.size(); ++frame) {
        const std::size_t boundary = signal.starts[frame];
        for (std::size_t first = boundary - bits; first < boundary; ++first) {
            SCOPED_TRACE(testing::Message() << (boundary - first) << " samples before frame " << frame);
            EXPECT_EQ(ltctest::judge(signal, first, length, extract(signal.samples.data() + first, length)),
                      ltctest::Verdict::on_target);
        }
    }
}

// --- Backwards ----------------------------------------------------------------

// Audio played backwards completes its frames in falling order of time: the
// answer is the latest time in the block.
TEST(Reverse, BackwardsAudioGivesTheLatestFrame) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (double fps : {24.0, 25.0, 30.0}) {
            SCOPED_TRACE(rate_name(rate, fps));
            SignalParams params;
            params.rate = rate;
            params.fps = fps;
            params.frames = 6;
            params.start = Timecode{12, 0, 0, 0};
            const auto block = ltctest::reversed(make_ltc(params));
            EXPECT_EQ(extract(block), advance(params.start, 5, whole_fps(fps)));
        }
    }
}

// Played backwards, a frame's own sync word comes first, and libltc
// completes it only at the word after it. A block from a boundary that holds
// one frame and the first sample after it gives that frame all the same; a
// block of exactly one frame does not (as forwards, the change after its
// last cell is not in it), nor one that cuts the frame's cells short.
TEST(Reverse, BackwardsFrameFromABoundaryGivesThatFrame) {
    struct Case {
        double rate, fps;
    };
    for (const Case c : {Case{11025, 30}, Case{44100, 25}, Case{48000, 30000.0 / 1001.0},
                         Case{96000, 24}, Case{192000, 30}}) {
        SCOPED_TRACE(rate_name(c.rate, c.fps));
        SignalParams params;
        params.rate = c.rate;
        params.fps = c.fps;
        params.drop_frame = std::fabs(c.fps - 29.97) < 0.01;
        params.frames = 5;
        params.start = Timecode{7, 59, 59, 20};
        std::vector<std::size_t> starts;
        const auto forwards = make_ltc(params, &starts);
        const auto block = ltctest::reversed(forwards);
        // Frame 3 as played backwards: from where frame 3 ends in time.
        const std::size_t from = block.size() - starts[4], frame = starts[4] - starts[3];
        const Timecode third = advance(params.start, 3, whole_fps(c.fps));
        EXPECT_EQ(extract(block.data() + from, frame + 1), third);
        EXPECT_EQ(extract(block.data() + from, frame), std::nullopt);
        EXPECT_EQ(extract(block.data() + from, frame - frame / 20), std::nullopt);
    }
}

// The frame read from the block's end must be the first whole one as
// played: where drop-outs break the first, the second is not given for it.
TEST(Reverse, BrokenFirstBackwardsFrameGivesNoLaterFrame) {
    SignalParams params;
    params.rate = 48000;
    params.fps = 25;
    params.frames = 6;
    params.start = Timecode{9, 0, 0, 0};
    std::vector<std::size_t> starts;
    const auto forwards = make_ltc(params, &starts);
    auto block = ltctest::reversed(forwards);
    // Frame 4 as played, then frame 3 and a sample: no word after frame 3.
    const std::size_t from = block.size() - starts[5], frame = starts[5] - starts[4];
    std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(from + frame / 3), 30, 0.0f);
    std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(from + frame / 2), 30, 0.0f);
    const auto answer = extract(block.data() + from, 2 * frame + 1);
    EXPECT_NE(answer, advance(params.start, 3, 25)) << "the second frame as played";
}

// A block that cuts into its first frame, whose first cell is then no cell:
// the frame waits for the next. Where a drop-out takes that one, the frame
// after it vouches across the gap, a frame later and two frames on, and
// the answer is the frame the block cut into, not the one after the gap.
TEST(DropOuts, AFrameCutAtTheStartIsVouchedForAcrossALostFrame) {
    SignalParams params;
    params.rate = 48000;
    params.fps = 25;
    params.frames = 6;
    params.start = Timecode{9, 0, 0, 10};
    std::vector<std::size_t> starts;
    auto samples = make_ltc(params, &starts);
    const std::size_t frame = starts[2] - starts[1];
    const double bit = static_cast<double>(frame) / 80.0;
    // 2 ms of silence in the middle of frame 2.
    std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(starts[2] + frame / 2), 96, 0.0f);
    for (const double into : {0.25, 0.5, 0.75}) {
        SCOPED_TRACE(testing::Message() << into << " bits into frame 1");
        const auto from = starts[1] + static_cast<std::size_t>(into * bit);
        const auto answer = extract(samples.data() + from, 3 * frame + frame / 2);
        EXPECT_EQ(answer, advance(params.start, 1, 25));
    }
}

// A glitch in a zero of the block's first frame's frame number (a quarter
// of a cell at the other level) reads to libltc as a one, and no cell to
// the library: that frame does not read back, and the frame after it, read
// right, does not follow it. The first frame is there, LTC cells all
// through, so the frame after it is a later frame, not the time at the
// block's start: the answer is false, or the first frame where it is read.
TEST(DropOuts, ABrokenFirstFrameGivesNoLaterFrame) {
    SignalParams params;
    params.rate = 48000;
    params.fps = 25;
    params.frames = 5;
    params.start = Timecode{7, 30, 0, 4};
    std::vector<std::size_t> starts;
    auto samples = make_ltc(params, &starts);
    const std::size_t frame = starts[2] - starts[1];
    const double bit = static_cast<double>(frame) / 80.0;
    // Frame 1 is number 5: bits 1 and 3 of its units are zeros.
    for (const int cell : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "a glitch in cell " << cell);
        auto broken = samples;
        const auto from = starts[1] + static_cast<std::size_t>((cell + 0.375) * bit);
        const auto to = starts[1] + static_cast<std::size_t>((cell + 0.625) * bit);
        for (std::size_t i = from; i < to; ++i) broken[i] = -broken[i];
        const auto answer = extract(broken.data() + starts[1], 3 * frame + 1);
        if (answer) {
            EXPECT_EQ(*answer, advance(params.start, 1, 25));
        }
    }
}

// A signal whose frame `kept` is followed by an edit to the frame after
// `misread`, libltc's reading of that frame: the next frame, read right,
// follows the misreading. Its frames as made, and as on the tape.
struct EditedSignal {
    std::vector<float> samples;
    std::vector<Timecode> times;
    std::vector<ltctest::TapeFrame> tape;
};
EditedSignal edit_after_misread(std::vector<float> samples, std::vector<Timecode> times,
                                const std::vector<std::size_t>& starts, std::size_t kept,
                                const SignalParams& params, const Timecode& misread, double bit) {
    EditedSignal e;
    samples.resize(starts[kept + 1]);
    times.resize(kept + 1);
    SignalParams edit = params;
    edit.frames = 2;
    edit.start = advance(misread, 1, whole_fps(params.fps));
    std::vector<Timecode> after;
    const auto rest = make_ltc(edit, nullptr, &after);
    samples.insert(samples.end(), rest.begin(), rest.end());
    times.insert(times.end(), after.begin(), after.end());
    e.tape = ltctest::frames_on_tape(samples, bit);
    e.samples = std::move(samples);
    e.times = std::move(times);
    return e;
}

// The answer for the edited signal's block from `from` is false or a frame
// it carries, never the misread time.
void expect_no_misread_time(const EditedSignal& e, std::size_t from, const Timecode& misread) {
    const auto answer = extract(e.samples.data() + from, e.samples.size() - from);
    if (!answer) return;
    EXPECT_NE(*answer, misread);
    const bool made = std::find(e.times.begin(), e.times.end(), *answer) != e.times.end();
    EXPECT_TRUE(made || ltctest::on_tape(e.tape, *answer)) << *answer << " is not carried";
}

// The signals of the tests of misread frames below: four frames at 29.97
// fps, where 8 kHz has 3.34 samples a bit.
SignalParams misread_signal(double rate, const Timecode& start) {
    SignalParams params;
    params.rate = rate;
    params.fps = 29.97;
    params.frames = 4;
    params.start = start;
    return params;
}

// libltc's first frame from a decoder made for frames of `frame` samples,
// as the library makes its own: one made for 48 kHz does not lock on to
// 8 kHz LTC within its first frame.
std::optional<Timecode> libltc_at_frame_length(const float* samples, std::size_t count,
                                               std::size_t frame) {
    LTCDecoder* decoder = ltc_decoder_create(static_cast<int>(frame), 8);
    if (decoder == nullptr) return std::nullopt;
    std::vector<float> block(samples, samples + count);
    ltc_decoder_write_float(decoder, block.data(), block.size(), 0);
    LTCFrameExt read{};
    std::optional<Timecode> time;
    if (ltc_decoder_read(decoder, &read) > 0) time = ltctest::time_of(read.ltc);
    ltc_decoder_free(decoder);
    return time;
}

// --- Clicks ------------------------------------------------------------------------

// A click, one sample at the other level, in the block's first whole frame
// splits a cell: libltc reads a bit or two too many there and keeps the
// last 80, so its bits before the click are the signal's moved and its time
// another. The frame's cells do not read back. An edit then goes to the
// frame after that misread time, so the next frame, read right, follows it.
// The misread time is on no frame of the signal: the answer is false (the
// first whole frame is there and does not read) or a frame the signal
// carries, from every start in the frame before. The click is from the
// frame's third cell on: the cells before it show libltc's bits moved.
TEST(Clicks, AFrameReadABitOffIsNotVouchedForByTheNext) {
    struct Click {
        int cell;
        double into;  // of the cell
    };
    const Click clicks[] = {{2, 0.25}, {2, 0.75}, {3, 0.75}, {4, 0.75},
                            {5, 0.25}, {5, 0.75}, {9, 0.75}, {20, 0.5}};
    SignalParams params;
    params.rate = 48000;
    params.fps = 25;
    params.frames = 3;
    params.start = Timecode{10, 20, 30, 4};
    for (const Click& c : clicks) {
        SCOPED_TRACE(testing::Message() << "a click " << c.into << " into cell " << c.cell);
        std::vector<std::size_t> starts;
        std::vector<Timecode> times;
        auto samples = make_ltc(params, &starts, &times);
        const std::size_t frame = starts[1] - starts[0];
        const double bit = static_cast<double>(frame) / 80.0;
        const auto at = starts[1] + static_cast<std::size_t>((c.cell + c.into) * bit);
        samples[at] = -samples[at];
        // libltc's reading of the clicked frame, from a few bits before it.
        const std::size_t lead = 4 * frame / 80;
        const auto misread =
            ltctest::libltc_first_frame(samples.data() + starts[1] - lead, samples.size() - starts[1] + lead);
        ASSERT_TRUE(misread);
        ASSERT_NE(*misread, times[1]) << "libltc reads the clicked frame right";
        const auto edited = edit_after_misread(samples, times, starts, 1, params, *misread, bit);
        ASSERT_FALSE(ltctest::on_tape(edited.tape, *misread));
        for (int into = 0; into < 12; ++into) {
            SCOPED_TRACE(testing::Message() << "from " << into << " bits into the frame before");
            expect_no_misread_time(edited, starts[0] + static_cast<std::size_t>((into + 0.5) * bit),
                                   *misread);
        }
    }
}

// A sample in a zero's whole cell dipped past the centre (a click) is two
// level changes to libltc, whose slicer switches about the centre: it reads
// bits too many there, keeps the last 80, and its time for the frame is
// another. The block opens on that frame, on its first cell or inside the
// sync word before it, so there is no whole sync word before it to read
// its first cells from. An edit then goes to the frame after the misread
// time, so the next frame, read right, follows it. The misread time is on
// no frame of the signal: the answer is false or a frame the signal
// carries. At 8 kHz a bit is three or four samples and the dip breaks the
// cell in the library's level changes too; at 48 kHz they pass over a
// shallow dip, and libltc fed the samples about their mean misreads the
// frame as the call's own decoder does not.
TEST(Clicks, AFrameMisreadAtTheBlockStartIsNotVouchedForByTheNext) {
    for (const double rate : {8000.0, 48000.0}) {
        const SignalParams params = misread_signal(rate, Timecode{15, 15, 23, 10});
        int misread_cases = 0;
        for (const int lead_cells : {0, 7}) {
            for (const float depth : {0.1f, 0.3f, 0.5f, 1.0f}) {
                for (int cell = 1; cell < 60; ++cell) {
                    std::vector<std::size_t> starts;
                    std::vector<Timecode> times;
                    auto samples = make_ltc(params, &starts, &times);
                    const std::size_t frame = starts[2] - starts[1];
                    const double bit = static_cast<double>(frame) / 80.0;
                    const auto at = starts[1] + static_cast<std::size_t>((cell + 0.5) * bit);
                    // Only a sample inside a run: both neighbours at its level.
                    if (samples[at - 1] * samples[at] <= 0 || samples[at + 1] * samples[at] <= 0) continue;
                    samples[at] = -depth * samples[at];
                    const std::size_t from = starts[1] - static_cast<std::size_t>(lead_cells * bit);
                    const auto misread =
                        libltc_at_frame_length(samples.data() + from, starts[2] + 1 - from, frame);
                    if (!misread || *misread == times[1]) continue;
                    SCOPED_TRACE(testing::Message()
                                 << rate << " Hz, " << lead_cells << " cells before the frame, a dip to "
                                 << -depth << " of the level in cell " << cell << ", read by libltc as "
                                 << *misread);
                    // A dip deep enough to be a one's middle edge is a one on the tape too.
                    if (ltctest::on_tape(ltctest::frames_on_tape(samples, bit), *misread)) continue;
                    ++misread_cases;
                    const auto edited = edit_after_misread(samples, times, starts, 1, params, *misread, bit);
                    ASSERT_FALSE(ltctest::on_tape(edited.tape, *misread));
                    expect_no_misread_time(edited, from, *misread);
                }
            }
        }
        EXPECT_GT(misread_cases, 10) << rate << " Hz";
    }
}

// --- A sample or two at the centre -------------------------------------------------

// At 8 kHz a sample or two at the centre on an edge (a drop-out of a
// sample, a codec's glitch) leaves runs near three quarters of a bit,
// which the library's reading takes for neither kind of cell; libltc takes
// them one way and, at some edges, reads bits too many. Where an edit then
// goes to the frame after that misread time, and the block opens on the
// frame (on it or inside the sync word before it), the answer is false or
// a frame the signal carries: the frame's cells, with those runs taken the
// other way, are another frame's.
TEST(DropOuts, SamplesAtTheCentreOnAnEdgeGiveNoMisreadFrame) {
    const SignalParams params = misread_signal(8000, Timecode{15, 15, 23, 10});
    int misread_cases = 0;
    for (const int lead_cells : {0, 3}) {
        for (const int width : {1, 2}) {
            for (int cell = 1; cell < 64; ++cell) {
                std::vector<std::size_t> starts;
                std::vector<Timecode> times;
                auto samples = make_ltc(params, &starts, &times);
                const std::size_t frame = starts[2] - starts[1];
                const double bit = static_cast<double>(frame) / 80.0;
                const auto at = starts[1] + static_cast<std::size_t>(cell * bit);
                std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(at), width, 0.0f);
                const std::size_t from = starts[1] - static_cast<std::size_t>(lead_cells * bit);
                const auto misread =
                    libltc_at_frame_length(samples.data() + from, starts[2] + 1 - from, frame);
                if (!misread || *misread == times[1]) continue;
                if (ltctest::on_tape(ltctest::frames_on_tape(samples, bit), *misread)) continue;
                SCOPED_TRACE(testing::Message()
                             << width << " at the centre from the edge before cell " << cell << ", "
                             << lead_cells << " cells before the frame, read by libltc as " << *misread);
                ++misread_cases;
                const auto edited = edit_after_misread(samples, times, starts, 1, params, *misread, bit);
                ASSERT_FALSE(ltctest::on_tape(edited.tape, *misread));
                expect_no_misread_time(edited, from, *misread);
            }
        }
    }
    EXPECT_GT(misread_cases, 10);
}

// At 8 kHz a sample near the centre just before an edge (a codec's glitch,
// a sample a drop-out took) moves the crossing by up to half a sample, and
// the runs either side come near three quarters of a bit, where a few
// hundredths of a sample decide the kind. A frame read so is not believed
// alone, but the next frame, read right, vouches for it. From a frame
// boundary, with two frames after, the answer is that first frame where the
// tape holds it, and never a later one; the block of 2.4 frames gives it or
// false.
TEST(DropOuts, ASampleNearTheCentreBeforeAnEdgeGivesNoLaterFrame) {
    const SignalParams params = misread_signal(8000, Timecode{15, 15, 23, 10});
    int held_by_the_tape = 0;
    for (int cell = 1; cell < 80; ++cell) {
        for (const float share : {0.0f, 0.03f, 0.08f, 0.15f, 0.3f}) {
            std::vector<std::size_t> starts;
            std::vector<Timecode> times;
            auto samples = make_ltc(params, &starts, &times);
            const double bit = static_cast<double>(starts[2] - starts[1]) / 80.0;
            // The last sample before the first edge in the cell.
            auto at = starts[1] + static_cast<std::size_t>(cell * bit);
            while (samples[at] * samples[at + 1] > 0) ++at;
            samples[at] *= share;
            SCOPED_TRACE(testing::Message() << "the sample before the edge in cell " << cell << " at "
                                            << share << " of its level");
            const bool on_tape =
                ltctest::on_tape(ltctest::frames_on_tape(samples, bit), times[1]);
            held_by_the_tape += on_tape ? 1 : 0;
            const auto answer = extract(samples.data() + starts[1], samples.size() - starts[1]);
            if (on_tape) {
                EXPECT_EQ(answer, std::optional<Timecode>(times[1]));
            } else if (answer) {
                EXPECT_EQ(*answer, times[1]);
            }
            const std::size_t short_block = starts[1] + static_cast<std::size_t>(2.4 * 80 * bit);
            const auto lone = extract(samples.data() + starts[1], short_block - starts[1]);
            if (lone) {
                EXPECT_EQ(*lone, times[1]);
            }
        }
    }
    EXPECT_GT(held_by_the_tape, 100);
}

// --- A level held at the block's start -------------------------------------------

// A drop-out that holds the last sample (a digital link's concealment, a
// stuck converter) at the block's start swallows the first cells of the
// frame the block opens on, and the cell boundaries inside them: no frame
// of the signal starts there. libltc takes the held run for one cell and
// keeps the bits before its frame's sync word, so its first bits are not
// the frame's. An edit then goes to the frame after that misread time, so
// the next frame, read right, follows it. The answer is false or a frame
// the signal carries.
struct HeldStart {
    int lead_cells;  // of the frame before, in the block
    int held_cells;  // of the frame, held with them
    bool click;      // the block's first sample at the other level
};

// The case's block, checked where libltc misreads its frame as a time no
// frame carries; false where it does not.
bool check_held_start(double rate, int frame_before, const HeldStart& c) {
    const SignalParams params = misread_signal(rate, Timecode{15, 15, 23, frame_before});
    std::vector<std::size_t> starts;
    std::vector<Timecode> times;
    auto samples = make_ltc(params, &starts, &times);
    const std::size_t frame = starts[2] - starts[1];
    const double bit = static_cast<double>(frame) / 80.0;
    const std::size_t from = starts[1] - static_cast<std::size_t>(c.lead_cells * bit);
    // Up to the last sample before the edge that starts the first cell left.
    const auto held_to = starts[1] + static_cast<std::size_t>(c.held_cells * bit - 0.5);
    std::fill(samples.begin() + static_cast<std::ptrdiff_t>(from),
              samples.begin() + static_cast<std::ptrdiff_t>(held_to), samples[held_to]);
    if (c.click) samples[from] = -samples[held_to];
    const auto misread = libltc_at_frame_length(samples.data() + from, starts[2] + 1 - from, frame);
    // A bit flipped in the units of an odd frame makes the one before it,
    // which the block may open on.
    if (!misread || std::find(times.begin(), times.end(), *misread) != times.end()) return false;
    if (ltctest::on_tape(ltctest::frames_on_tape(samples, bit), *misread)) return false;
    SCOPED_TRACE(testing::Message() << rate << " Hz, frame " << times[1] << ", " << c.lead_cells
                                    << " cells before it and " << c.held_cells << " of it held"
                                    << (c.click ? " after a click" : "") << ", read by libltc as "
                                    << *misread);
    const auto edited = edit_after_misread(samples, times, starts, 1, params, *misread, bit);
    EXPECT_FALSE(ltctest::on_tape(edited.tape, *misread));
    expect_no_misread_time(edited, from, *misread);
    return true;
}

TEST(DropOuts, ALevelHeldOverTheFirstCellsGivesNoMisreadFrame) {
    for (const double rate : {8000.0, 48000.0}) {
        int misread_cases = 0;
        int after_a_click = 0;
        // Frames with ones and zeros in their first cells.
        for (int frame_before = 0; frame_before < 28; ++frame_before) {
            for (const int lead_cells : {0, 1, 2, 3}) {
                for (int held_cells = 1; held_cells <= 4; ++held_cells) {
                    for (const bool click : {false, true}) {
                        if (!check_held_start(rate, frame_before, {lead_cells, held_cells, click})) {
                            continue;
                        }
                        ++misread_cases;
                        after_a_click += click ? 1 : 0;
                    }
                }
            }
        }
        EXPECT_GT(misread_cases, 5) << rate << " Hz";
        EXPECT_GT(after_a_click, 5) << rate << " Hz";
    }
}

// --- Music under the LTC --------------------------------------------------------

struct CrosstalkBlock {
    double rate, fps;
    std::uint32_t seed;  // the signal's
    std::size_t first, length;
};

// Blocks of ten frames under music 10 dB below the LTC whose first whole
// frame, read plainly, neither reads back from its cells nor stands alone,
// nor does the frame after it; the third does. The answer is the block's
// first whole frame, not the second or a later one:
//  - through the second: the third vouches for the second, which is the
//    frame after the first within the second, starting where it ends;
//  - across the second, whose bits the music broke as well: the third is
//    two frames on within the second, a frame's length after the first.
TEST(Crosstalk, AFirstFrameThatDoesNotReadBackIsVouchedForByTheThird) {
    const CrosstalkBlock blocks[] = {
        // through the second
        {44100, 25, 1674088268u, 0, 17640},     {44100, 30, 24734894u, 0, 14700},
        {48000, 24, 1697335461u, 0, 20000},     {88200, 24000.0 / 1001, 1511562370u, 7357, 36787},
        {88200, 24, 754928250u, 3675, 36750},   {96000, 24, 4123367008u, 8000, 40000},
        {96000, 25, 1832144306u, 0, 38400},     {96000, 30, 2069278678u, 0, 32000},
        // across the second
        {44100, 30000.0 / 1001, 1873940752u, 1471, 14715}, {44100, 30000.0 / 1001, 2493487189u, 1471, 14715},
        {48000, 30000.0 / 1001, 2350623620u, 1602, 16017}, {88200, 24000.0 / 1001, 2091406704u, 0, 36787},
        {88200, 25, 400345187u, 7056, 35280},               {96000, 30, 3540470175u, 0, 32000},
        // cut inside a frame, the third frame a frame's length further on
        {88200, 24, 1110610556u, 1641, 36750},   {88200, 25, 2192554670u, 871, 35280},
        {96000, 24000.0 / 1001, 1889550339u, 30395, 40040}, {96000, 25, 1947867765u, 2985, 38400},
    };
    for (const CrosstalkBlock& b : blocks) {
        SCOPED_TRACE(testing::Message() << b.rate << " Hz " << b.fps << " fps signal " << b.seed << " at "
                                        << b.first);
        const auto signal = ltctest::make_known_signal(b.rate, b.fps, ltctest::SignalKind::clean, 18, b.seed,
                                                       ltctest::Damage::crosstalk_loud);
        const auto got = extract(signal.samples.data() + b.first, b.length);
        EXPECT_EQ(ltctest::judge(signal, b.first, b.length, got), ltctest::Verdict::on_target);
    }
}

// Blocks under music 10 dB below the LTC whose first whole frame reads
// neither from the conditioned samples nor about the mean, where a later
// frame does: that frame is not the time at the block's start, and the
// answer is false (the first frame is on the tape, and could be read only
// by luck). Plain libltc is on target on the last three; on the last two
// the samples about the mean show no sync word before the frame found, or
// lose a change over two bits in the frame before it.
TEST(Crosstalk, AFirstFrameThatDoesNotReadGivesNoLaterFrame) {
    const CrosstalkBlock blocks[] = {
        {44100, 24000.0 / 1001, 2172699354u, 1839, 18394}, {44100, 24000.0 / 1001, 2222114871u, 0, 18394},
        {44100, 25, 2659681583u, 0, 17640},                {44100, 25, 3794247649u, 2815, 17640},
        {96000, 25, 1072345637u, 3840, 38400},             {88200, 30000.0 / 1001, 3602323239u, 0, 29430},
        {96000, 30000.0 / 1001, 134446884u, 3363, 32033},
    };
    for (const CrosstalkBlock& b : blocks) {
        SCOPED_TRACE(testing::Message() << b.rate << " Hz " << b.fps << " fps signal " << b.seed << " at "
                                        << b.first);
        const auto signal = ltctest::make_known_signal(b.rate, b.fps, ltctest::SignalKind::clean, 18, b.seed,
                                                       ltctest::Damage::crosstalk_loud);
        const auto got = extract(signal.samples.data() + b.first, b.length);
        EXPECT_EQ(ltctest::judge(signal, b.first, b.length, got), ltctest::Verdict::none);
    }
}

// --- Frame contents ------------------------------------------------------------

struct DigitsCase {
    const char* name;
    unsigned hours_tens, hours_units, mins_tens, mins_units, secs_tens, secs_units, frame_tens,
        frame_units;
    Timecode expected;
};

void PrintTo(const DigitsCase& c, std::ostream* os) { *os << c.name; }

class DigitsTest : public ::testing::TestWithParam<DigitsCase> {};

// The BCD digits are passed on as stored, whatever their range.
TEST_P(DigitsTest, DigitsPassThroughUnchecked) {
    const DigitsCase c = GetParam();
    ltctest::LtcWriter writer(48000, 25);
    writer.set_timecode(Timecode{0, 0, 0, 0});
    LTCFrame f = writer.frame();
    f.hours_tens = c.hours_tens;
    f.hours_units = c.hours_units;
    f.mins_tens = c.mins_tens;
    f.mins_units = c.mins_units;
    f.secs_tens = c.secs_tens;
    f.secs_units = c.secs_units;
    f.frame_tens = c.frame_tens;
    f.frame_units = c.frame_units;
    writer.set_frame(f);
    std::vector<float> block;
    for (int i = 0; i < 3; ++i) writer.write_frame(block, 0.5f, /*advance=*/false);
    EXPECT_EQ(extract(block), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bcd, DigitsTest,
    ::testing::Values(DigitsCase{"AllMax", 3, 15, 7, 15, 7, 15, 3, 15, {45, 85, 85, 45}},
                      DigitsCase{"UnitsAbove9", 0, 12, 0, 10, 0, 11, 0, 13, {12, 10, 11, 13}},
                      DigitsCase{"TensAboveRange", 3, 0, 6, 0, 7, 0, 3, 9, {30, 60, 70, 39}},
                      DigitsCase{"Zero", 0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}}),
    [](const auto& tp) { return std::string(tp.param.name); });

// User bits (and the date they carry), the drop-frame and colour-frame flags
// do not change the four values.
TEST(FrameContents, UserBitsDateAndFlagsHaveNoEffect) {
    const Timecode tc{7, 8, 9, 10};
    for (unsigned long bits : {0x00000000ul, 0xffffffffUL, 0x4f434950ul, 0x12345678ul}) {
        for (bool drop : {false, true}) {
            SCOPED_TRACE("user bits " + std::to_string(bits) + (drop ? " drop" : ""));
            ltctest::LtcWriter writer(48000, 30);
            writer.set_timecode(tc, drop);
            writer.set_user_bits(bits);
            LTCFrame f = writer.frame();
            f.col_frame = 1;
            writer.set_frame(f);
            std::vector<float> block;
            for (int i = 0; i < 3; ++i) writer.write_frame(block, 0.5f, false);
            EXPECT_EQ(extract(block), tc);
        }
    }
}

// The writer that makes the tests' signals (and ltcsynth's files) keeps the
// phase correction bit in every frame it writes, the first too: libltc sets
// it with the time, and the drop-frame flag and the user bits come after.
// A frame read back from the samples has an even number of ones.
TEST(TestSignals, EveryFrameKeepsItsPhaseCorrectionBit) {
    struct Case {
        double fps;
        bool drop;
    };
    for (const Case c : {Case{24, false}, Case{25, false}, Case{30000.0 / 1001.0, true}, Case{30, false}}) {
        for (unsigned long bits : {0x00000000ul, 0x00000001ul, 0x12345678ul, 0xfffffffeul}) {
            SCOPED_TRACE(testing::Message() << c.fps << " fps, user bits " << bits);
            ltctest::LtcWriter writer(48000, c.fps);
            writer.set_timecode(Timecode{7, 8, 9, 10}, c.drop);
            writer.set_user_bits(bits);
            std::vector<float> block;
            // libltc completes a frame at the first edge after it.
            for (int i = 0; i < 5; ++i) writer.write_frame(block, 0.5f);
            LTCDecoder* decoder = ltc_decoder_create(static_cast<int>(48000 / c.fps), 8);
            ASSERT_NE(decoder, nullptr);
            ltc_decoder_write_float(decoder, block.data(), block.size(), 0);
            LTCFrameExt frame;
            int read = 0;
            while (ltc_decoder_read(decoder, &frame) != 0) {
                unsigned char bytes[10];
                std::memcpy(bytes, &frame.ltc, sizeof bytes);
                int ones = 0;
                for (unsigned char b : bytes) ones += __builtin_popcount(b);
                EXPECT_EQ(ones % 2, 0) << "frame " << read;
                ++read;
            }
            ltc_decoder_free(decoder);
            EXPECT_GE(read, 4);
        }
    }
}

// --- Samples beyond full scale ---------------------------------------------------

// A hot signal, its sloped edges well past +-1.0, still decodes: samples are
// clamped rather than wrapped around the decoder's 8-bit scale.
TEST(SampleValues, HotSignalWithSlopedEdgesDecodes) {
    for (float gain : {1.5f, 2.0f, 4.0f, 30.0f}) {
        for (double rise_us : {40.0, 100.0}) {
            SCOPED_TRACE("gain " + std::to_string(gain) + " rise " + std::to_string(rise_us));
            ltctest::LtcWriter writer(48000, 25);
            writer.set_rise_time(rise_us);
            const Timecode tc{3, 2, 1, 0};
            writer.set_timecode(tc);
            std::vector<float> block;
            for (int i = 0; i < 4; ++i) writer.write_frame(block, gain);
            EXPECT_EQ(extract(block), tc);
        }
    }
}

// NaN reads as no level and infinities as full scale, wherever they fall.
TEST(SampleValues, NanAndInfinitiesAreCleaned) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    SignalParams params;
    params.start = Timecode{4, 4, 4, 4};
    params.frames = 5;
    const auto clean = make_ltc(params);

    auto with_nan = clean;
    for (std::size_t i = 0; i < with_nan.size(); i += 97) with_nan[i] = nan;
    EXPECT_EQ(extract(with_nan), params.start);

    // NaN carries no level wherever the signal's centre is: off zero, a NaN
    // read as 0.0 would be a spike to a level of its own in every cell it
    // fell in.
    for (const float offset : {0.5f, -0.5f}) {
        auto off_centre = clean;
        for (auto& x : off_centre) x = 0.4f * x + offset;
        for (std::size_t i = 0; i < off_centre.size(); i += 97) off_centre[i] = nan;
        EXPECT_EQ(extract(off_centre), params.start) << "offset " << offset;
    }

    // Each infinity sits on a plateau of its own sign, so the levels stay.
    auto with_inf = clean;
    for (std::size_t i = 5; i < with_inf.size(); i += 89) {
        if (std::fabs(with_inf[i]) > 0.5f) with_inf[i] = with_inf[i] > 0 ? inf : -inf;
    }
    EXPECT_EQ(extract(with_inf), params.start);

    // Garbage in front of the signal: NaN and infinities, then LTC.
    std::vector<float> lead = {nan, inf, -inf, nan, -nan, inf};
    lead.insert(lead.end(), clean.begin(), clean.end());
    EXPECT_EQ(extract(lead), params.start);
}

// A NaN every thousand samples and an infinity every two frames or so: the
// infinities throw libltc's level tracking out and damage bits near them, and
// a frame put together from damaged bits can still end in a sync word.
// Wherever the block starts, no answer is a time the signal does not carry.
// A block whose first whole frame holds no infinity gives that frame; where
// it holds one, the block may give false (its first frame is there and does
// not read).
TEST(SampleValues, DamagedBitsNeverGiveATimeNotCarried) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    auto signal = ltctest::make_known_signal(48000, 25, ltctest::SignalKind::clean, 30, 7);
    std::vector<std::size_t> infinities;
    for (std::size_t i = 500; i < signal.samples.size(); i += 1000) signal.samples[i] = nan;
    for (std::size_t i = 777; i < signal.samples.size(); i += 9001) {
        signal.samples[i] = -inf;
        infinities.push_back(i);
    }
    for (std::size_t i = 4242; i < signal.samples.size(); i += 11003) {
        signal.samples[i] = inf;
        infinities.push_back(i);
    }
    // Whether the first frame to start at or after `offset` holds an infinity.
    const auto first_whole_frame_damaged = [&](std::size_t offset) {
        const auto k = static_cast<std::size_t>(
            std::lower_bound(signal.starts.begin(), signal.starts.end(), offset) - signal.starts.begin());
        if (k >= signal.starts.size()) return true;
        return std::any_of(infinities.begin(), infinities.end(), [&](std::size_t i) {
            return i >= signal.starts[k] && i < signal.ends[k];
        });
    };
    for (std::size_t length : {4300u, 6000u, 20000u}) {
        ltctest::Tally tally;
        for (std::size_t offset = 0; offset + 20000 < signal.samples.size(); offset += 173) {
            const auto got = extract(signal.samples.data() + offset, length);
            const auto verdict = ltctest::judge(signal, offset, length, got);
            ASSERT_NE(verdict, ltctest::Verdict::not_carried)
                << "offset " << offset << " length " << length;
            if (!first_whole_frame_damaged(offset)) {
                EXPECT_EQ(verdict, ltctest::Verdict::on_target) << "offset " << offset << " length " << length;
            }
            tally.add(verdict);
        }
        EXPECT_GT(tally.on_target, 0) << "length " << length;
    }
}

// NaN alone is read as the centre: it damages nothing, and blocks of two
// frames and a bit from a frame boundary give that frame.
TEST(SampleValues, NanEveryThousandSamplesStillGivesTheFirstFrame) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    auto signal = ltctest::make_known_signal(48000, 25, ltctest::SignalKind::clean, 12, 8);
    for (std::size_t i = 500; i < signal.samples.size(); i += 1000) signal.samples[i] = nan;
    for (std::size_t k = 0; k < 8; ++k) {
        const std::size_t first = signal.starts[k];
        EXPECT_EQ(extract(signal.samples.data() + first, 4300), signal.times[k]) << "frame " << k;
    }
}

TEST(SampleValues, BlocksOfOnlyNanOrInfinityGiveNothing) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    for (float value : {nan, inf, -inf, std::numeric_limits<float>::max(),
                        std::numeric_limits<float>::denorm_min()}) {
        const std::vector<float> block(48000, value);
        EXPECT_FALSE(extract(block).has_value()) << value;
    }
}

// Values inside the range are used as they are: a signal of denormals and
// tiny values is silence to the decoder, like zero.
TEST(SampleValues, ValuesInsideRangeAreNotChanged) {
    SignalParams params;
    params.frames = 4;
    auto block = make_ltc(params);
    // -0.0 and values a hair inside full scale must not be touched.
    for (auto& x : block) {
        if (x == 0.0f) x = -0.0f;
        if (x >= 1.0f) x = std::nextafter(1.0f, 0.0f);
        if (x <= -1.0f) x = std::nextafter(-1.0f, 0.0f);
    }
    EXPECT_EQ(extract(block), params.start);
}

}  // namespace
