// SPDX-License-Identifier: MIT
// ltcscan's parts on their own: timecode counting, the search for where a
// block's frame completes (through the real export), and what the block
// answers of a channel say (rate, drift, discontinuities), from answers made
// to a known model.
#include <gtest/gtest.h>

#include <ltcextract.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "analysis.h"
#include "block_scan.h"
#include "ltc_signal.h"
#include "timecode.h"

namespace {

using ltcscan::Counting;
using ltcscan::Discontinuity;
using ltcscan::Timecode;

constexpr Counting k24{24, false}, k25{25, false}, k30{30, false}, k30Drop{30, true};

// --- Counting -------------------------------------------------------------------

struct Label {
    Timecode tc;
    Counting counting;
    int64_t number;
};

TEST(Timecode, FrameNumbersOfKnownLabels) {
    const Label cases[] = {
        {{10, 0, 0, 0}, k25, 10 * 3600 * 25},
        {{0, 0, 59, 29}, k30Drop, 1799},
        {{0, 1, 0, 2}, k30Drop, 1800},           // 00 and 01 skipped
        {{0, 10, 0, 0}, k30Drop, 17982},         // every tenth minute keeps them
        {{1, 0, 0, 0}, k30Drop, 107892},
        {{23, 59, 59, 29}, k30Drop, 24 * 107892 - 1},
        {{0, 0, 1, 0}, k24, 24},
    };
    for (const Label& c : cases) {
        EXPECT_EQ(ltcscan::frame_number(c.tc, c.counting), c.number) << ltcscan::format(c.tc);
        EXPECT_EQ(ltcscan::label_of(c.number, c.counting), c.tc) << c.number;
    }
}

TEST(Timecode, EveryNumberOfADayRoundTrips) {
    for (const Counting c : {k24, k25, k30, k30Drop}) {
        const int64_t day = ltcscan::frames_per_day(c);
        for (int64_t n = 0; n < day; n += 7) {
            const Timecode tc = ltcscan::label_of(n, c);
            ASSERT_TRUE(ltcscan::label_fits(tc, c)) << n;
            ASSERT_EQ(ltcscan::frame_number(tc, c), n) << ltcscan::format(tc);
        }
        EXPECT_EQ(ltcscan::label_of(day, c), (Timecode{0, 0, 0, 0}));  // midnight wraps
        EXPECT_EQ(ltcscan::label_of(-1, c).hours, 23);
    }
}

TEST(Timecode, LabelsACountingCannotHave) {
    EXPECT_FALSE(ltcscan::label_fits({0, 1, 0, 0}, k30Drop));
    EXPECT_FALSE(ltcscan::label_fits({0, 1, 0, 1}, k30Drop));
    EXPECT_TRUE(ltcscan::label_fits({0, 10, 0, 0}, k30Drop));
    EXPECT_TRUE(ltcscan::label_fits({0, 1, 0, 0}, k30));
    EXPECT_FALSE(ltcscan::label_fits({0, 0, 0, 24}, k24));
    EXPECT_FALSE(ltcscan::label_fits({24, 0, 0, 0}, k25));
    EXPECT_EQ(ltcscan::format({10, 0, 0, 2}, true), "10:00:00;02");
    EXPECT_EQ(ltcscan::format({10, 0, 0, 2}), "10:00:00:02");
}

// --- Where a frame completes, through the export ------------------------------------

ltcscan::ConvertFn the_export() { return &ConvertBufferToTime; }

struct PrefixCase {
    double rate;
    double fps;
};

class ShortestPrefix : public ::testing::TestWithParam<PrefixCase> {};

// A block that starts inside frame 0 (with its sync word) gives frame 1 once
// the first level change of frame 2 is in it: the shortest prefix ends
// there, whatever is guessed.
TEST_P(ShortestPrefix, EndsAtTheNextFramesFirstLevelChange) {
    const PrefixCase c = GetParam();
    ltctest::SignalParams p;
    p.rate = c.rate;
    p.fps = c.fps;
    p.frames = 6;
    std::vector<std::size_t> starts;
    std::vector<ltctest::Timecode> times;
    const auto signal = ltctest::make_ltc(p, &starts, &times);
    const std::size_t from = (starts[0] + starts[1]) / 2;
    const float* block = signal.data() + from;
    const std::size_t count = signal.size() - from;
    const Timecode first{times[1].hours, times[1].minutes, times[1].seconds, times[1].frames};
    const auto whole = ltcscan::read_timecode(the_export(), block, count);
    ASSERT_TRUE(whole);
    ASSERT_EQ(*whole, first);

    const std::size_t expected = ltcscan::shortest_prefix_giving(the_export(), block, count, first, std::nullopt);
    EXPECT_NEAR(static_cast<double>(expected), static_cast<double>(starts[2] + 1 - from), 2.0);
    for (const std::size_t guess : {expected, expected - 1, expected + 1, expected - 300, expected + 700,
                                    std::size_t{1}, count - 1}) {
        EXPECT_EQ(ltcscan::shortest_prefix_giving(the_export(), block, count, first, guess), expected)
            << "guess " << guess;
    }
    EXPECT_FALSE(ltcscan::read_timecode(the_export(), block, expected - 1) == first);
}

INSTANTIATE_TEST_SUITE_P(Rates, ShortestPrefix,
                         ::testing::Values(PrefixCase{48000, 25}, PrefixCase{44100, 30000.0 / 1001.0},
                                           PrefixCase{96000, 24}, PrefixCase{192000, 30},
                                           PrefixCase{16000, 25}),
                         [](const auto& tp) {
                             return std::to_string(static_cast<int>(tp.param.rate)) + "Hz" +
                                    std::to_string(static_cast<int>(std::round(tp.param.fps * 100)));
                         });

// --- What the answers say -------------------------------------------------------------

// Block answers made from a model signal: frame i starts at offset + i*period
// and carries the label `first` + i, except where a case changes it.
struct Model {
    int rate = 48000;
    double period = 1920;  // samples a frame
    Counting counting = k25;
    Timecode first{10, 0, 0, 0};
    double offset = 0;  // where frame 0 starts
    int blocks = 10;
    std::size_t block = 48000;
    int direction = 1;
    int jump_block = -1;  // from this block's frames on, labels move by jump_frames
    int64_t jump_frames = 0;
    std::vector<int> silent_blocks;
    std::vector<int> unplaced_blocks;  // a frame read but not placed (rough signal)
    bool exact = true;
};

ltcscan::ChannelScan answers_of(const Model& m) {
    ltcscan::ChannelScan scan;
    scan.period = m.period;
    const int64_t first = ltcscan::frame_number(m.first, m.counting);
    for (int k = 0; k < m.blocks; ++k) {
        ltcscan::BlockResult b;
        b.start = static_cast<int64_t>(k) * static_cast<int64_t>(m.block);
        b.length = m.block;
        const bool silent = std::find(m.silent_blocks.begin(), m.silent_blocks.end(), k) != m.silent_blocks.end();
        if (!silent) {
            const double i = std::ceil((static_cast<double>(b.start) - m.offset) / m.period - 1e-9);
            const double start = m.offset + i * m.period;
            int64_t n = first + m.direction * static_cast<int64_t>(i);
            if (m.jump_block >= 0 && k >= m.jump_block) n += m.jump_frames;
            b.timecode = ltcscan::label_of(n, m.counting);
            // Backwards too, the library gives a frame from where its cells
            // end (the block's samples read from the end).
            const double end = start + m.period;
            const bool unplaced =
                std::find(m.unplaced_blocks.begin(), m.unplaced_blocks.end(), k) != m.unplaced_blocks.end();
            if (m.exact && !unplaced) b.frame_end = std::llround(end);
        }
        scan.blocks.push_back(b);
    }
    return scan;
}

struct AnalysisCase {
    const char* name;
    Model model;
    const char* rate;
    bool drop;
    bool drop_known;
    double drift_ppm;
    std::vector<Discontinuity::Kind> kinds;
    std::vector<int64_t> frames;  // each discontinuity's frames
    Timecode first_sample;
    double first_sample_into;
};

void PrintTo(const AnalysisCase& c, std::ostream* os) { *os << c.name; }

class Analyse : public ::testing::TestWithParam<AnalysisCase> {};

TEST_P(Analyse, RateDriftDiscontinuitiesAndTheFirstSample) {
    const AnalysisCase c = GetParam();
    const auto a = ltcscan::analyse(answers_of(c.model), c.model.rate, c.model.exact);
    ASSERT_TRUE(a);
    EXPECT_STREQ(a->rate->name, c.rate);
    EXPECT_EQ(a->drop_frame_known, c.drop_known);
    if (c.drop_known) {
        EXPECT_EQ(a->rate->counting.drop, c.drop);
    }
    EXPECT_EQ(a->direction, c.model.direction);
    ASSERT_TRUE(a->drift_ppm);
    const double allowed = c.model.exact ? 2.0 : 3.0 * a->drift_uncertainty_ppm;
    EXPECT_NEAR(*a->drift_ppm, c.drift_ppm, allowed) << "+-" << a->drift_uncertainty_ppm;
    ASSERT_EQ(a->discontinuities.size(), c.kinds.size());
    for (std::size_t i = 0; i < c.kinds.size(); ++i) {
        EXPECT_EQ(a->discontinuities[i].kind, c.kinds[i]) << i;
        EXPECT_EQ(a->discontinuities[i].frames, c.frames[i]) << i;
    }
    if (c.model.exact) {
        EXPECT_EQ(a->first_sample, c.first_sample) << ltcscan::format(a->first_sample);
        EXPECT_NEAR(a->first_sample_into, c.first_sample_into, 1.0);
        for (const auto& p : a->points) {
            const double start = static_cast<double>(c.model.block) * static_cast<double>(p.block);
            EXPECT_LT(p.start - start, a->period + 1.0);
            EXPECT_GE(p.start - start, -1.0);
        }
    }
}

Model model(std::function<void(Model&)> change) {
    Model m;
    change(m);
    return m;
}

using K = Discontinuity::Kind;

INSTANTIATE_TEST_SUITE_P(
    Cases, Analyse,
    ::testing::Values(
        AnalysisCase{"Plain25", Model{}, "25", false, true, 0, {}, {}, {10, 0, 0, 0}, 0},
        // Blocks a second apart from frame 0 agree with 24 and 25 fps alike.
        AnalysisCase{"FrameLengthTells24", model([](Model& m) { m.period = 2000; m.counting = k24; }), "24",
                     false, true, 0, {}, {}, {10, 0, 0, 0}, 0},
        AnalysisCase{"Film23976", model([](Model& m) { m.period = 2002; m.counting = k24; m.offset = 100; }),
                     "23.976", false, true, 0, {}, {}, {9, 59, 59, 23}, 1902},
        AnalysisCase{"DropFrameAcrossAMinute",
                     model([](Model& m) { m.period = 1601.6; m.counting = k30Drop; m.first = {0, 0, 55, 0}; }),
                     "29.97", true, true, 0, {}, {}, {0, 0, 55, 0}, 0},
        AnalysisCase{"DropFrameUnseen",
                     model([](Model& m) { m.period = 1601.6; m.counting = k30Drop; m.first = {0, 0, 5, 0}; }),
                     "29.97", false, false, 0, {}, {}, {0, 0, 5, 0}, 0},
        AnalysisCase{"FastBy1000ppm", model([](Model& m) { m.period = 1920 / 1.001; }), "25", false, true, 1000,
                     {}, {}, {10, 0, 0, 0}, 0},
        AnalysisCase{"SlowBy100ppm", model([](Model& m) { m.period = 1920 * 1.0001; m.blocks = 60; }), "25", false,
                     true, -100, {}, {}, {10, 0, 0, 0}, 0},
        AnalysisCase{"JumpForward", model([](Model& m) { m.jump_block = 5; m.jump_frames = 10; }), "25", false,
                     true, 0, {K::Jump}, {10}, {10, 0, 0, 0}, 0},
        AnalysisCase{"OneFrameJump", model([](Model& m) { m.jump_block = 5; m.jump_frames = 1; }), "25", false,
                     true, 0, {K::Jump}, {1}, {10, 0, 0, 0}, 0},
        AnalysisCase{"Repeat", model([](Model& m) { m.jump_block = 5; m.jump_frames = -3; }), "25", false, true, 0,
                     {K::Repeat}, {-3}, {10, 0, 0, 0}, 0},
        AnalysisCase{"JumpBackAnHour", model([](Model& m) { m.jump_block = 5; m.jump_frames = -90000; }), "25",
                     false, true, 0, {K::Jump}, {-90000}, {10, 0, 0, 0}, 0},
        AnalysisCase{"GapTheTimecodeRunsOn", model([](Model& m) { m.silent_blocks = {4, 5}; }), "25", false, true,
                     0, {K::Gap}, {0}, {10, 0, 0, 0}, 0},
        // A block that read a frame it could not place holds no gap, nor a
        // jump where the frames around it run on.
        AnalysisCase{"AFrameNotPlacedIsNoGap", model([](Model& m) { m.unplaced_blocks = {4, 5}; }), "25", false,
                     true, 0, {}, {}, {10, 0, 0, 0}, 0},
        AnalysisCase{"AJumpBesideAFrameNotPlaced",
                     model([](Model& m) { m.unplaced_blocks = {5}; m.jump_block = 5; m.jump_frames = 1; }), "25",
                     false, true, 0, {K::Jump}, {1}, {10, 0, 0, 0}, 0},
        AnalysisCase{"GapWithAJump",
                     model([](Model& m) { m.silent_blocks = {4, 5}; m.jump_block = 6; m.jump_frames = 50; }),
                     "25", false, true, 0, {K::Gap}, {50}, {10, 0, 0, 0}, 0},
        AnalysisCase{"AcrossMidnight", model([](Model& m) { m.first = {23, 59, 57, 0}; }), "25", false, true, 0,
                     {}, {}, {23, 59, 57, 0}, 0},
        AnalysisCase{"Backwards", model([](Model& m) { m.direction = -1; m.first = {10, 0, 30, 0}; }), "25",
                     false, true, 0, {}, {}, {10, 0, 30, 0}, 0},
        AnalysisCase{"FastModeTwoFrameJump",
                     model([](Model& m) { m.exact = false; m.jump_block = 5; m.jump_frames = 2; m.blocks = 30; }),
                     "25", false, true, 0, {K::Jump}, {2}, {}, 0}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(Analyse, NothingWithoutTimecode) {
    Model m;
    for (int k = 0; k < m.blocks; ++k) m.silent_blocks.push_back(k);
    EXPECT_FALSE(ltcscan::analyse(answers_of(m), m.rate, true));
}

// Digits such as hour 45 fit no count: no summary, rather than a wrong one.
TEST(Analyse, NothingForDigitsNoRateCounts) {
    ltcscan::ChannelScan scan = answers_of(Model{});
    scan.blocks[3].timecode = Timecode{45, 0, 0, 0};
    EXPECT_FALSE(ltcscan::analyse(scan, 48000, true));
}

// A gap records where the blocks without timecode began.
TEST(Analyse, GapStartsAtTheFirstBlockWithoutTimecode) {
    Model m;
    m.silent_blocks = {3, 4, 5};
    const auto a = ltcscan::analyse(answers_of(m), m.rate, true);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->discontinuities.size(), 1u);
    EXPECT_EQ(a->discontinuities[0].gap_from, 3.0 * 48000);
    EXPECT_EQ(a->discontinuities[0].before.timecode, (Timecode{10, 0, 2, 0}));
    EXPECT_EQ(a->discontinuities[0].after.timecode, (Timecode{10, 0, 6, 0}));
}

// Beside a block that read a frame but could not place it, the gap begins
// at the first block that read nothing.
TEST(Analyse, GapStartsAtTheFirstBlockWithoutTimecodeNotAtOneUnplaced) {
    Model m;
    m.unplaced_blocks = {3};
    m.silent_blocks = {4, 5};
    const auto a = ltcscan::analyse(answers_of(m), m.rate, true);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->discontinuities.size(), 1u);
    EXPECT_EQ(a->discontinuities[0].kind, Discontinuity::Kind::Gap);
    EXPECT_EQ(a->discontinuities[0].gap_from, 4.0 * 48000);
    EXPECT_EQ(a->discontinuities[0].before.timecode, (Timecode{10, 0, 2, 0}));
    EXPECT_EQ(a->discontinuities[0].after.timecode, (Timecode{10, 0, 6, 0}));
}

// The block's first sample as a frame and samples into it.
TEST(Analyse, TheBlockStartInTheFrameBefore) {
    Model m;
    m.offset = 500;  // frames start 500 samples after each block
    const auto a = ltcscan::analyse(answers_of(m), m.rate, true);
    ASSERT_TRUE(a);
    for (const auto& p : a->points) {
        EXPECT_EQ(p.at_block_start,
                  ltcscan::label_of(ltcscan::frame_number(p.timecode, k25) - 1, k25));
        EXPECT_NEAR(p.samples_into_frame, 1420, 0.5);
    }
    EXPECT_EQ(a->first_sample, (Timecode{9, 59, 59, 24}));
    EXPECT_NEAR(a->first_sample_into, 1420, 0.5);
}

// A block that starts a few samples into a frame may be answered with that
// frame: alone (its end measured), only with the frame after it (that one's
// end measured), or beside a boundary measured where the first whole frame
// starts, after it or a frame later. Every way names the block's first whole
// frame where it starts, and no discontinuity.
TEST(Analyse, TheFirstWholeFrameWhateverTheAnswer) {
    struct Way {
        const char* name;
        int64_t answered;  // the answered frame, from the first whole one
        int frames_after;  // the frame at the measured boundary, from the answered one
    };
    const Way ways[] = {{"cut frame alone", -1, 1},
                        {"cut frame with the next", -1, 2},
                        {"first whole frame, its end", 0, 1},
                        {"first whole frame, its start", 0, 0},
                        {"the frame after, the first whole frame's start", 1, -1}};
    for (const Way& w : ways) {
        Model m;
        m.offset = -5;  // every block starts 5 samples into a frame
        ltcscan::ChannelScan scan = answers_of(m);
        const int64_t first = ltcscan::frame_number(m.first, k25);
        for (auto& b : scan.blocks) {
            const auto whole = static_cast<int64_t>(std::ceil((static_cast<double>(b.start) + 5) / 1920));
            const int64_t answered = whole + w.answered;
            b.timecode = ltcscan::label_of(first + answered, k25);
            b.frames_after = w.frames_after;
            b.frame_end = std::llround(-5 + 1920.0 * static_cast<double>(answered + w.frames_after));
        }
        const auto a = ltcscan::analyse(scan, m.rate, true);
        ASSERT_TRUE(a) << w.name;
        EXPECT_TRUE(a->discontinuities.empty()) << w.name;
        ASSERT_EQ(a->points.size(), scan.blocks.size()) << w.name;
        for (const auto& p : a->points) {
            const auto whole = static_cast<int64_t>(std::ceil((static_cast<double>(scan.blocks[p.block].start) + 5) / 1920));
            EXPECT_EQ(p.timecode, ltcscan::label_of(first + whole, k25)) << w.name << ", block " << p.block;
            EXPECT_EQ(p.start, -5 + 1920.0 * static_cast<double>(whole)) << w.name << ", block " << p.block;
            EXPECT_NEAR(p.samples_into_frame, 5, 0.5) << w.name << ", block " << p.block;
        }
        EXPECT_EQ(a->first_sample, m.first) << w.name;
        EXPECT_NEAR(a->first_sample_into, 5, 0.5) << w.name;
    }
}

}  // namespace
