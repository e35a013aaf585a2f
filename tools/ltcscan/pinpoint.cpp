// SPDX-License-Identifier: MIT
#include "pinpoint.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace ltcscan {

namespace {

// The frame in slot k: the k-th frame after a known one, asked about on its
// own (from half a frame before it, two frames and a bit long).
class SlotReader {
public:
    SlotReader(AudioInput& audio, ConvertFn convert, int channel, double period)
        : audio_(audio), convert_(convert), channel_(channel), period_(period),
          buffers_(static_cast<std::size_t>(audio.channels())) {
        window_ = static_cast<std::size_t>(std::ceil(2.1 * period + 8));
        buffers_[static_cast<std::size_t>(channel)].resize(window_);
    }

    std::optional<Timecode> frame_starting_near(double start) {
        const auto first = std::max<int64_t>(0, std::llround(start - period_ / 2));
        if (first >= audio_.frames()) return std::nullopt;
        const std::size_t got = audio_.read(first, window_, {channel_}, buffers_, 0);
        return read_timecode(convert_, buffers_[static_cast<std::size_t>(channel_)].data(), got);
    }

    // The root mean square of the samples in [first, first + count).
    double level(int64_t first, int64_t count) {
        first = std::max<int64_t>(0, first);
        count = std::min(count, audio_.frames() - first);
        double sum = 0;
        int64_t done = 0;
        const auto& buffer = buffers_[static_cast<std::size_t>(channel_)];
        while (done < count) {
            const auto want = static_cast<std::size_t>(std::min<int64_t>(count - done, static_cast<int64_t>(window_)));
            const std::size_t got = audio_.read(first + done, want, {channel_}, buffers_, 0);
            if (got == 0) break;
            for (std::size_t i = 0; i < got; ++i) sum += static_cast<double>(buffer[i]) * buffer[i];
            done += static_cast<int64_t>(got);
        }
        return done > 0 ? std::sqrt(sum / static_cast<double>(done)) : 0.0;
    }

private:
    AudioInput& audio_;
    ConvertFn convert_;
    int channel_;
    double period_;
    std::size_t window_ = 0;
    std::vector<std::vector<float>> buffers_;
};

// The last k in [lo, hi) for which `holds` is true, given it holds at lo and
// not at hi.
int64_t last_true(int64_t lo, int64_t hi, const std::function<bool(int64_t)>& holds) {
    while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (holds(mid)) lo = mid;
        else hi = mid;
    }
    return lo;
}

// Slots beyond the last frame of a run that must read nothing of it, where
// the signal goes on at its level, before the run is taken to end there.
constexpr int64_t kSlotsToEnd = 4;
// A level this far below the last frame's is no longer LTC (-20 dB).
constexpr double kQuietRatio = 0.1;

// How far a run of frames reaches from slot 0, within [0, limit], and how
// many slots after it were asked about and read none of it. A frame that
// does not read (a rough frame of a lossy-coded signal) need not end the run:
// where one of the next few slots follows on, the search goes on from there.
struct RunReach {
    int64_t slot = 0;
    int64_t not_following = 0;
};

// `readable` is the last slot whose frame a level change can complete
// within the file.
RunReach run_reach(int64_t limit, int64_t readable, const std::function<bool(int64_t)>& follows) {
    int64_t lo = 0;
    for (;;) {
        lo = last_true(lo, limit + 1, follows);
        const int64_t last_asked = std::min(readable, lo + kSlotsToEnd);
        if (last_asked <= lo) return {lo, 0};
        int64_t k = lo + 1;
        while (k <= last_asked && !follows(k)) ++k;
        if (k > last_asked) return {lo, last_asked - lo};
        lo = k;
    }
}

FramePoint point(int64_t number, double start, std::size_t block, const Counting& c) {
    FramePoint p;
    p.number = number;
    p.timecode = label_of(number, c);
    p.start = start;
    p.block = block;
    return p;
}

}  // namespace

