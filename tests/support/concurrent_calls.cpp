// SPDX-License-Identifier: MIT
#include "concurrent_calls.h"

#include <atomic>
#include <thread>

namespace ltctest {

// Starts the threads, each spinning on a shared flag until all have been created, so that their
// calls overlap. Each then walks the jobs with wrap-around, and atomics collect the counts, read
// only after the joins. `jobs` must not be empty, since its size is the divisor.
Tally call_concurrently(const std::vector<Job>& jobs, unsigned threads, int calls_per_thread) {
    std::atomic<int> calls{0};
    std::atomic<int> wrong{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> running;
    for (unsigned t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int c = 0; c < calls_per_thread; ++c) {
                const Job& job = jobs[(static_cast<std::size_t>(c) + t * 13u) % jobs.size()];
                if (extract(job.block) != job.expected) ++wrong;
                ++calls;
            }
        });
    }
    go = true;
    for (auto& th : running) th.join();
    return Tally{calls.load(), wrong.load()};
}

}  // namespace ltctest
