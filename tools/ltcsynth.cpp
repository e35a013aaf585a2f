// SPDX-License-Identifier: MIT
// ltcsynth: writes an audio file of LTC made by libltc's encoder.
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <ltc.h>

#include "cli.h"
#include "ltc_writer.h"
#include "sndfile_handle.h"

namespace {

using ltctools::bad_value;
using ltctools::fail;
using ltctools::option_value;

// The ranges and defaults are repeated here by hand; those in Options and parse_options are the
// ones that count, so change them together.
constexpr const char* kUsage =
    "Usage: ltcsynth [OPTION]... OUT\n"
    "Write SMPTE linear timecode made by libltc's encoder to the audio file OUT.\n"
    "The format follows OUT's extension: wav, w64, rf64, aiff, flac, caf, ...\n"
    "\n"
    "  --start HH:MM:SS:FF     first timecode (default 00:00:00:00)\n"
    "  --fps 23.976|24|25|29.97|30\n"
    "                          frame rate (default 25)\n"
    "  --drop-frame            drop-frame timecode (29.97 only)\n"
    "  --rate HZ               sample rate, 8000 to 384000 (default 48000)\n"
    "  --file-rate HZ          sample rate written in the file's header (default:\n"
    "                          --rate): LTC made at --rate and labelled otherwise\n"
    "                          runs fast or slow against the file's clock\n"
    "  --duration SECONDS      length (default 10)\n"
    "  --level DBFS            peak level, -60 to 0 (default -18)\n"
    "  --channels N            channel count, 1 to 64 (default 1)\n"
    "  --ltc-channel K         channel that carries the LTC, from 1 (default 1);\n"
    "                          the others are silent\n"
    "  --sample-format F       pcm16, pcm24 or float (default pcm16)\n"
    "  --jump-at SECONDS       from the first frame starting at or after SECONDS\n"
    "  --jump-to HH:MM:SS:FF   the timecode goes on from HH:MM:SS:FF (a splice)\n"
    "  --gap-at SECONDS        from the first frame starting at or after SECONDS\n"
    "  --gap SECONDS           silence for SECONDS while the timecode runs on\n"
    "  --reverse               audio that plays backwards\n"
    "  --force                 overwrite OUT if it exists\n"
    "  --help, --version\n";

// The value -1 in jump_at and gap_at means not asked for, because 0 is a valid time. The two
// timecodes are filled in only at the end of parse_options.
struct Options {
    std::string out;
    SMPTETimecode start{};
    double fps = 25.0;
    bool drop_frame = false;
    int rate = 48000;
    int file_rate = 0;  // 0: the same as rate
    double jump_at = -1.0;
    SMPTETimecode jump_to{};
    double gap_at = -1.0;
    double gap = 0.0;
    double duration = 10.0;
    double level = -18.0;
    int channels = 1;
    int ltc_channel = 1;
    int subformat = SF_FORMAT_PCM_16;
    bool reverse = false;
    bool force = false;
};

int max_frames_for(double fps) { return static_cast<int>(std::ceil(fps - 0.01)); }

// Reads the text against the frame rate, so the rate must be settled before this is called.
SMPTETimecode parse_timecode(const std::string& text, double fps, const char* option) {
    int h = 0, m = 0, s = 0, f = 0;
    char tail = 0;
    // The separator before the frames may be a colon, semicolon or full stop, and is matched
    // without being counted. The final %c catches trailing text: "01:02:03:04x" converts five
    // values, not four, and is refused.
    if (std::sscanf(text.c_str(), "%d:%d:%d%*[:;.]%d%c", &h, &m, &s, &f, &tail) != 4 ||
        h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || f < 0 ||
        f >= max_frames_for(fps)) {
        bad_value(option, text, "must be HH:MM:SS:FF, hours 0-23, minutes and seconds 0-59, "
                                 "frames below the frame rate");
    }
    // The braces zero the date fields, which have no option. The zone text takes six bytes with
    // its terminator, the size of libltc's field.
    SMPTETimecode tc{};
    std::strcpy(tc.timezone, "+0000");
    // The range checks above make these narrowing casts lossless.
    tc.hours = static_cast<unsigned char>(h);
    tc.mins = static_cast<unsigned char>(m);
    tc.secs = static_cast<unsigned char>(s);
    tc.frame = static_cast<unsigned char>(f);
    return tc;
}

// The bounds are compared in the wider type, before the cast, so a number too large for int is
// refused instead of wrapping. The bounds passed in must themselves fit an int.
int parse_int_in(const char* option, const std::string& value, long long lo, long long hi) {
    const auto v = ltctools::parse_integer(value);
    if (!v || *v < lo || *v > hi) {
        const std::string range = "must be an integer from " + std::to_string(lo) + " to " +
                                  std::to_string(hi);
        bad_value(option, value, range.c_str());
    }
    return static_cast<int>(*v);
}

double parse_seconds(const char* option, const std::string& value) {
    const auto d = ltctools::parse_double(value);
    if (!d || *d < 0.0 || *d > 86400.0) bad_value(option, value, "must be a number of seconds from 0 to 86400");
    return *d;
}

// Options may come in any order, so whatever depends on two of them waits until the loop is over.
// The start and jump timecodes stay text until then, because "--start 00:00:00:29 --fps 30" is
// valid only once the rate is known.
Options parse_options(int argc, char** argv) {
    Options o;
    std::string start_text = "00:00:00:00";
    std::optional<std::string> jump_text;
    // The loop header does not advance i. The flags and the operand do it themselves, and the
    // branches with a value rely on option_value to move past what it took.
    for (int i = 1; i < argc;) {
        const std::string arg = argv[i];
        std::optional<std::string> v;
        ltctools::answer_help_or_version(arg, "ltcsynth", kUsage);
        if (arg == "--drop-frame") {
            o.drop_frame = true;
            ++i;
        } else if (arg == "--reverse") {
            o.reverse = true;
            ++i;
        } else if (arg == "--force") {
            o.force = true;
            ++i;
        } else if ((v = option_value(argc, argv, i, "start"))) {
            start_text = *v;
        } else if ((v = option_value(argc, argv, i, "fps"))) {
            if (*v == "23.976") o.fps = 24000.0 / 1001.0;
            else if (*v == "24") o.fps = 24.0;
            else if (*v == "25") o.fps = 25.0;
            else if (*v == "29.97") o.fps = 30000.0 / 1001.0;
            else if (*v == "30") o.fps = 30.0;
            else bad_value("fps", *v, "must be 23.976, 24, 25, 29.97 or 30");
        } else if ((v = option_value(argc, argv, i, "rate"))) {
            o.rate = parse_int_in("rate", *v, 8000, 384000);
        } else if ((v = option_value(argc, argv, i, "file-rate"))) {
            o.file_rate = parse_int_in("file-rate", *v, 8000, 384000);
        } else if ((v = option_value(argc, argv, i, "jump-at"))) {
            o.jump_at = parse_seconds("jump-at", *v);
        } else if ((v = option_value(argc, argv, i, "jump-to"))) {
            jump_text = *v;
        } else if ((v = option_value(argc, argv, i, "gap-at"))) {
            o.gap_at = parse_seconds("gap-at", *v);
        } else if ((v = option_value(argc, argv, i, "gap"))) {
            o.gap = parse_seconds("gap", *v);
        } else if ((v = option_value(argc, argv, i, "duration"))) {
            // Zero is refused here, unlike in parse_seconds, which accepts it for a jump or gap at
            // the very start.
            const auto d = ltctools::parse_double(*v);
            if (!d || *d <= 0.0 || *d > 86400.0) {
                bad_value("duration", *v, "must be a number of seconds above 0, at most 86400");
            }
            o.duration = *d;
        } else if ((v = option_value(argc, argv, i, "level"))) {
            const auto d = ltctools::parse_double(*v);
            if (!d || *d > 0.0 || *d < -60.0) bad_value("level", *v, "must be from -60 to 0 dBFS");
            o.level = *d;
        } else if ((v = option_value(argc, argv, i, "channels"))) {
            o.channels = parse_int_in("channels", *v, 1, 64);
        } else if ((v = option_value(argc, argv, i, "ltc-channel"))) {
            o.ltc_channel = parse_int_in("ltc-channel", *v, 1, 64);
        } else if ((v = option_value(argc, argv, i, "sample-format"))) {
            if (*v == "pcm16") o.subformat = SF_FORMAT_PCM_16;
            else if (*v == "pcm24") o.subformat = SF_FORMAT_PCM_24;
            else if (*v == "float") o.subformat = SF_FORMAT_FLOAT;
            else bad_value("sample-format", *v, "must be pcm16, pcm24 or float");
        } else {
            // Whatever matched no option above lands here, as the output name or as an error.
            ltctools::take_operand(arg, o.out, "only one output file may be given");
            ++i;
        }
    }
    if (o.out.empty()) fail("no output file given (see --help)");
    // Checked after the loop, since --channels may follow --ltc-channel on the command line.
    if (o.ltc_channel > o.channels) {
        fail("--ltc-channel: invalid value '" + std::to_string(o.ltc_channel) +
             "': the file has " + std::to_string(o.channels) + " channel(s)");
    }
    // The tolerance only absorbs rounding; 30 lies about 0.03 away and is refused.
    if (o.drop_frame && std::fabs(o.fps - 30000.0 / 1001.0) > 1e-6) {
        fail("--drop-frame: only for --fps 29.97");
    }
    o.start = parse_timecode(start_text, o.fps, "start");
    // A jump at 0 seconds counts as given, because the unset value is negative.
    if ((o.jump_at >= 0.0) != jump_text.has_value()) fail("--jump-at and --jump-to: give both or neither");
    if (jump_text) o.jump_to = parse_timecode(*jump_text, o.fps, "jump-to");
    // A gap of 0 counts as not given: with --gap-at it is refused, and alone it has no effect.
    if ((o.gap_at >= 0.0) != (o.gap > 0.0)) fail("--gap-at and --gap: give both or neither");
    // Filled in last, so that a --rate given after other options is the one copied.
    if (o.file_rate == 0) o.file_rate = o.rate;
    return o;
}

std::string lower_extension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "take.1/out" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    // The character goes through unsigned char because tolower is undefined for negative values,
    // which bytes above 127 can be where char is signed.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// libsndfile's major format for a file name's extension.
int major_format_for(const std::string& path) {
    // Two common spellings are mapped to the ones compared against libsndfile's list.
    std::string ext = lower_extension(path);
    if (ext == "aif") ext = "aiff";
    if (ext == "wave") ext = "wav";
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        // The field carries the index in and the format code out, so it must be set anew for each
        // call.
        info.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
        if (info.extension != nullptr && ext == info.extension) return info.format;
    }
    // Reached only when no listed format claimed this extension.
    if (ext == "rf64") return SF_FORMAT_RF64;
    fail(path + ": cannot tell the format from the extension '" + ext +
         "' (use .wav, .w64, .rf64, .aiff, .flac, .caf, ...)");
}

