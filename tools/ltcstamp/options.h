// SPDX-License-Identifier: MIT
// ltcstamp's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ltcstamp {

extern const char* const kUsage;

struct Options {
    std::vector<std::string> files;
    std::optional<int> channel;  // 1-based, as given
    std::optional<int> stream;   // 1-based among the audio streams
    std::optional<std::string> fps;
    std::optional<std::string> output_dir;  // -o DIR
    bool in_place = false;
    bool force = false;
    bool dry_run = false;
    bool check = false;  // read the whole file: every jump
    bool json = false;
    bool csv = false;
    bool header = false;
    std::string library;
};

// Fails (ltctools::Failure) on a bad command line; answers --help, --version.
Options parse_options(int argc, char** argv);

}  // namespace ltcstamp
