// SPDX-License-Identifier: MIT
#include "text_report.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace ltcscan {

// Writes a report as text in two forms: a table with a line for each block, separated by commas or
// tabs, and a summary whose lines start with the file's path. Both look up the scans, analyses and
// ends by one shared index, so those vectors must stay in step. For the table, a block becomes a
// list of fields that one function joins; for the summary, small helpers phrase the rate, drift,
// ends and discontinuities. Times come from dividing sample positions by the rate, to three
// decimals: 72000 samples at 48000 give 1.500.
std::string seconds(double samples, int rate) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.3f", samples / rate);
    return buf;
}

namespace {

std::string frame_and_samples(const Analysis& a, const Timecode& tc, double into) {
    return label(&a, tc) + " +" + std::to_string(std::llround(into));
}

std::string describe(const Analysis& a, const Discontinuity& d, int rate) {
    std::string s = kind_name(d.kind);
    // A gap covers a span of file time, from where the timecode is lost to the first frame after
    // it; other kinds are given as one moment, that of the frame after.
    if (d.kind == Discontinuity::Kind::Gap) {
        s += " from " + seconds(d.gap_from, rate) + " s to " + seconds(d.after.start, rate) + " s";
    } else {
        s += " at " + seconds(d.after.start, rate) + " s";
    }
    s += ": " + label(&a, d.before.timecode) + " (" + seconds(d.before.start, rate) + " s) -> " +
         label(&a, d.after.timecode) + " (" + seconds(d.after.start, rate) + " s)";
    // The order of these cases matters: a gap that lost no frames says so in words, while one with
    // a nonzero count falls through to the signed figure. A repeat holds a negative count, so -5
    // reads "5 frame(s) again".
    if (d.kind == Discontinuity::Kind::Gap && d.frames == 0) {
        s += ", the timecode ran on";
    } else if (d.kind == Discontinuity::Kind::Repeat) {
        s += ", " + std::to_string(-d.frames) + " frame(s) again";
    } else {
        // Only the plus is added by hand, as std::to_string already writes the minus.
        s += ", " + std::string(d.frames > 0 ? "+" : "") + std::to_string(d.frames) + " frame(s)";
    }
    return s;
}

std::string rate_text(const Analysis& a) {
    std::string s = std::string(a.rate->name) + " fps";
    // Asked first: where drop-frame is undecided, the rate's own drop flag must not be printed as
    // a finding.
    if (!a.drop_frame_known) {
        s += " (drop-frame or not: no minute boundary to tell)";
    } else if (a.rate->counting.drop) {
        s += " drop-frame";
    } else if (a.rate->counting.base == 30) {
        // Both ways of counting exist at base 30, so the plain one is named too; at 24 or 25
        // nothing is added.
        s += " non-drop";
    }
    return s;
}

std::string drift_text(const Analysis& a) {
    // Has to return before the optional drift is dereferenced below.
    if (!a.drift_ppm) return "drift unknown (one frame position)";
    if (!drift_measurable(a)) return "drift not measurable in --fast over this span";
    char buf[96];
    // A drift of -0.03 is set to zero here and prints as +0.0.
    const double ppm = std::fabs(*a.drift_ppm) < 0.05 ? 0.0 : *a.drift_ppm;  // no "-0.0"
    std::snprintf(buf, sizeof buf, "drift %+.1f ppm (+-%.1f)", ppm, a.drift_uncertainty_ppm);
    return buf;
}

// The timecode at the file's first sample, and how far it is to be trusted.
std::string first_sample_text(const FileReport& r, std::size_t i, bool late) {
    const Analysis& a = *r.analyses[i];
    std::vector<std::string> notes;
    if (!a.exact_positions) {
        notes.push_back(r.precise ? "to within a frame: no frame placed" : "--fast: to within a frame");
    }
    // The timecode given for the first sample is then extrapolated, not read there. This
    // dereferences the ends, so late may be true only where they are filled in.
    if (late) {
        notes.push_back("run back at its rate from " + seconds(r.ends[i]->first.start, r.rate) +
                        " s: no timecode before");
    }
    std::string s = "at the first sample " + frame_and_samples(a, a.first_sample, a.first_sample_into) + " samples";
    for (std::size_t n = 0; n < notes.size(); ++n) s += (n == 0 ? " (" : "; ") + notes[n];
    return notes.empty() ? s : s + ")";
}

// Where the timecode starts and stops, where that is not the file's start
// and end: at a frame where the frames beside were asked about, otherwise in
// a block.
std::string ends_text(const FileReport& r, std::size_t i, bool late, bool early) {
    const Analysis& a = *r.analyses[i];
    // Needs both the analysis and the ends of this scan. The caller comes here only when late or
    // early holds.
    const TimecodeEnds& e = *r.ends[i];
    const auto& blocks = r.scans[i].blocks;
    std::string s;
    if (late) {
        s += "timecode starts " +
             (e.exact ? "at " + seconds(e.first.start, r.rate)
                      : "in the block at " + seconds(static_cast<double>(blocks[e.first.block].start), r.rate)) +
             " s (" + label(&a, e.first.timecode) + "), not at the file's start";
    }
    if (early) {
        if (!s.empty()) s += "; ";
        // The stop is the end of the last frame, hence one period past its start: with a period of
        // 1920 at 48000, a last frame starting at sample 96000 stops at 2.040 s. Without exact
        // ends, the start of the block holding that frame is given instead.
        s += "timecode stops " +
             (e.exact ? "at " + seconds(e.last.start + a.period, r.rate)
                      : "in the block at " + seconds(static_cast<double>(blocks[e.last.block].start), r.rate)) +
             " s (after " + label(&a, e.last.timecode) + "), before the file's end at " +
             seconds(static_cast<double>(r.frames), r.rate) + " s";
    }
    return s;
}

// The order here must match the order in which block_fields fills its list.
constexpr const char* kBlockColumns[] = {"file", "channel", "start_seconds", "start_sample", "timecode",
                                         "frame_start_sample", "at_block_start", "samples_into_frame"};
constexpr const char* kUnknown = "-";

// A field as RFC 4180 has it: quoted, with its quotes doubled, where it holds
// a comma, a quote or a line break.
std::string csv_field(const std::string& field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string out = "\"";
    for (const char c : field) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

std::string line_of(const std::vector<std::string>& fields, Layout layout) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += layout == Layout::Csv ? ',' : '\t';
        line += layout == Layout::Csv ? csv_field(fields[i]) : fields[i];
    }
    return line + "\n";
}

