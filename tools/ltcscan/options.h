// SPDX-License-Identifier: MIT
// ltcscan's command line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ltcscan {

extern const char* const kUsage;

struct Options {
    std::vector<std::string> files;
    std::optional<int> channel;  // 1-based, as given
    std::optional<int> stream;   // 1-based among the audio streams
    std::optional<double> block_seconds;
    std::optional<long long> block_samples;
    std::string library;
    bool json = false;
    bool csv = false;     // the block lines as comma-separated values
    bool header = false;  // a line naming the fields first
    bool fast = false;
    std::optional<std::string> plot;
    int jobs = 1;
    std::optional<bool> progress;
    std::optional<std::string> fps;  // the frame rate, where the user knows it
};

// Fails (ltctools::Failure) on a bad command line; answers --help, --version.
Options parse_options(int argc, char** argv);

// Samples a block at this file's rate; fails when that is no whole block.
std::size_t block_samples_for(const Options& o, int rate);

}  // namespace ltcscan
