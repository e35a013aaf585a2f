// SPDX-License-Identifier: MIT
#include "json_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ltcscan {

namespace {

// Works byte by byte: a quote or backslash gets a backslash in front, and bytes from 0x80 up are
// copied as they are, so a UTF-8 path stays UTF-8.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (const char ch : s) {
        // Where plain char is signed, a byte above 0x7f is negative and would pass the test for c
        // < 0x20; the cast keeps it out of the control characters.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string integer(int64_t v) { return std::to_string(v); }

// A frame and samples into it: {"timecode": "10:00:00:00", "samples": 12}.
std::string frame_place(const Analysis& a, const Timecode& tc, double into) {
    return "{\"timecode\": " + quoted(label(&a, tc)) + ", \"samples\": " + integer(std::llround(into)) + "}";
}

// The sample is rounded to a whole one but the seconds come from the unrounded start: 96000.4 at
// 48000 Hz gives start_sample 96000 and start_seconds a little over 2.
std::string side(const Analysis& a, const FramePoint& p, int rate) {
    return "{\"timecode\": " + quoted(label(&a, p.timecode)) + ", \"start_sample\": " +
           integer(std::llround(p.start)) + ", \"start_seconds\": " + json_number(p.start / rate) + "}";
}

std::string discontinuity(const Analysis& a, const Discontinuity& d, int rate) {
    // The time of a discontinuity is where the frame after it starts. Only a gap has
    // gap_from_seconds, so a reader of the JSON has to take that member as optional.
    std::string s = "{\"kind\": " + quoted(kind_name(d.kind)) + ", \"time_seconds\": " +
                    json_number(d.after.start / rate);
    if (d.kind == Discontinuity::Kind::Gap) s += ", \"gap_from_seconds\": " + json_number(d.gap_from / rate);
    return s + ", \"frames\": " + integer(d.frames) + ", \"before\": " + side(a, d.before, rate) +
           ", \"after\": " + side(a, d.after, rate) + "}";
}

std::string boolean(bool v) { return v ? "true" : "false"; }

// Where the timecode starts and stops (file times of the first frame's start
// and the last frame's end), whether that is later and earlier than the file.
std::string ends(const FileReport& r, std::size_t i) {
    // Both optionals are dereferenced unchecked: summary() calls this only where r.ends[i] is set,
    // and is itself called only for a channel with an analysis. The text starts with a comma
    // because it continues an object already begun.
    const Analysis& a = *r.analyses[i];
    const TimecodeEnds& e = *r.ends[i];
    // e.last.start is where the last frame begins, so one period is added to reach its end: a
    // start of 96000 with a period of 1920 at 48000 Hz gives 97920 / 48000 = 2.04 seconds.
    return ", \"timecode_from_seconds\": " + json_number(e.first.start / r.rate) +
           ", \"timecode_to_seconds\": " + json_number((e.last.start + a.period) / r.rate) +
           ", \"first_frame\": " + side(a, e.first, r.rate) + ", \"last_frame\": " + side(a, e.last, r.rate) +
           ", \"ends_exact\": " + boolean(e.exact) + ", \"starts_late\": " + boolean(starts_late(r, i)) +
           ", \"stops_early\": " + boolean(stops_early(r, i));
}

std::string summary(const FileReport& r, std::size_t i) {
    const Analysis& a = *r.analyses[i];
    const int rate = r.rate;
    // Decides whether drift_ppm is a number or null. The uncertainty depends only on a.drift_ppm
    // being set, so it can be given beside a null drift.
    const bool drift = drift_measurable(a);
    // drop_frame has three values: null while the counting is not known, and only otherwise true
    // or false from the rate.
    std::string s = "{\"frame_rate\": " + quoted(a.rate->name) + ", \"fps\": " + json_number(a.rate->fps) +
                    ", \"drop_frame\": " +
                    std::string(!a.drop_frame_known ? "null" : a.rate->counting.drop ? "true" : "false") +
                    ", \"direction\": " + quoted(a.direction < 0 ? "backward" : "forward") +
                    ", \"positions\": " + quoted(a.exact_positions ? "exact" : "within a frame") +
                    ", \"frame_length_samples\": " + json_number(a.period) +
                    ", \"first_sample\": " + frame_place(a, a.first_sample, a.first_sample_into) +
                    ", \"drift_ppm\": " + (drift ? json_number(*a.drift_ppm) : "null") +
                    ", \"drift_uncertainty_ppm\": " + (a.drift_ppm ? json_number(a.drift_uncertainty_ppm) : "null") +
                    ", \"drift_measurable\": " + boolean(drift) + (r.ends[i] ? ends(r, i) : "") +
                    ", \"discontinuities\": [";
    for (std::size_t k = 0; k < a.discontinuities.size(); ++k) {
        s += (k ? ", " : "") + discontinuity(a, a.discontinuities[k], rate);
    }
    return s + "]}";
}

// `a` is null for a channel without an analysis; the block is still written, but without a frame
// position. `index` has to be the block's place in its channel's scan, since point_for looks the
// frame up by it.
std::string block(const FileReport& r, const Analysis* a, const BlockResult& b, std::size_t index) {
    // b.start is an integer and so is the rate, hence the cast before dividing: sample 72000 at
    // 48000 Hz is 1.5 seconds, where integer division would give 1.
    std::string s = "{\"block\": " + integer(static_cast<int64_t>(index)) + ", \"start_sample\": " +
                    integer(b.start) + ", \"start_seconds\": " +
                    json_number(static_cast<double>(b.start) / r.rate) + ", \"timecode\": " +
                    (b.timecode ? quoted(label(a, *b.timecode)) : "null");
    // Needs an analysis with exact positions and a point for this block; failing any of these,
    // frame_start_sample and at_block_start are left out, not written as null.
    const FramePoint* p = a != nullptr && a->exact_positions ? point_for(*a, index) : nullptr;
    if (p != nullptr) {
        s += ", \"frame_start_sample\": " + integer(std::llround(p->start)) +
             ", \"at_block_start\": " + frame_place(*a, p->at_block_start, p->samples_into_frame);
    }
    return s + "}";
}

}  // namespace

