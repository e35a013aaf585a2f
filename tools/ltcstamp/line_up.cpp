// SPDX-License-Identifier: MIT
#include "line_up.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "json_report.h"
#include "start_time.h"

namespace ltcstamp {

using namespace ltcscan;

namespace {

// Seconds in a civil day, for sets whose files do not share one label day.
constexpr long double kRealDay = 86400.0L;

// Divides by the file's own sample rate, so that files at different rates can be compared on one
// scale.
long double seconds_of(const Placed& p) {
    return static_cast<long double>(p.samples_since_midnight) / p.sample_rate;
}

// Compares addresses, not values: each rate must be a pointer to one shared entry, as equal copies
// would count as different.
bool same_counting(const FrameRate& a, const FrameRate& b) { return &a == &b; }

// The day the starts are counted round: the labels' own day where every file
// counts at one rate and sample rate (29.97 non-drop's runs 86.4 s past a
// real one), a real day otherwise.
long double day_seconds(const std::vector<Placed>& files) {
    // Needs at least one file, since files[0] is read after the loop as well; line_up returns
    // early for an empty set.
    for (const Placed& p : files) {
        if (!same_counting(*p.rate, *files[0].rate) || p.sample_rate != files[0].sample_rate) return kRealDay;
    }
    return static_cast<long double>(samples_a_day(*files[0].rate, files[0].sample_rate)) / files[0].sample_rate;
}

// The file after the longest gap between starts round the day.
std::size_t earliest(const std::vector<Placed>& files, long double day) {
    std::vector<std::size_t> order(files.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Indices are sorted rather than files, so the result can be returned as a place in the
    // caller's order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return seconds_of(files[a]) < seconds_of(files[b]); });
    std::size_t best = order.front();
    long double widest = -1;
    for (std::size_t k = 0; k < order.size(); ++k) {
        // For k = 0 this wraps to the last start, which gives the gap that runs across midnight.
        const std::size_t before = order[(k + order.size() - 1) % order.size()];
        long double gap = seconds_of(files[order[k]]) - seconds_of(files[before]);
        // With starts at 86390, 10 and 20 s, the gap before 10 is 10 - 86390 + 86400 = 20, before
        // 20 it is 10, and before 86390 it is 86370. The file at 86390 is therefore the earliest.
        // A lone file is its own predecessor and gets a gap of a whole day.
        if (gap <= 0) gap += day;
        // The small margin keeps rounding noise from deciding between equal gaps; the one met
        // first stays.
        if (gap > widest + 1e-9L) {
            widest = gap;
            best = order[k];
        }
    }
    return best;
}

std::string number(long double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*Lf", decimals, v);
    std::string s = buf;
    // Zeros are cut only after a decimal point, so "1.500000" becomes "1.5" and "2.000" becomes
    // "2", while "100" would keep its zeros. A tiny negative value that ends as "-0" is given as
    // "0".
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

std::string seconds_text(long double v) { return number(v, 6); }
std::string frames_text(long double v) { return number(v, 3); }

// File numbers count from 1 here, while `overlaps` holds indices from 0.
std::string overlap_list(const LinedUp& f, char separator) {
    std::string s;
    for (const std::size_t k : f.overlaps) s += (s.empty() ? "" : std::string(1, separator)) + std::to_string(k + 1);
    return s;
}

// The order must match the values line_up_lines puts in a line, as nothing else ties a name to its
// column.
constexpr const char* kFields[] = {"file",           "channel",        "fps",           "sample_rate",
                                   "start",          "end",            "time_reference", "length_samples",
                                   "offset_seconds", "offset_samples", "offset_frames", "overlaps",
                                   "rate_differs",   "output"};

}  // namespace

std::string rate_name(const FrameRate& rate) {
    return std::string(rate.name) + (rate.counting.drop ? "df" : "");
}

std::string label_at(uint64_t samples, const FrameRate& rate, int sample_rate) {
    // Reducing first lets an end past midnight wrap to the next day's label. The floating-point
    // product below is only an estimate; the two loops then move it until samples_to_frame(frame)
    // <= samples < samples_to_frame(frame + 1).
    samples %= samples_a_day(rate, sample_rate);
    // The frame whose first sample is the last at or before `samples`.
    int64_t frame = static_cast<int64_t>(static_cast<long double>(samples) * rate.fps / sample_rate);
    while (frame > 0 && samples_to_frame(frame, rate, sample_rate) > samples) --frame;
    while (samples_to_frame(frame + 1, rate, sample_rate) <= samples) ++frame;
    return format(label_of(frame, rate.counting), rate.counting.drop);
}

// Picks the earliest file, measures each start from it, then compares the spans pairwise. Results
// keep the order of `files` and point into it, so that vector must outlive them and must not be
// resized meanwhile.
std::vector<LinedUp> line_up(const std::vector<Placed>& files) {
    std::vector<LinedUp> out(files.size());
    if (files.empty()) return out;
    const long double day = day_seconds(files);
    const std::size_t first = earliest(files, day);
    const bool one_rate = std::all_of(files.begin(), files.end(),
                                      [&](const Placed& p) { return same_counting(*p.rate, *files[first].rate); });
    std::vector<long double> from(files.size()), to(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Placed& p = files[i];
        LinedUp& f = out[i];
        f.file = &p;
        f.earliest = i == first;
        f.start = label_at(p.samples_since_midnight, *p.rate, p.sample_rate);
        // The label of the sample just after the last one, so a file that starts where another
        // ends shows the same label.
        f.end = label_at(p.samples_since_midnight + static_cast<uint64_t>(p.length), *p.rate, p.sample_rate);
        long double offset = seconds_of(p) - seconds_of(files[first]);
        // A start before the earliest file's on the clock belongs to the next day: 10 s against
        // 86390 s gives -86380, then 20 with a day of 86400.
        if (offset < 0) offset += day;
        f.offset_seconds = offset;
        f.offset_samples = std::llround(offset * p.sample_rate);
        // A count of frames has one meaning only where all files share a rate; otherwise the field
        // stays unset and is printed as "-" or null.
        if (one_rate) f.offset_frames = offset * static_cast<long double>(p.rate->fps);
        f.rate_differs = !same_counting(*p.rate, *files[first].rate);
        from[i] = offset;
        // Not wrapped at the day's end, so spans that cross midnight still compare as plain
        // intervals from the earliest start.
        to[i] = offset + static_cast<long double>(p.length) / p.sample_rate;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (std::size_t k = 0; k < files.size(); ++k) {
            // The spans are half-open: 0 to 10 and 10 to 20 only touch, since 10 < 10 is false,
            // and a file of no length overlaps nothing.
            if (k != i && std::max(from[i], from[k]) < std::min(to[i], to[k])) out[i].overlaps.push_back(k);
        }
    }
    return out;
}

std::string line_up_header(Layout layout) { return fields_line({std::begin(kFields), std::end(kFields)}, layout); }

std::string line_up_lines(const std::vector<LinedUp>& files, Layout layout) {
    std::string out;
    for (const LinedUp& f : files) {
        const Placed& p = *f.file;
        // The commas sit inside a single field, so the CSV layout has to quote it when there are
        // several overlaps.
        const std::string overlaps = overlap_list(f, ',');
        out += fields_line({p.file, std::to_string(p.channel + 1), rate_name(*p.rate), std::to_string(p.sample_rate),
                            f.start, f.end, std::to_string(p.samples_since_midnight), std::to_string(p.length),
                            seconds_text(f.offset_seconds), std::to_string(f.offset_samples),
                            f.offset_frames ? frames_text(*f.offset_frames) : "-", overlaps.empty() ? "-" : overlaps,
                            f.rate_differs ? "yes" : "no", p.output.empty() ? "-" : p.output},
                           layout);
    }
    return out;
}

std::string line_up_json(const LinedUp& f, const std::vector<LinedUp>& all) {
    const Placed& p = *f.file;
    std::string overlaps;
    // Overlapping files are given by name here, not by number. `all` must be the vector `f` came
    // from, since the indices refer to it.
    for (const std::size_t k : f.overlaps) overlaps += (overlaps.empty() ? "" : ", ") + json_string(all[k].file->file);
    return "{\"file\": " + json_string(p.file) + ", \"channel\": " + std::to_string(p.channel + 1) +
           ", \"fps\": " + json_string(rate_name(*p.rate)) + ", \"drop_frame\": " +
           (p.rate->counting.drop ? "true" : "false") + ", \"sample_rate\": " + std::to_string(p.sample_rate) +
           ", \"start\": " + json_string(f.start) + ", \"end\": " + json_string(f.end) +
           ", \"time_reference\": " + std::to_string(p.samples_since_midnight) +
           ", \"length_samples\": " + std::to_string(p.length) + ", \"offset_seconds\": " +
           json_number(static_cast<double>(f.offset_seconds)) + ", \"offset_samples\": " +
           std::to_string(f.offset_samples) + ", \"offset_frames\": " +
           (f.offset_frames ? json_number(std::round(static_cast<double>(*f.offset_frames) * 1000.0) / 1000.0) : "null") +
           ", \"overlaps\": [" + overlaps + "], \"rate_differs\": " + (f.rate_differs ? "true" : "false") +
           ", \"earliest\": " + (f.earliest ? "true" : "false") + ", \"output\": " +
           (p.output.empty() ? "null" : json_string(p.output)) + "}\n";
}

}  // namespace ltcstamp
