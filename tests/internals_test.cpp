// SPDX-License-Identifier: MIT
// The library's parts on their own: the sample conversion (SSE2 and scalar
// paths), the probe of a block's first samples, the level-change counts and
// run check, and frame succession.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "edges.h"
#include "ltc_signal.h"
#include "probe.h"
#include "run_check.h"
#include "samples.h"
#include "succession.h"

namespace {

using ltcextract::detail::convert;
using ltcextract::detail::convert_scalar;
using ltcextract::detail::PieceLevels;

// --- Sample conversion ----------------------------------------------------------

std::vector<float> awkward_samples() {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::vector<float> v = {0.0f, -0.0f, 1.0f, -1.0f, std::nextafter(1.0f, 2.0f),
                            std::nextafter(-1.0f, -2.0f), std::nextafter(1.0f, 0.0f),
                            std::nextafter(-1.0f, 0.0f), nan, -nan, inf, -inf,
                            std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min(), 1e-30f, 0.5f, -0.5f,
                            127.0f / 127.0f, 0.00393700787f /* half a step */};
    std::uint32_t payload_nan = 0x7fc12345u;
    float f;
    std::memcpy(&f, &payload_nan, sizeof f);
    v.push_back(f);
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> wide(-2.0f, 2.0f);
    for (int i = 0; i < 3000; ++i) v.push_back(wide(rng));
    return v;
}

// The SSE2 path and the scalar path give the same bytes, levels and damage
// flag for every length (the vector loop's tail too) and every alignment.
TEST(Conversion, VectorAndScalarPathsAgree) {
    const auto samples = awkward_samples();
    for (std::size_t offset : {0u, 1u, 3u}) {
        for (std::uint32_t count : {0u, 1u, 15u, 16u, 17u, 31u, 33u, 1024u, 2997u}) {
            SCOPED_TRACE("offset " + std::to_string(offset) + " count " + std::to_string(count));
            std::vector<std::uint8_t> a(count + 1, 0xAA), b(count + 1, 0xAA);
            const PieceLevels la = convert(samples.data() + offset, a.data(), count);
            const PieceLevels lb = convert_scalar(samples.data() + offset, b.data(), count);
            ASSERT_EQ(a, b);
            EXPECT_EQ(a[count], 0xAA) << "wrote past the end";
            EXPECT_EQ(la.low, lb.low);
            EXPECT_EQ(la.high, lb.high);
            EXPECT_EQ(la.damaged, lb.damaged);
        }
    }
}

// Clean samples map to exactly the bytes libltc's float feed makes of them.
TEST(Conversion, CleanSamplesMapAsLibltcMapsThem) {
    std::vector<float> samples;
    for (int i = -1000; i <= 1000; ++i) samples.push_back(static_cast<float>(i) / 1000.0f);
    std::vector<std::uint8_t> bytes(samples.size());
    convert(samples.data(), bytes.data(), static_cast<std::uint32_t>(samples.size()));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto libltc = static_cast<ltcsnd_sample_t>(128 + (samples[i] * 127.f));
        ASSERT_EQ(bytes[i], libltc) << samples[i];
    }
}

struct CleaningCase {
    const char* name;
    float value;
    std::uint8_t byte;
    bool damaged;
};

// Named, so that GoogleTest does not print the struct's bytes (padding too).
void PrintTo(const CleaningCase& c, std::ostream* os) { *os << c.name; }

class CleaningTest : public ::testing::TestWithParam<CleaningCase> {};

