// SPDX-License-Identifier: MIT
// Running the tools (and the build machine's programs) from the tests.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace ltctest {

struct ProgramResult {
    int status = -1;  // the exit status; -1 where it did not exit
    std::string out;
    std::string err;

    // `out` line by line.
    std::vector<std::string> lines() const {
        std::vector<std::string> v;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    }
};

// Runs `words` (the program first; searched on PATH where it names no
// directory) without a shell, stdin from the file `input` (/dev/null where
// empty), stdout and stderr captured through files in `dir`, removed after.
ProgramResult run_program(const std::vector<std::string>& words, const std::filesystem::path& dir,
                          const std::string& input = "");

// A file's bytes.
std::string slurp(const std::filesystem::path& path);

}  // namespace ltctest
