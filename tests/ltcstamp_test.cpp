// SPDX-License-Identifier: MIT
// ltcstamp as its users run it: files ltcsynth wrote, stamped, and read back
// by FFmpeg's ffprobe, MediaInfo and Python's XML parser; recorders' chunks
// kept byte for byte; malformed files refused; the safe writing under a
// read-only folder and a full filesystem; the line-up of several files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "recordings.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using ltctest::slurp;

// --- programs -------------------------------------------------------------

using Result = ltctest::ProgramResult;

Result run(const std::vector<std::string>& words) { return Result{ltctest::run_program(words, fs::temp_directory_path())}; }

// The words that start one of the project's tools: a cross build's start
// under the emulator its tests run under.
std::vector<std::string> tool(const char* program) {
    std::vector<std::string> words;
#ifdef LTCEXTRACT_TOOLS_EMULATOR
    std::istringstream emulator(LTCEXTRACT_TOOLS_EMULATOR);
    for (std::string w; emulator >> w;) words.push_back(w);
#endif
    words.push_back(program);
    return words;
}

Result run_tool(const char* program, const std::vector<std::string>& args) {
    auto words = tool(program);
    words.insert(words.end(), args.begin(), args.end());
    return run(words);
}

Result synth(const std::vector<std::string>& args) { return run_tool(LTCSYNTH_PATH, args); }
Result stamp(const std::vector<std::string>& args) { return run_tool(LTCSTAMP_PATH, args); }

bool have(const char* program) { return program[0] != '\0'; }

std::vector<std::string> split(const std::string& line, char sep = '\t') {
    std::vector<std::string> v;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, sep);) v.push_back(f);
    return v;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// --- a WAVE file's chunks, read and made apart from the tool ----------------

struct TestChunk {
    std::string id;
    std::string data;
    bool operator==(const TestChunk& o) const { return id == o.id && data == o.data; }
};

uint32_t u32(const std::string& s, std::size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s.at(at + static_cast<std::size_t>(i)));
    return v;
}

uint64_t u64(const std::string& s, std::size_t at) { return u32(s, at) | static_cast<uint64_t>(u32(s, at + 4)) << 32; }

std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xFF);
    return s;
}


// The chunks in order; RF64's data size from ds64.
std::vector<TestChunk> chunks_of(const std::string& file) {
    std::vector<TestChunk> v;
    uint64_t ds64_data = 0;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::string id = file.substr(at, 4);
        uint64_t size = u32(file, at + 4);
        if (id == "ds64") ds64_data = u64(file, at + 16);
        if (size == 0xFFFFFFFFu && id == "data") size = ds64_data;
        v.push_back({id, file.substr(at + 8, static_cast<std::size_t>(size))});
        at += 8 + static_cast<std::size_t>(size) + (size & 1);
    }
    return v;
}

const TestChunk* find(const std::vector<TestChunk>& chunks, const std::string& id) {
    for (const auto& c : chunks) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

// A RIFF file of these chunks, each padded to an even length.
std::string riff_of(const std::vector<TestChunk>& chunks, const char* magic = "RIFF") {
    std::string body = "WAVE";
    for (const auto& c : chunks) {
        body += c.id + le32(static_cast<uint32_t>(c.data.size())) + c.data;
        if (c.data.size() & 1) body += '\0';
    }
    return magic + le32(static_cast<uint32_t>(body.size())) + body;
}

// The bext TimeReference, read at its offset.
uint64_t time_reference_of(const std::string& bext) { return u64(bext, 338); }

// A bext chunk as a recorder writes one: description, originator, coding history.
std::string recorder_bext() {
    std::string b(602, '\0');
    const std::string description = "sSCENE=12A\r\nsTAKE=3\r\nsTAPE=DAY04\r\n";
    b.replace(0, description.size(), description);
    b.replace(256, 12, "Sound Device");
    b.replace(320, 18, "2027-01-0409:15:00");
    b[346] = 1;  // version 1
    return b + "A=PCM,F=48000,W=16,M=mono,T=recorder\r\n";
}

std::string recorder_ixml() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<BWFXML>\r\n<IXML_VERSION>2.10</IXML_VERSION>\r\n"
           "<PROJECT>Harbour</PROJECT>\r\n<SCENE>12A</SCENE>\r\n<TAKE>3</TAKE>\r\n<TAPE>DAY04</TAPE>\r\n"
           "<!-- a <SPEED> in a comment is no element -->\r\n"
           "<SPEED>\r\n<NOTE>pull-down off</NOTE>\r\n<MASTER_SPEED>25/1</MASTER_SPEED>\r\n"
           "<TIMECODE_RATE>24/1</TIMECODE_RATE>\r\n<TIMECODE_FLAG/>\r\n</SPEED>\r\n"
           "<TRACK_LIST><TRACK_COUNT>1</TRACK_COUNT><TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX>"
           "<NAME>LTC</NAME></TRACK></TRACK_LIST>\r\n</BWFXML>\r\n" +
           std::string(37, '\0');  // the space recorders keep for a longer document
}

// --- the truth: a label's samples since midnight, in real time --------------

struct Rate {
    const char* fps_arg;  // ltcsynth's --fps
    int base;
    bool ntsc;  // a 1000/1001 rate
    bool drop;
    const char* ixml_rate;
    const char* stamp_fps;  // ltcstamp's name for it
};

const Rate k23976{"23.976", 24, true, false, "24000/1001", "23.976"};
const Rate k24{"24", 24, false, false, "24/1", "24"};
const Rate k25{"25", 25, false, false, "25/1", "25"};
const Rate k2997df{"29.97", 30, true, true, "30000/1001", "29.97df"};
const Rate k2997{"29.97", 30, true, false, "30000/1001", "29.97"};
const Rate k30{"30", 30, false, false, "30/1", "30"};

// Frames from midnight to h:m:s:f, drop-frame labels counted with their drops.
int64_t frames_to(int h, int m, int s, int f, const Rate& r) {
    const int64_t minutes = 60 * h + m;
    int64_t n = (3600LL * h + 60LL * m + s) * r.base + f;
    if (r.drop) n -= 2 * (minutes - minutes / 10);
    return n;
}

// The nearest sample to a frame's start, in exact integers; the cases are
// chosen so that no start lies half way between two samples.
int64_t samples_to(int64_t frames, const Rate& r, int rate) {
    const int64_t num = frames * rate * (r.ntsc ? 1001 : 1);
    const int64_t den = r.base * (r.ntsc ? 1000 : 1);
    EXPECT_NE((2 * num) % (2 * den), den) << "a start half way between samples: choose another";
    return (2 * num + den) / (2 * den);
}

struct Label {
    int h, m, s, f;
    std::string text(bool drop) const {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d%c%02d", h, m, s, drop ? ';' : ':', f);
        return buf;
    }
};

// Fields of ltcstamp's line used before the line-up's tests name them all.
constexpr std::size_t kChannelField = 1, kTimeRefField = 6, kOutputField = 13;

// --- the readers: ffprobe, MediaInfo, Python ------------------------------

