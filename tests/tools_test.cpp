// SPDX-License-Identifier: MIT
// ltcsynth and ltcscan as their users run them: files written by one, read by
// the other and by the real recordings; each error and its exit status.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "ltc_signal.h"
#include "recordings.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using ltctest::Timecode;

using ltctest::slurp;

using Result = ltctest::ProgramResult;


// The command line that starts a program: a cross build's tools start under
// the emulator its tests run under (its words, then the program's); the
// build machine's own programs (python3, rsvg-convert) start as they are.
enum class Built { here, for_the_target };
// Gives the argument words that start a program, not a shell line. The emulator's setting is split
// at white space, so "qemu -L /sysroot" becomes three words. The program's own path is added as
// one word and may hold spaces. Without the macro both kinds of program start directly.
std::vector<std::string> command_for(const std::string& program, Built built) {
    std::vector<std::string> words;
#ifdef LTCEXTRACT_TOOLS_EMULATOR
    // Only programs built for the target go through the emulator. Without this test python3 and
    // rsvg-convert, which are the build machine's own, would be started under it in a cross build.
    if (built == Built::for_the_target) {
        std::istringstream emulator(LTCEXTRACT_TOOLS_EMULATOR);
        for (std::string w; emulator >> w;) words.push_back(w);
    }
#else
    (void)built;
#endif
    // The program must come after the emulator's words, since the first word is what gets started
    // and the rest are its arguments.
    words.push_back(program);
    return words;
}

// Runs a program (no shell), stdout and stderr captured.
Result run(const std::string& program, const std::vector<std::string>& args,
           Built built = Built::for_the_target) {
    std::vector<std::string> words = command_for(program, built);
    // The arguments stay separate words from here on and pass through no shell, so a test can use
    // a file name with spaces, commas or quotes without quoting it.
    words.insert(words.end(), args.begin(), args.end());
    return Result{ltctest::run_program(words, fs::temp_directory_path())};
}

// Every part found in `text`, each after the one before it.
::testing::AssertionResult in_order(const std::string& text, const std::vector<std::string>& parts) {
    // The search position only moves forward, past the whole of the last match, so two parts
    // cannot share characters and a part that appears only earlier in the text counts as missing.
    // An empty list of parts succeeds.
    std::size_t at = 0;
    for (const auto& part : parts) {
        const auto found = text.find(part, at);
        if (found == std::string::npos) {
            return ::testing::AssertionFailure() << "'" << part << "' not in order in:\n" << text;
        }
        at = found + part.size();
    }
    return ::testing::AssertionSuccess();
}

Result synth(const std::vector<std::string>& args) { return run(LTCSYNTH_PATH, args); }
Result scan(const std::vector<std::string>& args) { return run(LTCSCAN_PATH, args); }

// Gives each test a directory of its own. The process id is in its name, so test processes running
// side by side do not share files. Tests within one process use the same name one after the other,
// so they depend on TearDown to empty it; NoPlotWithoutTimecode even counts the directory's
// entries.
class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ltcextract_tools_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Names a file in the test's directory without creating it. The result is a string because it
    // goes into command lines and is compared with the file names the tools print.
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

// --- ltcsynth written, ltcscan read -------------------------------------------

std::vector<std::string> split(const std::string& line, char sep = '\t') {
    // An empty field in the middle is kept ("a\t\tb" gives three), but getline yields nothing
    // after a final separator, so a line whose last field is empty comes out one short. The
    // comparisons with kFields, which is eight, catch that.
    std::vector<std::string> v;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, sep);) v.push_back(f);
    return v;
}

// The fields of a block's line, the same in every mode.
enum Field : std::size_t { kFile, kChannel, kSeconds, kSample, kTimecode, kFrameStart, kAtBlockStart, kInto, kFields };

// One line of comma-separated values, RFC 4180 quoting.
std::vector<std::string> csv_fields(const std::string& line) {
    // Starts with one empty field, so an empty line gives one empty field and n commas outside
    // quotes give n + 1 fields. Characters are added to the last field, and a comma opens the
    // next.
    std::vector<std::string> v(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // A doubled quote within quotes stands for one quote character. This has to be tested
        // before the single quote below; otherwise both would just switch `quoted` off and on
        // again and the character would be lost. The field "a ""b""" in its quotes reads back as a
        // "b".
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            v.back() += '"';
            ++i;
        } else if (c == '"') {
            // A quote that is not doubled opens or closes the quoted stretch and is not part of
            // the value. While it is open, commas are ordinary characters.
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            v.emplace_back();
        } else {
            v.back() += c;
        }
    }
    return v;
}

// Writes interleaved samples as 32-bit float WAV, so the values reach the file without rounding to
// integers. The ASSERT macros return from this helper alone: after a failure the calling test is
// marked as failed but goes on.
void write_float_wav(const std::string& file, int rate, int channels, const std::vector<float>& interleaved) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << file;
    // libsndfile counts frames here, one sample for every channel, not single values: 288,000
    // stereo frames are 576,000 floats.
    const auto frames = static_cast<sf_count_t>(interleaved.size()) / channels;
    ASSERT_EQ(sf_writef_float(f, interleaved.data(), frames), frames);
    sf_close(f);
}

// The same LTC on both channels of a stereo file.
void write_twin_channels(const std::string& file, int seconds) {
    // 25 frames are made for each second, so 6 s gives 150 frames. The file is labelled 48,000 Hz
    // below without asking the signal's parameters, so make_ltc's samples have to be at that rate
    // for the length to be right.
    ltctest::SignalParams p;
    p.frames = seconds * 25;
    p.dbfs = -18;
    const auto mono = ltctest::make_ltc(p);
    std::vector<float> stereo;
    // Each mono sample is added twice in a row, which in interleaved order is left and right of
    // the same instant. Both channels are thus identical to the sample, as the twin channel cases
    // of the plot and field tests need.
    for (const float v : mono) stereo.insert(stereo.end(), {v, v});
    write_float_wav(file, 48000, 2, stereo);
}

// One pair of runs: options for ltcsynth, options for ltcscan and what the lines must then show.
// The file name is in neither list, as the test adds it at the end of both.
struct RoundTrip {
    // Becomes the last part of the test's name, so it has to be unique within the table and made
    // of letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // The extension is the only thing in these cases that tells ltcsynth which container to write;
    // no case passes a format for it.
    const char* file;
    std::vector<std::string> synth_args;
    std::vector<std::string> scan_args;
    int fps;  // 0: 29.97, where whole seconds do not start on frames
    Timecode start;
};

// Test names print the case's name, not its bytes.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class RoundTripTest : public ToolsTest, public ::testing::WithParamInterface<RoundTrip> {};

// One block a second; each block's first frame is the one that starts the
// second, so every line is the start plus that many seconds, the frame starts
// on the block's first sample and the block's first sample is that frame.
TEST_P(RoundTripTest, ScanReadsWhatSynthWrote) {
    // Writes a three-second file with the case's options, scans it, and checks every field of the
    // lines except the channel and the samples into the frame. The same loop serves all cases,
    // since the expected values are worked out from the case's rate, frame rate and start.
    const RoundTrip c = GetParam();
    auto args = c.synth_args;
    args.push_back(path(c.file));
    const Result w = synth(args);
    ASSERT_EQ(w.status, 0) << w.err;

    auto scan_args = c.scan_args;
    scan_args.push_back(path(c.file));
    const Result r = scan(scan_args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = r.lines();
    // Three seconds in blocks of one second give three lines. The BlockSamples case asks for
    // 48,000 samples at 48 kHz, which is the same second.
    ASSERT_EQ(lines.size(), 3u) << r.out;
    // The sample rate is read back from the case's own options, so that it is written in one
    // place; without --rate it is taken as 48,000. The value must follow "--rate" as the next
    // word, since that word is converted unconditionally.
    const auto rate_arg = std::find(c.synth_args.begin(), c.synth_args.end(), "--rate");
    const long long rate = rate_arg == c.synth_args.end() ? 48000 : std::stoll(*(rate_arg + 1));
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const auto f = split(lines[k]);
        ASSERT_EQ(f.size(), kFields) << lines[k];
        EXPECT_EQ(f[kFile], path(c.file)) << lines[k];
        char expected_start[32];
        std::snprintf(expected_start, sizeof expected_start, "%zu.000", k);
        EXPECT_EQ(f[kSeconds], expected_start) << lines[k];
        EXPECT_EQ(f[kSample], std::to_string(static_cast<long long>(k) * rate)) << lines[k];
        // At 29.97 fps and 48 kHz a frame lasts 1601.6 samples, so 30 frames end at 48,048 and the
        // block at 48,000 does not begin on a frame. The sums below would not hold there, and
        // those cases are checked by their seconds, samples and first line instead.
        if (c.fps > 0) {
            std::ostringstream tc;
            // Block k starts k times fps frames after the start: at 24 fps block 2 is 48 frames
            // on, 10:00:02:00.
            tc << ltctest::advance(c.start, static_cast<int>(k) * c.fps, c.fps);
            EXPECT_EQ(f[kTimecode], tc.str()) << "block " << k;
            EXPECT_NEAR(std::stoll(f[kFrameStart]), static_cast<long long>(k) * rate, 1) << lines[k];
            EXPECT_EQ(f[kAtBlockStart], tc.str()) << lines[k];
        }
    }
    std::ostringstream first;
    first << c.start;
    // Compares hours, minutes and seconds only. The character before the frame number is ';' in
    // drop-frame and ':' otherwise, and leaving it out lets the drop-frame case share this check.
    EXPECT_EQ(split(lines[0])[kTimecode].substr(0, 8), first.str().substr(0, 8));
    EXPECT_EQ(split(lines[0])[kFrameStart], "0") << lines[0];
    EXPECT_NE(r.err.find("3 block(s) read, 3 with timecode"), std::string::npos) << r.err;
}

const std::vector<std::string> kThreeSeconds = {"--duration", "3", "--start", "10:00:00:00"};

