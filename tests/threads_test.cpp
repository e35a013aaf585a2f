// Many host threads calling at once, each with its own block and outputs.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ltc_signal.h"

namespace {

struct Job {
    std::vector<float> block;
    std::optional<ltctest::Timecode> expected;
};

std::vector<Job> make_jobs(int count) {
    const double rates[] = {44100.0, 48000.0, 96000.0};
    const double fps[] = {24.0, 25.0, 30.0};
    std::vector<Job> jobs;
    for (int i = 0; i < count; ++i) {
        ltctest::SignalSpec spec;
        spec.rate = rates[i % 3];
        spec.fps = fps[(i / 3) % 3];
        spec.start = ltctest::Timecode{i % 24, (i * 7) % 60, (i * 13) % 60, i % 24};
        spec.frames = 3 + i % 5;
        Job job{ltctest::make_ltc(spec), {}};
        if (i % 7 == 6) {  // some blocks find nothing
            job.block.assign(job.block.size(), 0.0f);
        }
        // The answer libltc itself gives, computed before any thread starts.
        job.expected = ltctest::libltc_first_frame(job.block);
        jobs.push_back(std::move(job));
    }
    return jobs;
}

TEST(Threads, ConcurrentCallsEachGetTheirOwnAnswer) {
    const auto jobs = make_jobs(42);
    int found = 0;
    for (const auto& job : jobs) found += job.expected.has_value() ? 1 : 0;
    ASSERT_EQ(found, 36);  // every block but the six silent ones
    const unsigned thread_count = std::max(8u, std::thread::hardware_concurrency());
    constexpr int kRounds = 30;
    std::atomic<int> wrong{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int r = 0; r < kRounds; ++r) {
                for (std::size_t j = 0; j < jobs.size(); ++j) {
                    const Job& job = jobs[(j + t * 5) % jobs.size()];
                    if (ltctest::extract(job.block) != job.expected) ++wrong;
                }
            }
        });
    }
    go = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
