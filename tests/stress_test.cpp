// 16 threads x 10,000 calls at once, on blocks that differ in rate, frame
// rate, timecode and content; every answer is checked against libltc's own,
// computed before the threads start.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "ltc_signal.h"

namespace {

struct Job {
    std::vector<float> block;
    std::optional<ltctest::Timecode> expected;
};

std::vector<Job> jobs() {
    const double rates[] = {8000, 22050, 44100, 48000, 96000, 192000};
    const double fps[] = {24.0, 25.0, 30000.0 / 1001.0, 30.0};
    std::vector<Job> out;
    for (int i = 0; i < 64; ++i) {
        ltctest::SignalSpec spec;
        spec.rate = rates[i % 6];
        spec.fps = fps[(i / 6) % 4];
        spec.start = ltctest::Timecode{(i * 5) % 24, (i * 11) % 60, (i * 17) % 60, i % 24};
        spec.frames = 2 + i % 3;
        spec.dbfs = -3.0 - (i % 7) * 5.0;
        Job job{ltctest::make_ltc(spec), std::nullopt};
        if (i % 9 == 4) job.block = ltctest::reversed(job.block);
        if (i % 9 == 7) job.block.assign(job.block.size(), 0.0f);
        if (i % 9 == 8) job.block.resize(job.block.size() / 3);  // less than a frame
        job.expected = ltctest::libltc_first_frame(job.block);
        out.push_back(std::move(job));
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
    std::atomic<int> wrong{0};
    std::atomic<int> calls{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int c = 0; c < kCalls; ++c) {
                const Job& job = work[(static_cast<std::size_t>(c) * 7 + t * 13) % work.size()];
                if (ltctest::extract(job.block) != job.expected) ++wrong;
                ++calls;
            }
        });
    }
    go = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(calls.load(), kThreads * kCalls);
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