std::vector<std::string> block_fields(const FileReport& r, std::size_t scan, std::size_t k) {
    // Null where no frame rate fitted the digits; the block's timecode is still labelled, but its
    // frame cannot be placed.
    const Analysis* a = r.analyses[scan] ? &*r.analyses[scan] : nullptr;
    const BlockResult& b = r.scans[scan].blocks[k];
    std::vector<std::string> f = {r.path, std::to_string(r.scans[scan].channel + 1),
                                  seconds(static_cast<double>(b.start), r.rate), std::to_string(b.start),
                                  b.timecode ? label(a, *b.timecode) : kUnknown};
    // A frame position is looked up only if the block gave timecode and the analysis has exact
    // positions; the result is still checked for null.
    const FramePoint* p = a != nullptr && b.timecode && a->exact_positions ? point_for(*a, k) : nullptr;
    if (p != nullptr) {
        f.push_back(std::to_string(std::llround(p->start)));
        f.push_back(label(a, p->at_block_start));
        f.push_back(std::to_string(std::llround(p->samples_into_frame)));
    } else {
        // Fills the last three columns, so that a line has eight fields whether or not the frame
        // was placed.
        f.insert(f.end(), 3, kUnknown);
    }
    return f;
}

}  // namespace

std::string fields_line(const std::vector<std::string>& fields, Layout layout) { return line_of(fields, layout); }

std::string header_line(Layout layout) {
    return line_of({std::begin(kBlockColumns), std::end(kBlockColumns)}, layout);
}

std::string block_lines(const FileReport& r, Layout layout) {
    std::vector<std::size_t> shown = r.carrying;
    // With no timecode on any channel, the first scan stands in, so the table still lists the
    // blocks read.
    if (shown.empty() && !r.scans.empty()) shown.push_back(0);
    std::string out;
    for (const std::size_t i : shown) {
        for (std::size_t k = 0; k < r.scans[i].blocks.size(); ++k) out += line_of(block_fields(r, i, k), layout);
    }
    return out;
}

std::string summary_lines(const FileReport& r) {
    const std::string head = "ltcscan: " + r.path + ": ";
    std::string out;
    if (!r.found()) {
        out += head + std::to_string(r.scans.empty() ? 0 : r.scans.front().blocks.size()) +
               " block(s) read; no timecode found";
        // One scan from a file of several channels means that a single channel was read, so the
        // message names it and does not speak for the others.
        if (r.scans.size() == 1 && r.channels > 1) out += " on channel " + std::to_string(r.scans[0].channel + 1);
        return out + "\n";
    }
    if (r.scans.size() > 1) {
        std::string which;
        for (const std::size_t i : r.carrying) which += (which.empty() ? "" : ", ") + std::to_string(r.scans[i].channel + 1);
        out += head + std::to_string(r.channels) + " channels; timecode on channel" +
               (r.carrying.size() > 1 ? "s " : " ") + which + "\n";
    }
    for (const std::size_t i : r.carrying) {
        const ChannelScan& scan = r.scans[i];
        const std::string ch = head + "channel " + std::to_string(scan.channel + 1) + ": ";
        const std::string counts = std::to_string(scan.blocks.size()) + " block(s) read, " +
                                   std::to_string(scan.found()) + " with timecode; ";
        // A channel can carry timecode and still have no analysis. It gets this one line and is
        // skipped before the dereference below.
        if (!r.analyses[i]) {
            out += ch + counts + "digits that no frame rate counts (hours to 23, frames to 29)\n";
            continue;
        }
        const Analysis& a = *r.analyses[i];
        out += ch + counts + rate_text(a) + (a.direction < 0 ? ", played backwards" : "") + "\n";
        const bool late = starts_late(r, i), early = stops_early(r, i);
        out += ch + first_sample_text(r, i, late) + "; " + drift_text(a) + "\n";
        // Without this guard, a file with timecode from start to end would get a line holding only
        // the prefix.
        if (late || early) out += ch + ends_text(r, i, late, early) + "\n";
        for (const Discontinuity& d : a.discontinuities) out += ch + describe(a, d, r.rate) + "\n";
        if (a.discontinuities.empty()) out += ch + "no discontinuity\n";
    }
    return out;
}

}  // namespace ltcscan