std::optional<uint64_t> ffprobe_time_reference(const fs::path& file) {
    const Result r = run({FFPROBE_PATH, "-v", "error", "-show_entries", "format_tags=time_reference", "-of",
                          "default=nw=1:nk=1", file.string()});
    if (r.status != 0 || r.out.empty()) return std::nullopt;
    return std::stoull(r.out);
}

std::optional<uint64_t> mediainfo_time_reference(const fs::path& file) {
    const Result r = run({MEDIAINFO_PATH, "--Details=1", file.string()});
    for (const auto& line : r.lines()) {
        const auto at = line.find("TimeReference:");
        if (at != std::string::npos) return std::stoull(line.substr(at + 14));
    }
    return std::nullopt;
}

// Every leaf element of the file's iXML as PATH=TEXT, parsed by Python's
// XML parser from the chunk it finds itself.
const char* const kIxmlLeaves = R"(
import struct, sys, xml.etree.ElementTree as ET
d = open(sys.argv[1], 'rb').read()
i = 12
while i + 8 <= len(d):
    cid, n = d[i:i+4], struct.unpack('<I', d[i+4:i+8])[0]
    if cid == b'iXML':
        root = ET.fromstring(d[i+8:i+8+n].rstrip(b'\0'))
        def walk(e, path):
            if len(e) == 0: print(path + '=' + (e.text or ''))
            for c in e: walk(c, path + '/' + c.tag)
        walk(root, root.tag)
        break
    if n == 0xFFFFFFFF: break
    i += 8 + n + (n & 1)
)";

std::map<std::string, std::string> ixml_leaves(const fs::path& file) {
    std::map<std::string, std::string> leaves;
    const Result r = run({PYTHON3_PATH, "-c", kIxmlLeaves, file.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const auto& line : r.lines()) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) leaves.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return leaves;
}

