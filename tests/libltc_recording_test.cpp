// SPDX-License-Identifier: MIT
// libltc's own test recording (its tests/timecode.raw: 8-bit unsigned mono,
// 882 samples a frame at 25 fps, so 22050 Hz) read through the library,
// against the frame list libltc ships beside it (timecode.txt: each frame's
// time and its first and last sample). A real recording, not made by an
// encoder: ragged levels, clipped swings, a frame a few samples longer than
// 882.
//
// The directory comes from the build: the libltc source tree it was given
// (LTCEXTRACT_LIBLTC_SOURCE_DIR), or the one fetched into the build tree
// when LTCEXTRACT_FETCH_LIBLTC_RECORDING is on. Without it the tests skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ltc_signal.h"

namespace {

using ltctest::Timecode;

struct ListedFrame {
    Timecode time;
    std::size_t first = 0;  // first sample
    std::size_t last = 0;   // last sample
};

struct Recording {
    std::vector<float> samples;
    std::vector<ListedFrame> frames;
};

// "2000-00-00 +0000 00:05:27:17 |      626     1511"
std::vector<ListedFrame> read_list(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<ListedFrame> frames;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string date, zone, tc, bar;
        ListedFrame f;
        if (!(fields >> date >> zone >> tc >> bar >> f.first >> f.last) || tc.size() != 11) {
            ADD_FAILURE() << path << ": cannot read line: " << line;
            continue;
        }
        f.time = Timecode{std::stoi(tc.substr(0, 2)), std::stoi(tc.substr(3, 2)),
                          std::stoi(tc.substr(6, 2)), std::stoi(tc.substr(9, 2))};
        frames.push_back(f);
    }
    return frames;
}

class LibltcRecording : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path dir = LTCEXTRACT_LIBLTC_TESTS_DIR;
        const auto raw = dir / "timecode.raw", list = dir / "timecode.txt";
        std::error_code ec;
        if (dir.empty() || !std::filesystem::exists(raw, ec) || !std::filesystem::exists(list, ec)) {
            GTEST_SKIP() << "libltc's tests/timecode.raw is not here (" << dir
                         << "): configure with LTCEXTRACT_LIBLTC_SOURCE_DIR set to a libltc "
                            "source tree, or with LTCEXTRACT_FETCH_LIBLTC_RECORDING=ON";
        }
        std::ifstream in(raw, std::ios::binary);
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
        for (unsigned char b : bytes) rec_.samples.push_back((b - 128) / 128.0f);
        rec_.frames = read_list(list);
        ASSERT_GE(rec_.frames.size(), 10u);
        ASSERT_LT(rec_.frames.back().last, rec_.samples.size());
        for (std::size_t k = 1; k < rec_.frames.size(); ++k) {
            // One frame after another, no gap: the block's first sample is in a listed frame.
            ASSERT_EQ(rec_.frames[k].first, rec_.frames[k - 1].last + 1) << rec_.frames[k].time;
            ASSERT_EQ(rec_.frames[k].time, ltctest::advance(rec_.frames[k - 1].time, 1, 25));
        }
        const double length = static_cast<double>(rec_.frames.back().last + 1 - rec_.frames.front().first) /
                              static_cast<double>(rec_.frames.size());
        ASSERT_NEAR(length, 882.0, 9.0) << "not 882 samples a frame";
        frame_length_ = static_cast<std::size_t>(std::ceil(length));
    }

    // The times on target for the block [first, first + length): the frame its
    // first sample is in, and the first frame wholly inside it. Before the
    // first listed frame the first sample is in the frame before that one
    // (the file opens less than a frame ahead of it).
    std::vector<Timecode> on_target(std::size_t first, std::size_t length) const {
        std::vector<Timecode> times;
        const auto& f = rec_.frames;
        if (first < f.front().first) {
            if (f.front().first - first < frame_length_) {
                times.push_back(ltctest::advance(f.front().time, -1, 25));
            }
        }
        for (const ListedFrame& x : f) {
            if (x.first <= first && first <= x.last) times.push_back(x.time);
        }
        for (const ListedFrame& x : f) {
            if (x.first >= first && x.last < first + length) {
                times.push_back(x.time);
                break;
            }
        }
        return times;
    }

    std::string check(std::size_t first, std::size_t length) const {
        const auto answer = ltctest::extract(rec_.samples.data() + first, length);
        const std::vector<Timecode> want = on_target(first, length);
        if (answer && std::find(want.begin(), want.end(), *answer) != want.end()) return "";
        std::ostringstream os;
        os << "block at " << first << ", " << length << " samples: ";
        if (answer) {
            os << *answer;
        } else {
            os << "false";
        }
        os << ", on target:";
        for (const Timecode& t : want) os << ' ' << t;
        return os.str();
    }

    Recording rec_;
    std::size_t frame_length_ = 0;
};

std::string first_few(const std::vector<std::string>& misses) {
    std::string out;
    for (std::size_t i = 0; i < misses.size() && i < 8; ++i) out += "\n  " + misses[i];
    return out;
}

TEST_F(LibltcRecording, WholeFileGivesTheTimeAtItsStart) {
    const std::string miss = check(0, rec_.samples.size());
    EXPECT_EQ(miss, "");
}

// Three frames long, from every 37th sample: from a place in one frame to
// the same place three frames on.
TEST_F(LibltcRecording, BlocksOfThreeFramesCutAnywhere) {
    const std::size_t length = 3 * frame_length_;
    std::vector<std::string> misses, wrong;
    std::size_t blocks = 0;
    for (std::size_t first = 0; first + length <= rec_.samples.size(); first += 37, ++blocks) {
        const std::string miss = check(first, length);
        if (!miss.empty()) misses.push_back(miss);
        if (!miss.empty() && miss.find("samples: false,") == std::string::npos) wrong.push_back(miss);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " blocks gave another frame:" << first_few(wrong);
    // The recording rings and is distorted: its edges between zeros move by
    // up to a third of a bit (runs of 0.8 and 1.38 bits), which the cells
    // take for two wholes, and before many edges it sags to the centre and
    // creeps across it, so that the crossing lies up to half a bit early
    // while the threshold is passed on the edge.
    EXPECT_TRUE(misses.empty()) << misses.size() << " of " << blocks
                                << " blocks missed:" << first_few(misses);
}

// Two frame lengths long, from every third sample. The recording's frames
// run a sample or three longer than the average, so a block that starts a
// few samples into a frame holds no whole frame: there the frame it cut into
// has lost its first cell's start, and the answer may be false. Every other
// block holds a whole frame and gives it (or the frame it cut into).
TEST_F(LibltcRecording, BlocksOfTwoFrameLengthsCutAnywhere) {
    const std::size_t length = 2 * frame_length_;
    std::vector<std::string> misses;
    std::size_t blocks = 0, without_a_whole_frame = 0;
    for (std::size_t first = 0; first + length <= rec_.samples.size(); first += 3, ++blocks) {
        const std::string miss = check(first, length);
        const bool holds_a_whole_frame = on_target(first, length).size() > 1;
        if (!holds_a_whole_frame) ++without_a_whole_frame;
        const bool gave_false = miss.find("samples: false,") != std::string::npos;
        if (!miss.empty() && (holds_a_whole_frame || !gave_false)) misses.push_back(miss);
    }
    EXPECT_TRUE(misses.empty()) << misses.size() << " of " << blocks << " blocks missed:" << first_few(misses);
    // Most blocks hold a whole frame.
    EXPECT_LT(without_a_whole_frame * 50, blocks);
}

}  // namespace
