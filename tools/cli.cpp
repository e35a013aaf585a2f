// SPDX-License-Identifier: MIT
#include "cli.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace ltctools {

// Turns command-line words into checked values and splits file paths. The number parsers return
// nothing on bad text, while a missing value, unknown option or second operand throws Failure,
// which run_tool prints before returning status 2. Options must be tried before take_operand,
// which refuses dashed words.
std::optional<double> parse_double(const std::string& text) {
    if (text.empty()) return std::nullopt;
    // strtod does not clear errno on success, so a stale error would reject good text.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Trailing text such as "12x" fails at end; "inf" and "nan" parse without error, so isfinite
    // rejects them.
    if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<long long> parse_integer(const std::string& text) {
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0') return std::nullopt;
    return v;
}

std::optional<std::string> option_value(int argc, char** argv, int& i, const char* name) {
    const std::string arg = argv[i];
    const std::string flag = std::string("--") + name;
    if (arg == flag) {
        if (i + 1 >= argc) fail(flag + ": missing value");
        // The value is taken as it stands, so "--name -5" yields "-5".
        i += 2;
        return std::string(argv[i - 1]);
    }
    // Including the "=" keeps "--rates=5" from matching "rate"; "--rate=" yields an empty string.
    if (arg.compare(0, flag.size() + 1, flag + "=") == 0) {
        ++i;
        return arg.substr(flag.size() + 1);
    }
    return std::nullopt;
}

void take_operand(const std::string& arg, std::string& operand, const char* too_many) {
    // A lone "-" passes as an operand.
    if (arg.size() > 1 && arg[0] == '-') fail(arg + ": unknown option (see --help)");
    if (!operand.empty()) fail(arg + ": " + too_many);
    operand = arg;
}

void answer_help_or_version(const std::string& arg, const char* tool, const char* usage) {
    if (arg == "--help" || arg == "-h") {
        std::fputs(usage, stdout);
        std::exit(0);
    }
    if (arg == "--version" || arg == "-V") {
        std::printf("%s (ltcextract) %s\n", tool, LTCEXTRACT_VERSION);
        std::exit(0);
    }
}

void bad_value(const char* option, const std::string& value, const char* expected) {
    fail(std::string("--") + option + ": invalid value '" + value + "': " + expected);
}

std::string directory_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // For "/a.wav" the slash is at 0 and substr would give an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace ltctools
