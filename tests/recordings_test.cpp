// SPDX-License-Identifier: MIT
// Real LTC recordings from hardware, read through the library block by block.
#include <gtest/gtest.h>

#include <random>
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
            // The frame after it (which bears it out: nothing before the
            // frame is in the block) and the edge after that must be inside
            // the file.
            if (f.last + frame_len + frame_len / 2 >= audio.size()) continue;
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
    }
}

// Block by block, as a host walks a recording: every one-second block gives
// the time at its start (the first whole frame, or the frame its first sample
// cut into), judged against the frame list.
TEST_P(RecordingTest, OneSecondBlocksGiveTheTimeAtTheirStart) {
    const auto signal = ltctest::known_from_recording(recording_.channels[0], dump_);
    const auto block = static_cast<std::size_t>(recording_.rate);
    for (std::size_t start = 0; start + block <= signal.samples.size(); start += block / 3) {
        const auto got = ltctest::extract(signal.samples.data() + start, block);
        EXPECT_EQ(ltctest::judge(signal, start, block, got), ltctest::Verdict::on_target)
            << "block at sample " << start;
    }
}

// The recordings at other rates (44.1, 96 and 192 kHz), in blocks of three
// frames at seeded random places: never a time the file does not carry, and
// the time at the block's start nearly always. A splice in the signal (24fps.wav
// has 21) can leave a block with frames that do not follow one another.
TEST_P(RecordingTest, ResampledBlocksGiveTheTimeAtTheirStart) {
    const std::size_t frame_len = dump_.front().last - dump_.front().first + 1;
    for (double rate : {44100.0, 96000.0, 192000.0}) {
        const double factor = rate / recording_.rate;
        const auto signal = ltctest::known_from_recording(recording_.channels[1], dump_, factor);
        const auto block = static_cast<std::size_t>(3.0 * static_cast<double>(frame_len) * factor);
        std::mt19937 rng(static_cast<std::uint32_t>(rate));
        ltctest::Tally tally;
        for (int b = 0; b < 300; ++b) {
            const std::size_t start = rng() % (signal.samples.size() - block);
            const auto got = ltctest::extract(signal.samples.data() + start, block);
            const auto verdict = ltctest::judge(signal, start, block, got);
            ASSERT_NE(verdict, ltctest::Verdict::not_carried) << rate << " Hz, block at " << start;
            tally.add(verdict);
        }
        EXPECT_GE(tally.on_target, 294) << rate << " Hz: " << tally.later_frame << " later, "
                                        << tally.none << " false";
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