using ltctools::SndfileHandle;

// The existence test comes before the file is opened, because opening for writing empties a file
// that is already there.
SndfileHandle open_output(const Options& o) {
    struct stat st {};
    if (!o.force && stat(o.out.c_str(), &st) == 0) {
        fail(o.out + ": exists (use --force to overwrite it)");
    }
    SF_INFO info{};
    // The header gets file_rate while the signal is made at rate. With 48000 and 48048 the samples
    // are the same but play 0.1 % faster.
    info.samplerate = o.file_rate;
    info.channels = o.channels;
    info.format = major_format_for(o.out) | o.subformat;
    // Asked before opening, so a combination the format cannot hold is refused while an existing
    // OUT is still untouched, even with --force.
    if (!sf_format_check(&info)) {
        fail(o.out + ": this file format cannot hold " + std::to_string(o.channels) +
             " channel(s) of this sample format at " + std::to_string(o.file_rate) + " Hz");
    }
    SndfileHandle file(sf_open(o.out.c_str(), SFM_WRITE, &info));
    // There is no handle to ask after a failed open; a null one makes libsndfile report that last
    // error.
    if (!file) fail(o.out + ": cannot write: " + sf_strerror(nullptr));
    // Samples beyond full scale are clipped when converted to integers, where they could otherwise
    // wrap round to the opposite sign.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return file;
}

