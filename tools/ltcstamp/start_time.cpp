// SPDX-License-Identifier: MIT
#include "start_time.h"

#include <cmath>

#include "cli.h"
#include "report.h"
#include "text_report.h"

namespace ltcstamp {

using namespace ltcscan;

namespace {

// Enough past the first block with timecode for the scan to measure the frame
// length and tell the rate (24 from 25 by the length, 29.97 drop-frame at a
// minute boundary), and to see a jump near the start.
constexpr double kSecondsPastFirst = 4.0;

// A drift this many of its standard errors from zero is the recorder's clock;
// less is measuring noise, and the count back uses the nominal frame length.
constexpr double kDriftSignificance = 3.0;

bool is_1001(const FrameRate& r) { return std::fabs(r.fps - r.counting.base) > 0.01; }

// A frame's length as a fraction num / den of samples.
void frame_length(const FrameRate& r, int sample_rate, int64_t& num, int64_t& den) {
    num = static_cast<int64_t>(sample_rate) * (is_1001(r) ? 1001 : 1);
    den = static_cast<int64_t>(r.counting.base) * (is_1001(r) ? 1000 : 1);
}

bool drift_is_the_clocks(const Analysis& a) {
    return drift_measurable(a) && std::fabs(*a.drift_ppm) > kDriftSignificance * a.drift_uncertainty_ppm;
}

}  // namespace

uint64_t samples_to_frame(int64_t number, const FrameRate& rate, int sample_rate) {
    int64_t num = 0, den = 0;
    frame_length(rate, sample_rate, num, den);
    // number < 2.6e6 a day, num < 4e8: the product stays far inside 64 bits.
    return static_cast<uint64_t>((2 * number * num + den) / (2 * den));
}

uint64_t samples_a_day(const FrameRate& rate, int sample_rate) {
    return samples_to_frame(frames_per_day(rate.counting), rate, sample_rate);
}

std::string rate_ratio(const FrameRate& rate) {
    return is_1001(rate) ? std::to_string(rate.counting.base * 1000) + "/1001"
                         : std::to_string(rate.counting.base) + "/1";
}

std::optional<StartTime> find_start_time(AudioInput& audio, ConvertFn convert, const StartSettings& settings,
                                         std::string& why) {
    ScanSettings scan;
    scan.block = static_cast<std::size_t>(audio.rate());  // a second, as ltcscan reads
    scan.precise = true;
    scan.channel = settings.channel;
    scan.frame_rate = settings.frame_rate;
    if (!settings.whole_file) scan.read_past_first = std::llround(kSecondsPastFirst * audio.rate());
    FileReport r = make_report(audio.path(), audio, convert, scan, scan_blocks(audio, convert, scan));
    if (!r.found()) {
        why = settings.channel ? "no timecode on channel " + std::to_string(*settings.channel + 1) : "no timecode found";
        return std::nullopt;
    }
    const std::size_t i = r.carrying.front();
    if (!r.analyses[i]) {
        why = settings.frame_rate ? std::string("no timecode that counts at ") + settings.frame_rate->name + " fps"
                                  : "digits that no frame rate counts (hours to 23, frames to 29)";
        return std::nullopt;
    }
    const Analysis& a = *r.analyses[i];
    if (a.direction < 0) ltctools::fail(audio.path() + ": the timecode runs backwards; no start time to write");
    if (!a.exact_positions) ltctools::fail(audio.path() + ": no frame placed to the sample; nothing written");

    StartTime t;
    t.channel = r.scans[i].channel;
    for (const std::size_t k : r.carrying) t.carrying.push_back(r.scans[k].channel);
    t.rate = a.rate;
    t.drop_frame_known = a.drop_frame_known;
    t.sample_rate = r.rate;
    t.length = r.frames;
    t.whole_file_read = settings.whole_file;

    // The earliest frame of the first run, counted back to the first sample.
    const FramePoint& first = r.ends[i] ? r.ends[i]->first : a.points.front();
    const uint64_t day = samples_a_day(*a.rate, r.rate);
    const uint64_t at_frame = samples_to_frame(first.number, *a.rate, r.rate);
    int64_t back = std::llround(first.start);
    if (drift_is_the_clocks(a)) {
        t.measured_rate_used = true;
        int64_t num = 0, den = 0;
        frame_length(*a.rate, r.rate, num, den);
        back = std::llround(first.start * (static_cast<double>(num) / static_cast<double>(den)) / a.period);
    }
    const auto day_s = static_cast<int64_t>(day);
    t.samples_since_midnight =
        static_cast<uint64_t>(((static_cast<int64_t>(at_frame) - back) % day_s + day_s) % day_s);
    if (starts_late(r, i)) t.counted_back_from = first.start / r.rate;
    if (stops_early(r, i) && r.ends[i]) t.stops_at = (r.ends[i]->last.start + a.period) / r.rate;

    // The label the written time names: the frame it falls in.
    int64_t num = 0, den = 0;
    frame_length(*a.rate, r.rate, num, den);
    const auto s = static_cast<int64_t>(t.samples_since_midnight);
    int64_t frame = s * den / num;
    while (frame > 0 && static_cast<int64_t>(samples_to_frame(frame, *a.rate, r.rate)) > s) --frame;
    while (static_cast<int64_t>(samples_to_frame(frame + 1, *a.rate, r.rate)) <= s) ++frame;
    t.label = label_of(frame, a.rate->counting);
    t.samples_into = s - static_cast<int64_t>(samples_to_frame(frame, *a.rate, r.rate));

    for (const Discontinuity& d : a.discontinuities) {
        t.jumps.push_back({kind_name(d.kind), d.after.start / r.rate, label(&a, d.before.timecode),
                           label(&a, d.after.timecode)});
    }
    return t;
}

}  // namespace ltcstamp
