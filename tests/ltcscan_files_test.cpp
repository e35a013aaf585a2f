// SPDX-License-Identifier: MIT
// ltcscan's scan of whole files, in process: files of LTC made here with
// libltc's encoder, so that every frame's first sample and label is known,
// scanned as ltcscan scans them and checked frame by frame.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <ltcextract.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "audio_reader.h"
#include "cli.h"
#include "options.h"
#include "block_scan.h"
#include "ltc_signal.h"
#include "report.h"
#include "sndfile_handle.h"
#include "timecode.h"

namespace {

namespace fs = std::filesystem;
using ltcscan::Timecode;

Timecode tc_of(const ltctest::Timecode& t) { return {t.hours, t.minutes, t.seconds, t.frames}; }

// LTC whose frames are known: frame i starts at starts[i] and carries times[i].
struct Take {
    std::vector<float> samples;
    std::vector<std::size_t> starts;
    std::vector<ltctest::Timecode> times;
};

Take make_take(double rate, double fps, bool drop, ltctest::Timecode start, double seconds) {
    ltctest::SignalParams p;
    p.rate = rate;
    p.fps = fps;
    p.drop_frame = drop;
    p.start = start;
    p.dbfs = -18;
    p.frames = static_cast<int>(std::ceil(seconds * fps)) + 2;
    Take t;
    t.samples = ltctest::make_ltc(p, &t.starts, &t.times);
    return t;
}

class ScanFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ltcscan_files_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes samples [from, from + count) of the take as a mono float WAV.
    std::string write(const Take& t, int rate, std::size_t from, std::size_t count) const {
        const std::string path = (dir_ / "take.wav").string();
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        ltctools::SndfileHandle f(sf_open(path.c_str(), SFM_WRITE, &info));
        EXPECT_TRUE(f) << path;
        count = std::min(count, t.samples.size() - from);
        sf_writef_float(f.get(), t.samples.data() + from, static_cast<sf_count_t>(count));
        return path;
    }

    static ltcscan::FileReport scan(const std::string& path, std::size_t block, bool precise = true,
                                    const ltcscan::FrameRate* frame_rate = nullptr) {
        ltcscan::AudioReader audio(path);
        ltcscan::ScanSettings settings;
        settings.block = block;
        settings.precise = precise;
        settings.frame_rate = frame_rate;
        auto scans = ltcscan::scan_blocks(audio, &ConvertBufferToTime, settings);
        return ltcscan::make_report(path, audio, &ConvertBufferToTime, settings, std::move(scans));
    }

    fs::path dir_;
};

// --- Every frame placed from its own boundaries --------------------------------------

