// SPDX-License-Identifier: MIT
#include "report.h"

#include "pinpoint.h"

#include <algorithm>
#include <cstdio>

namespace ltcscan {

namespace {

// A block's answer can be the frame its first sample cut into; where the
// positions tell, the block shows its first whole frame.
void name_first_whole_frames(ChannelScan& scan, const Analysis& a) {
    if (!a.exact_positions) return;
    for (const FramePoint& p : a.points) scan.blocks[p.block].timecode = p.timecode;
}

// A block gives a frame only where a whole frame and the level change after
// it lie inside it: blocks under two frames (and a bit) miss some.
std::optional<std::string> short_block_note(const FileReport& r) {
    for (const std::size_t i : r.carrying) {
        if (!r.analyses[i]) continue;
        const double period = r.analyses[i]->period;
        if (static_cast<double>(r.block) >= 2.0 * period + 2.0) continue;
        char buf[200];
        std::snprintf(buf, sizeof buf,
                      "blocks of %zu samples are shorter than two frames (%.1f samples each): a block gives a "
                      "timecode only where a whole frame and the first level change after it lie inside it",
                      r.block, period);
        return std::string(buf);
    }
    return std::nullopt;
}

}  // namespace

FileReport make_report(const std::string& path, AudioInput& audio, ConvertFn convert,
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
    for (ChannelScan& s : r.scans) {
        r.analyses.push_back(analyse(s, r.rate, settings.precise, settings.frame_rate));
        auto& a = r.analyses.back();
        if (a && !a->drop_frame_known) {
            if (const auto drop = drop_frame_at_a_minute(*a, audio, convert, s.channel)) {
                a = analyse(s, r.rate, settings.precise, with_drop_frame(*a->rate, *drop));
            }
        }
        most = std::max(most, s.found());
        if (a) name_first_whole_frames(s, *a);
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
    r.note = short_block_note(r);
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
    return ends->first_sure && ends->first.start > kLateFrames * a->period;
}

bool stops_early(const FileReport& r, std::size_t scan) {
    const auto& ends = r.ends[scan];
    const auto& a = r.analyses[scan];
    if (!ends || !a) return false;
    if (!ends->exact) return ends->last.block + 1 < r.scans[scan].blocks.size();
    return ends->last_sure && static_cast<double>(r.frames) - (ends->last.start + a->period) > kLateFrames * a->period;
}

bool drift_measurable(const Analysis& a) {
    return a.drift_ppm && (a.exact_positions || a.drift_uncertainty_ppm <= kFastDriftBoundPpm);
}

std::string label(const Analysis* a, const Timecode& tc) {
    return format(tc, a != nullptr && a->rate->counting.drop && a->drop_frame_known);
}

}  // namespace ltcscan
