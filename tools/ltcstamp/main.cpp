// SPDX-License-Identifier: MIT
// ltcstamp: writes the timecode a file's LTC channel carries into the file's
// bext and iXML chunks, or a movie's timecode track, and reports how a set of
// files lines up.
#include <sys/stat.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "audio_reader.h"
#include "bext.h"
#include "cli.h"
#include "ixml.h"
#include "json_report.h"
#include "library.h"
#include "line_up.h"
#include "movie_file.h"
#include "options.h"
#include "safe_write.h"
#include "start_time.h"
#include "text_report.h"
#include "timecode.h"
#include "wave_file.h"

namespace {

using namespace ltcstamp;
using ltcscan::AudioReader;
using ltctools::base_of;
using ltcscan::ConvertFn;

// Messages go to stderr, which leaves stdout to the line-up that stamp() prints.
void say(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "ltcstamp: %s: %s\n", file.c_str(), what.c_str());
}

// NAME.stamped.wav beside the input, or DIR/NAME.wav.
std::string output_path(const Options& o, const std::string& input) {
    // --in-place wins over an output directory.
    if (o.in_place) return input;
    if (o.output_dir) {
        std::string out = *o.output_dir;
        // Reading the last character requires a directory name that is not empty.
        if (out.back() != '/') out += '/';
        return out + base_of(input);
    }
    const auto slash = input.find_last_of('/');
    const auto dot = input.find_last_of('.');
    // Finds names without an extension. In "a.b/take" the dot belongs to the directory, giving
    // "a.b/take.stamped". For ".wav" without a slash, npos + 1 wraps to 0 and equals the dot's
    // place, giving ".wav.stamped"; "take.wav" passes on and gives "take.stamped.wav".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) {
        return input + ".stamped";
    }
    return input.substr(0, dot) + ".stamped" + input.substr(dot);
}

// Compares device and inode, so another spelling of the path, a symbolic link or a hard link to
// the input is recognised too. An output that does not exist yet fails stat and counts as
// different.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string seconds(double s) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.3f", s);
    return buf;
}

std::string rate_text(const StartTime& t) {
    std::string s = std::string(t.rate->name) + " fps";
    // Non-drop is spelled out only at a base of 30, where drop-frame is the alternative; "25 fps"
    // needs no such word.
    if (t.rate->counting.drop) s += " drop-frame";
    else if (t.rate->counting.base == 30) s += " non-drop";
    return s;
}

// What the scan found that the user should know before trusting the stamp.
void warn_about(const std::string& file, const StartTime& t) {
    // Channels are held from 0 and shown from 1, the way --channel takes them.
    if (t.carrying.size() > 1) {
        std::string which;
        for (const int c : t.carrying) which += (which.empty() ? "" : ", ") + std::to_string(c + 1);
        say(file, "timecode on channels " + which + "; channel " + std::to_string(t.channel + 1) +
                      " used (--channel to choose)");
    }
    if (!t.drop_frame_known) {
        say(file, std::string("warning: drop-frame or not cannot be told (no minute boundary read); taken as ") +
                      rate_text(t) + " (--fps 29.97 or 29.97df to choose)");
    }
    if (t.counted_back_from) {
        say(file, "the timecode starts at " + seconds(*t.counted_back_from) +
                      " s; the time at the first sample is counted back from its first frame at " +
                      (t.measured_rate_used ? "the frame length measured" : "its rate"));
    }
    for (const Jump& j : t.jumps) {
        say(file, "warning: " + j.kind + " at " + seconds(j.seconds) + " s: " + j.before + " -> " + j.after +
                      "; the first run of timecode decides");
    }
    if (t.stops_at) {
        say(file, "warning: the timecode stops at " + seconds(*t.stops_at) + " s, before the file's end" +
                      (t.whole_file_read ? "" : " (--check reads the whole file and gives every jump)"));
    }
}

