// SPDX-License-Identifier: MIT
// Many host threads calling at once, each with its own block and outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "concurrent_calls.h"

namespace {

// The jobs differ in start time, so an answer taken from another call's block shows as wrong. The
// rate changes with each job and the frame rate every third, which gives the nine pairs in turn:
// job 5 is 96000 Hz at 25 fps. Frame numbers stay below 24, valid at the slowest rate.
std::vector<ltctest::Job> make_jobs(int count) {
    const double rates[] = {44100.0, 48000.0, 96000.0};
    const double fps[] = {24.0, 25.0, 30.0};
    std::vector<ltctest::Job> jobs;
    for (int i = 0; i < count; ++i) {
        ltctest::SignalParams params;
        params.rate = rates[i % 3];
        params.fps = fps[(i / 3) % 3];
        params.start = ltctest::Timecode{i % 24, (i * 7) % 60, (i * 13) % 60, i % 24};
        params.frames = 3 + i % 5;
        auto block = ltctest::make_ltc(params);
        std::optional<ltctest::Timecode> expected = params.start;
        if (i % 7 == 6) {  // some blocks find nothing
            block.assign(block.size(), 0.0f);
            expected.reset();
        }
        jobs.push_back(ltctest::Job{std::move(block), expected});
    }
    return jobs;
}

TEST(Threads, ConcurrentCallsEachGetTheirOwnAnswer) {
    const auto jobs = make_jobs(42);
    int found = 0;
    for (const auto& job : jobs) found += job.expected.has_value() ? 1 : 0;
    ASSERT_EQ(found, 36);  // every block but the six silent ones
    // hardware_concurrency may return 0 when the number is not known, so the maximum keeps at
    // least eight threads. The call count passed on is 30 * 42 = 1260.
    const unsigned thread_count = std::max(8u, std::thread::hardware_concurrency());
    constexpr int kRounds = 30;
    const auto tally = ltctest::call_concurrently(jobs, thread_count,
                                                  kRounds * static_cast<int>(jobs.size()));
    EXPECT_EQ(tally.wrong, 0);
}

}  // namespace