// Interleaves one channel of LTC with silent channels and writes it.
void write_interleaved(SNDFILE* file, const Options& o, const float* ltc, std::size_t frames) {
    // The buffer starts as zeros, so the other channels are silent without being written. With 4
    // channels and LTC on channel 3, sample 2 goes to index 2 * 4 + 2 = 10.
    std::vector<float> interleaved(frames * static_cast<std::size_t>(o.channels), 0.0f);
    for (std::size_t i = 0; i < frames; ++i) {
        interleaved[i * o.channels + (o.ltc_channel - 1)] = ltc[i];
    }
    // The count is in frames, one sample for each channel, not in single samples; a short write is
    // a failure too.
    if (sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames)) !=
        static_cast<sf_count_t>(frames)) {
        fail(o.out + ": write failed: " + sf_strerror(file));
    }
}

// The signal frame by frame, with the splice and the gap where they are asked
// for; `position` is the sample where the next frame starts.
class Signal {
public:
    // The level becomes a linear factor: -20 dBFS gives 0.1. Only a reference to the options is
    // kept, so they must outlive this object.
    explicit Signal(const Options& o)
        : o_(o), source_(o.rate, o.fps), gain_(static_cast<float>(std::pow(10.0, o.level / 20.0))) {
        source_.set_timecode(o.start, o.drop_frame);
    }