struct PlacementCase {
    const char* name;
    int rate;
    double fps;
    bool drop;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class FramePlacement : public ScanFiles, public ::testing::WithParamInterface<PlacementCase> {};

// Every block of a file cut `cut` samples into the take: its first whole
// frame, where it starts to the sample and the frame its first sample lies
// in. The samples into that frame come from the frame length, a whole number
// of samples only at some rates (the encoder puts each boundary at the
// nearest sample): to a sample otherwise. The first block's frame is placed
// from its end, with nothing before the file's first sample: to a sample too
// where the length is not whole, and a file that starts within a sample of a
// boundary may be read as starting on it or a sample into the frame before.
void expect_frames_placed(const ltcscan::FileReport& r, const Take& take, std::size_t cut, double period,
                          std::size_t offset) {
    const ltcscan::Analysis& a = *r.analyses[0];
    EXPECT_TRUE(a.exact_positions);
    EXPECT_TRUE(a.discontinuities.empty()) << a.discontinuities.size() << " discontinuities, the first at "
                                           << a.discontinuities.front().after.start;
    auto frame_at = [&](std::size_t s) {  // the frame that holds sample s of the file
        std::size_t i = 1;
        while (take.starts[i + 1] <= cut + s) ++i;
        return i;
    };
    const bool whole_length = period == std::floor(period);
    const double slack = whole_length ? 0.0 : 1.0;
    for (std::size_t k = 0; k < r.scans[0].blocks.size(); ++k) {
        const ltcscan::BlockResult& block = r.scans[0].blocks[k];
        const auto b = static_cast<std::size_t>(block.start);
        const std::size_t in = frame_at(b);
        const std::size_t whole = take.starts[in] == cut + b ? in : in + 1;
        const ltcscan::FramePoint* p = ltcscan::point_for(a, k);
        if (!block.timecode) continue;
        ASSERT_NE(p, nullptr) << "block " << k;
        EXPECT_EQ(block.timecode, p->timecode) << "block " << k;
        if (k == 0 && !whole_length && offset <= 1) continue;
        EXPECT_EQ(p->timecode, tc_of(take.times[whole])) << "block " << k << " at " << b;
        EXPECT_EQ(p->at_block_start, tc_of(take.times[in])) << "block " << k << " at " << b;
        EXPECT_NEAR(p->start, static_cast<double>(take.starts[whole] - cut), k == 0 ? slack : 0.0)
            << "block " << k << " at " << b;
        EXPECT_NEAR(p->samples_into_frame, static_cast<double>(cut + b - take.starts[in]), slack + 0.5)
            << "block " << k << " at " << b;
    }
    if (whole_length || offset > 1) {
        EXPECT_EQ(a.first_sample, tc_of(take.times[1]));
        EXPECT_NEAR(a.first_sample_into, static_cast<double>(offset), whole_length ? 0.5 : 1.5);
    }
}

// A file that starts `offset` samples into a frame, cut from LTC whose frames
// are known. A block's first sample may cut a frame by a few samples, and the
// library may answer that frame: the block still shows its first whole frame,
// where that frame starts to the sample, and the frame its first sample lies
// in with the samples into it; the file shows no discontinuity.
TEST_P(FramePlacement, FirstWholeFrameOfEveryBlockAtEveryOffset) {
    const PlacementCase c = GetParam();
    const Take take = make_take(c.rate, c.fps, c.drop, {10, 0, 0, 0}, 2.2);
    const double period = c.rate / c.fps;
    const auto block = static_cast<std::size_t>(c.rate / 3);  // seven to ten frames, off the grid
    std::vector<std::size_t> offsets;
    for (std::size_t d = 0; d < 16; ++d) offsets.push_back(d);
    for (const double f : {0.5, 1.0}) offsets.push_back(static_cast<std::size_t>(f * period) - 2);
    offsets.push_back(static_cast<std::size_t>(period) - 1);
    for (const std::size_t offset : offsets) {
        SCOPED_TRACE("file starts " + std::to_string(offset) + " samples into a frame");
        const std::size_t cut = take.starts[1] + offset;
        const auto r = scan(write(take, c.rate, cut, 6 * block), block);
        ASSERT_EQ(r.carrying.size(), 1u);
        ASSERT_TRUE(r.analyses[0]);
        EXPECT_EQ(r.scans[0].found(), r.scans[0].blocks.size());
        expect_frames_placed(r, take, cut, period, offset);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, FramePlacement,
    ::testing::Values(PlacementCase{"Film23976", 48000, 24000.0 / 1001.0, false},
                      PlacementCase{"Fps24", 48000, 24, false},
                      PlacementCase{"Fps24At44k1", 44100, 24, false},  // 1837.5 samples a frame
                      PlacementCase{"Fps25", 48000, 25, false},
                      PlacementCase{"Ntsc2997", 48000, 30000.0 / 1001.0, false},
                      PlacementCase{"Ntsc2997Drop", 48000, 30000.0 / 1001.0, true},
                      PlacementCase{"Ntsc2997At44k1", 44100, 30000.0 / 1001.0, false},
                      PlacementCase{"Fps30", 48000, 30, false}),
    [](const auto& tp) { return std::string(tp.param.name); });

// --- A splice off the frames' phase ---------------------------------------------------

// One take cut 100 + `d` samples into the third block (mid-frame) and another
// spliced on there: the third block's first whole frame is the new take's
// first, where it starts, though the frames before put a boundary elsewhere;
// one jump, between the last whole frame before the splice and that frame.
TEST_F(ScanFiles, ASpliceJustAfterABlockStart) {
    const Take before = make_take(48000, 25, false, {10, 0, 0, 0}, 3);
    const Take after = make_take(48000, 25, false, {20, 0, 0, 0}, 2);
    for (const std::size_t d : {0, 500, 1000}) {
        SCOPED_TRACE("splice " + std::to_string(100 + d) + " samples into the block");
        const std::size_t splice = 2 * 24000 + 100 + d;  // blocks of half a second
        Take spliced;
        spliced.samples.assign(before.samples.begin(), before.samples.begin() + static_cast<std::ptrdiff_t>(splice));
        spliced.samples.insert(spliced.samples.end(), after.samples.begin(), after.samples.end());
        const auto r = scan(write(spliced, 48000, 0, spliced.samples.size() - 1920), 24000);
        ASSERT_TRUE(r.analyses[0]);
        const ltcscan::Analysis& a = *r.analyses[0];
        const ltcscan::FramePoint* p = ltcscan::point_for(a, 2);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->timecode, tc_of(after.times[0]));
        EXPECT_EQ(p->start, static_cast<double>(splice));
        ASSERT_EQ(a.discontinuities.size(), 1u);
        const auto& jump = a.discontinuities[0];
        EXPECT_EQ(jump.kind, ltcscan::Discontinuity::Kind::Jump);
        EXPECT_EQ(jump.after.timecode, tc_of(after.times[0]));
        EXPECT_EQ(jump.after.start, static_cast<double>(splice));
        const std::size_t last = (splice - 1) / 1920 - 1;  // the last whole frame of the first take
        EXPECT_EQ(jump.before.timecode, tc_of(before.times[last]));
        EXPECT_EQ(jump.before.start, static_cast<double>(before.starts[last]));
    }
}

// --- Lossy-coded LTC ----------------------------------------------------------------

// Two seconds of LTC (25 fps, 48 kHz, from 10:00:00:00 at the coded file's
// first sample) after an Opus round trip at 128 kbit/s, channel 1 kept as
// 16-bit FLAC from a whole second of the decoded file: frame k of the
// fixture starts at sample k * 1920 and carries the label `first` + k.
// Around the second block's start a frame is rough: the library gives it
// only partway into the one after it (and again some way later), so that the
// shortest prefix that gives it ends inside a frame, or gives it complete
// some samples after its end.
struct CodedCase {
    const char* name;
    const char* file;
    ltctest::Timecode first;
};

void PrintTo(const CodedCase& c, std::ostream* os) { *os << c.name; }

class CodedLtc : public ScanFiles, public ::testing::WithParamInterface<CodedCase> {};

// Each block's frame is where it was written, to the sample, or not placed;
// no discontinuity, the frame rate the labels count, no early stop.
TEST_P(CodedLtc, FramesWhereWrittenAndNoFalseDiscontinuity) {
    const CodedCase c = GetParam();
    const fs::path file = fs::path(LTCSCAN_TEST_DATA_DIR) / "opus" / c.file;
    if (!fs::exists(file)) GTEST_SKIP() << file << " is absent; skipped";
    const auto r = scan(file.string(), 48000);
    ASSERT_TRUE(r.analyses[0]);
    const ltcscan::Analysis& a = *r.analyses[0];
    EXPECT_EQ(a.rate->fps, 25.0);
    EXPECT_TRUE(a.discontinuities.empty()) << a.discontinuities.size() << " discontinuities, the first at "
                                           << a.discontinuities.front().after.start;
    EXPECT_FALSE(ltcscan::starts_late(r, 0));
    EXPECT_FALSE(ltcscan::stops_early(r, 0));
    std::size_t placed = 0;
    for (std::size_t k = 0; k < r.scans[0].blocks.size(); ++k) {
        const ltcscan::FramePoint* p = ltcscan::point_for(a, k);
        if (p == nullptr) continue;
        ++placed;
        const auto frame = static_cast<int>(std::llround(p->start / 1920.0));
        EXPECT_EQ(p->start, frame * 1920.0) << "block " << k;
        EXPECT_EQ(p->timecode, tc_of(ltctest::advance(c.first, frame, 25))) << "block " << k;
    }
    EXPECT_GE(placed, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Opus, CodedLtc,
    ::testing::Values(
        // Read as a repeat and a jump of a frame, 10:02:53:00 placed 0.88 frame late.
        CodedCase{"FramePlacedLate", "opus128k_from_10-02-52-00.flac", {10, 2, 52, 0}},
        // Read as 23.976 fps from a frame length measured off a boundary.
        CodedCase{"FrameLengthMisread", "opus128k_from_10-11-23-00.flac", {10, 11, 23, 0}},
        // The frame before the second block's completes 25 samples late.
        CodedCase{"FrameBeforeRough", "opus128k_from_10-45-14-00.flac", {10, 45, 14, 0}}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The timecode stops where a frame does not read only where the signal says
// so. LTC whose frames from `damaged_from` on are replaced: by silence or by
// a tone at the LTC's level for the rest of the file (it stops after the
// last whole frame before), or for `damaged_frames` only, less than the
// frames asked about beyond, with LTC on after (it does not stop).
struct StopCase {
    const char* name;
    std::size_t damaged_from;    // the first frame replaced
    std::size_t damaged_frames;  // 0: to the end
    bool tone;                   // a tone, otherwise silence
    bool stops;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class TimecodeStop : public ScanFiles, public ::testing::WithParamInterface<StopCase> {};

TEST_P(TimecodeStop, SaidOnlyWhereTheSignalStops) {
    const StopCase c = GetParam();
    Take take = make_take(48000, 25, false, {10, 0, 0, 0}, 3);
    const std::size_t length = 3 * 48000;
    const std::size_t from = take.starts[c.damaged_from];
    const std::size_t to = c.damaged_frames == 0 ? length : take.starts[c.damaged_from + c.damaged_frames];
    for (std::size_t i = from; i < to; ++i) {
        take.samples[i] = c.tone ? 0.125f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 48000))
                                 : 0.0f;
    }
    const auto r = scan(write(take, 48000, 0, length), 48000);
    ASSERT_TRUE(r.analyses[0]);
    ASSERT_TRUE(r.ends[0]);
    EXPECT_EQ(ltcscan::stops_early(r, 0), c.stops);
    EXPECT_TRUE(r.analyses[0]->discontinuities.empty());
    if (c.stops) {
        // Before silence, the frame before the first replaced one lacks the
        // level change that completes it; the tone's first gives it one.
        const std::size_t last = c.damaged_from - (c.tone ? 1 : 2);
        EXPECT_EQ(r.ends[0]->last.timecode, tc_of(take.times[last]));
        EXPECT_EQ(r.ends[0]->last.start, static_cast<double>(take.starts[last]));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TimecodeStop,
    ::testing::Values(StopCase{"SilenceToTheEnd", 60, 0, false, true},
                      StopCase{"ToneToTheEnd", 60, 0, true, true},
                      // The last frames before the end: too few to tell
                      // from what reads, but silence says so.
                      StopCase{"ToneOverTheLastFrames", 72, 0, true, false},
                      StopCase{"SilenceOverTheLastFrames", 73, 0, false, true},
                      // One frame that does not read after the last block's,
                      // halfway to the end where the search asks first.
                      StopCase{"OneFrameUnreadThenLtc", 63, 1, true, false},
                      StopCase{"OneFrameSilentThenLtc", 63, 1, false, false}),
    [](const auto& tp) { return std::string(tp.param.name); });

// --- Short blocks ---------------------------------------------------------------------

struct ShortCase {
    const char* name;
    double fps;
    double block;  // seconds
    bool note;     // shorter than two frames: some blocks give none, and the report says why
};

void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

class ShortBlocks : public ScanFiles, public ::testing::WithParamInterface<ShortCase> {};

// Blocks of a few frames at 48 kHz, the file 700 samples into a frame: the
// blocks that give a frame give its place; the frames either side of blocks
// that give none are adjacent, so there is no gap.
TEST_P(ShortBlocks, PositionsAndNoGapsBetweenAdjacentFrames) {
    const ShortCase c = GetParam();
    const Take take = make_take(48000, c.fps, false, {10, 0, 0, 0}, 4.2);
    const std::size_t cut = take.starts[1] + 700;
    const auto block = static_cast<std::size_t>(std::lround(c.block * 48000));
    const auto r = scan(write(take, 48000, cut, 4 * 48000), block);
    ASSERT_TRUE(r.analyses[0]);
    EXPECT_EQ(r.note.has_value(), c.note) << r.note.value_or("no note");
    if (!c.note) {
        EXPECT_EQ(r.scans[0].found(), r.scans[0].blocks.size());
    }
    EXPECT_GE(r.scans[0].found() * 5, r.scans[0].blocks.size());
    expect_frames_placed(r, take, cut, 48000 / c.fps, 700);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ShortBlocks,
    ::testing::Values(ShortCase{"TwoAndAHalfFrames25", 25, 0.1, false},
                      ShortCase{"ThreeFrames30", 30, 0.1, false},
                      ShortCase{"TwoAndAHalfFrames2997", 30000.0 / 1001.0, 1001.0 / 12000, false},
                      ShortCase{"OneAndAQuarterFrames25", 25, 0.05, true},
                      ShortCase{"OneAndAHalfFrames30", 30, 0.05, true},
                      ShortCase{"OneAndSevenTenthsFrames25", 25, 0.07, true}),
    [](const auto& tp) { return std::string(tp.param.name); });

// --- Drop-frame or not -----------------------------------------------------------------

struct DropCase {
    const char* name;
    bool drop;                  // how the file counts
    ltctest::Timecode start;
    const char* fps;            // --fps, or nullptr
    std::optional<bool> found;  // drop-frame as the report says, or nothing: cannot tell
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class DropFrame : public ScanFiles, public ::testing::WithParamInterface<DropCase> {};

// Ten seconds at 29.97 fps in one-second blocks: each block's first frame
// counts the same either way unless it lies past the start of a minute.
TEST_P(DropFrame, ToldWhereAMinuteEndsInsideTheFile) {
    const DropCase c = GetParam();
    const Take take = make_take(48000, 30000.0 / 1001.0, c.drop, c.start, 10);
    const auto r = scan(write(take, 48000, 0, 480000), 48000, true,
                        c.fps != nullptr ? ltcscan::frame_rate_named(c.fps) : nullptr);
    ASSERT_TRUE(r.analyses[0]);
    const ltcscan::Analysis& a = *r.analyses[0];
    EXPECT_STREQ(a.rate->name, "29.97");
    EXPECT_EQ(a.drop_frame_known, c.found.has_value());
    if (c.found) {
        EXPECT_EQ(a.rate->counting.drop, *c.found);
    }
    EXPECT_TRUE(a.discontinuities.empty());
    // The blocks' own frames never pass a minute: the answer came from asking.
    for (const auto& p : a.points) EXPECT_EQ(p.timecode.minutes, c.start.minutes) << ltcscan::format(p.timecode);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DropFrame,
    ::testing::Values(
        // The minute ends 9.51 s in, after the last block's first frame.
        DropCase{"DropFrameAfterTheLastBlock", true, {0, 0, 50, 15}, nullptr, true},
        DropCase{"NonDropAfterTheLastBlock", false, {0, 0, 50, 15}, nullptr, false},
        DropCase{"DropFrameLaterInTheDay", true, {10, 58, 50, 15}, nullptr, true},
        // Minutes 0, 10, 20, ... keep their labels 00 and 01 under drop-frame too.
        DropCase{"TenthMinuteCannotTell", true, {0, 9, 50, 15}, nullptr, std::nullopt},
        DropCase{"NewHourCannotTell", true, {10, 59, 50, 15}, nullptr, std::nullopt},
        DropCase{"WithinAMinuteCannotTell", true, {0, 0, 10, 0}, nullptr, std::nullopt},
        DropCase{"WithinAMinuteTold", true, {0, 0, 10, 0}, "29.97df", true},
        DropCase{"WithinAMinuteToldNonDrop", false, {0, 0, 10, 0}, "29.97", false}),
    [](const auto& tp) { return std::string(tp.param.name); });

// --fps names the rates it takes, and the error names them too.
TEST(FpsOption, AcceptedNamesAndTheError) {
    auto parse = [](std::vector<std::string> args) {
        args.insert(args.begin(), "ltcscan");
        args.push_back("take.wav");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        return ltcscan::parse_options(static_cast<int>(argv.size()), argv.data());
    };
    for (const char* name : {"23.976", "24", "25", "29.97", "29.97df", "30"}) {
        const auto o = parse({"--fps", name});
        ASSERT_TRUE(o.fps) << name;
        const ltcscan::FrameRate* rate = ltcscan::frame_rate_named(*o.fps);
        ASSERT_NE(rate, nullptr) << name;
        EXPECT_EQ(rate->counting.drop, std::string(name) == "29.97df") << name;
    }
    for (const char* bad : {"50", "29.97DF", "30df", ""}) {
        try {
            parse({"--fps", bad});
            ADD_FAILURE() << bad << " taken";
        } catch (const ltctools::Failure& f) {
            EXPECT_NE(f.message.find("must be 23.976, 24, 25, 29.97, 29.97df or 30"), std::string::npos) << f.message;
        }
    }
}

}  // namespace
