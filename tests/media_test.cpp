// SPDX-License-Identifier: MIT
// ltcscan on the files people have: LTC that ltcsynth wrote, coded and
// wrapped by the ffmpeg tool as cameras and encoders do (MP3, AAC, Opus,
// Vorbis; MOV, MP4, MXF, MKV, Ogg), a WAV streamed to stdin. The frames sit
// where ltcsynth put them: frame k of 25 fps at 48 kHz starts at k * 1920.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio_reader.h"
#include "cli.h"
#include "ltc_signal.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 48000;
constexpr int kFrame = 1920;  // samples a frame at 25 fps
constexpr int kSeconds = 6;
constexpr int64_t kLength = int64_t{kSeconds} * kRate;
const ltctest::Timecode kStart{10, 0, 0, 0};

using Result = ltctest::ProgramResult;
using ltctest::slurp;

bool have_ffmpeg() {
    static const bool found = [] {
        const char* path = std::getenv("PATH");
        std::istringstream dirs(path ? path : "");
        for (std::string d; std::getline(dirs, d, ':');) {
            if (!d.empty() && access((fs::path(d) / "ffmpeg").c_str(), X_OK) == 0) return true;
        }
        return false;
    }();
    return found;
}

// Six seconds of LTC from 10:00:00:00 at 25 fps, 48 kHz, made once for the
// suite; each test codes it as it needs.
class MediaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("ltcextract_media_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        ltc_ = (dir_ / "ltc.wav").string();
        const Result w = ltctest::run_program({LTCSYNTH_PATH, "--duration", std::to_string(kSeconds), "--start", "10:00:00:00",
                              "--sample-format", "float", ltc_}, dir_);
        ASSERT_EQ(w.status, 0) << w.err;
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    void SetUp() override {
        if (!have_ffmpeg()) GTEST_SKIP() << "the ffmpeg tool is not installed; skipped";
    }

    static std::string path(const std::string& name) { return (dir_ / name).string(); }

    // Runs ffmpeg quietly with `args` between its options and the output.
    static void ffmpeg(const std::vector<std::string>& args, const std::string& out) {
        std::vector<std::string> a = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
        a.insert(a.end(), args.begin(), args.end());
        a.push_back(out);
        const Result r = ltctest::run_program(a, dir_);
        ASSERT_EQ(r.status, 0) << "ffmpeg " << out << ": " << r.err;
    }

    static Result scan(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), LTCSCAN_PATH);
        return ltctest::run_program(args, dir_, input);
    }

    static fs::path dir_;
    static std::string ltc_;
};

fs::path MediaTest::dir_;
std::string MediaTest::ltc_;

// Every sample of one channel, read through AudioReader to the end.
std::vector<float> read_all(ltcscan::AudioReader& audio, int channel) {
    std::vector<std::vector<float>> buffers(static_cast<std::size_t>(audio.channels()));
    std::vector<float> all;
    const std::size_t piece = 10000;
    buffers[static_cast<std::size_t>(channel)].resize(piece);
    for (int64_t at = 0;; at += static_cast<int64_t>(piece)) {
        const std::size_t got = audio.read(at, piece, {channel}, buffers, 0);
        all.insert(all.end(), buffers[static_cast<std::size_t>(channel)].begin(),
                   buffers[static_cast<std::size_t>(channel)].begin() + static_cast<std::ptrdiff_t>(got));
        if (got < piece) return all;
    }
}

// The lag (in samples, within ±max_lag) at which `coded` best matches
// `original` over `span` samples from `from`: 0 when nothing was added
// before the signal or taken from it.
int best_lag(const std::vector<float>& coded, const std::vector<float>& original, int max_lag,
             std::size_t from, std::size_t span) {
    int best = 0;
    double best_sum = -1e300;
    for (int lag = -max_lag; lag <= max_lag; ++lag) {
        double sum = 0;
        for (std::size_t i = from; i < from + span; ++i) {
            sum += static_cast<double>(coded[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + lag)]) *
                   original[i];
        }
        if (sum > best_sum) {
            best_sum = sum;
            best = lag;
        }
    }
    return best;
}

// --- A compressed stream keeps its samples' places ---------------------------------

struct CodedCase {
    const char* name;
    const char* file;
    std::vector<std::string> codec;
    int64_t length;  // samples the container lets a reader know
};

void PrintTo(const CodedCase& c, std::ostream* os) { *os << c.name; }

class CodedStreamTest : public MediaTest, public ::testing::WithParamInterface<CodedCase> {};