void pinpoint_discontinuities(Analysis& a, AudioInput& audio, ConvertFn convert, int channel) {
    if (!a.exact_positions || a.period <= 0 || !audio.seekable()) return;
    const Counting& c = a.rate->counting;
    SlotReader slots(audio, convert, channel, a.period);
    // A gap whose frames turn out adjacent (blocks too short to give a frame
    // lay between them) was none.
    auto adjacent_run_on = [&](const Discontinuity& d) {
        return d.kind == Discontinuity::Kind::Gap && d.frames == 0 &&
               std::llround((d.after.start - d.before.start) / a.period) <= 1;
    };
    for (Discontinuity& d : a.discontinuities) {
        const int64_t slots_between = std::llround((d.after.start - d.before.start) / a.period);
        if (slots_between <= 1) continue;
        // Slot k on each side's grid: frames before it follow the frame
        // before, frames after it lead to the frame after.
        auto before_start = [&](int64_t k) { return d.before.start + static_cast<double>(k) * a.period; };
        auto after_start = [&](int64_t k) {
            return d.after.start - static_cast<double>(slots_between - k) * a.period;
        };
        auto before_number = [&](int64_t k) { return d.before.number + a.direction * k; };
        auto after_number = [&](int64_t k) { return d.after.number - a.direction * (slots_between - k); };
        auto follows_before = [&](int64_t k) {
            const auto tc = slots.frame_starting_near(before_start(k));
            return tc && *tc == label_of(before_number(k), c);
        };
        const int64_t last_before = last_true(0, slots_between, follows_before);
        // The first frame after is found on its own grid too: a splice need
        // not keep the frames' phase, and a gap holds frames of neither.
        auto not_yet_after = [&](int64_t k) {
            const auto tc = slots.frame_starting_near(after_start(k));
            return !(tc && *tc == label_of(after_number(k), c));
        };
        const int64_t first_after = last_true(last_before, slots_between, not_yet_after) + 1;
        const FramePoint before = point(before_number(last_before), before_start(last_before), d.before.block, c);
        const FramePoint after = point(after_number(first_after), after_start(first_after), d.after.block, c);
        d.before = before;
        d.after = after;
        if (d.kind == Discontinuity::Kind::Gap) d.gap_from = before.start + a.period;
        const int64_t moved = frames_between(before.number, after.number, frames_per_day(c));
        const double elapsed = (after.start - before.start) / a.period;
        if (d.frames != 0) d.frames = std::llround(a.direction * static_cast<double>(moved) - elapsed);
    }
    a.discontinuities.erase(std::remove_if(a.discontinuities.begin(), a.discontinuities.end(), adjacent_run_on),
                            a.discontinuities.end());
}

}  // namespace ltcscan

namespace ltcscan {

std::optional<bool> drop_frame_at_a_minute(const Analysis& a, AudioInput& audio, ConvertFn convert, int channel) {
    if (a.direction < 0 || a.period <= 0 || !audio.seekable()) return std::nullopt;
    const Counting plain{a.rate->counting.base, false};
    SlotReader slots(audio, convert, channel, a.period);
    for (std::size_t i = 0; i < a.points.size(); ++i) {
        const FramePoint& p = a.points[i];
        const Timecode& t = p.timecode;
        if ((t.minutes + 1) % 10 == 0) continue;  // the next minute keeps its labels
        const Timecode last{t.hours, t.minutes, 59, plain.base - 1};
        const double frames = static_cast<double>(frame_number(last, plain) - frame_number(t, plain));
        const double after = p.start + (frames + 1.0) * a.period;  // where the minute's next frame starts
        // The next block's frame serves better where it is before the end of
        // the minute; a discontinuity after this frame leaves the count unsure.
        if (i + 1 < a.points.size() && a.points[i + 1].start <= after) continue;
        const bool broken = std::any_of(a.discontinuities.begin(), a.discontinuities.end(),
                                        [&](const Discontinuity& d) { return d.before.block == p.block; });
        if (broken) continue;
        if (after + 1.6 * a.period > static_cast<double>(audio.frames())) return std::nullopt;
        const auto next = slots.frame_starting_near(after);
        if (!next) continue;
        const int32_t minute = (t.minutes + 1) % 60;
        const int32_t hour = (t.hours + (t.minutes == 59 ? 1 : 0)) % 24;
        if (*next == Timecode{hour, minute, 0, 2}) return true;
        if (*next == Timecode{hour, minute, 0, 0}) return false;
    }
    return std::nullopt;
}

}  // namespace ltcscan

