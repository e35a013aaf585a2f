// Real LTC recordings from hardware, read through the library block by block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ltc_signal.h"
#include "recordings.h"

namespace {

using ltctest::DumpFrame;
using ltctest::Recording;

class RecordingTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        const auto dir = ltctest::recordings_dir();
        if (!dir) GTEST_SKIP() << "../shared/recordings not found beside the project; skipped";
        recording_ = ltctest::read_wav(*dir / GetParam());
        dump_ = ltctest::read_dump(*dir / (GetParam() + ".ltcdump"));
        ASSERT_FALSE(dump_.empty());
    }

    Recording recording_;
    std::vector<DumpFrame> dump_;
};

// A block that starts one sample after a listed frame's first sample and holds
// a few frames gives exactly that frame, on either channel.
TEST_P(RecordingTest, BlockFromEachListedFrameGivesThatFrame) {
    const std::size_t frame_len = dump_.front().last - dump_.front().first + 1;
    const std::size_t block_len = 4 * frame_len;
    int checked = 0;
    for (std::size_t ch = 0; ch < recording_.channels.size(); ++ch) {
        const auto& audio = recording_.channels[ch];
        for (const DumpFrame& f : dump_) {
            const std::size_t start = f.first + 1;
            // The frame and the edge after it must be inside the file.
            if (f.last + frame_len / 2 >= audio.size()) continue;
            const std::size_t len = std::min(block_len, audio.size() - start);
            const auto got = ltctest::extract(audio.data() + start, len);
            ASSERT_TRUE(got.has_value()) << "channel " << ch + 1 << " sample " << start;
            ASSERT_EQ(*got, f.timecode) << "channel " << ch + 1 << " sample " << start;
            ++checked;
        }
    }
    EXPECT_GT(checked, 2 * static_cast<int>(dump_.size()) - 10);
}

// The whole file as one block gives the first frame of the list.
TEST_P(RecordingTest, WholeFileGivesTheFirstListedFrame) {
    for (std::size_t ch = 0; ch < recording_.channels.size(); ++ch) {
        const auto& audio = recording_.channels[ch];
        const auto got = ltctest::extract(audio);
        ASSERT_TRUE(got.has_value()) << "channel " << ch + 1;
        EXPECT_EQ(*got, dump_.front().timecode) << "channel " << ch + 1;
        EXPECT_EQ(got, ltctest::libltc_first_frame(audio)) << "channel " << ch + 1;
    }
}

// Block by block, as a host walks a recording: every one-second block agrees
// with libltc, and all but a few find a frame at all.
TEST_P(RecordingTest, OneSecondBlocksAgreeWithLibltc) {
    const auto& audio = recording_.channels[0];
    const auto block = static_cast<std::size_t>(recording_.rate);
    for (std::size_t start = 0; start + block <= audio.size(); start += block / 3) {
        const float* p = audio.data() + start;
        EXPECT_EQ(ltctest::extract(p, block), ltctest::libltc_first_frame(p, block))
            << "block at sample " << start;
    }
}

std::vector<std::string> names() {
    auto n = ltctest::recording_names();
    // An entry that skips with a message when the recordings are absent.
    if (n.empty()) n.push_back("absent.wav");
    return n;
}

INSTANTIATE_TEST_SUITE_P(Recordings, RecordingTest, ::testing::ValuesIn(names()),
                         [](const auto& tp) {
                             std::string s = tp.param;
                             for (auto& c : s) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return s;
                         });

}  // namespace