// The PCM as FFmpeg decodes it, as an MD5 sum.
std::string pcm_md5(const fs::path& file) {
    const Result r = run({FFMPEG_PATH, "-v", "error", "-i", file.string(), "-map", "0:a", "-f", "md5", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

class StampTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ltcextract_stamp_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::permissions(dir_, fs::perms::all, fs::perm_options::add);  // for the unprivileged user
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    fs::path path(const std::string& name) const { return dir_ / name; }

    // ltcsynth's file, stopping the test where it fails.
    fs::path made(const std::string& name, const std::vector<std::string>& args) {
        auto a = args;
        a.push_back(path(name).string());
        const Result w = synth(a);
        EXPECT_EQ(w.status, 0) << w.err;
        return path(name);
    }

    fs::path dir_;
};

// --- the time reference, to the sample --------------------------------------

struct TimeCase {
    const char* name;
    Rate rate;
    int sample_rate;
    Label start;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class TimeReferenceTest : public StampTest, public ::testing::WithParamInterface<TimeCase> {};

// Each file starts a minute boundary two seconds in, at a minute that is not
// a tenth, so that the scan tells drop-frame from non-drop on its own. The
// 96 kHz cases pass 2^32 samples, so iXML's HI half is not 0.
TEST_P(TimeReferenceTest, ReadersGiveTheGeneratorsTimeToTheSample) {
    const TimeCase c = GetParam();
    const Label& l = c.start;
    std::vector<std::string> args = {"--fps", c.rate.fps_arg, "--rate", std::to_string(c.sample_rate), "--start",
                                     l.text(false), "--duration", "4"};
    if (c.rate.drop) args.push_back("--drop-frame");
    const fs::path in = made("take.wav", args);
    const Result r = stamp({in.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path out = path("take.stamped.wav");
    const auto truth = static_cast<uint64_t>(samples_to(frames_to(l.h, l.m, l.s, l.f, c.rate), c.rate, c.sample_rate));

    EXPECT_EQ(ffprobe_time_reference(out), truth);
    if (have(MEDIAINFO_PATH)) {
        EXPECT_EQ(mediainfo_time_reference(out), truth);
    } else {
        std::cout << "mediainfo not installed: its reading is not checked\n";
    }
    const auto leaves = ixml_leaves(out);
    EXPECT_EQ(leaves.at("BWFXML/SPEED/TIMECODE_RATE"), c.rate.ixml_rate);
    EXPECT_EQ(leaves.at("BWFXML/SPEED/TIMECODE_FLAG"), c.rate.drop ? "DF" : "NDF");
    EXPECT_EQ(leaves.at("BWFXML/SPEED/FILE_SAMPLE_RATE"), std::to_string(c.sample_rate));
    EXPECT_EQ(leaves.at("BWFXML/SPEED/TIMESTAMP_SAMPLE_RATE"), std::to_string(c.sample_rate));
    EXPECT_EQ(std::stoull(leaves.at("BWFXML/SPEED/TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI")) << 32 |
                  std::stoull(leaves.at("BWFXML/SPEED/TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO")),
              truth);
    EXPECT_EQ(pcm_md5(out), pcm_md5(in));
    EXPECT_EQ(find(chunks_of(slurp(out)), "data")->data, find(chunks_of(slurp(in)), "data")->data);

    const auto f = split(r.lines().at(0));
    ASSERT_EQ(f.size(), 14u) << r.out;
    EXPECT_EQ(f[2], c.rate.stamp_fps);
    EXPECT_EQ(f[4], l.text(c.rate.drop));
    EXPECT_EQ(f[6], std::to_string(truth));
}

INSTANTIATE_TEST_SUITE_P(
    Rates, TimeReferenceTest,
    ::testing::Values(TimeCase{"r23976_44k", k23976, 44100, {1, 1, 58, 3}},
                      TimeCase{"r23976_48k", k23976, 48000, {10, 1, 58, 0}},
                      TimeCase{"r23976_96k", k23976, 96000, {23, 1, 58, 5}},
                      TimeCase{"r24_44k", k24, 44100, {1, 2, 58, 2}},
                      TimeCase{"r24_48k", k24, 48000, {12, 3, 58, 0}},
                      TimeCase{"r24_96k", k24, 96000, {22, 59, 58, 7}},
                      TimeCase{"r25_44k", k25, 44100, {0, 59, 58, 0}},
                      TimeCase{"r25_48k", k25, 48000, {10, 4, 58, 12}},
                      TimeCase{"r25_96k", k25, 96000, {23, 58, 58, 24}},
                      TimeCase{"r2997df_44k", k2997df, 44100, {1, 0, 58, 0}},
                      TimeCase{"r2997df_48k", k2997df, 48000, {10, 7, 58, 2}},
                      TimeCase{"r2997df_96k", k2997df, 96000, {23, 8, 58, 17}},
                      TimeCase{"r2997ndf_44k", k2997, 44100, {1, 5, 58, 1}},
                      TimeCase{"r2997ndf_48k", k2997, 48000, {10, 6, 58, 29}},
                      TimeCase{"r2997ndf_96k", k2997, 96000, {21, 3, 58, 11}},
                      TimeCase{"r30_44k", k30, 44100, {2, 4, 58, 0}},
                      TimeCase{"r30_48k", k30, 48000, {10, 5, 58, 9}},
                      TimeCase{"r30_96k", k30, 96000, {23, 59, 58, 3}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// LTC that starts 2.5 s in: the time at the first sample is its first
// frame's, 2.5 s of samples back.
TEST_F(StampTest, LtcThatStartsLateIsCountedBack) {
    struct Case {
        Rate rate;
        int sample_rate;
    };
    for (const Case c : {Case{k25, 48000}, Case{k2997df, 44100}, Case{k23976, 96000}}) {
        std::vector<std::string> args = {"--fps", c.rate.fps_arg, "--rate", std::to_string(c.sample_rate), "--start",
                                         "10:00:00:00", "--duration", "4", "--force"};
        if (c.rate.drop) args.push_back("--drop-frame");
        const fs::path ltc = made("ltc.wav", args);
        auto chunks = chunks_of(slurp(ltc));
        const auto silence = static_cast<std::size_t>(2.5 * c.sample_rate) * 2;  // 16-bit mono
        std::vector<TestChunk> late = {*find(chunks, "fmt "),
                                       {"data", std::string(silence, '\0') + find(chunks, "data")->data}};
        write_file(path("late.wav"), riff_of(late));
        const Result r = stamp({"--force", "--fps", c.rate.stamp_fps, path("late.wav").string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("the timecode starts at 2.500 s"), std::string::npos) << r.err;
        const int64_t truth =
            samples_to(frames_to(10, 0, 0, 0, c.rate), c.rate, c.sample_rate) - static_cast<int64_t>(silence / 2);
        EXPECT_EQ(ffprobe_time_reference(path("late.stamped.wav")), static_cast<uint64_t>(truth)) << c.rate.stamp_fps;
    }
}

// A jump inside the file: the first run decides, and the jump is named. One
// past what the first run needs read is found only with --check: without it
// the tool says where the timecode it read stops.
TEST_F(StampTest, AJumpWarnsAndTheFirstRunDecides) {
    struct Case {
        const char* jump_at;
        bool check;
        const char* said;
    };
    for (const Case& c : {Case{"2", false, "warning: jump at 2.000 s: 10:00:01:24 -> 11:00:00:00"},
                          Case{"2", true, "warning: jump at 2.000 s: 10:00:01:24 -> 11:00:00:00"},
                          Case{"20", false, "warning: the timecode stops at 20.000 s, before the file's end (--check"},
                          Case{"20", true, "warning: jump at 20.000 s: 10:00:19:24 -> 11:00:00:00"}}) {
        const fs::path in = made("jump.wav", {"--start", "10:00:00:00", "--jump-at", c.jump_at, "--jump-to",
                                              "11:00:00:00", "--duration", "24", "--force"});
        std::vector<std::string> args = {"--force", in.string()};
        if (c.check) args.insert(args.begin(), "--check");
        const Result r = stamp(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.jump_at << (c.check ? " --check: " : ": ") << r.err;
        if (!c.check) {
            EXPECT_EQ(r.err.find("jump at 20"), std::string::npos) << r.err;
        }
        EXPECT_EQ(ffprobe_time_reference(path("jump.stamped.wav")), 36000ULL * 48000);
    }
}

// LTC that runs 1000 ppm fast against the file's clock (made at 48000 Hz,
// labelled 48048) and starts 2.5 s in: counted back at the frame length
// measured, 1920 samples, not the nominal 1921.92. The 2.5 s are 62.5625
// frames of the timecode, 120240.12 samples of the file's nominal frames;
// counted at the nominal length they would be 120120.
TEST_F(StampTest, LateLtcOnADriftingClockIsCountedBackAtItsMeasuredRate) {
    const auto chunks = chunks_of(slurp(made("fast.wav", {"--rate", "48000", "--file-rate", "48048", "--start",
                                                          "10:00:00:00", "--duration", "5"})));
    const std::size_t lead = 120120;  // 2.5 s at 48048 Hz
    write_file(path("late.wav"),
               riff_of({*find(chunks, "fmt "), {"data", std::string(2 * lead, '\0') + find(chunks, "data")->data}}));
    const Result r = stamp({path("late.wav").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("counted back from its first frame at the frame length measured"), std::string::npos) << r.err;
    const auto written = ffprobe_time_reference(path("late.stamped.wav"));
    ASSERT_TRUE(written.has_value());
    const double truth = 900000 * 1921.92 - 120240.12;  // 10:00:00:00 is frame 900000
    EXPECT_NEAR(static_cast<double>(*written), truth, 1.0);
}

// The LTC on the second of two channels is found; --channel 1 finds none.
TEST_F(StampTest, TheLtcChannelIsFoundOrChosen) {
    const fs::path in = made("two.wav", {"--channels", "2", "--ltc-channel", "2", "--start", "05:00:00:00",
                                         "--duration", "2"});
    Result r = stamp({"--dry-run", in.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(split(r.lines().at(0))[kChannelField], "2");
    EXPECT_EQ(split(r.lines().at(0))[kTimeRefField], std::to_string(5 * 3600 * 48000LL));
    r = stamp({"--dry-run", "--channel", "1", in.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("no timecode on channel 1; left alone"), std::string::npos) << r.err;
    r = stamp({"--dry-run", "--channel", "3", in.string()});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("no channel 3: the file has 2 channel(s)"), std::string::npos) << r.err;
}

// --- what a recorder wrote stays ---------------------------------------------

TEST_F(StampTest, RecorderChunksAreKeptByteForByte) {
    const fs::path ltc = made("ltc.wav", {"--fps", "25", "--start", "14:30:00:00", "--duration", "3"});
    const auto synth_chunks = chunks_of(slurp(ltc));
    const std::vector<TestChunk> chunks = {
        *find(synth_chunks, "fmt "),
        {"bext", recorder_bext()},
        {"JUNK", std::string(28, '\0')},
        {"LIST", std::string("INFO") + "INAM" + le32(7) + "Harbour" + '\0'},  // odd size: a pad byte follows
        *find(synth_chunks, "data"),
        {"cue ", le32(1) + le32(1) + le32(0) + "data" + le32(0) + le32(0) + le32(48000)},
        {"iXML", recorder_ixml()},
        {"note", "odd"},  // the file's last chunk, odd too
    };
    write_file(path("rec.wav"), riff_of(chunks));
    const Result r = stamp({path("rec.wav").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string out_bytes = slurp(path("rec.stamped.wav"));
    const auto out = chunks_of(out_bytes);
    ASSERT_EQ(out.size(), chunks.size());
    const uint64_t truth = (14 * 3600 + 30 * 60) * 48000ULL;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        ASSERT_EQ(out[i].id, chunks[i].id) << i;
        if (chunks[i].id == "bext") {
            EXPECT_EQ(time_reference_of(out[i].data), truth);
            std::string kept = out[i].data;
            kept.replace(338, 8, chunks[i].data.substr(338, 8));
            EXPECT_EQ(kept, chunks[i].data) << "bext beyond its TimeReference";
        } else if (chunks[i].id == "iXML") {
            // The document outside <SPEED> is as it was.
            const std::string& was = chunks[i].data;
            const std::string& now = out[i].data;
            const auto speed = was.find("<SPEED>"), end = was.find("</SPEED>") + 8;
            EXPECT_EQ(now.substr(0, speed), was.substr(0, speed));
            EXPECT_EQ(now.substr(now.size() - (was.size() - end)), was.substr(end));
        } else {
            EXPECT_EQ(out[i], chunks[i]) << chunks[i].id;
        }
    }
    EXPECT_EQ(ffprobe_time_reference(path("rec.stamped.wav")), truth);
    const auto leaves = ixml_leaves(path("rec.stamped.wav"));
    EXPECT_EQ(leaves.at("BWFXML/SCENE"), "12A");
    EXPECT_EQ(leaves.at("BWFXML/TAKE"), "3");
    EXPECT_EQ(leaves.at("BWFXML/TAPE"), "DAY04");
    EXPECT_EQ(leaves.at("BWFXML/TRACK_LIST/TRACK/NAME"), "LTC");
    EXPECT_EQ(leaves.at("BWFXML/SPEED/NOTE"), "pull-down off");
    EXPECT_EQ(leaves.at("BWFXML/SPEED/MASTER_SPEED"), "25/1");  // the recorder's own
    EXPECT_EQ(leaves.at("BWFXML/SPEED/TIMECODE_RATE"), "25/1");  // 24/1 was wrong
    EXPECT_EQ(leaves.at("BWFXML/SPEED/TIMECODE_FLAG"), "NDF");  // was empty
    EXPECT_EQ(leaves.at("BWFXML/SPEED/TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO"), std::to_string(truth));
    EXPECT_EQ(u32(out_bytes, 4), out_bytes.size() - 8);
}

// A RIFF size short of the chunks (the real recordings have one 426 bytes
// short) is the writer's mistake: read on, said, and written right.
TEST_F(StampTest, RiffSizeShortOfItsChunksIsWrittenRight) {
    const auto c = chunks_of(slurp(made("ltc.wav", {"--duration", "2"})));
    std::string bytes = riff_of({*find(c, "fmt "), {"LIST", std::string("INFO") + "ICMT" + le32(5) + "hello"}, *find(c, "data")});
    bytes.replace(4, 4, le32(static_cast<uint32_t>(bytes.size() - 8 - 100)));
    write_file(path("short.wav"), bytes);
    const Result r = stamp({path("short.wav").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("the RIFF header's size ends 100 byte(s) inside chunk 'data'"), std::string::npos) << r.err;
    const std::string out = slurp(path("short.stamped.wav"));
    EXPECT_EQ(u32(out, 4), out.size() - 8);
    EXPECT_EQ(find(chunks_of(out), "data")->data, find(c, "data")->data);
    EXPECT_EQ(*find(chunks_of(out), "LIST"), *find(chunks_of(bytes), "LIST"));
}

// RF64: ds64's RIFF size follows the new length; data keeps 0xFFFFFFFF.
TEST_F(StampTest, Rf64IsStampedAndItsSizesFollow) {
    const fs::path in = made("big.rf64", {"--fps", "24", "--start", "09:59:59:00", "--duration", "3"});
    const Result r = stamp({in.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = slurp(path("big.stamped.rf64"));
    EXPECT_EQ(bytes.substr(0, 4), "RF64");
    const auto chunks = chunks_of(bytes);
    ASSERT_EQ(chunks.front().id, "ds64");
    EXPECT_EQ(u64(chunks.front().data, 0), bytes.size() - 8);
    EXPECT_EQ(find(chunks, "data")->data, find(chunks_of(slurp(in)), "data")->data);
    EXPECT_EQ(ffprobe_time_reference(path("big.stamped.rf64")), 35999ULL * 48000);
    if (have(MEDIAINFO_PATH)) {
        EXPECT_EQ(mediainfo_time_reference(path("big.stamped.rf64")), 35999ULL * 48000);
    }
}

// --- exit status, overwriting, --dry-run --------------------------------------

TEST_F(StampTest, NoTimecodeIsExitOneAndTheOthersAreStamped) {
    const fs::path good = made("good.wav", {"--duration", "2"});
    const fs::path ltc = made("ltc.wav", {"--duration", "2"});
    write_file(path("silent.wav"), riff_of({*find(chunks_of(slurp(ltc)), "fmt "), {"data", std::string(96000, '\0')}}));
    const Result r = stamp({path("silent.wav").string(), good.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("ltcstamp: " + path("silent.wav").string() + ": no timecode found; left alone"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(path("silent.stamped.wav")));
    EXPECT_TRUE(fs::exists(path("good.stamped.wav")));
    EXPECT_EQ(r.lines().size(), 1u) << r.out;

    // JSON Lines: one object every file, the one without timecode an error.
    const Result j = stamp({"--json", "--dry-run", path("silent.wav").string(), good.string(), path("none.wav").string()});
    EXPECT_EQ(j.status, 2) << j.err;
    ASSERT_EQ(j.lines().size(), 3u) << j.out;
    EXPECT_EQ(j.lines()[0], "{\"file\": \"" + path("silent.wav").string() + "\", \"error\": \"no timecode found\"}");
    EXPECT_EQ(j.lines()[1].rfind("{\"file\": \"" + good.string() + "\", \"channel\": 1,", 0), 0u) << j.lines()[1];
    EXPECT_EQ(j.lines()[2],
              "{\"file\": \"" + path("none.wav").string() + "\", \"error\": \"cannot open: No such file or directory\"}");
}

TEST_F(StampTest, NeverOverwritesWithoutForce) {
    const fs::path in = made("a.wav", {"--duration", "2"});
    write_file(path("a.stamped.wav"), "mine");
    Result r = stamp({in.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("a.stamped.wav: exists (use --force to overwrite it)"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(path("a.stamped.wav")), "mine");
    r = stamp({"--force", in.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ffprobe_time_reference(path("a.stamped.wav")), 0u);

    fs::create_directory(path("out"));
    r = stamp({"-o", path("out").string(), in.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(path("out/a.wav")));
    r = stamp({"-o", dir_.string(), in.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is the input (use --in-place to replace it)"), std::string::npos) << r.err;
}

TEST_F(StampTest, DryRunWritesNothing) {
    const fs::path in = made("a.wav", {"--start", "01:00:00:00", "--duration", "2"});
    const std::string before = slurp(in);
    const Result r = stamp({"--dry-run", in.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("172800000 samples since midnight at 48000 Hz); would write bext and iXML (TIMECODE_RATE "
                         "25/1, NDF) to " + path("a.stamped.wav").string()),
              std::string::npos)
        << r.err;
    EXPECT_EQ(split(r.lines().at(0))[6], "172800000");
    EXPECT_EQ(split(r.lines().at(0))[13], "-");
    EXPECT_FALSE(fs::exists(path("a.stamped.wav")));
    EXPECT_EQ(slurp(in), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// --- movies: the timecode track ----------------------------------------------

Result ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> words = {FFMPEG_PATH, "-v", "error", "-y"};
    words.insert(words.end(), args.begin(), args.end());
    return run(words);
}

// Each stream's packets as FFmpeg reads them, hashed: video and audio.
std::string stream_hashes(const fs::path& file) {
    const Result r = ffmpeg({"-i", file.string(), "-map", "0:v?", "-map", "0:a", "-c", "copy", "-f", "streamhash", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// ffprobe's streams: "type,tag,start_time,timecode" a line.
std::vector<std::string> probed_streams(const fs::path& file) {
    const Result r = run({FFPROBE_PATH, "-v", "error", "-show_entries",
                          "stream=codec_type,codec_tag_string,start_time:stream_tags=timecode", "-of", "csv=p=0",
                          file.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.lines();
}

// The timecode of each timecode track, as ffprobe reads it.
std::vector<std::string> ffprobe_timecode_tracks(const fs::path& file) {
    std::vector<std::string> found;
    for (const auto& line : probed_streams(file)) {
        const auto f = split(line, ',');
        if (f.size() >= 4 && f[0] == "data" && f[1] == "tmcd") found.push_back(f[3]);
    }
    return found;
}

std::string mediainfo_first_frame(const fs::path& file) {
    const Result r = run({MEDIAINFO_PATH, "--Inform=Other;%TimeCode_FirstFrame%", file.string()});
    return r.lines().empty() ? "" : r.lines().front();
}

// The start time of every stream but the timecode tracks.
std::vector<std::string> start_times(const fs::path& file) {
    std::vector<std::string> v;
    for (const auto& line : probed_streams(file)) {
        const auto f = split(line, ',');
        if (f.size() >= 3 && f[1] != "tmcd") v.push_back(f[0] + " " + f[2]);
    }
    return v;
}

// A frame count as a label: non-drop at `base` frames a second, or 29.97's
// drop-frame labels (00 and 01 skipped each minute but every tenth).
std::string label_of_frame(int64_t n, int base, bool drop) {
    if (drop) {
        const int64_t tens = n / 17982, rest = n % 17982;
        n += 18 * tens + (rest > 2 ? 2 * ((rest - 2) / 1798) : 0);
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d%c%02d", static_cast<int>(n / (base * 3600LL) % 24),
                  static_cast<int>(n / (base * 60LL) % 60), static_cast<int>(n / base % 60), drop ? ';' : ':',
                  static_cast<int>(n % base));
    return buf;
}

struct MovieCase {
    const char* name;
    Rate ltc;
    int sample_rate;
    const char* video_rate;  // as FFmpeg's testsrc takes it
    int video_base;          // frames a second in the track's labels
    bool video_ntsc;
    const char* container;
    const char* audio_codec;
    int video_offset_ms;  // the video starts this much after the audio
    Label start;          // the LTC's at the first sample
};

void PrintTo(const MovieCase& c, std::ostream* os) { *os << c.name; }

// The label of the first video frame: the LTC's frames in real time, the
// offset added, counted in the video's frames (the nearest, half up).
std::string first_frame_truth(const MovieCase& c) {
    const Label& l = c.start;
    const int64_t ltc_frames = frames_to(l.h, l.m, l.s, l.f, c.ltc);
    const int64_t a = c.ltc.ntsc ? 1001 : 1000, b = 1000LL * c.ltc.base;  // an LTC frame lasts a/b s
    const int64_t fps_num = 1000LL * c.video_base, fps_den = c.video_ntsc ? 1001 : 1000;
    const int64_t num = (ltc_frames * a * 1000 + c.video_offset_ms * b) * fps_num, den = b * 1000 * fps_den;
    const int64_t frames = (2 * num + den) / (2 * den);
    return label_of_frame(frames, c.video_base, c.ltc.drop && c.video_ntsc && c.video_base == 30);
}

class MovieTest : public StampTest, public ::testing::WithParamInterface<MovieCase> {
protected:
    // A few frames of video, the LTC as its audio, the video `offset_ms` later.
    fs::path movie(const MovieCase& c, const fs::path& ltc) {
        const fs::path out = path(std::string("cam.") + c.container);
        char offset[32];
        std::snprintf(offset, sizeof offset, "%.3f", c.video_offset_ms / 1000.0);
        const Result r = ffmpeg({"-itsoffset", offset, "-f", "lavfi", "-i",
                                 std::string("testsrc=size=64x48:duration=0.5:rate=") + c.video_rate, "-i", ltc.string(),
                                 "-map", "0:v", "-map", "1:a", "-c:v", "mpeg4", "-bf", "2", "-fps_mode", "passthrough",
                                 "-c:a", c.audio_codec, out.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return out;
    }
};

// The track ffprobe and MediaInfo read back is the generator's time at the
// first video frame, to the frame, at the video's rate; the streams' packets
// and start times are as they were. The LTC crosses a minute in the first
// seconds, so that the scan tells drop-frame from non-drop.
TEST_P(MovieTest, ReadersGiveTheFirstFramesTimecode) {
    const MovieCase c = GetParam();
    std::vector<std::string> args = {"--fps", c.ltc.fps_arg, "--rate", std::to_string(c.sample_rate), "--start",
                                     c.start.text(false), "--duration", "4"};
    if (c.ltc.drop) args.push_back("--drop-frame");
    const fs::path in = movie(c, made("ltc.wav", args));
    const Result r = stamp({in.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path out = path(std::string("cam.stamped.") + c.container);
    const std::string truth = first_frame_truth(c);
    EXPECT_NE(r.err.find(", " + truth + " at "), std::string::npos) << r.err;
    EXPECT_EQ(ffprobe_timecode_tracks(out), std::vector<std::string>{truth});
    if (have(MEDIAINFO_PATH)) {
        EXPECT_EQ(mediainfo_first_frame(out), truth);
    } else {
        std::cout << "mediainfo not installed: its reading is not checked\n";
    }
    EXPECT_EQ(stream_hashes(out), stream_hashes(in));
    EXPECT_EQ(start_times(out), start_times(in));
    EXPECT_EQ(split(r.lines().at(0))[kOutputField], out.string());
}

INSTANTIATE_TEST_SUITE_P(
    Rates, MovieTest,
    ::testing::Values(
        MovieCase{"r23976_mov_pcm", k23976, 48000, "24000/1001", 24, true, "mov", "pcm_s16le", 0, {1, 1, 58, 3}},
        MovieCase{"r24_mp4_aac_video_late", k24, 44100, "24", 24, false, "mp4", "aac", 500, {12, 3, 58, 0}},
        MovieCase{"r25_on_50p", k25, 48000, "50", 50, false, "mov", "aac", 480, {10, 0, 0, 0}},
        MovieCase{"r2997df_mp4_aac", k2997df, 48000, "30000/1001", 30, true, "mp4", "aac", 2002, {10, 0, 58, 0}},
        MovieCase{"r2997ndf_96k_mov", k2997, 96000, "30000/1001", 30, true, "mov", "pcm_s24le", 2002, {10, 0, 58, 0}},
        MovieCase{"r30_44k_mp4", k30, 44100, "30", 30, false, "mp4", "aac", 100, {2, 4, 58, 0}},
        // In real time: 10:00:58;00 is 1080660 frames of 1001/30000 s, and
        // as many 1001/24000 s frames make 864528 of them; no drop-frame at
        // 23.976.
        MovieCase{"r2997df_on_23976", k2997df, 48000, "24000/1001", 24, true, "mov", "pcm_s16le", 0, {10, 0, 58, 0}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The camera of the worked example: LTC on channel 2 of its second audio
// stream, which starts 0.2 s after the video; the first stream silent. The
// LTC's time is at its own stream's first sample, 5 frames after the video's.
// The track it had is replaced, and said; its reel name and the file's
// title stay.
TEST_F(StampTest, MovieTrackFollowsTheLtcStreamAndReplacesTheOldTrack) {
    const fs::path ltc = made("ltc.wav", {"--channels", "2", "--ltc-channel", "2", "--start", "10:00:00:00",
                                          "--duration", "3"});
    const fs::path in = path("two.mov");
    const Result made_movie = ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:duration=0.5:rate=25", "-f", "lavfi",
                                      "-i", "anullsrc=r=48000:cl=stereo", "-itsoffset", "0.2", "-i", ltc.string(),
                                      "-map", "0:v", "-map", "1:a", "-map", "2:a", "-t", "3", "-c:v", "mpeg4", "-c:a",
                                      "pcm_s16le", "-timecode", "01:00:00:00", "-metadata:s:v", "reel_name=A001",
                                      "-metadata", "title=Harbour",
                                      in.string()});
    ASSERT_EQ(made_movie.status, 0) << made_movie.err;
    ASSERT_EQ(ffprobe_timecode_tracks(in), std::vector<std::string>{"01:00:00:00"});
    const Result r = stamp({in.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("the timecode track it has (01:00:00:00) is replaced"), std::string::npos) << r.err;
    EXPECT_EQ(split(r.lines().at(0))[kChannelField], "4");
    const fs::path out = path("two.stamped.mov");
    EXPECT_EQ(ffprobe_timecode_tracks(out), std::vector<std::string>{"09:59:59:20"});
    if (have(MEDIAINFO_PATH)) {
        EXPECT_EQ(mediainfo_first_frame(out), "09:59:59:20");
    }
    EXPECT_EQ(stream_hashes(out), stream_hashes(in));
    EXPECT_EQ(start_times(out), start_times(in));
    const Result title = run({FFPROBE_PATH, "-v", "error", "-show_entries", "format_tags=title", "-of",
                              "default=nw=1:nk=1", out.string()});
    EXPECT_EQ(title.out, "Harbour\n");
    const Result reel = run({FFPROBE_PATH, "-v", "error", "-select_streams", "d", "-show_entries",
                             "stream_tags=reel_name", "-of", "default=nw=1:nk=1", out.string()});
    EXPECT_EQ(reel.out, "A001\n") << "the old track's reel name, on the new one";

    // --stream 2 --channel 2 says the same; --stream 1 has no timecode.
    Result chosen = stamp({"--dry-run", "--stream", "2", "--channel", "2", in.string()});
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_NE(chosen.err.find("09:59:59:20 at 25 fps; would write a timecode track to " + out.string()),
              std::string::npos)
        << chosen.err;
    EXPECT_NE(chosen.err.find("(01:00:00:00) would be replaced"), std::string::npos) << chosen.err;
    chosen = stamp({"--dry-run", "--stream", "1", in.string()});
    EXPECT_EQ(chosen.status, 1) << chosen.err;
}

// Formats that hold neither bext nor a track this tool writes: said, and
// nothing written; they still line up. A movie without LTC is left alone.
TEST_F(StampTest, OtherFormatsAreReadButNotWritten) {
    const fs::path wav = made("a.wav", {"--duration", "2"});
    const fs::path flac = made("a.flac", {"--duration", "2"});
    struct Case {
        const char* file;
        std::vector<std::string> ffmpeg_args;  // to make it from a.wav
        int status;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"a.flac", {}, 2, "FLAC cannot carry a timecode track or a bext time reference"},
        {"a.mp4", {"-c:a", "aac"}, 2, "a MOV/MP4 without video cannot carry a timecode track; nothing written"},
        {"a.mov", {"-c:a", "pcm_s16le"}, 2, "a MOV/MP4 without video cannot carry a timecode track; nothing written"},
        {"a.ogg", {"-c:a", "libvorbis"}, 2, "Ogg cannot carry a timecode track"},
        {"a.mxf",
         {"-f", "lavfi", "-i", "testsrc=size=64x48:duration=0.4:rate=25", "-map", "1:v", "-map", "0:a", "-c:v",
          "mpeg2video", "-c:a", "pcm_s16le", "-ar", "48000"},
         2, "MXF: ltcstamp does not write MXF files"},
        {"silent.mov",
         {"-f", "lavfi", "-i", "testsrc=size=64x48:duration=0.4:rate=25", "-map", "1:v", "-map", "0:a", "-c:v",
          "mpeg4", "-c:a", "pcm_s16le", "-af", "volume=0"},
         1, "no timecode found; left alone"},
    };
    for (const Case& c : cases) {
        if (!c.ffmpeg_args.empty()) {
            std::vector<std::string> args = {"-i", wav.string()};
            args.insert(args.end(), c.ffmpeg_args.begin(), c.ffmpeg_args.end());
            args.push_back(path(c.file).string());
            const Result m = ffmpeg(args);
            ASSERT_EQ(m.status, 0) << c.file << ": " << m.err;
        }
        const auto before = std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
        const Result r = stamp({path(c.file).string()});
        EXPECT_EQ(r.status, c.status) << c.file << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.file << ": " << r.err;
        EXPECT_EQ(r.lines().size(), c.status == 2 ? 1u : 0u) << c.file << ": " << r.out;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), before) << c.file;
    }
    (void)flac;
}

// --- --in-place ----------------------------------------------------------------

TEST_F(StampTest, InPlaceReplacesTheFileAndKeepsItsMode) {
    const fs::path in = made("a.wav", {"--start", "02:00:00:00", "--duration", "2"});
    fs::permissions(in, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::string pcm = find(chunks_of(slurp(in)), "data")->data;
    const Result r = stamp({"--in-place", in.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ffprobe_time_reference(in), 7200ULL * 48000);
    EXPECT_EQ(find(chunks_of(slurp(in)), "data")->data, pcm);
    EXPECT_EQ(fs::status(in).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // no temporary left
}

// A user who may not write the folder (or the file): refused, the original
// as it was. Root ignores modes, so root runs the tool as nobody.
TEST_F(StampTest, InPlaceInAFolderItsUserCannotWrite) {
    std::vector<std::string> as_user;
    if (geteuid() == 0) {
        if (!have(SETPRIV_PATH)) GTEST_SKIP() << "running as root without setpriv: no unprivileged user to run as";
        as_user = {SETPRIV_PATH, "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        auto version = as_user;
        for (const auto& w : tool(LTCSTAMP_PATH)) version.push_back(w);
        version.push_back("--version");
        if (run(version).status != 0) {
            GTEST_SKIP() << "cannot run ltcstamp as nobody here (setpriv refused, or the build is not readable)";
        }
    }
    const fs::path folder = path("locked");
    fs::create_directory(folder);
    const fs::path in = made("locked/a.wav", {"--duration", "2"});
    if (geteuid() == 0) {
        // nobody owns the file but not the folder.
        ASSERT_EQ(run({"chown", "nobody", in.string()}).status, 0);
    }
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string before = slurp(in);
    auto words = as_user;
    for (const auto& w : tool(LTCSTAMP_PATH)) words.push_back(w);
    words.insert(words.end(), {"--in-place", in.string()});
    Result r = run(words);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("ltcstamp: " + in.string() + ": cannot write: Permission denied"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(in), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // A read-only file in a folder the user may write.
    fs::permissions(folder, fs::perms::all);
    fs::permissions(in, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    r = run(words);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(in.string() + ": cannot write in place: Permission denied"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(in), before);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
}

// A filesystem with room for the file but not for its stamped copy.
TEST_F(StampTest, InPlaceOnAFullFilesystem) {
    const fs::path mount = path("small");
    fs::create_directory(mount);
    const Result m = run({"mount", "-t", "tmpfs", "-o", "size=28k", "tmpfs", mount.string()});
    if (m.status != 0) GTEST_SKIP() << "cannot mount a small tmpfs here: " << m.err;
    // Unmounted however the test ends, so that the folder can be removed.
    struct Unmount {
        fs::path at;
        ~Unmount() { run({"umount", at.string()}); }
    } unmount{mount};
    const fs::path in = made("small/a.wav", {"--rate", "8000", "--duration", "1"});
    const std::string before = slurp(in);
    const Result r = stamp({"--in-place", in.string()});
    const std::size_t left = static_cast<std::size_t>(std::distance(fs::directory_iterator(mount), fs::directory_iterator()));
    const std::string after = slurp(in);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(in.string() + ": cannot write: No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(after, before);
    EXPECT_EQ(left, 1u);
}

// A movie stamped in place: replaced, its streams as they were, no
// temporary file left; on a filesystem without room for the copy, the
// original stays as it was.
TEST_F(StampTest, MovieInPlace) {
    const fs::path ltc = made("ltc.wav", {"--rate", "16000", "--start", "03:00:00:00", "--duration", "2"});
    auto movie_in = [&](const fs::path& folder) {
        const fs::path out = folder / "cam.mov";
        const Result r = ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x32:duration=0.2:rate=25", "-i", ltc.string(),
                                 "-map", "0:v", "-map", "1:a", "-c:v", "mpeg4", "-c:a", "pcm_s16le", out.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return out;
    };
    fs::create_directory(path("here"));
    const fs::path in = movie_in(path("here"));
    fs::permissions(in, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::string hashes = stream_hashes(in);
    Result r = stamp({"--in-place", in.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ffprobe_timecode_tracks(in), std::vector<std::string>{"03:00:00:00"});
    EXPECT_EQ(stream_hashes(in), hashes);
    EXPECT_EQ(fs::status(in).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(path("here")), fs::directory_iterator()), 1);

    const fs::path mount = path("small");
    fs::create_directory(mount);
    const std::size_t size = static_cast<std::size_t>(fs::file_size(in));
    const Result m = run({"mount", "-t", "tmpfs", "-o", "size=" + std::to_string(size * 3 / 2), "tmpfs", mount.string()});
    if (m.status != 0) GTEST_SKIP() << "cannot mount a small tmpfs here: " << m.err;
    struct Unmount {
        fs::path at;
        ~Unmount() { run({"umount", at.string()}); }
    } unmount{mount};
    const fs::path full = movie_in(mount);
    const std::string before = slurp(full);
    r = stamp({"--in-place", full.string()});
    const auto left = std::distance(fs::directory_iterator(mount), fs::directory_iterator());
    const std::string after = slurp(full);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(full.string() + ": cannot write: No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(after, before);
    EXPECT_EQ(left, 1);
}

// --- malformed files ----------------------------------------------------------

struct Malformed {
    const char* name;
    const char* message;  // found in the one line on stderr
};

void PrintTo(const Malformed& c, std::ostream* os) { *os << c.name; }

class MalformedTest : public StampTest, public ::testing::WithParamInterface<Malformed> {
protected:
    // The file the case names, from a good file's chunks.
    std::string bytes_for(const std::string& name) {
        const auto c = chunks_of(slurp(made("ltc.wav", {"--duration", "2"})));
        const TestChunk fmt = *find(c, "fmt "), data = *find(c, "data");
        if (name == "data_past_end") {
            std::string b = riff_of({fmt, data});
            return b.replace(b.size() - data.data.size() - 4, 4, le32(static_cast<uint32_t>(data.data.size() + 1000)));
        }
        if (name == "riff_past_end") {
            std::string b = riff_of({fmt, data});
            return b.replace(4, 4, le32(static_cast<uint32_t>(b.size() + 100)));
        }
        if (name == "odd_size_without_pad") {
            std::string b = riff_of({fmt, {"LIST", "abc"}, data});
            b.erase(12 + 8 + fmt.data.size() + 8 + 3, 1);  // the pad byte
            return b.replace(4, 4, le32(static_cast<uint32_t>(b.size() - 8)));
        }
        if (name == "data_before_fmt") return riff_of({data, fmt});
        if (name == "two_bext") return riff_of({fmt, {"bext", recorder_bext()}, {"bext", recorder_bext()}, data});
        if (name == "short_bext") return riff_of({fmt, {"bext", std::string(400, '\0')}, data});
        if (name == "ixml_not_xml") return riff_of({fmt, {"iXML", "<BWFXML><SPEED></BWFXML>"}, data});
        if (name == "ixml_other_root") return riff_of({fmt, {"iXML", "<x/>"}, data});
        if (name == "no_fmt") return riff_of({data});
        if (name == "ds64_cut_short") return riff_of({{"ds64", std::string(20, '\0')}, fmt, data}, "RF64");
        if (name == "rf64_without_ds64") return riff_of({fmt, data}, "RF64");
        if (name == "not_wave") return "RIFF" + le32(4) + "AVI ";
        if (name == "empty") return "";
        ADD_FAILURE() << "no such case " << name;
        return "";
    }
};

TEST_P(MalformedTest, OneLineExitTwoAndNothingWritten) {
    const Malformed c = GetParam();
    const fs::path in = path("bad.wav");
    const std::string bytes = bytes_for(c.name);
    write_file(in, bytes);
    fs::remove(path("ltc.wav"));
    for (const std::string& mode : {std::string(), std::string("--in-place")}) {
        std::vector<std::string> args = {in.string()};
        if (!mode.empty()) args.insert(args.begin(), mode);
        const Result r = stamp(args);
        EXPECT_EQ(r.status, 2) << mode << r.err;
        EXPECT_EQ(r.err.find("ltcstamp: " + in.string() + ": "), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(slurp(in), bytes);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, MalformedTest,
    ::testing::Values(Malformed{"data_past_end", "chunk 'data' of "},
                      Malformed{"riff_past_end", "the RIFF header gives"},
                      Malformed{"odd_size_without_pad", "runs past the end"},
                      Malformed{"data_before_fmt", "the data chunk comes before the fmt chunk"},
                      Malformed{"two_bext", "2 'bext' chunks"},
                      Malformed{"short_bext", "bext chunk of 400 bytes"},
                      Malformed{"ixml_not_xml", "iXML chunk that is not an iXML document"},
                      Malformed{"ixml_other_root", "the root element is <x>"},
                      Malformed{"no_fmt", "no fmt chunk"},
                      Malformed{"ds64_cut_short", "ds64 chunk cut short"},
                      Malformed{"rf64_without_ds64", "without a ds64 chunk first"},
                      Malformed{"not_wave", "not a WAVE file"},
                      Malformed{"empty", "too short for a WAVE file"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// --- the line-up ------------------------------------------------------------

enum LineField : std::size_t { kFile, kChannel, kFps, kSampleRate, kStart, kEnd, kTimeRef, kLength,
                               kOffsetSeconds, kOffsetSamples, kOffsetFrames, kOverlaps, kRateDiffers, kOutput };

// Three takes made to start at known offsets, one at another frame rate and
// sample rate: offsets in seconds and each file's samples, no frames (the
// rates differ), the overlaps, and the odd one flagged.
TEST_F(StampTest, LineUpOfThreeFiles) {
    made("a.wav", {"--fps", "25", "--start", "10:00:02:00", "--duration", "6"});
    made("b.wav", {"--fps", "25", "--start", "10:00:00:00", "--duration", "4"});
    // c crosses a minute, which tells its count is non-drop.
    made("c.wav", {"--fps", "29.97", "--start", "10:00:58:00", "--duration", "4", "--rate", "44100"});
    const Result t = stamp({"--dry-run", path("a.wav").string(), path("b.wav").string(), path("c.wav").string()});
    ASSERT_EQ(t.status, 0) << t.err;
    const auto lines = t.lines();
    ASSERT_EQ(lines.size(), 3u) << t.out;
    const auto a = split(lines[0]), b = split(lines[1]), c = split(lines[2]);
    EXPECT_EQ(a[kOffsetSeconds], "2");
    EXPECT_EQ(a[kOffsetSamples], "96000");
    EXPECT_EQ(b[kOffsetSeconds], "0");
    // 10:00:58:00 at 29.97 non-drop counts 1081740 frames of 1001/30000 s:
    // 94.058 s after b in real time, though its label reads 58 s.
    const int64_t c_reference = samples_to(frames_to(10, 0, 58, 0, k2997), k2997, 44100);
    EXPECT_EQ(c[kTimeRef], std::to_string(c_reference));
    const int64_t c_offset = c_reference - 36000LL * 44100;
    EXPECT_EQ(c[kOffsetSamples], std::to_string(c_offset));
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", static_cast<double>(c_offset) / 44100);
    EXPECT_EQ(c[kOffsetSeconds], seconds);
    for (const auto* f : {&a, &b, &c}) EXPECT_EQ((*f)[kOffsetFrames], "-");
    EXPECT_EQ(a[kOverlaps], "2");
    EXPECT_EQ(b[kOverlaps], "1");
    EXPECT_EQ(c[kOverlaps], "-");
    EXPECT_EQ(a[kRateDiffers], "no");
    EXPECT_EQ(c[kRateDiffers], "yes");
    EXPECT_EQ(c[kFps], "29.97");
    EXPECT_EQ(a[kEnd], "10:00:08:00");
    EXPECT_EQ(c[kStart], "10:00:58:00");
    EXPECT_EQ(c[kEnd], "10:01:01:29");  // 4 s is 119.9 frames at 29.97

    // With one frame rate, frames too.
    const Result two = stamp({"--dry-run", "--csv", "--header", path("a.wav").string(), path("b.wav").string()});
    ASSERT_EQ(two.status, 0) << two.err;
    ASSERT_EQ(two.lines().size(), 3u);
    EXPECT_EQ(split(two.lines()[0], ','), split("file,channel,fps,sample_rate,start,end,time_reference,length_samples,"
                                                "offset_seconds,offset_samples,offset_frames,overlaps,rate_differs,"
                                                "output",
                                                ','));
    EXPECT_EQ(split(two.lines()[1], ',')[kOffsetFrames], "50");
    EXPECT_EQ(split(two.lines()[2], ',')[kOffsetFrames], "0");

    const Result json = stamp({"--dry-run", "--json", path("a.wav").string(), path("c.wav").string()});
    ASSERT_EQ(json.status, 0) << json.err;
    ASSERT_EQ(json.lines().size(), 2u);
    const std::string j = json.lines()[1];
    for (const char* field : {"\"fps\": \"29.97\"", "\"offset_frames\": null", "\"rate_differs\": true",
                                    "\"overlaps\": []", "\"output\": null"}) {
        EXPECT_NE(j.find(field), std::string::npos) << field << " in " << j;
    }
    // JSON gives the offset in full, from a.wav, the earliest of the two.
    const auto at = j.find("\"offset_seconds\": ");
    ASSERT_NE(at, std::string::npos) << j;
    EXPECT_DOUBLE_EQ(std::stod(j.substr(at + 18)), static_cast<double>(c_offset - 2 * 44100) / 44100);
    write_file(path("lines.json"), json.out);
    const Result parsed = run({PYTHON3_PATH, "-c", "import json,sys\nprint(len([json.loads(l) for l in open(sys.argv[1])]))",
                               path("lines.json").string()});
    EXPECT_EQ(parsed.out, "2\n") << parsed.err;
}

// Files either side of midnight line up across it.
TEST_F(StampTest, LineUpAcrossMidnight) {
    made("late.wav", {"--fps", "25", "--start", "23:59:58:00", "--duration", "4"});
    made("early.wav", {"--fps", "25", "--start", "00:00:01:00", "--duration", "3"});
    const Result r = stamp({"--dry-run", path("early.wav").string(), path("late.wav").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto early = split(r.lines().at(0)), late = split(r.lines().at(1));
    EXPECT_EQ(late[kOffsetSeconds], "0");
    EXPECT_EQ(early[kOffsetSeconds], "3");
    EXPECT_EQ(early[kOffsetFrames], "75");
    EXPECT_EQ(late[kEnd], "00:00:02:00");
    EXPECT_EQ(late[kOverlaps], "1");
    EXPECT_EQ(early[kOverlaps], "2");
}

TEST_F(StampTest, BadCommandLines) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"--fps", "26", "a.wav"}, {"--in-place", "-o", "d", "a.wav"}, {"--json", "--csv", "a.wav"},
             {"--bogus", "a.wav"}}) {
        const Result r = stamp(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("ltcstamp: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    const Result missing = stamp({path("none.wav").string()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "ltcstamp: " + path("none.wav").string() + ": cannot open: No such file or directory\n");
}

}  // namespace
