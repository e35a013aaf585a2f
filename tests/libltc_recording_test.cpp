// SPDX-License-Identifier: MIT
// libltc's own test recording (see libltc_recording.h) read through the
// library, against the frame list libltc ships beside it.
//
// The directory comes from the build: the libltc source tree it was given
// (LTCEXTRACT_LIBLTC_SOURCE_DIR), or the one fetched into the build tree
// when LTCEXTRACT_FETCH_LIBLTC_RECORDING is on. Without it the tests skip.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "libltc_recording.h"
#include "ltc_signal.h"

namespace {

using ltctest::Timecode;

class LibltcRecording : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        auto rec = ltctest::read_libltc_recording(LTCEXTRACT_LIBLTC_TESTS_DIR, error);
        if (!rec) GTEST_SKIP() << error;
        rec_ = std::move(*rec);
        ASSERT_GE(rec_.frames.size(), 10u);
        ASSERT_LT(rec_.frames.back().last, rec_.samples.size());
        for (std::size_t k = 1; k < rec_.frames.size(); ++k) {
            // One frame after another, no gap: the block's first sample is in a listed frame.
            ASSERT_EQ(rec_.frames[k].first, rec_.frames[k - 1].last + 1) << rec_.frames[k].time;
            ASSERT_EQ(rec_.frames[k].time, ltctest::advance(rec_.frames[k - 1].time, 1, 25));
        }
        ASSERT_NEAR(static_cast<double>(rec_.frame_length()), 882.0, 9.0) << "not 882 samples a frame";
    }

    // Empty where the block's answer is on target, or is false where
    // `false_allowed`; otherwise what it was.
    std::string check(std::size_t first, std::size_t length, bool false_allowed = false) const {
        const auto answer = ltctest::extract(rec_.samples.data() + first, length);
        if (!answer && false_allowed) return "";
        if (rec_.judge(first, length, answer) == ltctest::Verdict::on_target) return "";
        std::ostringstream os;
        os << "block at " << first << ", " << length << " samples: ";
        if (answer) {
            os << *answer;
        } else {
            os << "false";
        }
        os << ", on target:";
        for (const Timecode& t : rec_.on_target(first, length)) os << ' ' << t;
        return os.str();
    }

    ltctest::LibltcRecording rec_;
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
// the same place three frames on. The recording rings and is distorted: its
// edges between zeros move by up to a third of a bit (runs of 0.8 and 1.38
// bits), which the cells take for two wholes, and before many edges it sags
// to the centre and creeps across it, so that the crossing lies up to half a
// bit early while the threshold is passed on the edge.
TEST_F(LibltcRecording, BlocksOfThreeFramesCutAnywhere) {
    const std::size_t length = 3 * rec_.frame_length();
    std::vector<std::string> misses;
    std::size_t blocks = 0;
    for (std::size_t first = 0; first + length <= rec_.samples.size(); first += 37, ++blocks) {
        const std::string miss = check(first, length);
        if (!miss.empty()) misses.push_back(miss);
    }
    EXPECT_TRUE(misses.empty()) << misses.size() << " of " << blocks
                                << " blocks missed:" << first_few(misses);
}

// Two frame lengths long (the frames' mean length rounded up, twice), from
// every third sample. The recording's frames are 882 to 888 samples long: a
// block that starts a sample or two into a longer one may hold no whole
// frame, and the frame it cut into has lost its first cell's start; there
// the answer may be false. Every other block holds the frame after the one
// it cuts into, whose last cell its first run may end inside, and gives it.
TEST_F(LibltcRecording, BlocksOfTwoFrameLengthsCutAnywhere) {
    const std::size_t length = 2 * rec_.frame_length();
    std::vector<std::string> misses;
    std::size_t blocks = 0, without_a_whole_frame = 0;
    for (std::size_t first = 0; first + length <= rec_.samples.size(); first += 3, ++blocks) {
        const bool holds_a_whole_frame = rec_.first_whole_frame(first, length) != nullptr;
        if (!holds_a_whole_frame) ++without_a_whole_frame;
        const std::string miss = check(first, length, !holds_a_whole_frame);
        if (!miss.empty()) misses.push_back(miss);
    }
    EXPECT_TRUE(misses.empty()) << misses.size() << " of " << blocks << " blocks missed:" << first_few(misses);
    EXPECT_LT(without_a_whole_frame * 1000, blocks);
}

}  // namespace
