// SPDX-License-Identifier: MIT
// 16 threads x 10,000 calls at once, on blocks that differ in rate, frame
// rate, timecode and content; every answer is checked against the time the
// signal holds at the block's start.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "concurrent_calls.h"

namespace {

std::vector<ltctest::Job> jobs() {
    const double rates[] = {8000, 22050, 44100, 48000, 96000, 192000};
    const double fps[] = {24.0, 25.0, 30000.0 / 1001.0, 30.0};
    std::vector<ltctest::Job> out;
    for (int i = 0; i < 64; ++i) {
        ltctest::SignalParams params;
        params.rate = rates[i % 6];
        params.fps = fps[(i / 6) % 4];
        params.start = ltctest::Timecode{(i * 5) % 24, (i * 11) % 60, (i * 17) % 60, i % 24};
        params.frames = 3 + i % 3;  // the first frame and the one that confirms it
        params.dbfs = -3.0 - (i % 7) * 5.0;
        std::vector<ltctest::Timecode> times;
        auto block = ltctest::make_ltc(params, nullptr, &times);
        std::optional<ltctest::Timecode> expected = times.front();
        if (i % 9 == 4) {  // backwards: the latest frame comes first
            block = ltctest::reversed(block);
            expected = times.back();
        }
        if (i % 9 == 7) {
            block.assign(block.size(), 0.0f);
            expected.reset();
        }
        if (i % 9 == 8) {  // half a frame
            block.resize(block.size() / static_cast<std::size_t>(2 * params.frames));
            expected.reset();
        }
        out.push_back(ltctest::Job{std::move(block), expected});
    }
    return out;
}

TEST(Stress, SixteenThreadsTenThousandCallsEach) {
    const auto work = jobs();
    int with_frame = 0;
    for (const auto& j : work) with_frame += j.expected ? 1 : 0;
    ASSERT_GT(with_frame, 40);

    constexpr int kThreads = 16;
    constexpr int kCalls = 10000;
    const auto tally = ltctest::call_concurrently(work, kThreads, kCalls);
    EXPECT_EQ(tally.calls, kThreads * kCalls);
    EXPECT_EQ(tally.wrong, 0);
}

}  // namespace
