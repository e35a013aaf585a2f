// SPDX-License-Identifier: MIT
#include "options.h"

#include "cli.h"
#include "timecode.h"

namespace ltcstamp {

using ltctools::bad_value;
using ltctools::fail;
using ltctools::option_value;

// Turns the command line into an Options value and holds the help text for the same options.
// parse_options walks the arguments once from left to right, sorting them into files, switches and
// options with a value, and checks each value as it is met. Rules that involve more than one
// option wait until the walk is over, so the order in which options are given does not matter to
// them. The first mistake ends the parse through fail or bad_value, so a caller gets complete
// options or none. Nothing ties the text to the parser: an option added to one has to be added to
// the other by hand.
const char* const kUsage =
    "Usage: ltcstamp [OPTION]... FILE...\n"
    "Write the timecode that each file's LTC channel carries into the file's own\n"
    "metadata. A WAV gets the time at its first sample, to the sample, as the\n"
    "Broadcast Wave bext time reference (samples since midnight at the file's\n"
    "rate, in real time at 23.976 and 29.97) and iXML's SPEED fields (the\n"
    "timecode rate, drop-frame or not, the same time in samples); every other\n"
    "chunk and field, and the audio data, are kept byte for byte. A MOV or MP4\n"
    "with video gets a timecode track at the time of its first video frame, in\n"
    "the video's frame rate; it is remuxed, every stream copied as it is, and a\n"
    "timecode track it had is replaced. The LTC is read through ltcscan's core:\n"
    "the channel that carries it, its rate and drop-frame.\n"
    "\n"
    "By default a new file is written beside each input, NAME.stamped.wav (or\n"
    ".mov, .mp4); a file there is not overwritten without --force.\n"
    "\n"
    "One line per file on stdout, fields apart by tabs: the file, the LTC\n"
    "channel, the frame rate, the sample rate, the start and end as timecode,\n"
    "the time reference written, the length in samples, the offset from the\n"
    "earliest file in seconds, samples (at the file's rate) and frames (where\n"
    "every file has one frame rate), the files it overlaps (numbered from 1 in\n"
    "the order given), whether its frame rate differs from the earliest\n"
    "file's, and the file written; - where a field has no value. What was\n"
    "written, and every warning, on stderr.\n"
    "\n"
    "  -o, --output-dir DIR  write the stamped files into DIR, under their own names\n"
    "  --in-place            replace each file with its stamped version (written\n"
    "                        beside it, flushed, then renamed over it)\n"
    "  --force               overwrite a stamped file that exists\n"
    "  --dry-run             read and report, write nothing\n"
    "  --check               read the whole file, and report every jump (by\n"
    "                        default only the first run of timecode is read)\n"
    "  --channel N           the LTC is on channel N, from 1 (default: found)\n"
    "  --stream N            read only the N-th audio stream of a movie, from 1;\n"
    "                        --channel counts in it\n"
    "  --fps RATE            the timecode's frame rate: 23.976, 24, 25, 29.97,\n"
    "                        29.97df (drop-frame) or 30 (default: told from the\n"
    "                        signal)\n"
    "  --header              a first line naming the fields\n"
    "  --csv                 the fields as comma-separated values (RFC 4180)\n"
    "  --json                JSON Lines instead: one object per file\n"
    "  --library PATH        the ltcextract library to load\n"
    "  --help, --version\n"
    "\n"
    "FILE is a WAV, Broadcast Wave or RF64 file, or a MOV or MP4 with video.\n"
    "Other files (audio-only MOV/MP4, MP3, Ogg, FLAC; MXF, which this tool does\n"
    "not write) are read for the line-up, and nothing is written to them.\n"
    "\n"
    "Exit status: 0 when every file was stamped, 1 when a file had no timecode\n"
    "(the others are stamped), 2 on an error.\n";

Options parse_options(int argc, char** argv) {
    Options o;
    bool operands_only = false;
    // The loop header does not advance i, because an argument may use up one or two places. Each
    // branch must move past what it consumed, or the same argument is read again forever.
    for (int i = 1; i < argc;) {
        const std::string arg = argv[i];
        std::optional<std::string> v;
        // A lone "-" and an empty argument count as files. Files keep the order given, repeats
        // included, and options may stand between them.
        if (operands_only || arg == "-" || arg.empty() || arg[0] != '-') {
            o.files.push_back(arg);
            ++i;
            continue;
        }
        // Tested when the walk reaches it, so in "--fps 99 --help" the bad rate is reported first,
        // and after "--" the word --help is a file name.
        ltctools::answer_help_or_version(arg, "ltcstamp", kUsage);
        bool* flag = nullptr;
        if (arg == "--in-place") flag = &o.in_place;
        else if (arg == "--force") flag = &o.force;
        else if (arg == "--dry-run") flag = &o.dry_run;
        else if (arg == "--check") flag = &o.check;
        else if (arg == "--json") flag = &o.json;
        else if (arg == "--csv") flag = &o.csv;
        else if (arg == "--header") flag = &o.header;
        if (flag != nullptr) {
            *flag = true;
            ++i;
        } else if (arg == "--") {
            // From here on even a name such as "--force.wav" is a file, and so is a second "--".
            operands_only = true;
            ++i;
        } else if (arg == "-o") {
            // Without this test argv[i + 1] would be the null pointer that ends argv, which cannot
            // become a string. The next argument is taken whatever it looks like: "-o --force"
            // names a folder "--force".
            if (i + 1 >= argc) fail("-o: missing value");
            o.output_dir = argv[i + 1];
            i += 2;
        } else if ((v = option_value(argc, argv, i, "output-dir"))) {
            // This branch and the ones below do not touch i; option_value moves it past the option
            // and its value.
            o.output_dir = *v;
        } else if ((v = option_value(argc, argv, i, "channel"))) {
            const auto n = ltctools::parse_integer(*v);
            // The bounds also make the narrowing to int lossless. The number is stored counting
            // from 1, as typed.
            if (!n || *n < 1 || *n > 1024) bad_value("channel", *v, "must be a channel number from 1");
            o.channel = static_cast<int>(*n);
        } else if ((v = option_value(argc, argv, i, "stream"))) {
            const auto n = ltctools::parse_integer(*v);
            if (!n || *n < 1 || *n > 1024) bad_value("stream", *v, "must be a stream number from 1");
            // Counts from 1 among the audio streams, the numbering first_frame_timecode takes, and
            // not the container's stream index.
            o.stream = static_cast<int>(*n);
        } else if ((v = option_value(argc, argv, i, "fps"))) {
            if (ltcscan::frame_rate_named(*v) == nullptr) {
                bad_value("fps", *v, "must be 23.976, 24, 25, 29.97, 29.97df or 30");
            }
            // Kept as text, since a plain number could not tell 29.97 from 29.97df.
            o.fps = *v;
        } else if ((v = option_value(argc, argv, i, "library"))) {
            // The optional is true even when it holds an empty string, so an empty value gets this
            // far and has to be refused here.
            if (v->empty()) bad_value("library", *v, "must be a path");
            o.library = *v;
        } else {
            fail(arg + ": unknown option (see --help)");
        }
    }
    if (o.files.empty()) fail("no input file given (see --help)");
    // Checked once here for both spellings, -o and --output-dir, which fill the same field; the
    // later one wins.
    if (o.output_dir && o.output_dir->empty()) bad_value("output-dir", "", "must be a folder");
    if (o.in_place && o.output_dir) fail("--in-place and --output-dir: give only one");
    // --csv with --header is allowed. With all three given, the message names --csv.
    if (o.json && (o.csv || o.header)) fail(std::string(o.csv ? "--csv" : "--header") + " and --json: give only one");
    return o;
}

}  // namespace ltcstamp
