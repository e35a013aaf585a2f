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

// Turns the command line into an Options record and, later, a block length into samples at a
// file's rate. parse_options walks argv once, storing operands and checking each value as it is
// met, then checks combinations once everything is read. An error ends the run through fail or
// bad_value, so a returned Options has passed every check here. The block length stays in the unit
// given, because seconds become samples only when block_samples_for is called with a sample rate.
const char* const kUsage =
    "Usage: ltcscan [OPTION]... FILE...\n"
    "Read the SMPTE linear timecode in audio files, block by block, through the\n"
    "ltcextract library. Every channel is read and those carrying timecode are\n"
    "found. One line per block on stdout, eight fields apart by tabs: the file,\n"
    "the channel, the block's start in seconds and in samples, the timecode of\n"
    "its first whole frame, the sample at which that frame starts, and the\n"
    "block's first sample as a timecode and samples into that frame; - where a\n"
    "field is not known (no timecode, --fast). A summary of each file on\n"
    "stderr: the timecode at its first sample, the frame rate, the drift\n"
    "against the sample clock, where the timecode starts and stops when that\n"
    "is not the file's start and end, and every jump, repeat and gap.\n"
    "\n"
    "  --channel N           read only channel N, from 1\n"
    "  --stream N            read only the N-th audio stream, from 1; channels\n"
    "                        are then numbered within it\n"
    "  --block SECONDS       block length in seconds (default 1.0)\n"
    "  --block-samples N     block length in samples\n"
    "  --fast                one call a block: no frame positions, and the\n"
    "                        summary's figures to within a frame\n"
    "  --fps RATE            the timecode's frame rate, where it is known:\n"
    "                        23.976, 24, 25, 29.97, 29.97df (drop-frame) or 30\n"
    "                        (default: told from the labels and frame lengths)\n"
    "  --header              a first line naming the fields\n"
    "  --csv                 the fields as comma-separated values (RFC 4180\n"
    "                        quoting) instead of tabs\n"
    "  --json                JSON Lines instead: one object per file on one\n"
    "                        line, with every channel's blocks and summary, or\n"
    "                        the file's error\n"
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
    "FILE is any audio file or container FFmpeg or libsndfile reads (WAV,\n"
    "FLAC, AIFF, MOV, MP4, MXF, MKV, MP3, Ogg, ...), or - for stdin. Its audio\n"
    "streams are read together, their channels numbered on from one stream to\n"
    "the next: in a MOV with a stereo track and an LTC track, the LTC is\n"
    "channel 3 (or --stream 2 --channel 1).\n"
    "\n"
    "Exit status: 0 when a file gave a timecode, 1 when none did, 2 on error.\n";

