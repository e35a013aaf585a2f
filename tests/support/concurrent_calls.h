// SPDX-License-Identifier: MIT
// Many threads calling the library at once on blocks whose answers were
// worked out beforehand.
#pragma once

#include <optional>
#include <vector>

#include "ltc_signal.h"

namespace ltctest {

struct Job {
    std::vector<float> block;
    std::optional<Timecode> expected;  // the time the signal holds at the block's start
};

struct Tally {
    int calls = 0;
    int wrong = 0;
};

// Starts `threads` threads together; each makes `calls_per_thread` calls,
// thread t taking the jobs in turn from job 13 t on, and counts the answers
// that differ from the expected ones.
Tally call_concurrently(const std::vector<Job>& jobs, unsigned threads, int calls_per_thread);

}  // namespace ltctest
