// SPDX-License-Identifier: MIT
#include "report.h"

#include "pinpoint.h"

#include <algorithm>

namespace ltcscan {

FileReport make_report(const std::string& path, AudioReader& audio, ConvertFn convert,
                       const ScanSettings& settings, std::vector<ChannelScan> scans) {
    FileReport r;
    r.path = path;
    r.rate = audio.rate();
    r.channels = audio.channels();
    r.frames = audio.frames();
    r.block = settings.block;
    r.precise = settings.precise;
    r.scans = std::move(scans);
    std::size_t most = 0;
    for (const ChannelScan& s : r.scans) {
        r.analyses.push_back(analyse(s, r.rate, settings.precise));
        most = std::max(most, s.found());
    }
    for (std::size_t i = 0; i < r.scans.size(); ++i) {
        const std::size_t found = r.scans[i].found();
        if (found > 0 && 2 * found >= most) r.carrying.push_back(i);
    }
    r.ends.resize(r.scans.size());
    for (const std::size_t i : r.carrying) {
        if (!r.analyses[i]) continue;
        pinpoint_discontinuities(*r.analyses[i], audio, convert, r.scans[i].channel);
        r.ends[i] = find_timecode_ends(*r.analyses[i], audio, convert, r.scans[i].channel);
    }
    return r;
}

namespace {

// A file's first whole frame starts within a frame of its first sample, and
// its last readable frame ends within a frame of its end (the one after it
// lacks the level change that completes it): half a frame more is late.
constexpr double kLateFrames = 1.5;
// A drift figure in --fast needs a span over which one frame is at most this.
constexpr double kFastDriftBoundPpm = 100.0;

}  // namespace

bool starts_late(const FileReport& r, std::size_t scan) {
    const auto& ends = r.ends[scan];
    const auto& a = r.analyses[scan];
    if (!ends || !a) return false;
    if (!ends->exact) return ends->first.block > 0;
    return ends->first.start > kLateFrames * a->period;
}

bool stops_early(const FileReport& r, std::size_t scan) {
    const auto& ends = r.ends[scan];
    const auto& a = r.analyses[scan];
    if (!ends || !a) return false;
    if (!ends->exact) return ends->last.block + 1 < r.scans[scan].blocks.size();
    return static_cast<double>(r.frames) - (ends->last.start + a->period) > kLateFrames * a->period;
}

bool drift_measurable(const Analysis& a) {
    return a.drift_ppm && (a.exact_positions || a.drift_uncertainty_ppm <= kFastDriftBoundPpm);
}

std::string label(const Analysis* a, const Timecode& tc) {
    return format(tc, a != nullptr && a->rate->counting.drop && a->drop_frame_known);
}

}  // namespace ltcscan
