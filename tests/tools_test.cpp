// SPDX-License-Identifier: MIT
// ltcsynth and ltcscan as their users run them: files written by one, read by
// the other and by the real recordings; each error and its exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ltc_signal.h"
#include "recordings.h"

namespace {

namespace fs = std::filesystem;
using ltctest::Timecode;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
    std::vector<std::string> lines() const {
        std::vector<std::string> v;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    }
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs a program with stdout and stderr captured in files (no shell).
Result run(const std::string& program, const std::vector<std::string>& args) {
    const fs::path dir = fs::temp_directory_path();
    const fs::path out = dir / ("tools_test_out_" + std::to_string(getpid()));
    const fs::path err = dir / ("tools_test_err_" + std::to_string(getpid()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

Result synth(const std::vector<std::string>& args) { return run(LTCSYNTH_PATH, args); }
Result scan(const std::vector<std::string>& args) { return run(LTCSCAN_PATH, args); }

class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ltcextract_tools_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

// --- ltcsynth written, ltcscan read -------------------------------------------

struct RoundTrip {
    const char* name;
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
// second, so every line is the start plus that many seconds.
TEST_P(RoundTripTest, ScanReadsWhatSynthWrote) {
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
    ASSERT_EQ(lines.size(), 3u) << r.out;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        char expected_start[32];
        std::snprintf(expected_start, sizeof expected_start, "%zu.000\t", k);
        EXPECT_EQ(lines[k].substr(0, 6), expected_start) << lines[k];
        if (c.fps > 0) {
            std::ostringstream tc;
            tc << ltctest::advance(c.start, static_cast<int>(k) * c.fps, c.fps);
            EXPECT_EQ(lines[k].substr(6), tc.str()) << "block " << k;
        } else {
            EXPECT_NE(lines[k].substr(6), "-") << "block " << k;
        }
    }
    std::ostringstream first;
    first << c.start;
    EXPECT_EQ(lines[0].substr(6), first.str());
    EXPECT_NE(r.err.find("3 block(s) read, 3 with timecode"), std::string::npos) << r.err;
}

const std::vector<std::string> kThreeSeconds = {"--duration", "3", "--start", "10:00:00:00"};

std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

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
        RoundTrip{"StartNearMidnight", "a.wav", {"--duration", "3", "--start", "23:59:58:00"}, {},
                  25, {23, 59, 58, 0}},
        RoundTrip{"BlockSamples", "a.wav", kThreeSeconds, {"--block-samples", "48000"}, 25,
                  {10, 0, 0, 0}}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(ToolsTest, SilentChannelGivesDashesAndExitOne) {
    ASSERT_EQ(synth({"--duration", "2", "--channels", "2", "--ltc-channel", "2", path("s.wav")}).status, 0);
    const Result r = scan({path("s.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "0.000\t-\n1.000\t-\n");
    EXPECT_NE(r.err.find("no timecode found"), std::string::npos) << r.err;
}

// Backwards, the first frame completed in each block is the latest time in it.
TEST_F(ToolsTest, ReversedFileGivesFallingTimes) {
    ASSERT_EQ(synth({"--duration", "2", "--start", "10:00:00:00", "--reverse", path("r.wav")}).status, 0);
    const Result r = scan({path("r.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "0.000\t10:00:01:24");
    EXPECT_EQ(lines[1], "1.000\t10:00:00:24");
}

TEST_F(ToolsTest, JsonLines) {
    ASSERT_EQ(synth({"--duration", "1.5", "--start", "01:02:03:04", path("j.wav")}).status, 0);
    const Result r = scan({"--json", "--block", "0.5", path("j.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], R"({"block": 0, "start_sample": 0, "start_seconds": 0.0, "timecode": "01:02:03:04"})");
    EXPECT_EQ(lines[1], R"({"block": 1, "start_sample": 24000, "start_seconds": 0.5, "timecode": "01:02:03:17"})");
    EXPECT_EQ(lines[2], R"({"block": 2, "start_sample": 48000, "start_seconds": 1.0, "timecode": "01:02:04:04"})");
}

TEST_F(ToolsTest, JsonNullWhenNothingFound) {
    ASSERT_EQ(synth({"--duration", "1", "--channels", "2", "--ltc-channel", "2", path("n.wav")}).status, 0);
    const Result r = scan({"--json", path("n.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "{\"block\": 0, \"start_sample\": 0, \"start_seconds\": 0.0, \"timecode\": null}\n");
}

// A last block shorter than the others is read too.
TEST_F(ToolsTest, ShortLastBlockIsRead) {
    ASSERT_EQ(synth({"--duration", "2.5", path("p.wav")}).status, 0);
    const Result r = scan({path("p.wav")});
    ASSERT_EQ(r.status, 0);
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "2.000\t00:00:02:00");
}

// --- The real recordings ----------------------------------------------------------

TEST(ToolsRecordings, ScanFindsTheListedFirstFrameOnBothChannels) {
    const auto dir = ltctest::recordings_dir();
    if (!dir) GTEST_SKIP() << "../shared/recordings not found beside the project; skipped";
    for (const auto& name : ltctest::recording_names()) {
        const auto dump = ltctest::read_dump(*dir / (name + ".ltcdump"));
        std::ostringstream first;
        first << dump.front().timecode;
        for (const char* channel : {"1", "2"}) {
            const Result r = scan({"--channel", channel, (*dir / name).string()});
            ASSERT_EQ(r.status, 0) << name << ": " << r.err;
            const auto lines = r.lines();
            ASSERT_GE(lines.size(), 10u) << name;
            EXPECT_EQ(lines[0], "0.000\t" + first.str()) << name << " channel " << channel;
            int found = 0;
            for (const auto& l : lines) found += l.back() != '-' ? 1 : 0;
            EXPECT_GE(found, static_cast<int>(lines.size()) - 2) << name;
        }
    }
}

// --- Errors: one line on stderr, nothing on stdout, exit status 2 -------------------

struct ErrorCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the test's good file
    const char* message;           // a part of the one line
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ScanErrorTest : public ToolsTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ScanErrorTest, OneLineExitTwo) {
    const ErrorCase c = GetParam();
    ASSERT_EQ(synth({"--duration", "1", "--channels", "2", path("good.wav")}).status, 0);
    std::ofstream(path("text.wav")) << "this is not audio\n";
    std::vector<std::string> args;
    for (const auto& a : c.args) {
        args.push_back(a == "@" ? path("good.wav") : a == "@text" ? path("text.wav") : a);
    }
    const Result r = scan(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("ltcscan: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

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
        ErrorCase{"TwoFiles", {"@", "@"}, "only one file"}),
    [](const auto& tp) { return std::string(tp.param.name); });

class SynthErrorTest : public ToolsTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(SynthErrorTest, OneLineExitTwo) {
    const ErrorCase c = GetParam();
    std::ofstream(path("exists.wav")) << "x";
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(a == "@" ? path("out.wav") : a == "@exists" ? path("exists.wav") : a);
    const Result r = synth(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("out.wav")));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, SynthErrorTest,
    ::testing::Values(
        ErrorCase{"Exists", {"@exists"}, "exists (use --force"},
        ErrorCase{"BadFps", {"--fps", "50", "@"}, "--fps: invalid value '50': must be 24, 25, 29.97 or 30"},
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
    std::ofstream(path("f.wav")) << "x";
    ASSERT_EQ(synth({"--force", "--duration", "1", path("f.wav")}).status, 0);
    EXPECT_EQ(scan({path("f.wav")}).status, 0);
}

TEST_F(ToolsTest, HelpAndVersion) {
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
