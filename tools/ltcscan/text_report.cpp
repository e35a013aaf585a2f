// SPDX-License-Identifier: MIT
#include "text_report.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace ltcscan {

namespace {

std::string frame_and_samples(const Analysis& a, const Timecode& tc, double into) {
    return label(&a, tc) + " +" + std::to_string(std::llround(into));
}

std::string describe(const Analysis& a, const Discontinuity& d, int rate) {
    std::string s = kind_name(d.kind);
    if (d.kind == Discontinuity::Kind::Gap) {
        s += " from " + seconds(d.gap_from, rate) + " s to " + seconds(d.after.start, rate) + " s";
    } else {
        s += " at " + seconds(d.after.start, rate) + " s";
    }
    s += ": " + label(&a, d.before.timecode) + " (" + seconds(d.before.start, rate) + " s) -> " +
         label(&a, d.after.timecode) + " (" + seconds(d.after.start, rate) + " s)";
    if (d.kind == Discontinuity::Kind::Gap && d.frames == 0) {
        s += ", the timecode ran on";
    } else if (d.kind == Discontinuity::Kind::Repeat) {
        s += ", " + std::to_string(-d.frames) + " frame(s) again";
    } else {
        s += ", " + std::string(d.frames > 0 ? "+" : "") + std::to_string(d.frames) + " frame(s)";
    }
    return s;
}

std::string rate_text(const Analysis& a) {
    std::string s = std::string(a.rate->name) + " fps";
    if (!a.drop_frame_known) {
        s += " (drop-frame or not: no minute boundary to tell)";
    } else if (a.rate->counting.drop) {
        s += " drop-frame";
    } else if (a.rate->counting.base == 30) {
        s += " non-drop";
    }
    return s;
}

std::string drift_text(const Analysis& a) {
    if (!a.drift_ppm) return "drift unknown (one frame position)";
    char buf[96];
    const double ppm = std::fabs(*a.drift_ppm) < 0.05 ? 0.0 : *a.drift_ppm;  // no "-0.0"
    std::snprintf(buf, sizeof buf, "drift %+.1f ppm (+-%.1f)", ppm, a.drift_uncertainty_ppm);
    return buf;
}

}  // namespace

std::string seconds(double samples, int rate) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.3f", samples / rate);
    return buf;
}

std::string block_lines(const FileReport& r, bool name_file) {
    std::vector<std::size_t> shown = r.carrying;
    if (shown.empty() && !r.scans.empty()) shown.push_back(0);
    std::string out;
    for (const std::size_t i : shown) {
        const Analysis* a = r.analyses[i] ? &*r.analyses[i] : nullptr;
        const ChannelScan& scan = r.scans[i];
        for (std::size_t k = 0; k < scan.blocks.size(); ++k) {
            const BlockResult& b = scan.blocks[k];
            if (name_file) out += r.path + "\t";
            if (r.carrying.size() > 1) out += std::to_string(scan.channel + 1) + "\t";
            out += seconds(static_cast<double>(b.start), r.rate) + "\t";
            if (!b.timecode) {
                out += "-\n";
                continue;
            }
            out += label(a, *b.timecode);
            const FramePoint* p = a != nullptr ? point_for(*a, k) : nullptr;
            if (r.precise && p != nullptr && a->exact_positions) {
                out += "\t" + std::to_string(std::llround(p->start)) + "\t" +
                       frame_and_samples(*a, p->at_block_start, p->samples_into_frame);
            }
            out += "\n";
        }
    }
    return out;
}

std::string summary_lines(const FileReport& r) {
    const std::string head = "ltcscan: " + r.path + ": ";
    std::string out;
    if (!r.found()) {
        out += head + std::to_string(r.scans.empty() ? 0 : r.scans.front().blocks.size()) +
               " block(s) read; no timecode found";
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
        if (!r.analyses[i]) {
            out += ch + counts + "digits that no frame rate counts (hours to 23, frames to 29)\n";
            continue;
        }
        const Analysis& a = *r.analyses[i];
        out += ch + counts + rate_text(a) + (a.direction < 0 ? ", played backwards" : "") + "\n";
        out += ch + "at the first sample " + frame_and_samples(a, a.first_sample, a.first_sample_into) +
               " samples" + (a.exact_positions ? "" : r.precise ? " (to within a frame: no frame placed)" : " (--fast: to within a frame)") + "; " + drift_text(a) + "\n";
        for (const Discontinuity& d : a.discontinuities) out += ch + describe(a, d, r.rate) + "\n";
        if (a.discontinuities.empty()) out += ch + "no discontinuity\n";
    }
    return out;
}

}  // namespace ltcscan