std::string json_number(double v) {
    char buf[40];
    // Plain digits where they fit: 1920.0, not 1.92e+03.
    const bool plain = std::fabs(v) < 1e15;
    // Tries one more digit each time until the text reads back as v; 17 significant digits are
    // enough for any finite double. For 1920, three digits give 1.92e+03, which reads back but has
    // an exponent, so the loop goes on to four and 1920.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, v);
        if (std::strtod(buf, nullptr) == v && (!plain || std::strchr(buf, 'e') == nullptr)) break;
    }
    std::string s = buf;
    // A whole number such as 1920 has neither point nor exponent here and gets ".0"; 1e+15 is left
    // alone.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

std::string json_string(const std::string& s) { return quoted(s); }

std::string json_error(const std::string& path, const std::string& message) {
    const std::string own = path + ": ";
    // Comparing from position 0 is fine for a message shorter than the prefix: it just doesn't
    // match and is kept whole. For a.wav, "a.wav: read error" becomes "read error".
    const std::string error = message.compare(0, own.size(), own) == 0 ? message.substr(own.size()) : message;
    return "{\"file\": " + quoted(path) + ", \"error\": " + quoted(error) + "}\n";
}

std::string json_report(const FileReport& r) {
    std::string s = "{\"file\": " + quoted(r.path) + ", \"sample_rate\": " + integer(r.rate) +
                    ", \"channel_count\": " + integer(r.channels) + ", \"samples\": " + integer(r.frames) +
                    ", \"block_samples\": " + integer(static_cast<int64_t>(r.block)) +
                    ", \"mode\": " + quoted(r.precise ? "precise" : "fast") + ", \"timecode_channels\": [";
    // r.carrying holds indices into r.scans, not channel numbers; the number comes from the scan's
    // own 0-based channel, plus one for the output.
    for (std::size_t i = 0; i < r.carrying.size(); ++i) {
        s += (i ? ", " : "") + integer(r.scans[r.carrying[i]].channel + 1);
    }
    s += "], \"channels\": [";
    for (std::size_t i = 0; i < r.scans.size(); ++i) {
        const ChannelScan& scan = r.scans[i];
        const bool carries = std::find(r.carrying.begin(), r.carrying.end(), i) != r.carrying.end();
        // r.analyses runs parallel to r.scans. A null here makes the summary null and takes the
        // frame positions out of the blocks.
        const Analysis* a = r.analyses[i] ? &*r.analyses[i] : nullptr;
        // The explicit std::string is needed: the separator and the literal are both character
        // pointers, which cannot be added.
        s += (i ? ", " : "") + std::string("{\"channel\": ") + integer(scan.channel + 1) +
             ", \"carries_timecode\": " + (carries ? "true" : "false") +
             ", \"blocks_with_timecode\": " + integer(static_cast<int64_t>(scan.found())) + ", \"blocks\": [";
        for (std::size_t k = 0; k < scan.blocks.size(); ++k) {
            s += (k ? ", " : "") + block(r, a, scan.blocks[k], k);
        }
        s += "], \"summary\": " + (a != nullptr ? summary(r, i) : std::string("null")) + "}";
    }
    return s + "]}\n";
}

}  // namespace ltcscan