// Keeps a missing chunk apart from an empty one: the missing one is created by the stamping
// functions, while an empty one is refused by their checks.
std::optional<std::string> existing_chunk(const Bytes& in, const WaveLayout& layout, const char* id) {
    const Chunk* c = layout.find(id);
    if (c == nullptr) return std::nullopt;
    return chunk_data(in, *c);
}

// Decides the exit code in stamp(): Failed is reported as trouble, NoTimecode as not found.
enum class Outcome { Stamped, NoTimecode, Failed };

struct FileResult {
    // Failed is the starting value, so a return without setting an outcome counts as a failure.
    // `placed` is independent of it: a file whose start was found but which could not be written
    // still takes part in the line-up.
    Outcome outcome = Outcome::Failed;
    std::optional<Placed> placed;
};

// --in-place has priority over --force, and without either an existing file is not to be replaced.
Replace replace_mode(const Options& o) {
    return o.in_place ? Replace::InPlace : o.force ? Replace::Existing : Replace::Never;
}

std::string checked_output_path(const Options& o, const std::string& file) {
    const std::string out = output_path(o, file);
    // An output directory that is the input's own would give the input's path, so --force alone
    // must not be enough to write over the source.
    if (!o.in_place && same_file(out, file)) ltctools::fail(out + ": is the input (use --in-place to replace it)");
    return out;
}

// Formats that hold neither bext nor a timecode track this tool writes.
std::string why_not_written(const std::string& format) {
    if (format == "MXF") return "MXF: ltcstamp does not write MXF files (its timecode track is not written); nothing written";
    return format + " cannot carry a timecode track or a bext time reference (WAV, Broadcast Wave, RF64, and MOV/MP4 "
                    "with video can); nothing written";
}

std::string fps_text(const TrackStart& track) {
    std::string s;
    // The nominal rate is divided by 1.001 and trailing zeros are cut: 30 gives "29.970", then
    // "29.97". The cut stays in this branch, where a decimal part is present; on a plain "30" it
    // would leave "3".
    if (track.ntsc) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.3f", track.fps / 1.001);
        s = buf;
        while (s.back() == '0') s.pop_back();
    } else {
        s = std::to_string(track.fps);
    }
    return s + " fps" + (track.drop ? " drop-frame" : "");
}

// A MOV/MP4 with video gets a timecode track at its first frame's time.
void stamp_movie(const Options& o, const std::string& file, const StartTime& t, const std::string& what,
                 FileResult& result) {
    // The caller must have set result.placed, because the output path is stored in it at the end.
    const MovieLayout movie = read_movie(file);
    // The outcome stays Failed here, but the file keeps its place in the line-up.
    if (!movie.video) {
        say(file, what);
        say(file, "a MOV/MP4 without video cannot carry a timecode track; nothing written");
        return;
    }
    const TrackStart track = first_frame_timecode(movie, t, o.stream, file);
    // Checked before the dry-run branch, so a trial run refuses an output that is the input just
    // as a real one does.
    const std::string out = checked_output_path(o, file);
    const std::string at_frame = "; the first video frame, " + seconds(static_cast<double>(track.video_after_audio)) +
                                 " s after it, " + track.label + " at " + fps_text(track);
    for (const std::string& old : movie.old_timecodes) {
        say(file, "the timecode track it has (" + old + ") " + (o.dry_run ? "would be" : "is") + " replaced");
    }
    // A dry run counts as stamped, but `output` stays empty because nothing was written.
    if (o.dry_run) {
        say(file, what + at_frame + "; would write a timecode track to " + out);
        result.outcome = Outcome::Stamped;
        return;
    }
    std::vector<std::string> left_out;
    // `left_out` is filled while the movie is being written, so it can be reported only after this
    // call returns.
    write_safely(out, replace_mode(o), [&](Sink& sink) { write_movie(file, movie, track, sink, left_out); });
    for (const std::string& s : left_out) say(file, s + ": FFmpeg's muxer cannot write it; left out");
    say(file, what + at_frame + "; timecode track written to " + out);
    result.placed->output = out;
    result.outcome = Outcome::Stamped;
}

