// SPDX-License-Identifier: MIT
// ltcscan: reads the timecode of an audio file block by block through the
// ltcextract library, loaded at run time the way a host application loads it.
#include <dlfcn.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "sndfile_handle.h"

namespace {

using ltctools::bad_value;
using ltctools::fail;
using ltctools::option_value;

constexpr const char* kUsage =
    "Usage: ltcscan [OPTION]... FILE\n"
    "Read the SMPTE linear timecode in an audio file, block by block, through\n"
    "the ltcextract library. One line per block on stdout: the block's start in\n"
    "seconds, a tab, and HH:MM:SS:FF, or - when the block gave none.\n"
    "\n"
    "  --channel N           channel to read, from 1 (default 1)\n"
    "  --block SECONDS       block length in seconds (default 1.0)\n"
    "  --block-samples N     block length in samples\n"
    "  --library PATH        the ltcextract library to load (default: the one\n"
    "                        installed or built beside this program)\n"
    "  --json                one JSON object per line instead\n"
    "  --progress, --no-progress\n"
    "                        progress on stderr (default: when it is a terminal)\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 when a block gave a timecode, 1 when none did, 2 on error.\n";

// An empty `library` and the unset optionals mean "not given": scan then takes default_library(),
// one-second blocks and progress only on a terminal. The two block lengths stay apart so that
// giving both can be refused after the loop.
struct Options {
    std::string file;
    int channel = 1;
    std::optional<double> block_seconds;
    std::optional<long long> block_samples;
    std::string library;
    bool json = false;
    std::optional<bool> progress;
};

Options parse_options(int argc, char** argv) {
    Options o;
    // The loop header has no step: flags and the operand step `i` in their own branches, while the
    // branches with a value leave it to option_value, which gets `i` for that purpose.
    for (int i = 1; i < argc;) {
        const std::string arg = argv[i];
        std::optional<std::string> v;
        ltctools::answer_help_or_version(arg, "ltcscan", kUsage);
        if (arg == "--json") {
            o.json = true;
            ++i;
        } else if (arg == "--progress" || arg == "--no-progress") {
            o.progress = arg == "--progress";
            ++i;
        } else if ((v = option_value(argc, argv, i, "channel"))) {
            const auto n = ltctools::parse_integer(*v);
            // The bound of 1024 keeps the cast to int in range. Whether the file has such a
            // channel is known only once scan has opened it.
            if (!n || *n < 1 || *n > 1024) bad_value("channel", *v, "must be a channel number from 1");
            o.channel = static_cast<int>(*n);
        } else if ((v = option_value(argc, argv, i, "block"))) {
            const auto d = ltctools::parse_double(*v);
            if (!d || *d <= 0.0) bad_value("block", *v, "must be a number of seconds above 0");
            o.block_seconds = *d;
        } else if ((v = option_value(argc, argv, i, "block-samples"))) {
            const auto n = ltctools::parse_integer(*v);
            // The upper bound is the largest count ConvertFn can take, its length parameter being
            // a uint32_t.
            if (!n || *n < 1 || *n > UINT32_MAX) {
                bad_value("block-samples", *v, "must be a whole number of samples from 1 to 4294967295");
            }
            o.block_samples = *n;
        } else if ((v = option_value(argc, argv, i, "library"))) {
            if (v->empty()) bad_value("library", *v, "must be a path");
            o.library = *v;
        } else {
            ltctools::take_operand(arg, o.file, "only one file may be given");
            ++i;
        }
    }
    if (o.file.empty()) fail("no input file given (see --help)");
    if (o.block_seconds && o.block_samples) fail("--block and --block-samples: give only one");
    return o;
}

// --- The library, loaded by path ---------------------------------------------

using ConvertFn = bool (*)(const float*, uint32_t, int32_t*, int32_t*, int32_t*, int32_t*);

std::string directory_of_this_program() {
    std::vector<char> buf(4096);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return ".";
    // readlink writes no terminating null, so the string is built from the length it returned.
    std::string path(buf.data(), static_cast<std::size_t>(n));
    const auto slash = path.find_last_of('/');
    // "/opt/x/bin/ltcscan" gives "/opt/x/bin". A program directly under the root gives an empty
    // string, which still works because default_library puts a slash after it.
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The library installed beside the tool (bin/../lib), or in the build tree.
std::string default_library() {
    const std::string dir = directory_of_this_program();
    const std::string candidates[] = {
        dir + "/" LTCEXTRACT_LIB_FROM_BIN "/" LTCEXTRACT_LIB_NAME,
        dir + "/../lib/" LTCEXTRACT_LIB_NAME,
        dir + "/" LTCEXTRACT_LIB_NAME,
    };
    for (const auto& c : candidates) {
        if (file_exists(c)) return c;
    }
    // With no candidate on disk the first one is returned all the same, so that the load error in
    // Library names a concrete path.
    return candidates[0];
}

// Owns the dlopen handle: a copy would close it twice, hence no copying. The pointer from
// convert() is good only while this object lives, since closing the handle may unmap the code.
class Library {
public:
    // RTLD_NOW resolves the library's undefined symbols here, so a missing one is reported as a
    // load failure and not in the middle of a scan. RTLD_LOCAL keeps its symbols from libraries
    // loaded later.
    explicit Library(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) fail(path + ": cannot load the library: " + dlerror());
        void* symbol = dlsym(handle_, "ConvertBufferToTime");
        if (symbol == nullptr) {
            // The destructor does not run for an object whose constructor never finished, so the
            // handle is closed by hand before fail.
            dlclose(handle_);
            fail(path + ": the library has no function ConvertBufferToTime");
        }
        // dlsym returns an object pointer, and C++ does not guarantee a cast from that to a
        // function pointer. Copying the bytes relies on both having the same size, as POSIX
        // systems do.
        std::memcpy(&convert_, &symbol, sizeof symbol);
    }
    ~Library() { dlclose(handle_); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    ConvertFn convert() const { return convert_; }

private:
    void* handle_;
    ConvertFn convert_ = nullptr;
};

// --- The audio file -------------------------------------------------------------

class AudioFile {
public:
    explicit AudioFile(const std::string& path) : path_(path) {
        struct stat st {};
        // Checked before sf_open so that a missing file or a directory gets the system's own
        // reason and not a message about audio formats.
        if (stat(path.c_str(), &st) != 0) fail(path + ": cannot open: " + std::strerror(errno));
        if (S_ISDIR(st.st_mode)) fail(path + ": cannot open: Is a directory");
        file_.reset(sf_open(path.c_str(), SFM_READ, &info_));
        // There is no handle to ask after a failed open; a null one makes sf_strerror report that
        // last failure.
        if (!file_) fail(path + ": not an audio file libsndfile can read: " + sf_strerror(nullptr));
        // Later code divides by the rate and sizes its buffer by the channel count, so both must
        // be above zero.
        if (info_.samplerate <= 0 || info_.channels <= 0) fail(path + ": no audio in the file");
    }

    int rate() const { return info_.samplerate; }
    int channels() const { return info_.channels; }
    sf_count_t frames() const { return info_.frames; }

    // Reads up to `count` frames of one channel (0-based); returns how many.
    std::size_t read_channel(int channel, float* out, std::size_t count) {
        std::size_t got = 0;
        while (got < count) {
            // Reading in chunks bounds the interleaved buffer however long the block is: 48000
            // frames are read as 16384, 16384 and 15232.
            const std::size_t want = std::min(count - got, kChunkFrames);
            interleaved_.resize(want * static_cast<std::size_t>(info_.channels));
            const sf_count_t n = sf_readf_float(file_.get(), interleaved_.data(),
                                                static_cast<sf_count_t>(want));
            if (n < 0) fail(path_ + ": read error: " + sf_strerror(file_.get()));
            for (sf_count_t i = 0; i < n; ++i) {
                // Samples lie frame by frame, one for each channel: in a stereo file channel 1 of
                // frame 3 is at 3 * 2 + 1 = 7.
                out[got + static_cast<std::size_t>(i)] = interleaved_[i * info_.channels + channel];
            }
            got += static_cast<std::size_t>(n);
            // A short read means the end of the file; the caller sees it as a result below
            // `count`.
            if (static_cast<std::size_t>(n) < want) break;
        }
        return got;
    }

private:
    static constexpr std::size_t kChunkFrames = 16384;
    std::string path_;
    SF_INFO info_{};
    ltctools::SndfileHandle file_;
    std::vector<float> interleaved_;
};

// --- Output ----------------------------------------------------------------------

struct Timecode {
    // int32_t because scan passes the addresses of these fields straight to the library's
    // function.
    int32_t h, m, s, f;
};

std::string format_timecode(const Timecode& tc) {
    // Two digits is a minimum width, not a limit. The buffer holds the worst case exactly: four
    // fields of 11 characters, three colons and the null make 48.
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02" PRId32 ":%02" PRId32 ":%02" PRId32 ":%02" PRId32, tc.h,
                  tc.m, tc.s, tc.f);
    return buf;
}

// Shortest decimal form that reads back as the same double, always with a
// fraction part ("0.0", "1.5", "0.3333333333333333").
std::string json_number(double v) {
    char buf[40];
    // 17 significant digits bring back any finite double, so the loop ends with a faithful form at
    // the latest there. 1.5 stops at precision 2.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    std::string s = buf;
    // Text with an exponent is left alone: 20.0 comes out as "2e+01". The "n" catches inf and nan,
    // which must not gain a ".0".
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

void print_block(bool json, std::uint64_t index, std::uint64_t start, int rate,
                 const std::optional<Timecode>& tc) {
    // Worked out afresh from the sample count, so rounding does not add up over the blocks: 72000
    // at 48000 Hz prints as 1.500, or as 1.5 in JSON.
    const double seconds = static_cast<double>(start) / rate;
    if (json) {
        const std::string value = tc ? "\"" + format_timecode(*tc) + "\"" : "null";
        std::printf("{\"block\": %" PRIu64 ", \"start_sample\": %" PRIu64
                    ", \"start_seconds\": %s, \"timecode\": %s}\n",
                    index, start, json_number(seconds).c_str(), value.c_str());
    } else {
        std::printf("%.3f\t%s\n", seconds, tc ? format_timecode(*tc).c_str() : "-");
    }
}

// A one-line bar on stderr, at most a few times a second, cleared at the end.
class Progress {
public:
    // A total of zero or less turns the bar off, which also keeps update from dividing by zero.
    Progress(bool enabled, sf_count_t total) : enabled_(enabled && total > 0), total_(total) {}
    ~Progress() { clear(); }
    void clear() {
        // 60 blanks cover the 47 columns the bar takes. `shown_` makes a second call do nothing,
        // so the destructor may follow an explicit clear.
        if (shown_) std::fprintf(stderr, "\r%*s\r", 60, "");
        shown_ = false;
    }
    void update(sf_count_t done) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        // The first call draws at once, as `last_` means nothing until `shown_` is set.
        if (shown_ && now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        shown_ = true;
        const int width = 40;
        // Capped because a file may yield more frames than its header announced, and a larger part
        // would make the padding width negative.
        const double part = std::min(1.0, static_cast<double>(done) / static_cast<double>(total_));
        const int fill = static_cast<int>(part * width);
        // Half done gives a fill of 20: the precision cuts the string of 40 marks to 20 and the
        // field width adds 20 blanks.
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%", fill, "########################################",
                     width - fill, "", static_cast<int>(part * 100));
        std::fflush(stderr);
    }

private:
    bool enabled_;
    sf_count_t total_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// Settles the block length and loads the library before reading anything, then prints one line for
// each block until the samples run out. The summary goes to stderr, leaving stdout to the blocks
// alone.
int scan(const Options& o) {
    AudioFile audio(o.file);
    if (o.channel > audio.channels()) {
        fail(o.file + ": no channel " + std::to_string(o.channel) + ": the file has " +
             std::to_string(audio.channels()) + " channel(s)");
    }
    std::uint64_t block = 0;
    if (o.block_samples) {
        block = static_cast<std::uint64_t>(*o.block_samples);
    } else {
        const double seconds = o.block_seconds.value_or(1.0);
        // Rounds to the nearest sample: at 8000 Hz 0.0001 s is 0.8 and becomes 1, while 0.00005 s
        // is 0.4, becomes 0 and is refused. A block of 0 would end the loop before its first line.
        const double samples = std::floor(seconds * audio.rate() + 0.5);
        if (samples < 1.0) {
            fail("--block: " + json_number(seconds) + " s is shorter than one sample at " +
                 std::to_string(audio.rate()) + " Hz");
        }
        // Compared as a double, before the cast, because converting a value out of range to an
        // integer is undefined.
        if (samples > static_cast<double>(UINT32_MAX)) {
            fail("--block: " + json_number(seconds) + " s is more than 4294967295 samples");
        }
        block = static_cast<std::uint64_t>(samples);
    }
    const std::string library_path = o.library.empty() ? default_library() : o.library;
    Library library(library_path);

    Progress progress(o.progress.value_or(isatty(STDERR_FILENO) == 1), audio.frames());
    std::vector<float> samples(block);
    std::uint64_t index = 0, start = 0, found = 0;
    std::optional<Timecode> first;
    std::uint64_t first_block = 0, first_start = 0;
    for (;;) {
        const std::size_t n = audio.read_channel(o.channel - 1, samples.data(), samples.size());
        // Reached when the length is a whole number of blocks, or the file is empty: 96000 samples
        // in blocks of 48000 end on the third read.
        if (n == 0) break;
        Timecode tc{};
        std::optional<Timecode> result;
        // The last block may be shorter, so the count passed is what was read; the rest of
        // `samples` still holds the block before.
        if (library.convert()(samples.data(), static_cast<uint32_t>(n), &tc.h, &tc.m, &tc.s, &tc.f)) {
            result = tc;
            if (!first) {
                first = tc;
                first_block = index;
                first_start = start;
            }
            ++found;
        }
        print_block(o.json, index, start, audio.rate(), result);
        ++index;
        start += n;
        progress.update(static_cast<sf_count_t>(start));
        if (n < samples.size()) break;
    }
    // stdout may be buffered while stderr is not: flushing first keeps the summary after the block
    // lines when both go to one place.
    std::fflush(stdout);
    // Leaving this to the destructor would print the summary on the bar's line and then blank part
    // of it.
    progress.clear();

    std::fprintf(stderr, "ltcscan: %s: %" PRIu64 " block(s) read, %" PRIu64 " with timecode",
                 o.file.c_str(), index, found);
    if (first) {
        std::fprintf(stderr, "; first %s in block %" PRIu64 " at %.3f s\n",
                     format_timecode(*first).c_str(), first_block,
                     static_cast<double>(first_start) / audio.rate());
    } else {
        std::fprintf(stderr, "; no timecode found\n");
    }
    return found > 0 ? ltctools::kExitFound : ltctools::kExitNotFound;
}

}  // namespace

int main(int argc, char** argv) {
    // Options are parsed inside the callable, so failures there reach run_tool the same way as
    // those of the scan.
    return ltctools::run_tool("ltcscan", [&] {
        return scan(parse_options(argc, argv));
    });
}
