// SPDX-License-Identifier: MIT
#include "report.h"

#include "pinpoint.h"

#include <algorithm>

namespace ltcscan {

namespace {

// A block's answer can be the frame its first sample cut into; where the
// positions tell, the block shows its first whole frame.
void name_first_whole_frames(ChannelScan& scan, const Analysis& a) {
    if (!a.exact_positions) return;
    for (const FramePoint& p : a.points) scan.blocks[p.block].timecode = p.timecode;
}

}  // namespace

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
    for (ChannelScan& s : r.scans) {
        r.analyses.push_back(analyse(s, r.rate, settings.precise));
        most = std::max(most, s.found());
        if (r.analyses.back()) name_first_whole_frames(s, *r.analyses.back());
    }
    for (std::size_t i = 0; i < r.scans.size(); ++i) {
        const std::size_t found = r.scans[i].found();
        if (found > 0 && 2 * found >= most) r.carrying.push_back(i);
    }
    for (const std::size_t i : r.carrying) {
        if (r.analyses[i]) pinpoint_discontinuities(*r.analyses[i], audio, convert, r.scans[i].channel);
    }
    return r;
}

std::string label(const Analysis* a, const Timecode& tc) {
    return format(tc, a != nullptr && a->rate->counting.drop && a->drop_frame_known);
}

}  // namespace ltcscan
