// What ConvertBufferToTime reads from LTC made by libltc's encoder.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ltc_signal.h"

namespace {

using ltctest::advance;
using ltctest::extract;
using ltctest::libltc_first_frame;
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

// A block that starts on a frame boundary reports the first frame in it where
// the bit length is within a fifth of the decoder's starting 24 samples. Further
// from it, the fresh decoder may lose the first frame while it locks on, or
// slip a bit of it: the answer is then the first or second frame, or the
// first with a damaged units digit (the frame's first four bits).
TEST_P(RatesTest, AlignedBlockGivesFirstOrSecondFrame) {
    const RateCase c = GetParam();
    SignalParams params;
    params.rate = c.rate;
    params.fps = c.fps;
    params.start = Timecode{1, 23, 45, 10};
    params.frames = 4;
    const auto block = make_ltc(params);

    const auto got = extract(block);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got, libltc_first_frame(block));
    const double samples_per_bit = c.rate / (c.fps * 80.0);
    if (std::fabs(samples_per_bit - 24.0) <= 24.0 / 5) {
        EXPECT_EQ(*got, params.start);
    } else {
        EXPECT_EQ(got->hours, 1);
        EXPECT_EQ(got->minutes, 23);
        EXPECT_EQ(got->seconds, 45);
        EXPECT_EQ(got->frames / 10, 1) << *got;
    }
}

std::vector<RateCase> rate_cases() {
    std::vector<RateCase> cases;
    for (double rate : {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0,
                        96000.0, 176400.0, 192000.0}) {
        for (double fps : {24.0, 25.0, 30000.0 / 1001.0, 30.0}) cases.push_back({rate, fps});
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
// of exactly one frame gives nothing, and a few samples more give the frame.
TEST(FrameBoundary, OneWholeFrameNeedsTheNextEdge) {
    SignalParams params;
    params.frames = 2;
    std::vector<std::size_t> starts;
    const auto two = make_ltc(params, &starts);
    const std::size_t frame_end = starts[1];

    EXPECT_FALSE(extract(two.data(), frame_end).has_value());
    // The next bit cell opens with a level change; the encoder's 40 us rise
    // time puts it over the threshold within a couple of samples at 48 kHz.
    EXPECT_EQ(extract(two.data(), frame_end + 3), params.start);
    EXPECT_EQ(libltc_first_frame(two.data(), frame_end + 3), params.start);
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

// Wherever the block starts, the answer is libltc's own first completed frame
// and does not depend on how far the block goes on after it (lengths on both
// sides of the 1024-sample pieces the decoder is fed in). It is one of the two
// frames that begin at or after the start, or, for a few start points, the
// frame the start cut off.
TEST(StartPoints, EveryOffsetAgreesWithLibltc) {
    SignalParams params;
    params.frames = 12;
    params.start = Timecode{0, 0, 10, 0};
    std::vector<std::size_t> starts;
    const auto signal = make_ltc(params, &starts);
    int offsets = 0;
    int cut_off_answers = 0;
    for (std::size_t offset = 0; offset < starts[2]; offset += 7) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        const float* block = signal.data() + offset;
        const auto first = extract(block, 6000);
        ASSERT_TRUE(first.has_value());
        for (std::size_t length : {6000u, 6143u, 6144u, 6145u, 7168u, 9000u}) {
            ASSERT_EQ(extract(block, length), first) << "length " << length;
            ASSERT_EQ(libltc_first_frame(block, length), first) << "length " << length;
        }
        std::size_t next = 0;
        while (starts[next] < offset) ++next;
        const int n = static_cast<int>(next);
        if (*first != advance(params.start, n, 25) && *first != advance(params.start, n + 1, 25)) {
            ++cut_off_answers;
        }
        ++offsets;
    }
    // Starting inside a frame may give that frame with damaged low bits; it
    // stays the exception.
    EXPECT_LT(cut_off_answers * 20, offsets) << cut_off_answers << " of " << offsets;
}

// Noise, DC and an off-nominal speed do not change the rule: the answer is
// what libltc itself completes first.
TEST(StartPoints, NoisyOffSpeedSignalsAgreeWithLibltc) {
    std::mt19937 rng(20261222);
    std::normal_distribution<float> noise(0.0f, 0.08f);
    for (double speed : {0.9, 0.97, 1.0, 1.03, 1.1}) {
        SignalParams params;
        params.rate = 48000.0 / speed;  // same LTC read at another speed
        params.frames = 8;
        params.dbfs = -12.0;
        auto signal = make_ltc(params);
        for (auto& x : signal) x += noise(rng) + 0.05f;
        for (std::size_t offset = 0; offset < 6000; offset += 331) {
            SCOPED_TRACE("speed " + std::to_string(speed) + " offset " + std::to_string(offset));
            const float* block = signal.data() + offset;
            const std::size_t length = signal.size() - offset;
            EXPECT_EQ(extract(block, length), libltc_first_frame(block, length));
        }
    }
}

// --- Backwards ----------------------------------------------------------------

// Audio played backwards completes its frames in falling order of time: the
// answer is the latest time in the block, or the one before it if the
// decoder loses the first frame while it locks on.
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
            const auto got = extract(block);
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got, libltc_first_frame(block));
            const int fps_whole = whole_fps(fps);
            EXPECT_TRUE(*got == advance(params.start, 5, fps_whole) ||
                        *got == advance(params.start, 4, fps_whole))
                << *got;
        }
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
            EXPECT_EQ(extract(block), libltc_first_frame(block));
        }
    }
}

// NaN reads as silence and infinities as full scale, wherever they fall.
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

    // Each infinity sits on a plateau of its own sign, so the levels stay.
    auto with_inf = clean;
    for (std::size_t i = 5; i < with_inf.size(); i += 89) {
        if (std::fabs(with_inf[i]) > 0.5f) with_inf[i] = with_inf[i] > 0 ? inf : -inf;
    }
    EXPECT_EQ(extract(with_inf), params.start);

    // Garbage in front of the signal: NaN and infinities, then LTC.
    std::vector<float> lead = {nan, inf, -inf, nan, -nan, inf};
    lead.insert(lead.end(), clean.begin(), clean.end());
    EXPECT_EQ(extract(lead), libltc_first_frame(lead));
    ASSERT_TRUE(extract(lead).has_value());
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
    EXPECT_EQ(extract(block), libltc_first_frame(block));
}

}  // namespace
