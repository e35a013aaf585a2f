// SPDX-License-Identifier: MIT
// The WebAssembly module's own functions, beside ConvertBufferToTime (linked
// in from the library): ltcscan's scan of audio the host holds. The host
// (src/index.js) hands in the choices as ltcscan's arguments and the samples
// through two imported functions; the scan is ltcscan's own code, with the
// library's function linked in where ltcscan loads it.
#include <ltcextract.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "audio_source.h"
#include "cli.h"
#include "json_report.h"
#include "options.h"
#include "scan_input.h"
#include "svg_plot.h"
#include "text_report.h"

#define LTCX_IMPORT(name) __attribute__((import_module("ltcextract"), import_name(name)))
#define LTCX_EXPORT extern "C" __attribute__((used, visibility("default")))

extern "C" {
// Samples [start, start + count) of the channels listed in `wanted`, channel
// wanted[k] written as floats from into[k]. Returns the samples written a
// channel (fewer only at the input's end), or -1 where the host's reading
// failed (the host keeps its error and throws it once the scan is back).
LTCX_IMPORT("read_samples")
int32_t host_read_samples(double start, uint32_t count, const int32_t* wanted, uint32_t wanted_count,
                          float* const* into);
// After each block: the samples done and expected (0: not known). Nonzero
// stops the scan.
LTCX_IMPORT("progress") int32_t host_progress(double done, double total);
}

namespace {

// How a scan ended, as the host reads it.
enum class Status : int32_t { done = 0, failed = 1, read_failed = 2, stopped = 3 };

struct HostReadFailed {};
struct Stopped {};

// Samples the host holds, read through the imported function. A length the
// host does not give is found where a read comes back short.
class HostSource final : public ltcscan::AudioSource {
public:
    HostSource(int rate, int channels, std::optional<int64_t> frames)
        : rate_(rate), channels_(channels), frames_(frames) {}

    int rate() const override { return rate_; }
    int channels() const override { return channels_; }
    std::optional<int64_t> frames() const override { return frames_; }
    bool seekable() const override { return true; }

    std::size_t read(int64_t start, std::size_t count, const std::vector<int>& wanted,
                     std::vector<std::vector<float>>& channels, std::size_t at) override {
        if (frames_) {
            if (start >= *frames_) return 0;
            count = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(count), *frames_ - start));
        }
        if (count == 0 || wanted.empty()) return 0;
        std::vector<float*> into;
        into.reserve(wanted.size());
        for (const int c : wanted) into.push_back(channels[static_cast<std::size_t>(c)].data() + at);
        const std::vector<int32_t> listed(wanted.begin(), wanted.end());
        const int32_t got = host_read_samples(static_cast<double>(start), static_cast<uint32_t>(count),
                                              listed.data(), static_cast<uint32_t>(listed.size()), into.data());
        if (got < 0) throw HostReadFailed{};
        const auto read = static_cast<std::size_t>(got);
        if (read < count && !frames_) frames_ = start + got;
        return read;
    }

private:
    int rate_;
    int channels_;
    std::optional<int64_t> frames_;
};

}  // namespace

// One scan's outputs, each a NUL-terminated UTF-8 string.
struct ScanOutput {
    Status status = Status::done;
    // ltcscan --json's line; the block lines (tabs) and the summary, as
    // ltcscan writes them to stdout and stderr; --csv --header; --plot's
    // SVG (empty where nothing was found to draw); the note on the block
    // length ltcscan gives on stderr (empty where none); the error.
    std::string json, lines, text, csv, svg, note, error;
};

namespace {

enum class Part : int32_t { json = 0, lines, text, csv, svg, note, error };

const std::string& part_of(const ScanOutput& out, Part part) {
    switch (part) {
        case Part::json: return out.json;
        case Part::lines: return out.lines;
        case Part::text: return out.text;
        case Part::csv: return out.csv;
        case Part::svg: return out.svg;
        case Part::note: return out.note;
        case Part::error: break;
    }
    return out.error;
}

void scan_into(ScanOutput& out, int argc, char** argv, int rate, int channels, double frames) {
    // ltcscan's own reading of its arguments: the same checks and messages.
    const ltcscan::Options o = ltcscan::parse_options(argc, argv);
    std::optional<int64_t> length;
    if (frames >= 0) length = static_cast<int64_t>(frames);
    ltcscan::AudioInput input(o.files.at(0), std::make_unique<HostSource>(rate, channels, length));
    const ltcscan::FileReport r =
        ltcscan::scan_input(o, input, ConvertBufferToTime, [](int64_t done, int64_t total) {
            if (host_progress(static_cast<double>(done), static_cast<double>(total)) != 0) throw Stopped{};
        });
    out.json = ltcscan::json_report(r);
    out.lines = ltcscan::block_lines(r, ltcscan::Layout::Tabs);
    out.text = ltcscan::summary_lines(r);
    out.csv = ltcscan::header_line(ltcscan::Layout::Csv) + ltcscan::block_lines(r, ltcscan::Layout::Csv);
    if (r.found()) out.svg = ltcscan::svg_plot(r);
    if (r.note) out.note = *r.note;
}

}  // namespace

// Scans the host's audio as `ltcscan ARGS... NAME` scans a file: argv[0] is
// the program's name, the last the input's name. `frames` is the samples a
// channel, or below 0 where not known. Returns the outputs (free them with
// ltcx_free), or null where there was no memory for them.
LTCX_EXPORT ScanOutput* ltcx_scan(int32_t argc, char** argv, int32_t rate, int32_t channels, double frames) {
    auto* out = new (std::nothrow) ScanOutput;
    if (out == nullptr) return nullptr;
    try {
        scan_into(*out, argc, argv, rate, channels, frames);
    } catch (const ltctools::Failure& f) {
        out->status = Status::failed;
        out->error = f.message;
    } catch (const HostReadFailed&) {
        out->status = Status::read_failed;
    } catch (const Stopped&) {
        out->status = Status::stopped;
    } catch (const std::exception& e) {
        // As ltcscan words an error it did not foresee: the input's name first.
        out->status = Status::failed;
        out->error = std::string(argc > 0 ? argv[argc - 1] : "") + ": " + e.what();
    }
    return out;
}

LTCX_EXPORT int32_t ltcx_status(const ScanOutput* out) { return static_cast<int32_t>(out->status); }

LTCX_EXPORT const char* ltcx_part(const ScanOutput* out, int32_t part) {
    return part_of(*out, static_cast<Part>(part)).c_str();
}

LTCX_EXPORT uint32_t ltcx_part_size(const ScanOutput* out, int32_t part) {
    return static_cast<uint32_t>(part_of(*out, static_cast<Part>(part)).size());
}

LTCX_EXPORT void ltcx_free(ScanOutput* out) { delete out; }