namespace ltcscan {

TimecodeEnds find_timecode_ends(const Analysis& a, AudioInput& audio, ConvertFn convert, int channel) {
    TimecodeEnds ends{a.points.front(), a.points.back(), false};
    if (!a.exact_positions || a.period <= 0 || !audio.seekable()) return ends;
    const Counting& c = a.rate->counting;
    SlotReader slots(audio, convert, channel, a.period);
    // Slot k from a known frame, k frames later (or earlier, k below 0), on
    // its grid; the frame read there must be the one the timecode runs on to.
    auto slot_start = [&](const FramePoint& from, int64_t k) { return from.start + static_cast<double>(k) * a.period; };
    auto follows = [&](const FramePoint& from, int64_t k) {
        const auto tc = slots.frame_starting_near(slot_start(from, k));
        return tc && *tc == label_of(from.number + a.direction * k, c);
    };
    // Back to the file's first sample, on to its last: slots beyond read nothing.
    const auto before = static_cast<int64_t>(std::floor(ends.first.start / a.period));
    const auto after =
        static_cast<int64_t>(std::floor((static_cast<double>(audio.frames()) - ends.last.start) / a.period));
    // The end first: the scan has just read there, and a stream that is
    // decoded through to go back (MP3, Ogg) then goes back only once.
    // The frame in the last slot before the end completes only with a level
    // change after it, a sample at least before the end.
    const auto readable_after = static_cast<int64_t>(
        std::floor((static_cast<double>(audio.frames()) - ends.last.start - 1.0) / a.period)) - 1;
    // The timecode ends where its frames do only where the signal says so:
    // its level falls away there, or it goes on for several frames that read
    // nothing of the run. Beside fewer unread frames than that, at a level
    // like the frames', it cannot tell. (A run that reaches the file's first
    // or last readable frame ends with the file: nothing to tell.) The level
    // is taken a frame away from the run's last frame: the frame beside it
    // may be LTC still, incomplete (before silence no level change ends it).
    const auto frame = static_cast<int64_t>(std::llround(a.period));
    auto ends_there = [&](const RunReach& reach, double last_frame, int direction_out) {
        if (reach.not_following == 0 || reach.not_following >= kSlotsToEnd) return true;
        const int64_t count = (reach.not_following - 1) * frame;
        if (count <= 0) return false;
        const double beyond = direction_out > 0 ? last_frame + 2.0 * a.period
                                                : last_frame - a.period - static_cast<double>(count);
        const double inside = slots.level(std::llround(last_frame), frame);
        const double outside = slots.level(std::llround(beyond), count);
        return inside > 0 && outside < kQuietRatio * inside;
    };
    const RunReach on =
        after <= 0 ? RunReach{} : run_reach(after, readable_after, [&](int64_t k) { return follows(ends.last, k); });
    ends.last = point(ends.last.number + a.direction * on.slot, slot_start(ends.last, on.slot), ends.last.block, c);
    ends.last_sure = ends_there(on, ends.last.start, 1);
    const RunReach back =
        before <= 0 ? RunReach{} : run_reach(before, before, [&](int64_t k) { return follows(ends.first, -k); });
    ends.first = point(ends.first.number - a.direction * back.slot, slot_start(ends.first, -back.slot),
                       ends.first.block, c);
    ends.first_sure = ends_there(back, ends.first.start, -1);
    ends.exact = true;
    return ends;
}

}  // namespace ltcscan