    // Adds one whole frame to the end of out. The time tested is that of the frame's start, so
    // jumps and gaps fall on frame boundaries: at 25 fps a jump asked for at 1.01 s happens at
    // 1.04 s.
    void append_frame(std::vector<float>& out) {
        const double at = static_cast<double>(position_) / o_.rate;
        // Without jumped_ the timecode would be set back to jump_to at each later frame and never
        // run on.
        if (o_.jump_at >= 0.0 && !jumped_ && at >= o_.jump_at) {
            source_.set_timecode(o_.jump_to, o_.drop_frame);
            jumped_ = true;
        }
        const std::size_t first = source_.write_frame(out, gain_);
        // The frame is encoded first and then silenced, which keeps the encoder counting through
        // the gap. A gap of 1 s at 2 s, at 25 fps, silences the frames starting from 2.00 to 2.96
        // s.
        if (o_.gap > 0.0 && at >= o_.gap_at && at < o_.gap_at + o_.gap) {
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), 0.0f);
        }
        // Adds the samples really written, not a nominal frame length, so the position stays right
        // where a frame is not a whole number of samples.
        position_ += out.size() - first;
    }

private:
    const Options& o_;
    ltcsignal::LtcWriter source_;
    float gain_;
    std::size_t position_ = 0;
    bool jumped_ = false;
};

void synthesise(const Options& o) {
    // The length is counted at the rate the signal is made at, not at the one in the header.
    const auto total = static_cast<std::size_t>(std::llround(o.duration * o.rate));
    // For instance 0.00001 s at 48000 is 0.48 of a sample and rounds to 0. This stops before an
    // output file is created.
    if (total == 0) fail("--duration: shorter than one sample at this rate");
    Signal signal(o);
    SndfileHandle file = open_output(o);

    std::vector<float> chunk;
    if (o.reverse) {
        // Played backwards the end comes first: the whole signal is made first.
        chunk.reserve(total + static_cast<std::size_t>(o.rate / o.fps) + 2);
        while (chunk.size() < total) signal.append_frame(chunk);
        // Whole frames overshoot the length, and the surplus must go before the reversal; cut
        // afterwards, it would cost the start of the timecode instead of its end.
        chunk.resize(total);
        std::reverse(chunk.begin(), chunk.end());
        write_interleaved(file.get(), o, chunk.data(), chunk.size());
    } else {
        std::size_t written = 0;
        while (written < total) {
            // Each round gathers whole frames until there are at least 8192 samples: at 48000 and
            // 25 fps, five frames of 1920, or 9600. Memory use therefore does not grow with the
            // duration.
            chunk.clear();
            while (chunk.size() < 8192) signal.append_frame(chunk);
            // Only the last chunk is cut short, where the length ends inside it.
            const std::size_t n = std::min(chunk.size(), total - written);
            write_interleaved(file.get(), o, chunk.data(), n);
            written += n;
        }
    }
    // Releasing the handle first leaves its owner nothing to close a second time, and closing by
    // hand lets an error in finishing the file be reported.
    if (sf_close(file.release()) != 0) fail(o.out + ": cannot finish writing");
}

}  // namespace

int main(int argc, char** argv) {
    // Parsing happens inside the callback as well, so a bad option and a failed write both end up
    // with run_tool.
    return ltctools::run_tool("ltcsynth", [&] {
        synthesise(parse_options(argc, argv));
        return 0;
    });
}