// Goes from cheap checks to expensive work: the format and the old chunks first, then the search
// for timecode, then the writing. Problems are either thrown as a Failure, which loses the result,
// or returned with an outcome, which keeps `placed` if it was set.
FileResult stamp_file(const Options& o, const std::string& file, ConvertFn convert) {
    FileResult result;
    FileBytes in(file);
    const std::optional<std::string> other = other_format(in);
    std::optional<WaveLayout> layout;
    std::optional<std::string> old_bext, old_ixml;
    // `layout` holds a value exactly when `other` does not. The code after the `other` branches
    // below relies on this when it dereferences `layout`.
    if (!other) {
        layout = read_layout(in, file);
        for (const std::string& note : layout->notes) say(file, note);
        old_bext = existing_chunk(in, *layout, "bext");
        old_ixml = existing_chunk(in, *layout, "iXML");
        // Chunks that cannot be stamped are refused before the audio is read.
        stamped_bext(old_bext, 0, file);
        // Both results are thrown away. A zero time and empty speed fields are enough, since the
        // checks look only at the old text.
        stamped_ixml(old_ixml, SpeedFields{}, file);
    }

    AudioReader audio(file, o.stream);
    StartSettings settings;
    if (o.channel) {
        if (*o.channel > audio.channels()) {
            ltctools::fail(file + ": no channel " + std::to_string(*o.channel) + ": the file has " +
                           std::to_string(audio.channels()) + " channel(s)");
        }
        // The option counts from 1, the reader from 0.
        settings.channel = *o.channel - 1;
    }
    if (o.fps) settings.frame_rate = ltcscan::frame_rate_named(*o.fps);
    settings.whole_file = o.check;
    std::string why;
    const std::optional<StartTime> t = find_start_time(audio, convert, settings, why);
    if (!t) {
        say(file, why + "; left alone");
        result.outcome = Outcome::NoTimecode;
        return result;
    }
    warn_about(file, *t);
    Placed placed{file, t->channel, t->rate, t->sample_rate, t->samples_since_midnight, t->length, ""};
    // Set before any format is turned away, so that the files returned as Failed below still
    // appear in the line-up.
    result.placed = placed;
    const std::string at = "at the first sample " + ltcscan::format(t->label, t->rate->counting.drop) + " +" +
                           std::to_string(t->samples_into) + " (" + std::to_string(t->samples_since_midnight) +
                           " samples since midnight at " + std::to_string(t->sample_rate) + " Hz)";
    const std::string what = "channel " + std::to_string(t->channel + 1) + ": " + rate_text(*t) + "; " + at;
    if (other && *other == "MOV/MP4") {
        stamp_movie(o, file, *t, what, result);
        return result;
    }
    if (other) {
        say(file, what);
        say(file, why_not_written(*other));
        return result;
    }
    // The stamp is a count of samples, so both rates must agree: 172800000 samples are one hour at
    // 48000 Hz but half an hour at 96000 Hz.
    if (layout->sample_rate != static_cast<uint32_t>(t->sample_rate)) {
        ltctools::fail(file + ": the fmt chunk says " + std::to_string(layout->sample_rate) + " Hz, the audio reads at " +
                       std::to_string(t->sample_rate) + " Hz");
    }

    // bext and iXML get the same sample count, so a reader of either finds the same start time.
    const std::string bext = stamped_bext(old_bext, t->samples_since_midnight, file);
    const SpeedFields speed{rate_ratio(*t->rate), t->rate->counting.drop, layout->sample_rate, t->samples_since_midnight};
    const std::string ixml = stamped_ixml(old_ixml, speed, file);

    // Worked out ahead of the dry-run test, so that the message names the real path and a clash
    // with the input is still refused.
    const std::string out = checked_output_path(o, file);
    if (o.dry_run) {
        say(file, what + "; would write bext and iXML (TIMECODE_RATE " + speed.timecode_rate + ", " +
                      (speed.drop_frame ? "DF" : "NDF") + ") to " + out);
    } else {
        write_safely(out, replace_mode(o), [&](Sink& sink) { write_stamped(in, *layout, bext, ixml, sink, file); });
        say(file, what + "; written to " + out);
        // Recorded only once write_safely has returned, so the line-up never names an output whose
        // writing threw.
        result.placed->output = out;
    }
    result.outcome = Outcome::Stamped;
    return result;
}