namespace {

// Accepts -j 4, -j4 and the long form, and gives the value as text for the caller to check. On a
// match i is moved past what was used; otherwise the result is that of option_value.
std::optional<std::string> jobs_value(int argc, char** argv, int& i) {
    const std::string arg = argv[i];
    if (arg == "-j") {
        if (i + 1 >= argc) fail("-j: missing value");
        // Steps over the option and its value together, so the value is then at i - 1.
        i += 2;
        return std::string(argv[i - 1]);
    }
    // With -j4 the text from the third character, 4, is the value. A dash there, as in -j-2, is
    // not taken as a number and goes on to the long form's test.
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
    // The loop header does not advance i: each branch moves it by as many arguments as it used,
    // and for options with a value option_value or jobs_value does so. A new branch must do the
    // same, or the loop would stay on one argument.
    for (int i = 1; i < argc;) {
        const std::string arg = argv[i];
        std::optional<std::string> v;
        // Operands are sorted out before any option is tested, so a lone - (stdin), an empty
        // argument and everything after -- count as files, even a name such as --help.
        if (operands_only || arg == "-" || arg.empty() || arg[0] != '-') {
            o.files.push_back(arg);
            ++i;
            continue;
        }
        // Answered in the order of the arguments: a bad option before --help fails first, and one
        // after it is not reached.
        ltctools::answer_help_or_version(arg, "ltcscan", kUsage);
        if (arg == "--") {
            operands_only = true;
            ++i;
        } else if (arg == "--json") {
            o.json = true;
            ++i;
        } else if (arg == "--csv" || arg == "--header") {
            (arg == "--csv" ? o.csv : o.header) = true;
            ++i;
        } else if (arg == "--fast") {
            o.fast = true;
            ++i;
        } else if (arg == "--progress" || arg == "--no-progress") {
            // The last of the two given wins. With neither, the optional stays empty, which keeps
            // "not said" apart from "no".
            o.progress = arg == "--progress";
            ++i;
        } else if ((v = option_value(argc, argv, i, "channel"))) {
            const auto n = ltctools::parse_integer(*v);
            // The null test comes first, since text that is no integer gives an empty result that
            // must not be dereferenced. The upper bound also keeps the narrowing to int exact.
            if (!n || *n < 1 || *n > 1024) bad_value("channel", *v, "must be a channel number from 1");
            o.channel = static_cast<int>(*n);
        } else if ((v = option_value(argc, argv, i, "stream"))) {
            const auto n = ltctools::parse_integer(*v);
            if (!n || *n < 1 || *n > 1024) bad_value("stream", *v, "must be a stream number from 1");
            o.stream = static_cast<int>(*n);
        } else if ((v = option_value(argc, argv, i, "block"))) {
            const auto d = ltctools::parse_double(*v);
            if (!d || *d <= 0.0) bad_value("block", *v, "must be a number of seconds above 0");
            o.block_seconds = *d;
        } else if ((v = option_value(argc, argv, i, "block-samples"))) {
            const auto n = ltctools::parse_integer(*v);
            // The same ceiling as block_samples_for puts on a length given in seconds, so both
            // ways of giving a block share one range.
            if (!n || *n < 1 || *n > UINT32_MAX) {
                bad_value("block-samples", *v, "must be a whole number of samples from 1 to 4294967295");
            }
            o.block_samples = *n;
        } else if ((v = option_value(argc, argv, i, "fps"))) {
            // Only the name is checked here; it is kept as text, not as the rate found.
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
    // These checks wait for the end of the loop so that the order of the options makes no
    // difference.
    if (o.files.empty()) fail("no input file given (see --help)");
    if (o.block_seconds && o.block_samples) fail("--block and --block-samples: give only one");
    // --csv and --header go together, but neither goes with --json. When both are given the
    // message names --csv.
    if (o.json && (o.csv || o.header)) fail(std::string(o.csv ? "--csv" : "--header") + " and --json: give only one");
    if (o.plot && o.files.size() > 1) fail("--plot: draws one file; " + std::to_string(o.files.size()) + " given");
    return o;
}

std::size_t block_samples_for(const Options& o, int rate) {
    // A count of samples is used as it is, whatever the rate.
    if (o.block_samples) return static_cast<std::size_t>(*o.block_samples);
    const double seconds = o.block_seconds.value_or(1.0);
    // Rounds to the nearest sample, halves up: 0.0333 s at 44100 Hz is 1468.53 samples and gives
    // 1469. At 48000 Hz, 0.00001 s is 0.48 samples, which rounds to 0 and fails below.
    const double samples = std::floor(seconds * rate + 0.5);
    if (samples < 1.0) {
        fail("--block: " + json_number(seconds) + " s is shorter than one sample at " + std::to_string(rate) +
             " Hz");
    }
    // Compared as a double before the cast, because converting a value too large for the integer
    // type is undefined. At 48000 Hz, 100000 s would be 4800000000 samples and fails.
    if (samples > static_cast<double>(UINT32_MAX)) {
        fail("--block: " + json_number(seconds) + " s is more than 4294967295 samples");
    }
    return static_cast<std::size_t>(samples);
}

}  // namespace ltcscan
