// SPDX-License-Identifier: MIT
// ltcscan: reads the timecode of audio files block by block through the
// ltcextract library, loaded at run time the way a host application loads it.
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio_reader.h"
#include "cli.h"
#include "json_report.h"
#include "library.h"
#include "options.h"
#include "output_file.h"
#include "progress.h"
#include "report.h"
#include "scan_input.h"
#include "svg_plot.h"
#include "text_report.h"

namespace {

using namespace ltcscan;

// One file's outcome, kept until its turn to be printed.
struct Outcome {
    std::string path;
    // Empty when reading failed; scan() tests this, not the error text, to tell the two cases
    // apart.
    std::optional<FileReport> report;
    std::string error;  // the one line, when the file could not be read
};

// Lets exceptions through; outcome_of turns them into the file's error line.
FileReport scan_file(const Options& o, const std::string& path, ConvertFn convert,
                     const std::function<void(int64_t, int64_t)>& progress) {
    AudioReader audio(path, o.stream);
    return scan_input(o, audio, convert, progress);
}

Outcome outcome_of(const Options& o, const std::string& path, ConvertFn convert,
                   const std::function<void(int64_t, int64_t)>& progress) {
    Outcome out;
    out.path = path;
    // Nothing derived from std::exception, and no Failure, may leave here: on a worker thread it
    // would end the whole program. A Failure's message is kept as it stands, while other
    // exceptions get the path put in front.
    try {
        out.report = scan_file(o, path, convert, progress);
    } catch (const ltctools::Failure& f) {
        out.error = f.message;
    } catch (const std::exception& e) {
        out.error = path + ": " + e.what();
    }
    return out;
}

// Reads the files, `jobs` at once, and hands each outcome on in the order given.
void for_each_outcome(const Options& o, ConvertFn convert, const std::function<void(Outcome&)>& take) {
    // A single file is read on the calling thread, and only this way reports progress; the workers
    // below pass an empty callback.
    if (o.files.size() == 1) {
        Progress bar(o.progress.value_or(isatty(STDERR_FILENO) == 1), 1);
        Outcome out = outcome_of(o, o.files[0], convert, [&](int64_t done, int64_t total) {
            // In thousandths: 24000 of 48000 samples gives 500. A total of 0 stays at 0 instead of
            // dividing by it, and a count beyond the total is held at 1000.
            bar.update(total > 0 ? std::min<int64_t>(1000, done * 1000 / total) : 0);
        });
        // Cleared before take() runs, as that writes to stderr too.
        bar.clear();
        take(out);
        return;
    }
    // One promise a file, at the file's index, so results can finish in any order and still be
    // collected in the order given.
    std::vector<std::promise<Outcome>> promised(o.files.size());
    std::vector<std::future<Outcome>> outcomes;
    for (auto& p : promised) outcomes.push_back(p.get_future());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(o.jobs), o.files.size());
    for (std::size_t w = 0; w < count; ++w) {
        workers.emplace_back([&] {
            // The atomic increment gives each index to one worker only, so no promise is set
            // twice; a worker stops at the first index past the end.
            for (std::size_t i; (i = next++) < o.files.size();) {
                promised[i].set_value(outcome_of(o, o.files[i], convert, {}));
            }
        });
    }
    // Waits for each file in turn, even when later ones are done. take() runs only on this thread,
    // so it needs no lock for its output or its flags.
    for (auto& f : outcomes) {
        Outcome out = f.get();
        take(out);
    }
    // The workers use this function's locals by reference, and destroying a thread not yet joined
    // ends the program.
    for (auto& w : workers) w.join();
}

int scan(const Options& o) {
    // Has to outlive for_each_outcome, whose threads call the function pointer taken from it.
    Library library(o.library.empty() ? default_library_path() : o.library);
    std::optional<OutputFile> plot;
    // Made before any file is read, so that a failure here comes before the scanning and not after
    // it.
    if (o.plot) plot.emplace(*o.plot);

    const Layout layout = o.csv ? Layout::Csv : Layout::Tabs;
    if (o.header) std::fputs(header_line(layout).c_str(), stdout);
    bool found = false, failed = false;
    for_each_outcome(o, library.convert(), [&](Outcome& out) {
        if (!out.report) {
            std::fprintf(stderr, "ltcscan: %s\n", out.error.c_str());
            // With JSON, a failed file still gets its object on stdout, and the remaining files
            // are still handled.
            if (o.json) std::fputs(json_error(out.path, out.error).c_str(), stdout);
            std::fflush(stdout);
            failed = true;
            return;
        }
        const FileReport& r = *out.report;
        if (r.note) std::fprintf(stderr, "ltcscan: %s: %s\n", r.path.c_str(), r.note->c_str());
        const std::string lines = o.json ? json_report(r) : block_lines(r, layout);
        std::fwrite(lines.data(), 1, lines.size(), stdout);
        std::fflush(stdout);
        const std::string summary = summary_lines(r);
        std::fputs(summary.c_str(), stderr);
        found = found || r.found();
        if (plot && r.found()) plot->commit(svg_plot(r));
    });
    if (plot && !found && !failed) {
        std::fprintf(stderr, "ltcscan: %s: not written: no timecode to draw\n", o.plot->c_str());
    }
    // Trouble outranks the rest: one unreadable file among several gives this code even where
    // others had timecode.
    if (failed) return ltctools::kExitTrouble;
    return found ? ltctools::kExitFound : ltctools::kExitNotFound;
}

}  // namespace

int main(int argc, char** argv) {
    // FFmpeg's own warnings would break the one-line errors.
    av_log_set_level(AV_LOG_QUIET);
    // The options are parsed inside the callback, so what parsing throws passes through run_tool
    // just as the scan's failures do.
    return ltctools::run_tool("ltcscan", [&] { return scan(parse_options(argc, argv)); });
}