TEST_P(CleaningTest, ValueIsCleanedThenMapped) {
    const CleaningCase c = GetParam();
    const std::vector<float> samples(40, c.value);  // vector loop and tail
    std::vector<std::uint8_t> bytes(samples.size());
    const PieceLevels levels = convert(samples.data(), bytes.data(), 40);
    for (std::uint8_t b : bytes) ASSERT_EQ(b, c.byte);
    EXPECT_EQ(levels.damaged, c.damaged);
    if (c.damaged) {
        EXPECT_EQ(levels.first_damaged, 0u);
        EXPECT_GE(levels.last_damaged, 39u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, CleaningTest,
    ::testing::Values(CleaningCase{"Nan", std::numeric_limits<float>::quiet_NaN(), 128, false},
                      CleaningCase{"PlusInf", std::numeric_limits<float>::infinity(), 255, true},
                      CleaningCase{"MinusInf", -std::numeric_limits<float>::infinity(), 1, true},
                      CleaningCase{"Hot", 1.5f, 255, true},
                      CleaningCase{"FullScale", 1.0f, 255, false},
                      CleaningCase{"MinusFullScale", -1.0f, 1, false},
                      CleaningCase{"Zero", 0.0f, 128, false}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A clamped value is placed to within sixteen samples, not to the piece.
TEST(Conversion, DamageIsPlacedNearTheClampedSample) {
    std::vector<float> samples(1024, 0.25f);
    samples[700] = std::numeric_limits<float>::infinity();
    std::vector<std::uint8_t> bytes(samples.size());
    const PieceLevels levels = convert(samples.data(), bytes.data(), 1024);
    ASSERT_TRUE(levels.damaged);
    EXPECT_LE(levels.first_damaged, 700u);
    EXPECT_GE(levels.first_damaged + 16, 700u);
    EXPECT_GE(levels.last_damaged, 700u);
    EXPECT_LE(levels.last_damaged, 716u);
}

// --- The probe -------------------------------------------------------------------

struct ProbeCase {
    double rate;
    double fps;
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.rate << " Hz, " << c.fps << " fps"; }

class ProbeTest : public ::testing::TestWithParam<ProbeCase> {};

// The bit length is measured within 2 % at every rate, from a frame boundary
// and from inside a frame; a block that starts on a boundary of a frame whose
// first bit is a zero starts with a whole cell.
TEST_P(ProbeTest, MeasuresTheBitLength) {
    const ProbeCase c = GetParam();
    ltctest::SignalParams params;
    params.rate = c.rate;
    params.fps = c.fps;
    params.start = ltctest::Timecode{1, 2, 3, 4};  // frame units 4: bit 0 is a zero
    params.frames = 4;
    std::vector<std::size_t> starts;
    const auto signal = ltctest::make_ltc(params, &starts);
    const double bit = c.rate / c.fps / 80.0;
    for (std::size_t offset : {std::size_t{0}, starts[1] + 37}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(4096, signal.size() - offset));
        std::vector<std::uint8_t> bytes(n);
        const PieceLevels levels = convert(signal.data() + offset, bytes.data(), n);
        const auto probe = ltcextract::detail::probe_start(bytes.data(), n, levels.low, levels.high);
        ASSERT_TRUE(probe.measured);
        EXPECT_NEAR(probe.bit_length, bit, 0.02 * bit);
        if (offset == 0) {
            EXPECT_TRUE(probe.whole_first_cell);
        }
    }
}

std::vector<ProbeCase> probe_cases() {
    std::vector<ProbeCase> cases;
    for (double rate : {8000.0, 11025.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        for (double fps : {24000.0 / 1001.0, 25.0, 30.0}) cases.push_back({rate, fps});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rates, ProbeTest, ::testing::ValuesIn(probe_cases()),
                         [](const auto& tp) {
                             return std::to_string(static_cast<int>(tp.param.rate)) + "Hz_" +
                                    std::to_string(static_cast<int>(tp.param.fps * 100)) + "cfps";
                         });

// The run check judges a signal alike whether it takes the level changes
// the probe found in the first piece or looks for them itself: the same
// verdicts everywhere, on clean LTC and on LTC with spikes in it.
TEST_P(ProbeTest, RunCheckTakesTheProbesChangesAsItsOwn) {
    const ProbeCase c = GetParam();
    ltctest::SignalParams params;
    params.rate = c.rate;
    params.fps = c.fps;
    params.frames = 3;
    for (bool spiked : {false, true}) {
        SCOPED_TRACE(spiked ? "spiked" : "clean");
        auto signal = ltctest::make_ltc(params);
        if (spiked) {
            for (std::size_t i = 300; i < signal.size(); i += 977) signal[i] = -signal[i];
        }
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(4096, signal.size()));
        std::vector<std::uint8_t> bytes(n);
        const PieceLevels levels = convert(signal.data(), bytes.data(), n);
        ltcextract::detail::KnownChanges known;
        const auto probe = ltcextract::detail::probe_start(bytes.data(), n, levels.low, levels.high, &known);
        ASSERT_TRUE(probe.measured);
        EXPECT_GT(known.count, 0u);
        ltcextract::detail::RunCheck taking, looking;
        taking.start(probe, 0);
        looking.start(probe, 0);
        for (std::uint32_t at = 0; at < n; at += 1024) {
            const std::uint32_t len = std::min<std::uint32_t>(1024, n - at);
            taking.feed(bytes.data() + at, len, at, at == 0 ? &known : nullptr);
            looking.feed(bytes.data() + at, len, at);
        }
        const double bit = probe.bit_length;
        for (double from = 0; from + 20 * bit < n; from += bit / 3) {
            for (double span : {10 * bit, 20 * bit}) {
                EXPECT_EQ(taking.clean(from, from + span), looking.clean(from, from + span)) << from;
                EXPECT_EQ(taking.regular(from, from + span), looking.regular(from, from + span)) << from;
            }
            EXPECT_EQ(taking.sync_ends_near(from), looking.sync_ends_near(from)) << from;
        }
    }
}

TEST(Probe, SilenceAndHumAreNotMeasured) {
    std::vector<std::uint8_t> silence(4096, 128);
    EXPECT_FALSE(ltcextract::detail::probe_start(silence.data(), 4096, 128, 128).measured);
    std::vector<std::uint8_t> hum(4096);
    for (std::size_t i = 0; i < hum.size(); ++i) hum[i] = static_cast<std::uint8_t>(200 + i % 2);
    EXPECT_FALSE(ltcextract::detail::probe_start(hum.data(), 4096, 200, 201).measured);
}

// --- Level changes ----------------------------------------------------------------

// Side changes across the centre (127 | 128) from sample to sample, for every
// length (the 64-sample steps and the tail) and every starting side.
TEST(LevelChanges, CentreCrossingsCountEverySideChange) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> near_centre(125, 130);
    for (std::uint32_t n : {0u, 1u, 2u, 63u, 64u, 65u, 127u, 128u, 129u, 1000u, 1024u}) {
        std::vector<std::uint8_t> bytes(n);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(near_centre(rng));
        std::uint32_t expected = 0;
        for (std::uint32_t i = 1; i < n; ++i) expected += (bytes[i] >= 128) != (bytes[i - 1] >= 128);
        EXPECT_EQ(ltcextract::detail::centre_crossings(bytes.data(), n), expected) << n << " bytes";
    }
    // Every sample on the other side of the one before; and none.
    std::vector<std::uint8_t> alternate(1024);
    for (std::size_t i = 0; i < alternate.size(); ++i) alternate[i] = i % 2 ? 127 : 128;
    EXPECT_EQ(ltcextract::detail::centre_crossings(alternate.data(), 1024), 1023u);
    std::vector<std::uint8_t> high(1024, 255);
    EXPECT_EQ(ltcextract::detail::centre_crossings(high.data(), 1024), 0u);
}

// --- Succession -------------------------------------------------------------------

struct FollowCase {
    const char* name;
    ltctest::Timecode frame;
    ltctest::Timecode next;
    bool drop_frame;
    bool follows;
};

SMPTETimecode smpte(const ltctest::Timecode& t) {
    SMPTETimecode s{};
    s.hours = static_cast<unsigned char>(t.hours);
    s.mins = static_cast<unsigned char>(t.minutes);
    s.secs = static_cast<unsigned char>(t.seconds);
    s.frame = static_cast<unsigned char>(t.frames);
    return s;
}

void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }

class FollowTest : public ::testing::TestWithParam<FollowCase> {};

TEST_P(FollowTest, NextFrameIsRecognised) {
    const FollowCase c = GetParam();
    EXPECT_EQ(ltcextract::detail::follows(smpte(c.frame), smpte(c.next), c.drop_frame), c.follows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FollowTest,
    ::testing::Values(
        FollowCase{"FrameUp", {1, 2, 3, 4}, {1, 2, 3, 5}, false, true},
        FollowCase{"SameFrame", {1, 2, 3, 4}, {1, 2, 3, 4}, false, false},
        FollowCase{"TwoUp", {1, 2, 3, 4}, {1, 2, 3, 6}, false, false},
        FollowCase{"NewSecondAt24", {1, 2, 3, 23}, {1, 2, 4, 0}, false, true},
        FollowCase{"NewSecondAt25", {1, 2, 3, 24}, {1, 2, 4, 0}, false, true},
        FollowCase{"NewSecondAt30", {1, 2, 3, 29}, {1, 2, 4, 0}, false, true},
        FollowCase{"NewSecondTooEarly", {1, 2, 3, 20}, {1, 2, 4, 0}, false, false},
        FollowCase{"NewMinute", {1, 2, 59, 24}, {1, 3, 0, 0}, false, true},
        FollowCase{"NewDay", {23, 59, 59, 29}, {0, 0, 0, 0}, false, true},
        FollowCase{"DropFrameSkips", {1, 2, 59, 29}, {1, 3, 0, 2}, true, true},
        FollowCase{"DropFrameTenthMinute", {1, 9, 59, 29}, {1, 10, 0, 0}, true, true},
        FollowCase{"DropFrameTenthMinuteSkipsNot", {1, 9, 59, 29}, {1, 10, 0, 2}, true, false},
        FollowCase{"NonDropDoesNotSkip", {1, 2, 59, 29}, {1, 3, 0, 2}, false, false},
        FollowCase{"OtherHour", {1, 2, 3, 4}, {2, 2, 3, 5}, false, false}),
    [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