// Takes `base` by value, so the shared lists such as kThreeSeconds are not changed by it. The
// additions go to the end, which is also how the tests put the file name after the options.
std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// The cases vary one thing at a time: frame rate, container and sample format, channel, block
// option. StartNearMidnight begins two seconds before midnight, so its third block must read
// 00:00:00:00. QuietSecondOfFour names its channel to ltcscan, while ThirdOfFourFound leaves it to
// be found among four.
INSTANTIATE_TEST_SUITE_P(
    Files, RoundTripTest,
    ::testing::Values(
        RoundTrip{"Fps24", "a.wav", with(kThreeSeconds, {"--fps", "24"}), {}, 24, {10, 0, 0, 0}},
        RoundTrip{"Fps25", "a.wav", kThreeSeconds, {}, 25, {10, 0, 0, 0}},
        RoundTrip{"Fps30", "a.wav", with(kThreeSeconds, {"--fps", "30"}), {}, 30, {10, 0, 0, 0}},
        RoundTrip{"Fps2997", "a.wav", with(kThreeSeconds, {"--fps", "29.97"}), {}, 0, {10, 0, 0, 0}},
        RoundTrip{"Fps2997Drop", "a.wav", with(kThreeSeconds, {"--fps", "29.97", "--drop-frame"}),
                  {}, 0, {10, 0, 0, 0}},
        RoundTrip{"Rate44100Pcm24Flac", "a.flac",
                  with(kThreeSeconds, {"--rate", "44100", "--sample-format", "pcm24"}), {}, 25,
                  {10, 0, 0, 0}},
        RoundTrip{"Rate96000FloatW64", "a.w64",
                  with(kThreeSeconds, {"--rate", "96000", "--sample-format", "float"}), {}, 25,
                  {10, 0, 0, 0}},
        RoundTrip{"Rate44100Aiff", "a.aiff", with(kThreeSeconds, {"--rate", "44100"}), {}, 25,
                  {10, 0, 0, 0}},
        RoundTrip{"FloatCaf", "a.caf", with(kThreeSeconds, {"--sample-format", "float"}), {}, 25,
                  {10, 0, 0, 0}},
        RoundTrip{"Rf64", "a.rf64", kThreeSeconds, {}, 25, {10, 0, 0, 0}},
        RoundTrip{"QuietSecondOfFour", "a.wav",
                  with(kThreeSeconds, {"--channels", "4", "--ltc-channel", "2", "--level", "-40"}),
                  {"--channel", "2"}, 25, {10, 0, 0, 0}},
        RoundTrip{"ThirdOfFourFound", "a.wav",
                  with(kThreeSeconds, {"--channels", "4", "--ltc-channel", "3"}), {}, 25, {10, 0, 0, 0}},
        RoundTrip{"StartNearMidnight", "a.wav", {"--duration", "3", "--start", "23:59:58:00"}, {},
                  25, {23, 59, 58, 0}},
        RoundTrip{"BlockSamples", "a.wav", kThreeSeconds, {"--block-samples", "48000"}, 25,
                  {10, 0, 0, 0}}),
    [](const auto& tp) { return std::string(tp.param.name); });

// --- Where each frame starts, to the sample ----------------------------------------

struct PositionCase {
    const char* name;
    int rate;
    // Text, because it goes into the command line as it is; the test also converts it with atoi,
    // so it must be a whole number.
    const char* fps;
    int frame_length;  // samples, a whole number in each case
    const char* block;  // seconds, not a whole number of frames
};

void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.name; }

class FramePositionTest : public ToolsTest, public ::testing::WithParamInterface<PositionCase> {};