// Stamps the files one by one, then lines up those that have a start time. An exception from one
// file is noted and the loop goes on, so a bad file does not stop the others.
int stamp(const Options& o) {
    // Built outside the try block, so an exception from loading it ends the run before any file is
    // touched. It stays alive for the whole loop, as the convert function is taken from it for
    // each file.
    ltcscan::Library library(o.library.empty() ? ltcscan::default_library_path() : o.library);
    bool failed = false, missing = false;
    std::vector<Placed> placed;
    // Beside each file: its place in `placed`, or why it has none.
    std::vector<std::optional<std::size_t>> index(o.files.size());
    std::vector<std::string> why(o.files.size());
    for (std::size_t i = 0; i < o.files.size(); ++i) {
        const std::string& file = o.files[i];
        try {
            const FileResult r = stamp_file(o, file, library.convert());
            if (r.placed) {
                // The index is taken before the push, when the size equals the place the new entry
                // will get.
                index[i] = placed.size();
                placed.push_back(*r.placed);
            }
            failed = failed || r.outcome == Outcome::Failed;
            missing = missing || r.outcome == Outcome::NoTimecode;
            // A Failed outcome that is returned needs no reason here, because such a file has been
            // placed and gets a normal line.
            if (r.outcome == Outcome::NoTimecode) why[i] = "no timecode found";
        } catch (const ltctools::Failure& f) {
            // The message already starts with the file's name, so say() would print it twice.
            std::fprintf(stderr, "ltcstamp: %s\n", f.message.c_str());
            why[i] = f.message;  // json_error takes the name off
            failed = true;
        } catch (const std::exception& e) {
            say(file, e.what());
            why[i] = e.what();
            failed = true;
        }
    }
    // Done after the loop, since the earliest file and the overlaps depend on the whole set. The
    // results point into `placed`, which must not change from here on.
    const std::vector<LinedUp> lined = line_up(placed);
    const ltcscan::Layout layout = o.csv ? ltcscan::Layout::Csv : ltcscan::Layout::Tabs;
    std::string text = o.header ? line_up_header(layout) : "";
    if (o.json) {
        // A line every file, as ltcscan's JSON has: an error for one that has no place.
        for (std::size_t i = 0; i < o.files.size(); ++i) {
            // `lined` has the order of `placed`, so the index noted for a file serves for both.
            text += index[i] ? line_up_json(lined[*index[i]], lined) : ltcscan::json_error(o.files[i], why[i]);
        }
    } else {
        // The tab and CSV forms list only files with a start time; the others appear just as
        // messages on stderr.
        text += line_up_lines(lined, layout);
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Trouble outranks missing timecode: with one file that failed and one without timecode, the
    // exit code is kExitTrouble.
    if (failed) return ltctools::kExitTrouble;
    return missing ? ltctools::kExitNotFound : ltctools::kExitFound;
}

}  // namespace

int main(int argc, char** argv) {
    // FFmpeg's libraries log to stderr by default, which would mix their lines with the tool's own
    // messages.
    av_log_set_level(AV_LOG_QUIET);
    // Options are parsed inside the callback, so an exception from parsing passes through run_tool
    // like one from the stamping.
    return ltctools::run_tool("ltcstamp", [&] { return stamp(parse_options(argc, argv)); });
}
