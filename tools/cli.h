// SPDX-License-Identifier: MIT
// Small helpers shared by the command-line tools: option values, errors.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

namespace ltctools {

// Exit codes as grep has them.
constexpr int kExitFound = 0;
constexpr int kExitNotFound = 1;
constexpr int kExitTrouble = 2;

// An error the tool reports in one line and ends with exit status 2.
struct Failure {
    std::string message;
};

[[noreturn]] inline void fail(std::string message) { throw Failure{std::move(message)}; }

std::optional<double> parse_double(const std::string& text);
std::optional<long long> parse_integer(const std::string& text);

// Reads "--name VALUE" or "--name=VALUE" at argv[i]; advances i past it.
// Returns nothing when argv[i] is not that option.
std::optional<std::string> option_value(int argc, char** argv, int& i, const char* name);

// Takes `arg` as the tool's one operand (a file): an argument starting with
// '-' is an unknown option, a second operand is refused with `too_many`.
void take_operand(const std::string& arg, std::string& operand, const char* too_many);

// "invalid value 'x' for --name: must be ..."
[[noreturn]] void bad_value(const char* option, const std::string& value, const char* expected);

// The folder a path names its file in ("." for a bare name, "/" at the
// root), and the file's name in it.
std::string directory_of(const std::string& path);
std::string base_of(const std::string& path);

// Answers --help/-h (the usage text) and --version/-V on stdout and exits 0;
// returns for any other argument.
void answer_help_or_version(const std::string& arg, const char* tool, const char* usage);

// Runs the tool's body; a Failure or any other exception becomes one line
// "tool: message" on stderr and exit status 2.
template <typename Body>
int run_tool(const char* tool, Body body) {
    try {
        return body();
    } catch (const Failure& f) {
        std::fprintf(stderr, "%s: %s\n", tool, f.message.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", tool, e.what());
    }
    return kExitTrouble;
}

}  // namespace ltctools
