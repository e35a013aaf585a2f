// SPDX-License-Identifier: MIT
#include "options.h"

#include <cmath>
#include <cstdint>

#include "cli.h"
#include "json_report.h"
#include "timecode.h"

namespace ltcscan {

using ltctools::bad_value;
using ltctools::fail;
using ltctools::option_value;

const char* const kUsage =
    "Usage: ltcscan [OPTION]... FILE...\n"
    "Read the SMPTE linear timecode in audio files, block by block, through the\n"
    "ltcextract library. Every channel is read and those carrying timecode are\n"
    "found. One line per block on stdout: the block's start in seconds, the\n"
    "timecode of its first whole frame (or - when the block gave none), the\n"
    "sample at which that frame starts, and the timecode at the block's first\n"
    "sample as a frame and samples into it. A summary of each file on stderr:\n"
    "the timecode at its first sample, the frame rate, the drift against the\n"
    "sample clock and every jump, repeat and gap.\n"
    "\n"
    "  --channel N           read only channel N, from 1\n"
    "  --block SECONDS       block length in seconds (default 1.0)\n"
    "  --block-samples N     block length in samples\n"
    "  --fast                one call a block: no frame positions, and the\n"
    "                        summary's figures to within a frame\n"
    "  --fps RATE            the timecode's frame rate, where it is known:\n"
    "                        23.976, 24, 25, 29.97, 29.97df (drop-frame) or 30\n"
    "                        (default: told from the labels and frame lengths)\n"
    "  --json                one JSON object per file instead, with every\n"
    "                        channel's blocks and summary\n"
    "  --plot FILE.svg       draw the timecode's offset from a straight run\n"
    "                        against the file's time (one input file)\n"
    "  -j, --jobs N          read N files at once (output stays in order)\n"
    "  --library PATH        the ltcextract library to load (default: the one\n"
    "                        installed or built beside this program)\n"
    "  --progress, --no-progress\n"
    "                        progress on stderr (default: when it is a terminal\n"
    "                        and one file is read)\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 when a file gave a timecode, 1 when none did, 2 on error.\n";

namespace {

std::optional<std::string> jobs_value(int argc, char** argv, int& i) {
    const std::string arg = argv[i];
    if (arg == "-j") {
        if (i + 1 >= argc) fail("-j: missing value");
        i += 2;
        return std::string(argv[i - 1]);
    }
    if (arg.size() > 2 && arg.compare(0, 2, "-j") == 0 && arg[2] != '-') {
        ++i;
        return arg.substr(2);
    }
    return option_value(argc, argv, i, "jobs");
}

}  // namespace

Options parse_options(int argc, char** argv) {
    Options o;
    bool operands_only = false;
    for (int i = 1; i < argc;) {
        const std::string arg = argv[i];
        std::optional<std::string> v;
        if (operands_only || arg == "-" || arg.empty() || arg[0] != '-') {
            o.files.push_back(arg);
            ++i;
            continue;
        }
        ltctools::answer_help_or_version(arg, "ltcscan", kUsage);
        if (arg == "--") {
            operands_only = true;
            ++i;
        } else if (arg == "--json") {
            o.json = true;
            ++i;
        } else if (arg == "--fast") {
            o.fast = true;
            ++i;
        } else if (arg == "--progress" || arg == "--no-progress") {
            o.progress = arg == "--progress";
            ++i;
        } else if ((v = option_value(argc, argv, i, "channel"))) {
            const auto n = ltctools::parse_integer(*v);
            if (!n || *n < 1 || *n > 1024) bad_value("channel", *v, "must be a channel number from 1");
            o.channel = static_cast<int>(*n);
        } else if ((v = option_value(argc, argv, i, "block"))) {
            const auto d = ltctools::parse_double(*v);
            if (!d || *d <= 0.0) bad_value("block", *v, "must be a number of seconds above 0");
            o.block_seconds = *d;
        } else if ((v = option_value(argc, argv, i, "block-samples"))) {
            const auto n = ltctools::parse_integer(*v);
            if (!n || *n < 1 || *n > UINT32_MAX) {
                bad_value("block-samples", *v, "must be a whole number of samples from 1 to 4294967295");
            }
            o.block_samples = *n;
        } else if ((v = option_value(argc, argv, i, "fps"))) {
            if (frame_rate_named(*v) == nullptr) bad_value("fps", *v, "must be 23.976, 24, 25, 29.97, 29.97df or 30");
            o.fps = *v;
        } else if ((v = option_value(argc, argv, i, "plot"))) {
            if (v->empty()) bad_value("plot", *v, "must be a path");
            o.plot = *v;
        } else if ((v = jobs_value(argc, argv, i))) {
            const auto n = ltctools::parse_integer(*v);
            if (!n || *n < 1 || *n > 256) bad_value("jobs", *v, "must be a number of files from 1 to 256");
            o.jobs = static_cast<int>(*n);
        } else if ((v = option_value(argc, argv, i, "library"))) {
            if (v->empty()) bad_value("library", *v, "must be a path");
            o.library = *v;
        } else {
            fail(arg + ": unknown option (see --help)");
        }
    }
    if (o.files.empty()) fail("no input file given (see --help)");
    if (o.block_seconds && o.block_samples) fail("--block and --block-samples: give only one");
    if (o.plot && o.files.size() > 1) fail("--plot: draws one file; " + std::to_string(o.files.size()) + " given");
    return o;
}

std::size_t block_samples_for(const Options& o, int rate) {
    if (o.block_samples) return static_cast<std::size_t>(*o.block_samples);
    const double seconds = o.block_seconds.value_or(1.0);
    const double samples = std::floor(seconds * rate + 0.5);
    if (samples < 1.0) {
        fail("--block: " + json_number(seconds) + " s is shorter than one sample at " + std::to_string(rate) +
             " Hz");
    }
    if (samples > static_cast<double>(UINT32_MAX)) {
        fail("--block: " + json_number(seconds) + " s is more than 4294967295 samples");
    }
    return static_cast<std::size_t>(samples);
}

}  // namespace ltcscan