// Frame i starts at i * length. A block starting at b shows the first frame
// starting at or after b, where it starts, and that b lies in the frame
// before it, (start - b) samples before its end.
TEST_P(FramePositionTest, EachBlockShowsWhereItsFrameStarts) {
    // Uses block lengths that do not fit whole frames, so that block starts drift through the
    // frame and the reported start has to be measured rather than taken from the block.
    const PositionCase c = GetParam();
    ASSERT_EQ(synth({"--rate", std::to_string(c.rate), "--fps", c.fps, "--duration", "4", path("p.wav")}).status, 0);
    const Result r = scan({"--block", c.block, path("p.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const int fps = std::atoi(c.fps);
    // Counts the lines really compared. Without the check after the loop, a scan that printed
    // nothing would pass. The longest block, 0.41 s, cuts the four seconds into ten, so eight
    // leaves room for a last block without timecode.
    int checked = 0;
    const auto lines = r.lines();
    for (const auto& line : lines) {
        const auto f = split(line);
        // At 8 kHz a block needs three frames: the last, shorter one may give none.
        ASSERT_EQ(f.size(), kFields) << line;
        // Compares addresses, which works because `line` is a reference into `lines`. Only the
        // last line may lack a timecode; a "-" in an earlier one reaches stoll below, which throws
        // and fails the test.
        if (&line == &lines.back() && f[kTimecode] == "-") continue;
        const long long block_start = std::stoll(f[kSample]);
        // Division rounded up gives the first frame starting at or after the block. With 0.3 s
        // blocks at 48 kHz, block 1 starts at 14,400, which is 7.5 frames: (14,400 + 1,919) /
        // 1,920 is 8, so the frame must start at 15,360 and read 00:00:00:08.
        const long long frame = (block_start + c.frame_length - 1) / c.frame_length;
        const long long start = frame * c.frame_length;
        EXPECT_NEAR(std::stoll(f[kFrameStart]), start, 1) << line;
        std::ostringstream tc;
        tc << ltctest::advance({0, 0, 0, 0}, static_cast<int>(frame), fps);
        EXPECT_EQ(f[kTimecode], tc.str()) << line;
        ++checked;
    }
    EXPECT_GE(checked, 8);
}

// The frame length is the sample rate divided by the frame rate, as in 44,100 / 25 = 1,764, and
// has to be entered to match. An LTC frame has 80 bits, so At8k25 has 320 / 80 = 4 samples a bit,
// under the 4.5 named below, and At16k25 has 8.
INSTANTIATE_TEST_SUITE_P(
    Rates, FramePositionTest,
    ::testing::Values(PositionCase{"At48k25", 48000, "25", 1920, "0.3"},
                      PositionCase{"At44k1_25", 44100, "25", 1764, "0.37"},
                      PositionCase{"At96k24", 96000, "24", 4000, "0.29"},
                      PositionCase{"At192k30", 192000, "30", 6400, "0.41"},
                      // Below 4.5 samples a bit a frame is trusted only with
                      // the one after it: the shortest prefix ends a frame late.
                      PositionCase{"At8k25", 8000, "25", 320, "0.3"},
                      PositionCase{"At16k25", 16000, "25", 640, "0.25"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The samples column: block b's first sample is `into` samples into the frame
// before the block's first whole frame.
TEST_F(ToolsTest, BlockStartAsAFrameAndSamples) {
    // Checks the last two fields, the timecode at the block's first sample and how far into that
    // frame it lies. Blocks of 10,000 samples do not fit frames of 1,920, so the distance differs
    // from block to block.
    ASSERT_EQ(synth({"--duration", "2", "--start", "01:00:00:00", path("b.wav")}).status, 0);
    const Result r = scan({"--block-samples", "10000", path("b.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = r.lines();
    ASSERT_GE(lines.size(), 9u);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const auto f = split(lines[k]);
        ASSERT_EQ(f.size(), kFields) << lines[k];
        const long long b = static_cast<long long>(k) * 10000;
        // Rounded down, unlike in the position test: the frame wanted is the one the block's first
        // sample lies in. Block 1 starts at 10,000, and 10,000 / 1,920 is 5, so the line must show
        // 01:00:00:05 and 10,000 - 9,600 = 400 samples.
        const long long frame_of_b = b / 1920;
        std::ostringstream tc;
        tc << ltctest::advance({1, 0, 0, 0}, static_cast<int>(frame_of_b), 25);
        EXPECT_EQ(f[kAtBlockStart], tc.str()) << lines[k];
        EXPECT_EQ(f[kInto], std::to_string(b - frame_of_b * 1920)) << lines[k];
    }
}

// --- The file's summary ------------------------------------------------------------------

struct SummaryCase {
    // One file and what ltcscan's summary on stderr must say about it: the fixed words as parts in
    // order, the drift as a number, because its last digits may vary.
    const char* name;
    std::vector<std::string> synth_args;
    std::vector<std::string> scan_args;
    std::vector<std::string> expected;  // parts of the summary, in order
    // Parts per million, positive where the timecode runs fast against the file's labelled rate.
    double drift_ppm;
};

void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

class SummaryTest : public ToolsTest, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(SummaryTest, RateFirstSampleDriftAndDiscontinuities) {
    // Checks the fixed words first and then reads the drift figure and its uncertainty out of the
    // text, to compare them as numbers.
    const SummaryCase c = GetParam();
    ASSERT_EQ(synth(with(c.synth_args, {path("s.wav")})).status, 0);
    const Result r = scan(with(c.scan_args, {path("s.wav")}));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(in_order(r.err, c.expected));
    double drift = 0, uncertainty = 0;
    const auto at_drift = r.err.find("drift ");
    ASSERT_NE(at_drift, std::string::npos) << r.err;
    // %lf also takes the plus sign that is printed before a positive drift. The result 2 means
    // that both numbers were read.
    ASSERT_EQ(std::sscanf(r.err.c_str() + at_drift, "drift %lf ppm (+-%lf)", &drift, &uncertainty), 2) << r.err;
    // The allowed error follows the uncertainty the tool itself states, with 2 ppm as the least.
    // The next check keeps that uncertainty below 5, so the allowance stays under 15 ppm and a
    // vague answer cannot pass as a right one.
    EXPECT_NEAR(drift, c.drift_ppm, std::max(2.0, 3 * uncertainty)) << r.err;
    EXPECT_LT(uncertainty, 5.0) << r.err;
}

const std::vector<std::string> kTen = {"--duration", "10", "--start", "10:00:00:00"};

// Labelled48048 gives 48,048 / 48,000 = 1.001, or +1000 ppm. In Splice 10:00:05:00 was due at 5 s,
// and 11:00:00:00 is 3,595 s later, times 25 is 89,875 frames. SpliceBack returns to frame 20
// after frame 24, so frames 20 to 24 come again, five in all. Gap silences the blocks at 4 and 5
// s, which leaves 8 of 10.
INSTANTIATE_TEST_SUITE_P(
    Files, SummaryTest,
    ::testing::Values(
        SummaryCase{"Film23976", with(kTen, {"--fps", "23.976"}), {},
                    {"23.976 fps", "at the first sample 10:00:00:00 +0 samples", "no discontinuity"}, 0},
        SummaryCase{"Fps24", with(kTen, {"--fps", "24"}), {}, {"; 24 fps", "10:00:00:00 +0"}, 0},
        SummaryCase{"Fps25", kTen, {}, {"; 25 fps", "10:00:00:00 +0"}, 0},
        SummaryCase{"Fps30", with(kTen, {"--fps", "30"}), {}, {"; 30 fps", "10:00:00:00 +0"}, 0},
        SummaryCase{"DropFrame", {"--duration", "6", "--fps", "29.97", "--drop-frame", "--start", "00:00:57;00"},
                    {}, {"29.97 fps drop-frame", "00:00:57;00 +0", "no discontinuity"}, 0},
        SummaryCase{"NonDrop", {"--duration", "6", "--fps", "29.97", "--start", "00:00:57:00"}, {},
                    {"29.97 fps non-drop", "00:00:57:00 +0", "no discontinuity"}, 0},
        SummaryCase{"StartMidFrame", {"--duration", "4", "--start", "10:00:00:00"}, {"--block", "0.5"},
                    {"10:00:00:00 +0"}, 0},
        // Made at 48 kHz and labelled 48,048 Hz: the timecode runs 1000 ppm fast.
        SummaryCase{"Labelled48048", with(kTen, {"--file-rate", "48048"}), {}, {"25 fps", "drift +1000.0"}, 1000},
        SummaryCase{"Labelled47952", with(kTen, {"--file-rate", "47952"}), {}, {"25 fps"}, -1000},
        SummaryCase{"Splice", with(kTen, {"--jump-at", "5", "--jump-to", "11:00:00:00"}), {},
                    {"jump at 5.000 s: 10:00:04:24 (4.960 s) -> 11:00:00:00 (5.000 s), +89875 frame(s)"}, 0},
        SummaryCase{"SpliceBack", with(kTen, {"--jump-at", "5", "--jump-to", "10:00:04:20"}), {"--block", "0.5"},
                    {"repeat at 5.000 s: 10:00:04:24 (4.960 s) -> 10:00:04:20 (5.000 s), 5 frame(s) again"}, 0},
        // The frame just before silence is never complete (no level change
        // follows it): the last frame read before the gap is the one before.
        SummaryCase{"Gap", with(kTen, {"--gap-at", "4", "--gap", "2"}), {},
                    {"8 with timecode",
                     "gap from 3.960 s to 6.000 s: 10:00:03:23 (3.920 s) -> 10:00:06:00 (6.000 s), the timecode ran on"},
                    0},
        SummaryCase{"ChannelThreeOfFour", with(kTen, {"--channels", "4", "--ltc-channel", "3"}), {},
                    {"4 channels; timecode on channel 3\n", "channel 3: 10 block(s) read, 10 with timecode"}, 0},
        SummaryCase{"Backwards", with(kTen, {"--reverse"}), {},
                    {"25 fps, played backwards", "at the first sample 10:00:09:24 +0"}, 0},
        SummaryCase{"At8k", with(kTen, {"--rate", "8000"}), {}, {"25 fps", "10:00:00:00 +0"}, 0},
        SummaryCase{"At192k", with(kTen, {"--rate", "192000", "--fps", "30"}), {}, {"30 fps", "10:00:00:00 +0"}, 0}),
    [](const auto& tp) { return std::string(tp.param.name); });

// --- Modes, outputs and many files ---------------------------------------------------

TEST_F(ToolsTest, FastIsOneCallABlockWithoutPositions) {
    // Compares the whole of stdout, so a missing or additional line fails as well as a wrong
    // field. With --fast the timecode is still given for each block, but the three fields that
    // depend on a frame's exact position are dashes.
    ASSERT_EQ(synth({"--duration", "3", "--start", "10:00:00:00", path("f.wav")}).status, 0);
    const Result r = scan({"--fast", path("f.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The same fields, those --fast does not know as "-".
    const std::string f = path("f.wav") + "\t1\t";
    EXPECT_EQ(r.out, f + "0.000\t0\t10:00:00:00\t-\t-\t-\n" + f + "1.000\t48000\t10:00:01:00\t-\t-\t-\n" + f +
                         "2.000\t96000\t10:00:02:00\t-\t-\t-\n");
    EXPECT_NE(r.err.find("25 fps"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(--fast: to within a frame)"), std::string::npos) << r.err;
}

TEST_F(ToolsTest, SilentChannelGivesDashesAndExitOne) {
    // The LTC goes on channel 2 and the scan is told to read channel 1. The blocks are still
    // listed, with dashes, and the exit status 1 tells "nothing found" apart from 2, an error.
    ASSERT_EQ(synth({"--duration", "2", "--channels", "2", "--ltc-channel", "2", path("s.wav")}).status, 0);
    const Result r = scan({"--channel", "1", path("s.wav")});
    EXPECT_EQ(r.status, 1);
    const std::string s = path("s.wav") + "\t1\t";
    EXPECT_EQ(r.out, s + "0.000\t0\t-\t-\t-\t-\n" + s + "1.000\t48000\t-\t-\t-\t-\n");
    EXPECT_EQ(r.err, "ltcscan: " + path("s.wav") + ": 2 block(s) read; no timecode found on channel 1\n");
}

// Silence on every channel: the blocks of the first, one line on stderr.
TEST_F(ToolsTest, NoTimecodeAnywhereIsOneLineAndExitOne) {
    // The gap starts at 0 and lasts the file's whole two seconds, so both channels are silent.
    // Only channel 1's two lines are expected, although no channel was chosen, and the message
    // names no channel, unlike the one with --channel.
    ASSERT_EQ(synth({"--duration", "2", "--channels", "2", "--gap-at", "0", "--gap", "2", path("q.wav")}).status, 0);
    const Result r = scan({path("q.wav")});
    EXPECT_EQ(r.status, 1);
    const std::string q = path("q.wav") + "\t1\t";
    EXPECT_EQ(r.out, q + "0.000\t0\t-\t-\t-\t-\n" + q + "1.000\t48000\t-\t-\t-\t-\n");
    EXPECT_EQ(r.err, "ltcscan: " + path("q.wav") + ": 2 block(s) read; no timecode found\n");
}

// Backwards, the first frame completed in each block is the latest time in it.
TEST_F(ToolsTest, ReversedFileGivesFallingTimes) {
    // Two seconds are 50 frames, numbered 0 to 49 and played from 49 down. The file therefore
    // opens with 10:00:01:24, and after 25 frames, at sample 48,000, comes number 24, which is
    // 10:00:00:24.
    ASSERT_EQ(synth({"--duration", "2", "--start", "10:00:00:00", "--reverse", path("r.wav")}).status, 0);
    const Result r = scan({path("r.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], path("r.wav") + "\t1\t0.000\t0\t10:00:01:24\t0\t10:00:01:24\t0");
    EXPECT_EQ(lines[1], path("r.wav") + "\t1\t1.000\t48000\t10:00:00:24\t48000\t10:00:00:24\t0");
}

TEST_F(ToolsTest, JsonOneObjectAFile) {
    // Scans both channels of a file with LTC on the second, so that one object shows a channel
    // with timecode and one without. Its 1.5 s make three blocks of 0.5 s.
    ASSERT_EQ(synth({"--duration", "1.5", "--start", "01:02:03:04", "--channels", "2", "--ltc-channel", "2",
                     path("j.wav")}).status, 0);
    const Result r = scan({"--json", "--block", "0.5", path("j.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 1u) << r.out;
    const std::string& j = lines[0];
    // Each part is looked for on its own, in no set order. Block 1 starts at 24,000, which is 12.5
    // frames: frame 12 after the start is 01:02:03:16, entered 960 samples earlier, and the next,
    // 01:02:03:17, starts at 13 x 1,920 = 24,960.
    for (const std::string& part : {
             "{\"file\": \"" + path("j.wav") + "\", \"sample_rate\": 48000, \"channel_count\": 2",
             std::string("\"mode\": \"precise\", \"timecode_channels\": [2]"),
             std::string("{\"channel\": 1, \"carries_timecode\": false, \"blocks_with_timecode\": 0"),
             std::string("{\"block\": 0, \"start_sample\": 0, \"start_seconds\": 0.0, \"timecode\": null}"),
             std::string("{\"channel\": 2, \"carries_timecode\": true, \"blocks_with_timecode\": 3"),
             std::string("{\"block\": 1, \"start_sample\": 24000, \"start_seconds\": 0.5, \"timecode\": "
                         "\"01:02:03:17\", \"frame_start_sample\": 24960, \"at_block_start\": "
                         "{\"timecode\": \"01:02:03:16\", \"samples\": 960}}"),
             std::string("\"summary\": {\"frame_rate\": \"25\", \"fps\": 25.0, \"drop_frame\": false, "
                         "\"direction\": \"forward\", \"positions\": \"exact\""),
             std::string("\"first_sample\": {\"timecode\": \"01:02:03:04\", \"samples\": 0}"),
             std::string("\"discontinuities\": []}}]}")}) {
        EXPECT_NE(j.find(part), std::string::npos) << part << "\nnot in\n" << j;
    }
}

TEST_F(ToolsTest, JsonNamesADiscontinuity) {
    // At 2 s the timecode due is 10:00:02:00, and 20:00:00:00 is 35,998 s later; at 25 fps that is
    // the 899,950 frames expected. The frame before the jump is the 50th, so it starts at 49 x
    // 1,920 = 94,080, or 1.96 s.
    ASSERT_EQ(synth({"--duration", "4", "--start", "10:00:00:00", "--jump-at", "2", "--jump-to", "20:00:00:00",
                     path("j.wav")}).status, 0);
    const Result r = scan({"--json", path("j.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"discontinuities\": [{\"kind\": \"jump\", \"time_seconds\": 2.0, \"frames\": 899950, "
                         "\"before\": {\"timecode\": \"10:00:01:24\", \"start_sample\": 94080, "
                         "\"start_seconds\": 1.96}, \"after\": {\"timecode\": \"20:00:00:00\", "
                         "\"start_sample\": 96000, \"start_seconds\": 2.0}}]"),
              std::string::npos)
        << r.out;
}

TEST_F(ToolsTest, JsonWhenNothingFound) {
    ASSERT_EQ(synth({"--duration", "1", "--channels", "2", "--ltc-channel", "2", path("n.wav")}).status, 0);
    const Result r = scan({"--json", "--channel", "1", path("n.wav")});
    EXPECT_EQ(r.status, 1);
    // Compares everything from the list of channels to the closing newline. What is unknown is
    // null, both the block's timecode and the channel's summary, and the keys stay in place, so a
    // reader need not test whether they are there.
    EXPECT_NE(r.out.find("\"timecode_channels\": [], \"channels\": [{\"channel\": 1, \"carries_timecode\": false, "
                         "\"blocks_with_timecode\": 0, \"blocks\": [{\"block\": 0, \"start_sample\": 0, "
                         "\"start_seconds\": 0.0, \"timecode\": null}], \"summary\": null}]}\n"),
              std::string::npos)
        << r.out;
}

// A last block shorter than the others is read too.
TEST_F(ToolsTest, ShortLastBlockIsRead) {
    ASSERT_EQ(synth({"--duration", "2.5", path("p.wav")}).status, 0);
    const Result r = scan({path("p.wav")});
    ASSERT_EQ(r.status, 0);
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 3u);
    // rfind with position 0 tests for a prefix without searching further. The third block holds
    // just half a second, yet it gives a line starting at 96,000 like a full one.
    EXPECT_EQ(lines[2].rfind(path("p.wav") + "\t1\t2.000\t96000\t00:00:02:00\t96000\t", 0), 0u) << lines[2];
}

TEST_F(ToolsTest, ManyFilesInTheOrderGiven) {
    std::vector<std::string> files;
    // The durations go 1, 2, 3, 1, 2 seconds and the hour is the file's number. With several jobs
    // the files need not finish in the order given, and the hour shows at once whose lines are
    // whose.
    for (int k = 0; k < 5; ++k) {
        const std::string f = path("m" + std::to_string(k) + ".wav");
        ASSERT_EQ(synth({"--duration", std::to_string(1 + k % 3), "--start", "0" + std::to_string(k) + ":00:00:00", f})
                      .status,
                  0);
        files.push_back(f);
    }
    // The same output is required from one job and from three, so the order must not depend on
    // which file is ready first.
    for (const std::string jobs : {"1", "3"}) {
        const Result r = scan(with({"-j", jobs}, files));
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> expected;
        for (int k = 0; k < 5; ++k) {
            for (int s = 0; s < 1 + k % 3; ++s) {
                // A line's beginning up to the frame's start: file k, second s, sample 48,000 x s,
                // timecode 0k:00:0s:00. The tab added in the comparison below ends the last
                // number, so 48000 does not match a longer number beginning with the same digits.
                expected.push_back(files[static_cast<std::size_t>(k)] + "\t1\t" + std::to_string(s) + ".000\t" +
                                   std::to_string(48000 * s) + "\t0" + std::to_string(k) + ":00:0" +
                                   std::to_string(s) + ":00\t" + std::to_string(48000 * s));
            }
        }
        const auto lines = r.lines();
        ASSERT_EQ(lines.size(), expected.size()) << r.out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind(expected[i] + "\t", 0), 0u) << lines[i] << " with -j " << jobs;
        }
        std::size_t at = 0;
        for (const auto& f : files) {
            // Each search starts where the file before was found, so the summaries on stderr have
            // to come in the order of the files too.
            at = r.err.find("ltcscan: " + f + ": channel 1:", at);
            ASSERT_NE(at, std::string::npos) << f << " out of order in\n" << r.err;
        }
    }
}

// Channel 1 carries LTC from the start; channel 2 another source from 3 s
// on, out of phase with it. Both are found, each with its own frames.
TEST_F(ToolsTest, ASecondSourceThatStartsLaterIsFoundToo) {
    const int rate = 48000, seconds = 10;
    ltctest::SignalParams first;
    // One frame more than the file holds. The loop below reads one[i] for all 480,000 samples
    // without a bounds check, and the additional frame keeps that within the signal.
    first.frames = seconds * 25 + 1;
    first.dbfs = -18;
    const auto one = ltctest::make_ltc(first);
    ltctest::SignalParams second = first;
    second.start = {20, 0, 0, 0};
    second.frames = (seconds - 3) * 25;
    const auto two = ltctest::make_ltc(second);
    // Sample 144,700, which is 700 samples into block 3. The second source's frames therefore
    // start 700 samples away from whole seconds, where the first one's lie on them.
    const std::size_t late = 3 * rate + 700;
    // Zeros are silence, so channel 2 stays silent until `late`. The second signal is 336,000
    // samples long and would end at 480,700; its last 700 are left out because the loop stops at
    // the file's end.
    std::vector<float> interleaved(2 * static_cast<std::size_t>(seconds * rate), 0.0f);
    for (std::size_t i = 0; i < interleaved.size() / 2; ++i) {
        interleaved[2 * i] = one[i];
        if (i >= late && i - late < two.size()) interleaved[2 * i + 1] = two[i - late];
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path("two.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(sf_writef_float(f, interleaved.data(), seconds * rate), seconds * rate);
    sf_close(f);

    const Result r = scan({path("two.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("timecode on channels 1, 2"), std::string::npos) << r.err;
    // A channel not yet known to carry timecode is asked about the first two
    // frames and a bit of every fourth block: found at 4 s (the block its LTC
    // begins 700 samples into would not have given it: its first frame needs
    // the one after it), read on from there.
    EXPECT_NE(r.err.find("channel 2: 10 block(s) read, 6 with timecode"), std::string::npos) << r.err;
    for (const auto& line : r.lines()) {
        const auto f2 = split(line);
        ASSERT_EQ(f2.size(), kFields) << line;
        if (f2[kChannel] != "2" || f2[kTimecode] == "-") continue;
        const long long block_start = std::stoll(f2[kSample]);
        // The same division rounded up as in the position test, counted from the source's own
        // first sample. Block 4 starts at 192,000, 47,300 samples after `late`; the next frame is
        // number 25, so the line must show 20:00:01:00 starting at 144,700 + 48,000 = 192,700.
        const long long frame = (block_start - static_cast<long long>(late) + 1919) / 1920;
        std::ostringstream tc;
        tc << ltctest::advance({20, 0, 0, 0}, static_cast<int>(frame), 25);
        EXPECT_EQ(f2[kTimecode], tc.str()) << line;
        EXPECT_NEAR(std::stoll(f2[kFrameStart]), static_cast<long long>(late) + frame * 1920, 1) << line;
    }
}

// A pipe reads only forward: blocks and frame positions as from the file,
// the splice left between its two blocks.
TEST_F(ToolsTest, ReadsAPipe) {
    ASSERT_EQ(synth({"--duration", "4", "--start", "10:00:00:00", "--jump-at", "2", "--jump-to", "11:00:00:00",
                     path("j.wav")}).status, 0);
    // The file is read into memory before the fork, so the child has only to write the bytes it
    // already holds.
    const std::string bytes = slurp(path("j.wav"));
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    // Opening a FIFO waits for the other end, so writing from this process would block before the
    // scan was started. The child does the writing while the parent runs ltcscan.
    const pid_t writer = fork();
    if (writer == 0) {
        std::ofstream(path("pipe"), std::ios::binary) << bytes;
        // Ends the child at once, without the exit handlers and buffered output it inherited from
        // the test program. The stream in the line above is a temporary, so its bytes are already
        // flushed and the pipe closed.
        _exit(0);
    }
    const Result r = scan({path("pipe")});
    // Collects the child, which would otherwise stay behind as a zombie until the test program
    // ends.
    waitpid(writer, nullptr, 0);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto from_file = scan({path("j.wav")}).lines();
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), from_file.size()) << r.out;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        // Takes the file's name off the front of the line read from the file and puts the pipe's
        // in its place; all the rest must be equal.
        EXPECT_EQ(lines[k], path("pipe") + from_file[k].substr(path("j.wav").size())) << k;
    }
    // From the pipe the jump is told by the frames of the two blocks around it, 10:00:01:00 at 1 s
    // and 11:00:00:00 at 2 s. From a file, as the Splice case shows, it is traced to the last
    // frame before it.
    EXPECT_NE(r.err.find("jump at 2.000 s: 10:00:01:00 (1.000 s) -> 11:00:00:00 (2.000 s)"), std::string::npos)
        << r.err;
}

// Signals that are not LTC, or barely: every option ends in an answer (0 or
// 1) and a summary, never an error or a crash (the sanitizer build runs this).
TEST_F(ToolsTest, OddSignalsGiveAnAnswer) {
    struct Odd {
        const char* name;
        int channels;
        std::size_t frames;
        // A plain function pointer, which a lambda converts to as long as it captures nothing; a
        // generator can use only the frame index and the channel.
        float (*sample)(std::size_t i, int c);
    };
    // At 25 fps and 48 kHz a bit lasts 1,920 / 80 = 24 samples, and LTC marks a one by a change in
    // its middle. The square wave changes every 12 samples, so it looks like an endless run of
    // ones in which no frame can be found. five.wav is shorter than a single bit.
    const Odd odds[] = {
        {"square.wav", 1, 96000, [](std::size_t i, int) { return (i / 12) % 2 ? 0.3f : -0.3f; }},
        {"clipped.wav", 2, 96000, [](std::size_t i, int) { return (i / 37) % 2 ? 1.0f : -1.0f; }},
        {"noise.wav", 3, 96000,
         [](std::size_t i, int c) {
             // Noise computed from the index and the channel instead of drawn at random, so that
             // every run tests the same samples and a failure can be repeated.
             const std::uint32_t x = static_cast<std::uint32_t>(i * 2654435761u + static_cast<std::uint32_t>(c) * 97u);
             // The remainder runs from 0 to 2,000, which this maps to -1.0 to 1.0, the full range
             // of a float sample.
             return static_cast<float>((x >> 8) % 2001) / 1000.0f - 1.0f;
         }},
        {"five.wav", 1, 5, [](std::size_t i, int) { return 0.1f * static_cast<float>(i); }},
    };
    for (const Odd& odd : odds) {
        std::vector<float> samples(odd.frames * static_cast<std::size_t>(odd.channels));
        for (std::size_t i = 0; i < odd.frames; ++i) {
            for (int c = 0; c < odd.channels; ++c) samples[i * static_cast<std::size_t>(odd.channels) + static_cast<std::size_t>(c)] = odd.sample(i, c);
        }
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = odd.channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open(path(odd.name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        sf_writef_float(f, samples.data(), static_cast<sf_count_t>(odd.frames));
        sf_close(f);
    }
    // Two files of real LTC at the edge of what can be read join the odd ones: one with 4 samples
    // a bit, one at -60 dB.
    ASSERT_EQ(synth({"--duration", "2", "--rate", "8000", path("l8.wav")}).status, 0);
    ASSERT_EQ(synth({"--duration", "2", "--level", "-60", path("quiet.wav")}).status, 0);
    // The block lengths are chosen around the signal's own sizes: 7 samples is less than a bit,
    // 1,921 is one more than a frame at 48 kHz, and 5 s is longer than any of the files.
    const std::vector<std::vector<std::string>> options = {
        {}, {"--fast"}, {"--json"}, {"--block-samples", "7"}, {"--block-samples", "1921"}, {"--block", "5"}};
    for (const char* name : {"square.wav", "clipped.wav", "noise.wav", "five.wav", "l8.wav", "quiet.wav"}) {
        for (const auto& o : options) {
            const Result r = scan(with(o, {path(name)}));
            EXPECT_TRUE(r.status == 0 || r.status == 1) << name << ": " << r.status << " " << r.err;
            // A summary line has to begin with the file's name whichever exit status came, so an
            // empty stderr fails here.
            EXPECT_EQ(r.err.rfind("ltcscan: " + path(name) + ": ", 0), 0u) << name << ": " << r.err;
        }
    }
}

// One file that cannot be read does not stop the others; the status says so.
TEST_F(ToolsTest, ABadFileAmongGoodOnes) {
    ASSERT_EQ(synth({"--duration", "1", path("a.wav")}).status, 0);
    ASSERT_EQ(synth({"--duration", "1", path("c.wav")}).status, 0);
    // The unreadable file stands between the two good ones and two jobs run, so its failure can
    // come while another file is being read. Status 2 outweighs the successes, and the two good
    // files still give their one line each.
    const Result r = scan({"-j", "2", path("a.wav"), path("missing.wav"), path("c.wav")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.lines().size(), 2u) << r.out;
    EXPECT_NE(r.err.find("ltcscan: " + path("missing.wav") + ": cannot open: No such file or directory\n"),
              std::string::npos)
        << r.err;
}

TEST_F(ToolsTest, PlotIsAnSvgWithLabelledAxes) {
    // The jump goes to 00:00:03:10 where 00:00:03:00 was due, ten frames ahead. The label of
    // 48,010 Hz for samples made at 48,000 gives 10 / 48,000, or 208.3 ppm; the expected text
    // stops at the point and leaves the decimals open.
    ASSERT_EQ(synth({"--duration", "6", "--jump-at", "3", "--jump-to", "00:00:03:10", "--file-rate", "48010",
                     path("p.wav")}).status, 0);
    const Result r = scan({"--plot", path("p.svg"), path("p.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = slurp(path("p.svg"));
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    for (const char* part : {"<svg xmlns=\"http://www.w3.org/2000/svg\"", "file time (s)",
                             "timecode minus a straight run at the nominal rate (ms)", "<path d=\"M",
                             "channel 1, 25 fps, drift +208.", "1 discontinuity", "</svg>\n"}) {
        EXPECT_NE(svg.find(part), std::string::npos) << part;
    }
    // The jump breaks the line: a second "M" in the path.
    const auto d = svg.find("<path d=\"M");
    // The text found is ten characters long, so the search goes on just after the first "M".
    EXPECT_NE(svg.find('M', d + 10), std::string::npos);
    // No file with ".ltcscan-" in its name may be left in the directory after a plot has been
    // written.
    for (const auto& e : fs::directory_iterator(dir_)) {
        EXPECT_EQ(e.path().filename().string().find(".ltcscan-"), std::string::npos) << e.path();
    }
}

// The plot as a viewer sees it: the SVG parses as XML and renders to a PNG
// of its size, for a clean file, one whose timecode jumps an hour and one
// with the same timecode on two channels.
struct PlotCase {
    const char* name;
    std::vector<std::string> synth_args;  // empty: the twin channels
    std::vector<std::string> parts;       // in the SVG
    // Texts that must not be in the SVG, so that a clean file is shown to have no jump line, no
    // shading and no note about a second channel.
    std::vector<std::string> absent;
};

void PrintTo(const PlotCase& c, std::ostream* os) { *os << c.name; }

class PlotTest : public ToolsTest, public ::testing::WithParamInterface<PlotCase> {};

// The numbers of the y axis's tick labels (right-aligned text that is no
// timecode): what the axis runs to.
std::vector<double> y_tick_values(const std::string& svg) {
    std::vector<double> v;
    // The tick labels are recognised by their alignment alone. The timecodes at a jump can share
    // it, which is why text with ':' or ';' is passed over below; whatever is left must be a
    // number, or stod throws.
    const std::string mark = "text-anchor=\"end\">";
    for (auto at = svg.find(mark); at != std::string::npos; at = svg.find(mark, at + 1)) {
        // The value lies between the end of the mark and the next '<'. The mark itself contains no
        // '<', so searching from its start finds the closing tag, and the length is that position
        // less the start and the mark's length.
        const std::string content = svg.substr(at + mark.size(), svg.find('<', at) - at - mark.size());
        if (content.find(':') == std::string::npos && content.find(';') == std::string::npos) v.push_back(std::stod(content));
    }
    return v;
}

// Reads four bytes with the most significant first, as PNG stores its numbers: 00 00 03 20 gives
// 800. The cast to unsigned char matters, since a byte above 127 in a signed char would spread its
// sign over the higher bits. The caller makes sure that four bytes are there.
uint32_t big_endian(const std::string& bytes, std::size_t at) {
    uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

TEST_P(PlotTest, ParsesRendersAndReads) {
    const PlotCase& c = GetParam();
    // An empty list of options selects the twin channel file, which is written directly because it
    // needs the same LTC on two channels.
    if (c.synth_args.empty()) {
        write_twin_channels(path("p.wav"), 6);
    } else {
        ASSERT_EQ(synth(with(c.synth_args, {path("p.wav")})).status, 0);
    }
    const Result r = scan({"--plot", path("p.svg"), path("p.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = slurp(path("p.svg"));
    for (const auto& part : c.parts) EXPECT_NE(svg.find(part), std::string::npos) << part;
    for (const auto& part : c.absent) EXPECT_EQ(svg.find(part), std::string::npos) << part;
    // Whatever the timecode does, the offsets drawn stay those of a second or so.
    for (const double v : y_tick_values(svg)) EXPECT_LT(std::fabs(v), 1000.0) << "a y tick at " << v;

    // Without python3 the test is marked as failed but goes on to the rendering, while a missing
    // rsvg-convert merely skips what is left.
    if (std::string(PYTHON3_PATH).empty()) {
        ADD_FAILURE() << "python3 not found: the SVG is not parsed";
    } else {
        // ElementTree raises an exception on malformed XML, which ends python3 with a status other
        // than 0 and its traceback in stderr.
        const Result xml = run(PYTHON3_PATH, {"-c", "import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])",
                                              path("p.svg")},
                               Built::here);
        EXPECT_EQ(xml.status, 0) << xml.err;
    }
    if (std::string(RSVG_CONVERT_PATH).empty()) GTEST_SKIP() << "rsvg-convert (librsvg2-bin) not found; not rendered";
    const Result png = run(RSVG_CONVERT_PATH, {"-o", path("p.png"), path("p.svg")}, Built::here);
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(png.err, "");
    const std::string bytes = slurp(path("p.png"));
    // A PNG's signature takes 8 bytes and its first chunk, IHDR, 25: length 4, type 4, data 13 and
    // checksum 4. More than 33 bytes means that the fixed offsets read below exist and that
    // something follows them.
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    double width = 0, height = 0;
    // Reads the size out of the SVG's opening tag, so the test needs no copy of it. The pattern
    // expects the namespace, the width and the height in just this order.
    ASSERT_EQ(std::sscanf(svg.c_str() + svg.find("<svg "), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%lf\" height=\"%lf\"",
                          &width, &height),
              2);
    // IHDR's data begins at byte 16, after the signature, the length and the type, with the width
    // first and the height four bytes later.
    EXPECT_EQ(big_endian(bytes, 16), static_cast<uint32_t>(std::lround(width)));
    EXPECT_EQ(big_endian(bytes, 20), static_cast<uint32_t>(std::lround(height)));
}

// Two dash patterns tell the lines apart: "4 3" is expected where the timecode jumps and must be
// absent from the clean and late files, while "7 4" belongs to the second channel that repeats the
// first.
INSTANTIATE_TEST_SUITE_P(
    Files, PlotTest,
    ::testing::Values(
        PlotCase{"Clean", {"--duration", "6", "--file-rate", "48010"},
                 {"timecode minus a straight run at the nominal rate (ms)", "channel 1, 25 fps, drift +208.",
                  "0 discontinuities"},
                 {"stroke-dasharray=\"4 3\"", "drawn 3 px lower", "fill=\"#eeeeee\""}},
        // Silence before the timecode starts is shaded, as a gap is.
        PlotCase{"LateStart", {"--duration", "6", "--gap-at", "0", "--gap", "2.5"},
                 {"fill=\"#eeeeee\"", "0 discontinuities"}, {"stroke-dasharray=\"4 3\""}},
        // An hour and two frames ahead at 3 s: each run from its own first
        // frame, a line at the jump with the timecodes of its two sides.
        PlotCase{"HourJump", {"--duration", "6", "--start", "10:00:00:00", "--jump-at", "3", "--jump-to", "11:00:03:02"},
                 {"offset of each run from its first frame (ms)", "stroke-dasharray=\"4 3\"", ">10:00:02:24</text>",
                  ">11:00:03:02</text>", "1 discontinuity", "drawn from its own first frame"},
                 {}},
        PlotCase{"TwinChannels", {},
                 {"channel 1, 25 fps", "channel 2, 25 fps",
                  "the same timecode as channel 1: dashed, drawn 3 px lower", "stroke-dasharray=\"7 4\"/>"},
                 {}}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(ToolsTest, NoPlotWithoutTimecode) {
    ASSERT_EQ(synth({"--duration", "1", "--channels", "2", "--ltc-channel", "2", path("n.wav")}).status, 0);
    const Result r = scan({"--channel", "1", "--plot", path("n.svg"), path("n.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(path("n.svg")));
    EXPECT_NE(r.err.find(path("n.svg") + ": not written: no timecode to draw"), std::string::npos) << r.err;
    // The directory may hold one entry, n.wav. This also rules out a temporary file left over from
    // a plot that was begun and given up.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// --- Fields for scripts -------------------------------------------------------------

bool is_timecode(const std::string& f) {
    // Checks the form hh:mm:ss:ff, with ';' allowed before the frames, and not the ranges. The
    // length is tested first, so that the fixed positions are looked at only in a text of eleven
    // characters.
    return f.size() == 11 && f[2] == ':' && f[5] == ':' && (f[8] == ':' || f[8] == ';') &&
           std::all_of(f.begin(), f.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == ':' || c == ';'; });
}

bool is_count(const std::string& f) {
    // all_of is true for an empty text, hence the separate test for it. A sign, a point or the "-"
    // of an unknown field makes the result false. The cast is needed because isdigit is not
    // defined for negative char values.
    return !f.empty() && std::all_of(f.begin(), f.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

struct FieldsCase {
    const char* name;
    std::vector<std::string> args;  // "@x" stands for the test's file x.wav
    // Counted over all files of a run together, so a channel that shows in two files is listed
    // once.
    std::vector<std::string> channels;  // the channels the lines show, in order of first sight
};

void PrintTo(const FieldsCase& c, std::ostream* os) { *os << c.name; }

class FieldsTest : public ToolsTest, public ::testing::WithParamInterface<FieldsCase> {
protected:
    // Makes the three files that a case can name, then turns "@mono" into the path of mono.wav and
    // leaves other words as they are. It returns a value, so it uses EXPECT: the ASSERT macros
    // work only in functions returning void.
    std::vector<std::string> args() {
        EXPECT_EQ(synth({"--duration", "3", "--start", "10:00:00:00", path("mono.wav")}).status, 0);
        EXPECT_EQ(synth({"--duration", "3", "--channels", "2", "--ltc-channel", "2", path("stereo.wav")}).status, 0);
        write_twin_channels(path("twin.wav"), 3);
        std::vector<std::string> v;
        for (const auto& a : GetParam().args) v.push_back(a[0] == '@' ? path(a.substr(1) + ".wav") : a);
        return v;
    }
};

// However many files and channels, with --fast or not: eight fields a line,
// none empty or with a space, "-" where a field is not known; --csv gives
// the same fields, --header names them once.
TEST_P(FieldsTest, EveryLineHasTheSameEightFields) {
    const FieldsCase& c = GetParam();
    const auto a = args();
    const bool fast = std::find(a.begin(), a.end(), "--fast") != a.end();
    // The same scan is run twice, once with tabs and once as CSV, and the two are compared line by
    // line after parsing.
    const Result tabs = scan(with({"--header"}, a));
    const Result csv = scan(with({"--csv", "--header"}, a));
    // Status 1 is allowed because the ChannelWithout case reads a silent channel; 2 would be an
    // error.
    ASSERT_LE(tabs.status, 1) << tabs.err;
    ASSERT_EQ(csv.status, tabs.status) << csv.err;
    const auto lines = tabs.lines();
    const auto csv_lines = csv.lines();
    ASSERT_EQ(csv_lines.size(), lines.size());
    ASSERT_GE(lines.size(), 2u);
    const std::vector<std::string> names = {"file", "channel", "start_seconds", "start_sample", "timecode",
                                            "frame_start_sample", "at_block_start", "samples_into_frame"};
    EXPECT_EQ(split(lines[0]), names);
    EXPECT_EQ(csv_fields(csv_lines[0]), names);
    std::vector<std::string> channels;
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const auto f = split(lines[k]);
        ASSERT_EQ(f.size(), kFields) << lines[k];
        EXPECT_EQ(csv_fields(csv_lines[k]), f) << csv_lines[k];
        for (const auto& field : f) {
            EXPECT_FALSE(field.empty()) << lines[k];
            EXPECT_EQ(field.find(' '), std::string::npos) << lines[k];
        }
        EXPECT_EQ(f[kFile].rfind(dir_.string(), 0), 0u) << lines[k];
        ASSERT_TRUE(is_count(f[kChannel]) && is_count(f[kSample])) << lines[k];
        if (std::find(channels.begin(), channels.end(), f[kChannel]) == channels.end()) channels.push_back(f[kChannel]);
        char seconds[32];
        // The seconds are worked out again from the sample number. The constant suits all three
        // files, which are at 48 kHz; a file at another rate would need its own.
        std::snprintf(seconds, sizeof seconds, "%.3f", std::stod(f[kSample]) / 48000.0);
        EXPECT_EQ(f[kSeconds], seconds) << lines[k];
        const bool found = f[kTimecode] != "-";
        EXPECT_TRUE(!found || is_timecode(f[kTimecode])) << lines[k];
        if (fast || !found) {
            // Joining the three fields checks them at once: unknown positions must be a dash in
            // each of them.
            EXPECT_EQ(f[kFrameStart] + f[kAtBlockStart] + f[kInto], "---") << lines[k];
        } else {
            EXPECT_TRUE(is_count(f[kFrameStart]) && is_timecode(f[kAtBlockStart]) && is_count(f[kInto])) << lines[k];
        }
    }
    EXPECT_EQ(channels, c.channels);
}

// The order of the files decides the order of the channels: the mono file shows channel 1 and the
// stereo file channel 2, so TwoFiles expects 1, 2 and FastTwoFiles, with the stereo file first, 2,
// 1.
INSTANTIATE_TEST_SUITE_P(
    Shapes, FieldsTest,
    ::testing::Values(FieldsCase{"OneFile", {"@mono"}, {"1"}},
                      FieldsCase{"TwoFiles", {"-j", "2", "@mono", "@stereo"}, {"1", "2"}},
                      FieldsCase{"TwoChannelsCarry", {"@twin"}, {"1", "2"}},
                      FieldsCase{"FastTwoChannels", {"--fast", "@twin"}, {"1", "2"}},
                      FieldsCase{"FastTwoFiles", {"--fast", "@stereo", "@mono"}, {"2", "1"}},
                      FieldsCase{"ChannelWithout", {"--channel", "1", "@stereo"}, {"1"}},
                      FieldsCase{"ShortBlocks", {"--block", "0.3", "@mono"}, {"1"}}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A file name with commas and quotes is one CSV field and reads back whole.
TEST_F(ToolsTest, CsvQuotesAFileName) {
    // The name holds a comma, spaces and quotes: the comma would split the field if it were not
    // quoted, and the quotes would end it early if they were not doubled.
    const std::string name = path("take 3, \"best\".wav");
    ASSERT_EQ(synth({"--duration", "2", name}).status, 0);
    const Result r = scan({"--csv", name});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 2u);
    std::string doubled;
    // Builds the expected field independently of csv_fields by doubling each quote. The first
    // comparison then tests what was written, and the last one that it reads back to the same
    // name.
    for (const char c : name) doubled += c == '"' ? std::string("\"\"") : std::string(1, c);
    EXPECT_EQ(lines[1], "\"" + doubled + "\",1,1.000,48000,00:00:01:00,48000,00:00:01:00,0");
    EXPECT_EQ(csv_fields(lines[0]).front(), name);
}

// JSON Lines: N files give N objects, one a line, in the order given; one
// that cannot be read gives its error, and the exit status still says so.
TEST_F(ToolsTest, JsonLinesOneObjectEveryFile) {
    // Two good files surround one that does not exist and one that is not audio. Each of the four
    // has to give its own line in its own place, so a reader can match lines to files by position.
    ASSERT_EQ(synth({"--duration", "1", path("a.wav")}).status, 0);
    ASSERT_EQ(synth({"--duration", "1", "--start", "02:00:00:00", path("d.wav")}).status, 0);
    std::ofstream(path("text.wav")) << "this is not audio\n";
    const Result r = scan({"--json", "-j", "3", path("a.wav"), path("missing.wav"), path("text.wav"), path("d.wav")});
    EXPECT_EQ(r.status, 2);
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0].rfind("{\"file\": \"" + path("a.wav") + "\", \"sample_rate\": 48000", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "{\"file\": \"" + path("missing.wav") + "\", \"error\": \"cannot open: No such file or directory\"}");
    EXPECT_EQ(lines[2].rfind("{\"file\": \"" + path("text.wav") + "\", \"error\": \"not an audio file", 0), 0u) << lines[2];
    EXPECT_NE(lines[3].find("\"first_sample\": {\"timecode\": \"02:00:00:00\""), std::string::npos) << lines[3];
    // Each line is a JSON document of its own.
    if (std::string(PYTHON3_PATH).empty()) GTEST_SKIP() << "python3 not found; JSON left unparsed";
    // The stream is a temporary and is closed at the end of this statement, so python3 finds the
    // complete file.
    std::ofstream(path("out.jsonl")) << r.out;
    const Result parsed = run(PYTHON3_PATH, {"-c",
                                             "import json, sys\n"
                                             "docs = [json.loads(l) for l in open(sys.argv[1])]\n"
                                             "print(len(docs), sum('error' in d for d in docs))\n",
                                             path("out.jsonl")},
                                  Built::here);
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    // Four documents were parsed, one from each line, and two of them have the key "error".
    EXPECT_EQ(parsed.out, "4 2\n");
}

// --- Where the timecode starts and stops ---------------------------------------

struct EndsCase {
    const char* name;
    std::vector<std::string> synth_args;
    std::vector<std::string> scan_args;
    std::vector<std::string> expected;  // in the summary, in order
    std::vector<std::string> absent;
};

void PrintTo(const EndsCase& c, std::ostream* os) { *os << c.name; }

class EndsTest : public ToolsTest, public ::testing::WithParamInterface<EndsCase> {};

TEST_P(EndsTest, SummarySaysWhereTimecodeStartsAndStops) {
    const EndsCase& c = GetParam();
    // The ends of the timecode are moved with a gap at the start or the end of the file, and the
    // summary has to name them. The texts that must be absent matter as much, since silence at an
    // end must not also be told as a gap.
    ASSERT_EQ(synth(with(c.synth_args, {path("e.wav")})).status, 0);
    const Result r = scan(with(c.scan_args, {path("e.wav")}));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(in_order(r.err, c.expected));
    for (const auto& part : c.absent) EXPECT_EQ(r.err.find(part), std::string::npos) << part << " in\n" << r.err;
}

const std::vector<std::string> kTwenty = {"--duration", "20", "--start", "00:00:00:00"};
// The phrases the summary uses when timecode does not reach from end to end. The cases named
// Whole... share them as texts that must not appear.
const std::vector<std::string> kNoEnds = {"timecode starts", "timecode stops", "run back"};

// Silence to 7.5 s cuts frame 187 (7.48 to 7.52 s): the first whole frame is
// 188, 00:00:07:13 at 7.520 s. Silence from 15 s leaves frame 374 (14.96 to
// 15.00 s) without the level change after it: the last frame read is 373,
// 00:00:14:23, ending at 14.960 s. With --fast the blocks of 7 s and 14 s
// are the first and last with timecode, their frames those of 7.520 s and
// 14.000 s.
INSTANTIATE_TEST_SUITE_P(
    Files, EndsTest,
    ::testing::Values(
        EndsCase{"LateStart", with(kTwenty, {"--gap-at", "0", "--gap", "7.5"}), {},
                 {"at the first sample 00:00:00:00 +0 samples (run back at its rate from 7.520 s: no timecode before)",
                  "timecode starts at 7.520 s (00:00:07:13), not at the file's start\n", "no discontinuity"},
                 {"timecode stops", "gap"}},
        EndsCase{"EarlyStop", with(kTwenty, {"--gap-at", "15", "--gap", "5"}), {},
                 {"timecode stops at 14.960 s (after 00:00:14:23), before the file's end at 20.000 s\n",
                  "no discontinuity"},
                 {"timecode starts", "run back", "gap"}},
        EndsCase{"LateStartFast", with(kTwenty, {"--gap-at", "0", "--gap", "7.5"}), {"--fast"},
                 {"(--fast: to within a frame; run back at its rate from 7.",
                  "timecode starts in the block at 7.000 s (00:00:07:13), not at the file's start\n",
                  "no discontinuity"},
                 {"timecode stops", "repeat", "jump"}},
        EndsCase{"EarlyStopFast", with(kTwenty, {"--gap-at", "15", "--gap", "5"}), {"--fast"},
                 {"timecode stops in the block at 14.000 s (after 00:00:14:00), before the file's end at 20.000 s\n"},
                 {"timecode starts", "run back"}},
        // Timecode from the first sample to the last: neither is said, however
        // the file ends and whatever the frame rate or block.
        EndsCase{"WholeEndingInAFrame", {"--duration", "2.99"}, {}, {"no discontinuity"}, kNoEnds},
        EndsCase{"WholeDropFrame", {"--duration", "3", "--fps", "29.97", "--drop-frame"}, {}, {"29.97"}, kNoEnds},
        EndsCase{"WholeAt8k", {"--duration", "3", "--rate", "8000"}, {}, {"25 fps"}, kNoEnds},
        EndsCase{"WholeShortBlocks", {"--duration", "3"}, {"--block", "0.3"}, {"25 fps"}, kNoEnds},
        EndsCase{"WholeBackwards", {"--duration", "3", "--reverse"}, {}, {"played backwards"}, kNoEnds},
        EndsCase{"WholeFast", {"--duration", "3"}, {"--fast"}, {"25 fps"}, kNoEnds}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(ToolsTest, JsonSaysWhereTimecodeStarts) {
    ASSERT_EQ(synth(with(kTwenty, {"--gap-at", "0", "--gap", "7.5", path("late.wav")})).status, 0);
    // The last frame read ends at 19.96 s, one frame before the end of the file, because the final
    // frame has no level change after it. That much is normal, so stops_early is expected to be
    // false.
    const Result r = scan({"--json", path("late.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    // 7.520 s is sample 360960; the last frame read starts two frames before the end.
    EXPECT_NE(r.out.find("\"timecode_from_seconds\": 7.52, \"timecode_to_seconds\": 19.96, \"first_frame\": "
                         "{\"timecode\": \"00:00:07:13\", \"start_sample\": 360960, \"start_seconds\": 7.52}, "
                         "\"last_frame\": {\"timecode\": \"00:00:19:23\", \"start_sample\": 956160, "
                         "\"start_seconds\": 19.92}, \"ends_exact\": true, \"starts_late\": true, "
                         "\"stops_early\": false"),
              std::string::npos)
        << r.out;
}

// --fast places each frame to within a frame: over ten seconds that is
// 4000 ppm, and no figure is given; over seven minutes (at 8 kHz, labelled
// 8008 Hz: 1000 ppm fast) one frame is 95 ppm, and the figure holds to it.
TEST_F(ToolsTest, FastDriftOnlyWhereTheSpanMeasuresIt) {
    ASSERT_EQ(synth({"--duration", "10", "--file-rate", "48048", path("short.wav")}).status, 0);
    const Result r = scan({"--fast", path("short.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("drift not measurable in --fast over this span\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ppm"), std::string::npos) << r.err;
    // In JSON the same answer is a null figure with a flag beside it, so that a script cannot take
    // a missing drift for a drift of zero.
    const Result j = scan({"--fast", "--json", path("short.wav")});
    EXPECT_NE(j.out.find("\"drift_ppm\": null"), std::string::npos) << j.out;
    EXPECT_NE(j.out.find("\"drift_measurable\": false"), std::string::npos) << j.out;

    // The low sample rate keeps seven minutes down to 3,360,000 samples, and 8,008 / 8,000 is
    // again 1.001.
    ASSERT_EQ(synth({"--duration", "420", "--rate", "8000", "--file-rate", "8008", path("long.wav")}).status, 0);
    const Result l = scan({"--fast", path("long.wav")});
    ASSERT_EQ(l.status, 0) << l.err;
    double drift = 0, bound = 0;
    const auto at = l.err.find("drift ");
    ASSERT_NE(at, std::string::npos) << l.err;
    ASSERT_EQ(std::sscanf(l.err.c_str() + at, "drift %lf ppm (+-%lf)", &drift, &bound), 2) << l.err;
    // The stated bound serves as the tolerance in the next line, so it is limited first; otherwise
    // a very wide bound would let any drift pass.
    EXPECT_LE(bound, 100.0) << l.err;
    EXPECT_NEAR(drift, 1000.0, bound) << l.err;
}

// --- The real recordings ----------------------------------------------------------

struct RecordingRate {
    const char* file;
    const char* rate;
};

// Every channel carries timecode; each block's frame starts where the frame
// list puts it (its positions are rounded), and the rate is the file's.
TEST(ToolsRecordings, ChannelsRatesAndFrameStarts) {
    const auto dir = ltctest::recordings_dir();
    if (!dir) GTEST_SKIP() << "../shared/recordings not found beside the project; skipped";
    const RecordingRate rates[] = {
        {"24fps.wav", "24 fps"},
        {"25fps.wav", "25 fps"},
        {"2997fps_df.wav", "29.97 fps drop-frame"},
        {"2997fps_ndf.wav", "29.97 fps"},  // no minute boundary in it: drop-frame cannot show
        {"30fps_df.wav", "30 fps drop-frame"},
        {"30fps_ndf.wav", "30 fps"},
        {"syncio_25fps.wav", "25 fps"},
    };
    for (const auto& [name, rate] : rates) {
        // The frame list lies beside the recording under the same name with ".ltcdump" added. It
        // is the reference here, since nothing made by ltcsynth is involved.
        const auto dump = ltctest::read_dump(*dir / (std::string(name) + ".ltcdump"));
        const Result r = scan({(*dir / name).string()});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_NE(r.err.find("2 channels; timecode on channels 1, 2"), std::string::npos) << r.err;
        // Only the beginning of the rate is compared, so "29.97 fps" also accepts a summary that
        // adds a word after it.
        EXPECT_NE(r.err.find(std::string("with timecode; ") + rate), std::string::npos) << name << r.err;
        EXPECT_NE(r.err.find("no discontinuity"), std::string::npos) << name << r.err;
        const auto lines = r.lines();
        ASSERT_GE(lines.size(), 20u) << name;
        std::ostringstream first;
        first << dump.front().timecode;
        std::string first_label = split(lines[0])[kTimecode];
        // The frame lists print ':' throughout, so the ';' of a drop-frame label is replaced
        // before the two are compared.
        std::replace(first_label.begin(), first_label.end(), ';', ':');
        EXPECT_EQ(first_label, first.str()) << name;
        int matched = 0;
        for (const auto& line : lines) {
            const auto f = split(line);
            ASSERT_EQ(f.size(), kFields) << name << ": " << line;
            if (f[kFrameStart] == "-") continue;  // counted short of `matched`
            const long long start = std::stoll(f[kFrameStart]);
            for (const auto& frame : dump) {
                // The list is searched for a frame that starts within two samples of the reported
                // one. Frames lie more than a thousand samples apart at these rates, so no
                // neighbour can match by mistake.
                if (std::llabs(static_cast<long long>(frame.first) - start) > 2) continue;
                std::ostringstream tc;
                tc << frame.timecode;
                std::string label = f[kTimecode];
                std::replace(label.begin(), label.end(), ';', ':');
                EXPECT_EQ(label, tc.str()) << name << ": " << line;
                ++matched;
            }
        }
        // Lines with no frame of the list near them add nothing to `matched`, so up to two may go
        // without a partner, such as a block at the end of the file. More than that means that the
        // positions are wrong.
        EXPECT_GE(matched, static_cast<int>(lines.size()) - 2) << name;
    }
}

// At 25 fps the labels count plainly: the timecode at the file's first sample,
// as a frame number plus samples, is the second listed frame's number less
// the frames before its first sample.
TEST(ToolsRecordings, TimecodeAtTheFirstSample) {
    const auto dir = ltctest::recordings_dir();
    if (!dir) GTEST_SKIP() << "../shared/recordings not found beside the project; skipped";
    // The rate has to be given for each file, as it turns samples into frames below: 48,000 / 25
    // is 1,920 samples a frame and 44,100 / 25 is 1,764.
    for (const auto& [name, rate] : {std::pair<const char*, double>{"25fps.wav", 48000}, {"syncio_25fps.wav", 44100}}) {
        const auto dump = ltctest::read_dump(*dir / (std::string(name) + ".ltcdump"));
        const Result r = scan({"--channel", "1", (*dir / name).string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto at_first = r.err.find("at the first sample ");
        ASSERT_NE(at_first, std::string::npos) << r.err;
        int h = 0, mi = 0, se = 0, fr = 0;
        double into = 0;
        ASSERT_EQ(std::sscanf(r.err.c_str() + at_first, "at the first sample %d:%d:%d:%d +%lf samples", &h, &mi,
                              &se, &fr, &into),
                  5)
            << r.err;
        // Counts frames from midnight, so 01:00:00:00 is 90,000. It returns a double because
        // fractions of a frame are added to it.
        auto number = [](int hh, int mm, int ss, int ff) { return ((hh * 60.0 + mm) * 60.0 + ss) * 25.0 + ff; };
        const double ours = number(h, mi, se, fr) + into / (rate / 25.0);
        const auto& second = dump[1].timecode;
        // Goes back from the second listed frame by the frames, whole and part, that lie before
        // its first sample.
        const double listed = number(second.hours, second.minutes, second.seconds, second.frames) -
                              static_cast<double>(dump[1].first) / (rate / 25.0);
        // Both values are in frames, so three samples are written as a fraction of one: at 48 kHz
        // 3 / 1,920, or about 0.0016.
        EXPECT_NEAR(ours, listed, 3.0 / (rate / 25.0)) << name << ": " << r.err;
    }
}

// --- Errors: one line on stderr, nothing on stdout, exit status 2 -------------------

struct ErrorCase {
    const char* name;
    // Shared by the tests of both tools, each of which replaces its own set of "@" words; in the
    // ltcsynth test "@" is the file to be written.
    std::vector<std::string> args;  // "@" stands for the test's good file
    const char* message;           // a part of the one line
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ScanErrorTest : public ToolsTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ScanErrorTest, OneLineExitTwo) {
    const ErrorCase c = GetParam();
    // The good file has two channels, which the message for channel 3 repeats; the mono file does
    // the same for channel 2.
    ASSERT_EQ(synth({"--duration", "1", "--channels", "2", path("good.wav")}).status, 0);
    ASSERT_EQ(synth({"--duration", "1", path("mono.wav")}).status, 0);
    std::ofstream(path("text.wav")) << "this is not audio\n";
    const std::string whole = slurp(path("good.wav"));
    // Keeps the first third of a valid file, so its header promises more samples than follow.
    // Binary mode keeps the bytes as they are.
    std::ofstream(path("cut.wav"), std::ios::binary) << whole.substr(0, whole.size() / 3);
    fs::create_directories(path("dir"));
    std::vector<std::string> args;
    for (const auto& a : c.args) {
        // Words that are not in this list are passed on unchanged, so options and fixed paths need
        // no marking.
        args.push_back(a == "@" ? path("good.wav") : a == "@text" ? path("text.wav")
                       : a == "@truncated" ? path("cut.wav") : a == "@dir" ? path("dir")
                       : a == "@svg" ? path("p.svg") : a == "@mono" ? path("mono.wav") : a);
    }
    const Result r = scan(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // Exactly one newline means one message, with no usage text or second error after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("ltcscan: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("p.svg")));
}

// BlockTooShort asks for 0.00001 s, which is 0.48 of a sample at 48 kHz. PlotTwoFiles names the
// same file twice and still counts as two. PlotNowhere and PlotOnADirectory have a good input, so
// the scan could work, and yet nothing may reach stdout when the plot cannot be written.
INSTANTIATE_TEST_SUITE_P(
    Errors, ScanErrorTest,
    ::testing::Values(
        ErrorCase{"NoSuchFile", {"/no/such/take3.wav"}, "take3.wav: cannot open: No such file or directory"},
        ErrorCase{"NotAudio", {"@text"}, "text.wav: not an audio file"},
        ErrorCase{"NoSuchChannel", {"--channel", "3", "@"}, "no channel 3: the file has 2 channel(s)"},
        ErrorCase{"ChannelZero", {"--channel", "0", "@"}, "--channel: invalid value '0'"},
        ErrorCase{"BlockTooShort", {"--block", "0.00001", "@"}, "shorter than one sample"},
        ErrorCase{"BlockNotANumber", {"--block", "abc", "@"}, "--block: invalid value 'abc'"},
        ErrorCase{"BlockSamplesZero", {"--block-samples", "0", "@"}, "--block-samples: invalid value '0'"},
        ErrorCase{"BothBlockOptions", {"--block", "1", "--block-samples", "10", "@"}, "give only one"},
        ErrorCase{"LibraryMissing", {"--library", "/no/such/lib.so", "@"}, "/no/such/lib.so: cannot load the library"},
        ErrorCase{"LibraryWithoutFunction", {"--library", EMPTY_LIBRARY_PATH, "@"}, "no function ConvertBufferToTime"},
        ErrorCase{"UnknownOption", {"--frobnicate", "@"}, "--frobnicate: unknown option"},
        ErrorCase{"MissingValue", {"@", "--channel"}, "--channel: missing value"},
        ErrorCase{"NoFile", {}, "no input file given"},
        ErrorCase{"Directory", {"@dir"}, ": cannot open: Is a directory"},
        ErrorCase{"Truncated", {"@truncated"}, "cut.wav: truncated"},
        ErrorCase{"PlotTwoFiles", {"--plot", "@svg", "@", "@"}, "--plot: draws one file; 2 given"},
        ErrorCase{"PlotNowhere", {"--plot", "/no/such/dir/p.svg", "@"}, "/no/such/dir/p.svg: cannot write: No such file"},
        ErrorCase{"PlotOnADirectory", {"--plot", "@dir", "@"}, ": cannot write: Is a directory"},
        ErrorCase{"JobsZero", {"-j", "0", "@"}, "--jobs: invalid value '0'"},
        ErrorCase{"CsvAndJson", {"--json", "--csv", "@"}, "--csv and --json: give only one"},
        ErrorCase{"HeaderAndJson", {"--header", "--json", "@"}, "--header and --json: give only one"},
        ErrorCase{"ChannelBeyondOnOneOfTwo", {"--channel", "2", "@mono"}, "no channel 2: the file has 1 channel(s)"}),
    [](const auto& tp) { return std::string(tp.param.name); });

class SynthErrorTest : public ToolsTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(SynthErrorTest, OneLineExitTwo) {
    const ErrorCase c = GetParam();
    // A file of one byte is enough here, as the Exists case depends on its being there and not on
    // its content.
    std::ofstream(path("exists.wav")) << "x";
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(a == "@" ? path("out.wav") : a == "@exists" ? path("exists.wav") : a);
    const Result r = synth(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // A refused command must not leave an output file, not even an empty one.
    EXPECT_FALSE(fs::exists(path("out.wav")));
}

// FrameBeyondRate depends on the default of 25 fps, where frames are numbered 0 to 24, so 25 is
// one too many. DropFrameAt25 uses the same default, since it gives no --fps. The gap and jump
// cases give one of two options that belong together.
INSTANTIATE_TEST_SUITE_P(
    Errors, SynthErrorTest,
    ::testing::Values(
        ErrorCase{"Exists", {"@exists"}, "exists (use --force"},
        ErrorCase{"BadFps", {"--fps", "50", "@"}, "--fps: invalid value '50': must be 23.976, 24, 25, 29.97 or 30"},
        ErrorCase{"JumpWithoutTarget", {"--jump-at", "3", "@"}, "--jump-at and --jump-to: give both"},
        ErrorCase{"GapWithoutLength", {"--gap-at", "3", "@"}, "--gap-at and --gap: give both"},
        ErrorCase{"BadFileRate", {"--file-rate", "100", "@"}, "--file-rate: invalid value '100'"},
        ErrorCase{"BadStart", {"--start", "25:00:00:00", "@"}, "--start: invalid value '25:00:00:00'"},
        ErrorCase{"FrameBeyondRate", {"--start", "00:00:00:25", "@"}, "--start: invalid value"},
        ErrorCase{"DropFrameAt25", {"--drop-frame", "@"}, "--drop-frame: only for --fps 29.97"},
        ErrorCase{"LevelAboveZero", {"--level", "3", "@"}, "--level: invalid value '3'"},
        ErrorCase{"LtcChannelBeyond", {"--channels", "2", "--ltc-channel", "3", "@"}, "the file has 2 channel(s)"},
        ErrorCase{"UnknownExtension", {"--duration", "1", "out.xyz"}, "cannot tell the format"},
        ErrorCase{"FlacFloat", {"--sample-format", "float", "out.flac"}, "cannot hold"},
        ErrorCase{"BadDuration", {"--duration", "-1", "@"}, "--duration: invalid value '-1'"},
        ErrorCase{"BadSampleFormat", {"--sample-format", "pcm8", "@"}, "--sample-format: invalid value 'pcm8'"}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(ToolsTest, ForceOverwrites) {
    // The old content is not audio, so the successful scan shows that the file was really replaced
    // and not just left alone.
    std::ofstream(path("f.wav")) << "x";
    ASSERT_EQ(synth({"--force", "--duration", "1", path("f.wav")}).status, 0);
    EXPECT_EQ(scan({path("f.wav")}).status, 0);
}

TEST_F(ToolsTest, HelpAndVersion) {
    // Both tools are held to the same version text, the one the build defines, and to printing
    // help on stdout with status 0, since asking for it is not an error.
    for (const auto& tool : {std::string(LTCSCAN_PATH), std::string(LTCSYNTH_PATH)}) {
        const Result h = run(tool, {"--help"});
        EXPECT_EQ(h.status, 0);
        EXPECT_NE(h.out.find("Usage:"), std::string::npos);
        const Result v = run(tool, {"--version"});
        EXPECT_EQ(v.status, 0);
        EXPECT_NE(v.out.find(LTCEXTRACT_VERSION_STRING), std::string::npos);
    }
}

}  // namespace