// An encoder puts a delay (priming) before the signal: 1105 samples for LAME,
// 1024 for AAC, 312 for Opus. Left in, it moves every frame by as much.
TEST_P(CodedStreamTest, DecoderDelayIsTakenOut) {
    const CodedCase c = GetParam();
    auto args = std::vector<std::string>{"-i", ltc_};
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    ffmpeg(args, path(c.file));
    ltcscan::AudioReader original(ltc_), coded(path(c.file));
    ASSERT_EQ(coded.rate(), kRate);
    ASSERT_EQ(coded.channels(), 1);
    const std::vector<float> a = read_all(original, 0), b = read_all(coded, 0);
    ASSERT_EQ(a.size(), static_cast<std::size_t>(kLength));
    EXPECT_TRUE(coded.length_known());
    EXPECT_EQ(coded.frames(), static_cast<int64_t>(b.size()));
    EXPECT_EQ(static_cast<int64_t>(b.size()), c.length);
    EXPECT_EQ(best_lag(b, a, 1500, kRate / 2, 9600), 0);
}

// Where a container gives no length (ADTS AAC has nowhere to note the
// encoder's delay either), what the decoder gives is read to its end.
INSTANTIATE_TEST_SUITE_P(
    Codecs, CodedStreamTest,
    ::testing::Values(CodedCase{"Mp3", "c.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, kLength},
                      CodedCase{"AacInM4a", "c.m4a", {"-c:a", "aac", "-b:a", "128k"}, kLength},
                      CodedCase{"OpusInOgg", "c.ogg", {"-c:a", "libopus", "-b:a", "64k"}, kLength},
                      CodedCase{"VorbisInOgg", "v.ogg", {"-c:a", "libvorbis"}, kLength},
                      CodedCase{"OpusInMkv", "c.mkv", {"-c:a", "libopus", "-b:a", "64k"}, kLength},
                      // The edit list ends the track where the signal did,
                      // not a padded Opus frame later.
                      CodedCase{"OpusInMp4", "c.mp4", {"-c:a", "libopus", "-b:a", "64k"}, kLength}),
    [](const auto& tp) { return std::string(tp.param.name); });

// --- Reading back ----------------------------------------------------------------------

struct BackCase {
    const char* name;
    const char* file;
    std::vector<std::string> codec;
    // The same samples; otherwise the same places: an AAC decoder started
    // elsewhere fills its noise-coded bands with other noise.
    bool exact;
};

void PrintTo(const BackCase& c, std::ostream* os) { *os << c.name; }

class ReadBackTest : public MediaTest, public ::testing::WithParamInterface<BackCase> {};

// A read far behind the last is sought (MOV/MP4: by timestamp, a second
// early) or decoded again from the start (MP3, Ogg, MKV): either way the
// samples are those a forward read gave, at the same places.
TEST_P(ReadBackTest, ASecondReadAgainIsTheSame) {
    const BackCase c = GetParam();
    auto args = std::vector<std::string>{"-i", ltc_};
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    ffmpeg(args, path(c.file));
    ltcscan::AudioReader forward(path(c.file));
    const std::vector<float> all = read_all(forward, 0);
    ASSERT_GE(all.size(), static_cast<std::size_t>(kLength));

    ltcscan::AudioReader audio(path(c.file));
    std::vector<std::vector<float>> buffers(1, std::vector<float>(static_cast<std::size_t>(kRate)));
    // Near the end first; then more than the few seconds kept behind, where
    // a seek has a second to settle before the place (62407, 60007) and
    // where it has not (4800); and a read within what is kept (3 s).
    ASSERT_EQ(audio.read(5 * kRate + 24000, 1000, {0}, buffers, 0), 1000u);
    for (const int64_t start : {int64_t{62407}, int64_t{5 * kRate + 24000}, int64_t{60007}, int64_t{3 * kRate},
                                int64_t{4800}}) {
        ASSERT_EQ(audio.read(start, kRate / 2, {0}, buffers, 0), static_cast<std::size_t>(kRate / 2));
        const std::vector<float> again(buffers[0].begin(), buffers[0].begin() + kRate / 2);
        const std::vector<float> first(all.begin() + start, all.begin() + start + kRate / 2);
        if (c.exact) {
            EXPECT_EQ(again, first) << "from sample " << start;
        } else {
            EXPECT_EQ(best_lag(again, first, 200, 1000, 9600), 0) << "from sample " << start;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Containers, ReadBackTest,
    ::testing::Values(BackCase{"AacInMp4", "b.mp4", {"-c:a", "aac"}, false},
                      BackCase{"PcmInMov", "b.mov", {"-c:a", "pcm_s24le"}, true},
                      BackCase{"Mp3", "b.mp3", {"-c:a", "libmp3lame"}, true},
                      BackCase{"OpusInOgg", "b.ogg", {"-c:a", "libopus"}, true},
                      BackCase{"FlacInMkv", "b.mkv", {"-c:a", "flac"}, true},
                      // Matroska times packets to the millisecond: an AAC
                      // frame is 21.33 ms, so its timestamps cannot place it.
                      BackCase{"AacInMkv", "b2.mkv", {"-c:a", "aac"}, true}),
    [](const auto& tp) { return std::string(tp.param.name); });

// --- Camera files through ltcscan -----------------------------------------------------------

// Each block's frame from --json: its timecode and the sample it starts at.
struct BlockFrame {
    std::string timecode;
    long long start;
};

std::vector<BlockFrame> block_frames(const std::string& json) {
    static const std::string before = "\"timecode\": \"", after = "\", \"frame_start_sample\": ";
    std::vector<BlockFrame> v;
    for (std::size_t at = json.find(before); at != std::string::npos; at = json.find(before, at + 1)) {
        const std::size_t tc = at + before.size(), end = json.find('"', tc);
        if (end == std::string::npos || json.compare(end, after.size(), after) != 0) continue;
        v.push_back({json.substr(tc, end - tc), std::stoll(json.substr(end + after.size()))});
    }
    return v;
}

// Every block's frame is one ltcsynth wrote, starting where it put it (to a
// sample or two through a lossy codec); a codec may blur the very first one,
// so a block may give the frame after it.
// `first_of_block`: each is one of its block's first two frames (a signal
// with frames that do not read gives a later one).
void expect_frames_where_written(const std::string& json, bool first_of_block = true,
                                 const ltctest::Timecode& start = kStart) {
    const auto frames = block_frames(json);
    EXPECT_GE(frames.size(), static_cast<std::size_t>(kSeconds - 1)) << json;
    for (const BlockFrame& f : frames) {
        const long long k = std::llround(static_cast<double>(f.start) / kFrame);
        std::ostringstream tc;
        tc << ltctest::advance(start, static_cast<int>(k), 25);
        EXPECT_EQ(f.timecode, tc.str()) << "frame starting at " << f.start;
        EXPECT_NEAR(f.start, k * kFrame, 2) << f.timecode;
        if (first_of_block) {
            EXPECT_EQ(k % 25 <= 1, true) << "not a block's first frames: " << f.timecode;
        }
    }
}

struct CameraCase {
    const char* name;
    const char* file;
    std::vector<std::string> layout;  // ffmpeg's options after the inputs
    const char* carrying;             // the channel the summary names
    std::vector<std::string> pick;    // options that read the LTC track alone
    bool lossless;                    // the first frame is whole, as written
};

void PrintTo(const CameraCase& c, std::ostream* os) { *os << c.name; }

class CameraFileTest : public MediaTest, public ::testing::WithParamInterface<CameraCase> {};

// Picture, a stereo sound track and LTC on a second audio track, as cameras
// and recorders write them. The LTC is found on the channel after the
// sound's, and read alone with --stream 2.
TEST_P(CameraFileTest, TimecodeOnTheSecondTrack) {
    const CameraCase c = GetParam();
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=64x64:rate=25:duration=6",
                                     "-f", "lavfi", "-i", "sine=frequency=440:duration=6:sample_rate=48000",
                                     "-i", ltc_, "-map", "0:v", "-map", "1:a", "-map", "2:a", "-ac:a:0", "2"};
    args.insert(args.end(), c.layout.begin(), c.layout.end());
    ffmpeg(args, path(c.file));

    const Result all = scan({"--json", path(c.file)});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_NE(all.err.find(std::string("timecode on channel ") + c.carrying), std::string::npos) << all.err;
    if (c.lossless) {
        EXPECT_NE(all.err.find("at the first sample 10:00:00:00 +0 samples"), std::string::npos) << all.err;
    }
    expect_frames_where_written(all.out);

    auto pick = c.pick;
    pick.insert(pick.end(), {"--json", path(c.file)});
    const Result one = scan(pick);
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("\"channel_count\": 1"), std::string::npos) << one.out.substr(0, 200);
    expect_frames_where_written(one.out);
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, CameraFileTest,
    ::testing::Values(
        CameraCase{"MovPcm", "cam.mov", {"-c:v", "mjpeg", "-c:a", "pcm_s24le"}, "3", {"--stream", "2"}, true},
        CameraCase{"Mp4Aac", "cam.mp4", {"-c:v", "mpeg4", "-c:a", "aac", "-b:a", "192k"}, "3", {"--stream", "2"}, false},
        // MXF holds one mono track a channel.
        CameraCase{"MxfPcm", "cam.mxf", {"-c:v", "mpeg2video", "-c:a", "pcm_s24le", "-ac:a:0", "1", "-f", "mxf"},
                   "2", {"--stream", "2", "--channel", "1"}, true}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A sound track that stops after a second, before the LTC track: the scan
// seeks on past its end (nothing of it to wait for) and reads the LTC to
// its own end; the first track is silence after its end.
TEST_F(MediaTest, ATrackEndingEarly) {
    ffmpeg({"-f", "lavfi", "-i", "sine=duration=1:sample_rate=48000", "-i", ltc_, "-map", "0:a", "-map", "1:a",
            "-c:a", "pcm_s16le"}, path("early.mov"));
    const Result r = scan({"--json", path("early.mov")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("timecode on channel 2"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("6 block(s) read, 6 with timecode"), std::string::npos) << r.err;
    expect_frames_where_written(r.out);

    ltcscan::AudioReader audio(path("early.mov"));
    std::vector<std::vector<float>> buffers(2, std::vector<float>(1000, 1.0f));
    ASSERT_EQ(audio.read(3 * kRate, 1000, {0, 1}, buffers, 0), 1000u);
    EXPECT_EQ(buffers[0], std::vector<float>(1000, 0.0f));
    EXPECT_NE(buffers[1], std::vector<float>(1000, 0.0f));
}

// --- Frames a lossy codec leaves rough ----------------------------------------------------

// Twenty seconds of ltcsynth's LTC through Opus: some frames come back so
// rough that the library gives them only partway into the next frame, or not
// at all, while the signal runs on at its level. None of them is a
// discontinuity or the timecode's end; every frame placed is where it was
// written. (At 64 kbit/s one of the last frames does not read.) At 32 kbit/s
// whole stretches do not read, and show as gaps the timecode ran on through,
// or as its end; but no frame is placed anywhere else than where it was
// written, so that nothing reads as a jump or repeat.
struct RoughCase {
    const char* name;
    const char* bitrate;
    bool reads_through = true;  // every block's first frames read
    const char* start = "10:00:00:00";
    ltctest::Timecode first = kStart;
};

void PrintTo(const RoughCase& c, std::ostream* os) { *os << c.name; }

class RoughFrameTest : public MediaTest, public ::testing::WithParamInterface<RoughCase> {};

TEST_P(RoughFrameTest, NoDiscontinuityNorEarlyStop) {
    const RoughCase c = GetParam();
    const std::string wav = path("long.wav"), coded = path(std::string("rough_") + c.name + ".ogg");
    const Result w = ltctest::run_program({LTCSYNTH_PATH, "--force", "--duration", "20", "--start", c.start, "--sample-format",
                          "float", wav}, dir_);
    ASSERT_EQ(w.status, 0) << w.err;
    ffmpeg({"-i", wav, "-c:a", "libopus", "-b:a", c.bitrate}, coded);
    const Result r = scan({"--json", coded});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("jump"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("repeat"), std::string::npos) << r.err;
    expect_frames_where_written(r.out, c.reads_through, c.first);
    if (!c.reads_through) return;
    EXPECT_NE(r.err.find("20 block(s) read, 20 with timecode; 25 fps"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no discontinuity"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("stops"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("\"stops_early\": false"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Opus, RoughFrameTest,
                         ::testing::Values(RoughCase{"At32k", "32k", false, "10:02:50:00", {10, 2, 50, 0}},
                                           RoughCase{"At64k", "64k"},
                                           RoughCase{"At128k", "128k"}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// --- Streams without a length --------------------------------------------------------

// ffmpeg writing WAV to a pipe cannot go back to fill in the length: the
// header says 0xFFFFFFFF bytes. Read from stdin, or kept in a file, the audio
// is read to its end and gives what the WAV itself gives.
TEST_F(MediaTest, StreamedWavReadToItsEnd) {
    const Result piped = ltctest::run_program({"sh", "-c", "ffmpeg -nostdin -v error -i \"$1\" -c:a pcm_s16le -f wav - > \"$2\"", "sh",
                              ltc_, path("streamed.wav")}, dir_);
    ASSERT_EQ(piped.status, 0) << piped.err;
    ASSERT_EQ(slurp(path("streamed.wav")).substr(4, 4), std::string(4, '\xff'));
    const Result from_wav = scan({"--json", ltc_});
    ASSERT_EQ(from_wav.status, 0) << from_wav.err;

    for (const auto& args : {std::vector<std::string>{"--json", "-"}, std::vector<std::string>{"--json", path("streamed.wav")}}) {
        const Result r = scan(args, path("streamed.wav"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("truncated"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("\"samples\": " + std::to_string(kLength)), std::string::npos) << r.out.substr(0, 200);
        EXPECT_NE(r.err.find("6 block(s) read, 6 with timecode"), std::string::npos) << r.err;
        expect_frames_where_written(r.out);
        EXPECT_EQ(block_frames(r.out).size(), block_frames(from_wav.out).size());
    }
}

// --- Errors ---------------------------------------------------------------------------------------

struct MediaError {
    const char* name;
    std::vector<std::string> args;  // "@name" is a file the test made
    const char* message;
};

void PrintTo(const MediaError& c, std::ostream* os) { *os << c.name; }

class MediaErrorTest : public MediaTest, public ::testing::WithParamInterface<MediaError> {};

TEST_P(MediaErrorTest, OneLineExitTwo) {
    const MediaError c = GetParam();
    ffmpeg({"-i", ltc_, "-f", "lavfi", "-i", "sine=duration=1", "-map", "0:a", "-map", "1:a", "-c:a", "pcm_s16le"},
           path("two.mov"));
    ffmpeg({"-i", ltc_, "-f", "lavfi", "-i", "sine=duration=1:sample_rate=44100", "-map", "0:a", "-map", "1:a",
            "-c:a", "pcm_s16le"}, path("rates.mkv"));
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x32:duration=1", "-c:v", "mpeg4"}, path("picture.mp4"));
    const std::string mov = slurp(path("two.mov"));
    std::ofstream(path("cut.mov"), std::ios::binary) << mov.substr(0, mov.size() / 2);  // no index left
    std::ofstream(path("empty.wav"), std::ios::binary) << "";
    std::vector<std::string> args;
    std::string input;
    for (const auto& a : c.args) {
        if (a == "<empty") {
            input = path("empty.wav");
            continue;
        }
        args.push_back(a[0] == '@' ? path(a.substr(1)) : a);
    }
    const Result r = scan(args, input);
    EXPECT_EQ(r.status, ltctools::kExitTrouble) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("ltcscan: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Errors, MediaErrorTest,
    ::testing::Values(
        MediaError{"NoSuchStream", {"--stream", "3", "@two.mov"}, "two.mov: no stream 3: the file has 2 audio stream(s)"},
        MediaError{"NoSecondStreamInAWav", {"--stream", "2", "@ltc.wav"}, "no stream 2: the file has 1 audio stream(s)"},
        MediaError{"ChannelBeyondTheStream", {"--stream", "2", "--channel", "2", "@two.mov"},
                   "no channel 2: the file has 1 channel(s)"},
        MediaError{"StreamZero", {"--stream", "0", "@two.mov"}, "--stream: invalid value '0'"},
        MediaError{"StreamsAtTwoRates", {"@rates.mkv"}, "audio streams at 48000 and 44100 Hz: read one with --stream N"},
        MediaError{"PictureOnly", {"@picture.mp4"}, "picture.mp4: not an audio file: it holds no audio stream"},
        MediaError{"MovCutInHalf", {"@cut.mov"}, "cut.mov: not an audio file"},
        MediaError{"NothingOnStdin", {"-", "<empty"}, "-: not an audio file"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Two streams at two rates: each read alone, at its own rate.
TEST_F(MediaTest, OneStreamOfTwoRates) {
    ffmpeg({"-i", ltc_, "-f", "lavfi", "-i", "sine=duration=1:sample_rate=44100", "-map", "1:a", "-map", "0:a",
            "-c:a", "pcm_s16le"}, path("rates2.mkv"));
    const Result r = scan({"--stream", "2", "--json", path("rates2.mkv")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"sample_rate\": 48000"), std::string::npos);
    expect_frames_where_written(r.out);
    EXPECT_EQ(scan({"--stream", "1", path("rates2.mkv")}).status, ltctools::kExitNotFound);
}

}  // namespace
