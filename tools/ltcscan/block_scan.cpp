// SPDX-License-Identifier: MIT
#include "block_scan.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ltcscan {

namespace {

// Frame lengths span rate/30 (30 fps) to rate/23.976.
double shortest_frame(int rate) { return rate / 30.0; }
double longest_frame(int rate) { return rate / (24000.0 / 1001.0); }

// The first read of a block: its first whole frame ends within two frames
// and the first level change after them, and a clean frame is trusted on its
// own at the end of what the call is given. Where it is not (rough signal,
// 8 kHz) the block is read on.
std::size_t first_read(int rate) { return static_cast<std::size_t>(std::ceil(2.1 * longest_frame(rate))); }

bool gives(ConvertFn convert, const float* samples, std::size_t count, const Timecode& tc) {
    const auto r = read_timecode(convert, samples, count);
    return r && *r == tc;
}

// Where one channel's frames fall: the frame length and one frame's end, so
// that the next block's frame end can be guessed and checked in two calls.
class FramePhase {
public:
    bool has_period() const { return period_ > 0.0; }
    double period() const { return period_; }

    void set_period(double period, int64_t end) {
        period_ = period;
        reference_ = end;
    }

    // The end of the first frame that starts at or after `block_start`.
    std::optional<int64_t> guess_end(int64_t block_start) const {
        if (!has_period()) return std::nullopt;
        const double m = std::ceil((static_cast<double>(block_start - reference_) - 0.5) / period_ + 1.0);
        return reference_ + static_cast<int64_t>(std::llround(m * period_));
    }

    // The first frame boundary at or after `sample`.
    std::optional<int64_t> guess_boundary(int64_t sample) const {
        if (!has_period()) return std::nullopt;
        const double m = std::ceil((static_cast<double>(sample - reference_) - 0.5) / period_);
        return reference_ + static_cast<int64_t>(std::floor(m * period_ + 0.5));
    }

    // Refines the period over the span from the reference frame; a frame off
    // the grid (a splice moved the phase) becomes the new reference.
    void observe(int64_t end) {
        if (!has_period()) return;
        const double span = static_cast<double>(end - reference_);
        const double m = std::round(span / period_);
        if (m >= 1.0 && std::fabs(span - m * period_) < 0.25 * period_) {
            if (m >= 8.0) period_ = span / m;
        } else {
            reference_ = end;
        }
    }

private:
    double period_ = 0.0;
    int64_t reference_ = 0;
};

// One block of every channel that is read, from the block's start on.
class Block {
public:
    Block(AudioInput& audio, const std::vector<int>& channels, std::size_t capacity)
        : audio_(audio), channels_(channels), buffers_(static_cast<std::size_t>(audio.channels())) {
        for (const int c : channels_) buffers_[static_cast<std::size_t>(c)].resize(capacity);
    }

    // A new block; its first `skip` samples are not read until asked for.
    void start(int64_t first, std::size_t length, std::size_t skip = 0) {
        first_ = first;
        length_ = length;
        read_ = std::min(skip, length);
        skipped_ = read_;
    }
    std::size_t skipped() const { return skipped_; }

    // Reads the samples skipped at the start.
    void read_skipped() {
        if (skipped_ == 0) return;
        audio_.read(first_, skipped_, channels_, buffers_, 0);
        skipped_ = 0;
    }
    int64_t first() const { return first_; }
    std::size_t length() const { return length_; }
    std::size_t read() const { return read_; }
    const float* samples(int channel) const { return buffers_[static_cast<std::size_t>(channel)].data(); }

    // Reads on to `count` samples of the block (at most its length).
    void read_to(std::size_t count) {
        count = std::min(count, length_);
        if (count <= read_) return;
        const std::size_t got = audio_.read(first_ + static_cast<int64_t>(read_), count - read_,
                                            channels_, buffers_, read_);
        read_ += got;
        if (read_ < count) length_ = read_;  // the file ended early
    }

private:
    AudioInput& audio_;
    std::vector<int> channels_;
    std::vector<std::vector<float>> buffers_;
    int64_t first_ = 0;
    std::size_t length_ = 0;
    std::size_t read_ = 0;
    std::size_t skipped_ = 0;
};

// Finds, in precise mode, where one channel's block frame completes.
class FrameLocator {
public:
    FrameLocator(AudioInput& audio, ConvertFn convert, int channel)
        : audio_(audio), convert_(convert), rate_(audio.rate()), before_(static_cast<std::size_t>(audio.channels())) {
        before_[static_cast<std::size_t>(channel)].resize(static_cast<std::size_t>(std::ceil(1.25 * longest_frame(rate_))) + 2);
    }

    // Where the block's first whole frame should complete, from earlier ones.
    std::optional<int64_t> guess_end(int64_t block_start) const { return phase_.guess_end(block_start); }

    // Where in the block to start the call: a little before the first
    // boundary the frames before put at or after its start, so that the
    // call reads no more than that frame (and no frame the block's first
    // sample cut into); the block's start where that is not known.
    std::size_t call_origin(int64_t block_start) const {
        const auto boundary = phase_.guess_boundary(block_start);
        if (!boundary) return 0;
        const int64_t margin = static_cast<int64_t>(std::ceil(0.02 * phase_.period()));
        return static_cast<std::size_t>(std::max<int64_t>(0, *boundary - margin - block_start));
    }

    // Where the answered frame completes, or the frame after it where the
    // library gave the answer only with that one. `answered` is the prefix of
    // the block that gave `tc`.
    struct FrameEnd {
        int64_t at = 0;
        int frames_after = 1;  // the frame that starts at `at`, in frames after the answered one (-1 to 3)
    };
    // `origin` is where in the block the call that gave `tc` started. Where
    // the boundary is not where the frames before put it (a splice moved
    // it), the block is asked again from its start, and `tc` becomes that
    // answer.
    // `moved_on`: the call was made from a frame or more into the block,
    // where one from its start gave nothing (its first frame is there but
    // does not read); `tc` is then a later frame, found from `origin` only.
    std::optional<FrameEnd> locate(Block& block, int channel, Timecode& tc, std::size_t origin,
                                   std::size_t answered, bool moved_on = false) {
        if (!moved_on) {
            if (const auto first = first_boundary(block, channel, tc, origin, answered)) {
                phase_.observe(first->at);
                return first;
            }
            if (origin > 0) {
                block.read_skipped();
                const auto again = read_timecode(convert_, block.samples(channel), answered);
                if (!again) return std::nullopt;
                tc = *again;
                origin = 0;
            }
        }
        const auto guess = phase_.guess_end(block.first());
        const auto end = frame_end_from(block, channel, origin, tc, guess, answered - origin);
        if (!end) return std::nullopt;
        if (!phase_.has_period()) measure_period(block, channel, *end);
        const int after = frames_before_end(block, channel, origin, tc, *end);
        const bool next = after > 0;
        // A shortest prefix that is not a frame boundary places nothing: one
        // where the frames before put a boundary is taken as the answered
        // frame's end, any other asked about from before it, as is an end
        // taken for the frame after's (the probe that says so is fooled by a
        // rough frame too).
        const bool on_grid = !next && on_the_frame_grid(*end);
        if (!on_grid && !ends_a_frame_there(block, channel, *end, &tc, next)) return std::nullopt;
        phase_.observe(*end);
        return FrameEnd{*end, after + 1};
    }

    std::optional<double> period() const {
        return phase_.has_period() ? std::optional<double>(phase_.period()) : std::nullopt;
    }

private:
    // Where the block's first whole frame starts, measured there: the end of
    // the frame before it, found by asking from a little way into the frame
    // before that one (from before the block) at the boundary the frames
    // before put first at or after the block's start, and a sample short of
    // it. Two calls; nothing where the guess does not hold (rough signal, a
    // splice, a file that cannot seek back) and the block's own frame end is
    // found instead.
    // Where the block's answer is taken to start at a boundary, it must
    // complete by the one after (a splice just after the boundary leaves the
    // frame there unfinished): known where the prefix that gave it
    // (`answered`, from `origin`) ends there, asked otherwise.
    std::optional<FrameEnd> first_boundary(Block& block, int channel, const Timecode& tc, std::size_t origin,
                                           std::size_t answered) {
        if (!phase_.has_period() || !audio_.seekable()) return std::nullopt;
        const auto found = boundary_near(block, channel, tc, *phase_.guess_boundary(block.first()));
        if (!found) return std::nullopt;
        auto completed_from = [&](int64_t start) {
            const int64_t upto = start - block.first() + std::llround(phase_.period()) + 3;
            if (upto <= static_cast<int64_t>(origin)) return false;
            const auto prefix = static_cast<std::size_t>(upto);
            if (answered <= prefix) return true;
            return prefix <= block.read() && gives(convert_, block.samples(channel) + origin, prefix - origin, tc);
        };
        // The frames before place a boundary to a few samples: where the one
        // a frame before could be at or after the block's start too, it is
        // asked about.
        const double previous = static_cast<double>(found->at) - phase_.period();
        if (previous > static_cast<double>(block.first()) - 0.05 * phase_.period()) {
            if (auto earlier = boundary_near(block, channel, tc, std::llround(previous))) {
                // The block's answer, where it was not the frame before this
                // boundary, is the frame that starts here or the one after
                // (the call started after this boundary).
                if (earlier->at < found->at) {
                    if (earlier->frames_after == 0 && found->frames_after == 0) {
                        if (!completed_from(found->at)) return std::nullopt;
                        earlier->frames_after = -1;
                    } else if (earlier->frames_after == 0 && !completed_from(earlier->at)) {
                        return std::nullopt;
                    }
                    return earlier;
                }
            }
        }
        if (found->frames_after == 0 && !completed_from(found->at) &&
            !completes_a_frame_later(block, channel, tc, found->at)) {
            return std::nullopt;
        }
        return found;
    }

    // Whether `tc`, taken to start at the boundary `start`, ends within a
    // few samples of a frame later: asked from before that end, where the
    // call from the block did not give it within a frame (a rough frame the
    // library reads only partway into the one after).
    bool completes_a_frame_later(Block& block, int channel, const Timecode& tc, int64_t start) {
        const int64_t guess = std::llround(static_cast<double>(start) + phase_.period());
        const auto end = boundary_near(block, channel, tc, guess);
        return end && end->frames_after == 1;
    }

    // Whether `at` is within two samples of a boundary the frames before put
    // there (a lossy codec moves a level change by a sample or so).
    bool on_the_frame_grid(int64_t at) const {
        if (!phase_.has_period()) return false;
        const auto boundary = phase_.guess_boundary(at - std::llround(phase_.period() / 2));
        return boundary && std::llabs(*boundary - at) <= 2;
    }

    // Whether a frame boundary lies at `at`, the end of the frame answered
    // (`of_next`: of the frame after it): from a little more than a frame
    // before it, a frame completes at `at` and not a sample sooner, and it is
    // `tc` or, with `of_next`, another (any frame where `tc` is null). The
    // shortest prefix of a block that gives a frame is not always a
    // boundary: on a lossy-coded signal the library may give a frame partway
    // into the one after it (and not again for a while after), so that the
    // prefix ends inside a frame.
    bool ends_a_frame_there(Block& block, int channel, int64_t at, const Timecode* tc, bool of_next) {
        const double frame = phase_.has_period() ? phase_.period() : longest_frame(rate_);
        const auto lead = static_cast<int64_t>(std::ceil(1.1 * frame));
        const int64_t from = at - lead;
        if (from < 0) return true;  // nothing before to ask: the file's first frame stands
        const auto count = static_cast<std::size_t>(lead) + 1;
        const float* samples = nullptr;
        if (from >= block.first() && at < block.first() + static_cast<int64_t>(block.read()) &&
            static_cast<std::size_t>(from - block.first()) >= block.skipped()) {
            samples = block.samples(channel) + (from - block.first());
        } else if (audio_.seekable()) {
            auto& buffer = before_[static_cast<std::size_t>(channel)];
            if (buffer.size() < count || audio_.read(from, count, {channel}, before_, 0) < count) return true;
            samples = buffer.data();
        } else {
            return true;  // a pipe cannot go back to ask
        }
        const auto whole = read_timecode(convert_, samples, count);
        if (!whole || (tc != nullptr && (*whole == *tc) == of_next)) return false;
        return !gives(convert_, samples, count - 1, *whole);
    }

    // The boundary within a few samples of `boundary` (at or after the
    // block's start), as the end of the frame before it.
    std::optional<FrameEnd> boundary_near(Block& block, int channel, const Timecode& tc, int64_t boundary) {
        const int64_t from = boundary - static_cast<int64_t>(std::llround(1.1 * phase_.period()));
        if (from < 0) return std::nullopt;
        auto& buffer = before_[static_cast<std::size_t>(channel)];
        const auto guess = static_cast<std::size_t>(boundary - from) + 1;
        const std::size_t count = std::min(buffer.size(), guess + static_cast<std::size_t>(0.1 * phase_.period()));
        if (guess >= count) return std::nullopt;
        if (audio_.read(from, count, {channel}, before_, 0) < count) return std::nullopt;
        // Where the frame boundaries fall between samples the guess may be a
        // sample or a few out: the search starts from it.
        auto before = read_timecode(convert_, buffer.data(), guess);
        std::size_t prefix = guess;
        if (!before) {
            before = read_timecode(convert_, buffer.data(), count);
            if (!before) return std::nullopt;
            prefix = count;
        }
        prefix = shortest_prefix_giving(convert_, buffer.data(), prefix, *before, prefix);
        // Further out than the frames before place a boundary, the frame
        // before is rough (a lossy codec) or a splice moved the phase: the
        // block's own frame end is found instead.
        const double off = std::fabs(static_cast<double>(prefix) - static_cast<double>(guess));
        if (off > std::max(3.0, 0.005 * phase_.period())) return std::nullopt;
        const int64_t at = from + static_cast<int64_t>(prefix) - 1;
        if (at < block.first()) return std::nullopt;
        // The block's answer is the frame that ends there (the block's first
        // sample cut a few samples off it) or the one that starts there.
        return FrameEnd{at, *before == tc ? 1 : 0};
    }

    // The file sample where the first frame from `offset` into the block
    // completes, as the shortest prefix from there that still gives `tc`.
    // `known` is a prefix already known to give `tc`.
    std::optional<int64_t> frame_end_from(Block& block, int channel, std::size_t offset,
                                          const Timecode& tc, std::optional<int64_t> guess,
                                          std::optional<std::size_t> known = std::nullopt) {
        const float* from = block.samples(channel) + offset;
        const std::size_t count = known ? *known : block.read() - offset;
        if (!known && !gives(convert_, from, count, tc)) return std::nullopt;
        std::optional<std::size_t> guess_prefix;
        const int64_t origin = block.first() + static_cast<int64_t>(offset);
        if (guess && *guess >= origin) guess_prefix = static_cast<std::size_t>(*guess - origin + 1);
        const std::size_t prefix = shortest_prefix_giving(convert_, from, count, tc, guess_prefix);
        return origin + static_cast<int64_t>(prefix) - 1;
    }

    // Where a frame is not believed alone (its cells read otherwise than
    // libltc's bits: rough signal, or a frame the block's first sample cut a
    // few samples off), the shortest prefix ends where the frame after it
    // completes, or the one after that where the frame after did not read
    // alone either. How many frames lie between `tc` and `end` (0 to 2) is
    // told by calls from well inside the frame before the one that ends
    // there, and then inside the one before that: `tc` is the first whole
    // frame from there only if `end` is its own. The answered frame can be
    // one before only where that one starts within a few samples of the
    // block's start or after it.
    int frames_before_end(Block& block, int channel, std::size_t offset, const Timecode& tc, int64_t end) {
        const int64_t origin = block.first() + static_cast<int64_t>(offset);
        const double frame = phase_.has_period() ? phase_.period() : shortest_frame(rate_);
        // Well inside a frame, at any frame rate: a frame and a half at 27 fps.
        const double inside = 1.5 * rate_ / 27.0;
        int between = 0;
        for (; between < 2; ++between) {
            if (static_cast<double>(end - origin) < (between + 1.9) * frame) break;
            const int64_t probe = end - static_cast<int64_t>(std::llround(inside + between * frame));
            if (probe < origin) break;
            const auto at = static_cast<std::size_t>(probe - block.first());
            if (at >= block.read()) break;
            if (gives(convert_, block.samples(channel) + at, block.read() - at, tc)) break;
        }
        return between;
    }

    // The frame length, from where the frame after the first one completes.
    void measure_period(Block& block, int channel, int64_t end) {
        const int64_t probe = end - static_cast<int64_t>(std::llround(rate_ / 54.0));
        if (probe < block.first()) return;
        const auto offset = static_cast<std::size_t>(probe - block.first());
        block.read_to(static_cast<std::size_t>(end - block.first()) +
                      static_cast<std::size_t>(std::ceil(3.2 * longest_frame(rate_))));
        if (offset >= block.read()) return;
        const auto next = read_timecode(convert_, block.samples(channel) + offset, block.read() - offset);
        if (!next) return;
        const auto next_end = frame_end_from(block, channel, offset, *next, std::nullopt);
        if (!next_end || !ends_a_frame_there(block, channel, *next_end, &*next, false) ||
            !ends_a_frame_there(block, channel, end, nullptr, false)) {
            return;
        }
        // Either end may be one frame late; their difference is one or two frames.
        const double span = static_cast<double>(*next_end - end);
        for (const double frames : {1.0, 2.0}) {
            const double period = span / frames;
            if (period >= 0.97 * shortest_frame(rate_) && period <= 1.03 * longest_frame(rate_)) {
                phase_.set_period(period, *next_end);
                return;
            }
        }
    }

    AudioInput& audio_;
    ConvertFn convert_;
    int rate_;
    std::vector<std::vector<float>> before_;  // samples from before the block, this channel's only
    FramePhase phase_;
};

// A channel that has given no timecode yet, while another has, is asked
// about two frames and a bit of every this many blocks (and nothing of the
// others), so that a source starting later is found.
constexpr std::size_t kAskAgainEvery = 4;

// How many frames on a block whose first frame does not read is asked again.
constexpr int kFramesOnToAsk = 4;

// How much of the block to read first: up to where each channel with
// timecode should complete its first whole frame (a little beyond it with
// --fast, where frames are not found again), or two frames and a bit where
// that is not known yet or a channel without timecode is to be asked again.
std::size_t planned_read(const std::vector<FrameLocator>& locators, const std::vector<bool>& carries,
                         std::size_t block_index, int64_t block_start, bool precise, int rate) {
    const bool ask_again = block_index % kAskAgainEvery == 0 &&
                           std::find(carries.begin(), carries.end(), false) != carries.end();
    if (ask_again) return first_read(rate);
    std::optional<std::size_t> plan;
    for (std::size_t i = 0; i < locators.size(); ++i) {
        if (!carries[i]) continue;
        const auto end = locators[i].guess_end(block_start);
        if (!end || *end < block_start) return first_read(rate);
        const auto slack = static_cast<std::size_t>(precise ? 2.0 : 0.2 * shortest_frame(rate));
        plan = std::max(plan.value_or(0), static_cast<std::size_t>(*end - block_start) + 1 + slack);
    }
    return plan.value_or(first_read(rate));
}

}  // namespace

std::size_t ChannelScan::found() const {
    return static_cast<std::size_t>(std::count_if(blocks.begin(), blocks.end(),
                                                  [](const BlockResult& b) { return b.timecode.has_value(); }));
}

std::size_t shortest_prefix_giving(ConvertFn convert, const float* samples, std::size_t count,
                                   const Timecode& tc, std::optional<std::size_t> guess) {
    std::size_t lo = 0, hi = count;  // lo does not give tc, hi does
    if (guess && *guess > 0 && *guess <= count) {
        // Gallop out from the guess: two calls when it is right, one when
        // the whole is the guess.
        std::size_t step = 1;
        if (*guess == count || gives(convert, samples, *guess, tc)) {
            hi = *guess;
            while (hi - lo > 1) {
                const std::size_t p = hi > lo + step ? hi - step : lo + 1;
                if (p == lo + 1 && hi - lo == 1) break;
                if (!gives(convert, samples, p, tc)) {
                    lo = p;
                    break;
                }
                hi = p;
                step *= 2;
            }
        } else {
            lo = *guess;
            while (hi - lo > 1) {
                const std::size_t p = std::min(hi - 1, lo + step);
                if (gives(convert, samples, p, tc)) {
                    hi = p;
                    break;
                }
                lo = p;
                step *= 2;
            }
        }
    }
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (gives(convert, samples, mid, tc)) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return hi;
}

std::vector<ChannelScan> scan_blocks(AudioInput& audio, ConvertFn convert,
                                     const ScanSettings& settings,
                                     const std::function<void(int64_t)>& progress) {
    std::vector<int> channels;
    if (settings.channel) {
        channels.push_back(*settings.channel);
    } else {
        for (int c = 0; c < audio.channels(); ++c) channels.push_back(c);
    }
    std::vector<ChannelScan> scans;
    std::vector<FrameLocator> locators;
    for (const int c : channels) {
        scans.push_back(ChannelScan{c, {}, std::nullopt});
        locators.emplace_back(audio, convert, c);
    }
    std::vector<bool> carries(channels.size(), false);

    // A block longer than the file needs no more room than the file.
    Block block(audio, channels,
                static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(settings.block), audio.frames())));
    std::optional<int64_t> first_found;
    for (int64_t start = 0; start < audio.frames(); start += static_cast<int64_t>(settings.block)) {
        if (settings.read_past_first && first_found && start >= *first_found + *settings.read_past_first) break;
        // Read on only for the channels that have carried timecode (all of
        // them until one has): the others are asked about what was read,
        // every few blocks.
        const bool any_known = std::find(carries.begin(), carries.end(), true) != carries.end();
        std::vector<std::optional<Timecode>> answers(channels.size());
        std::vector<std::size_t> answered(channels.size(), 0), origins(channels.size(), 0);
        const std::size_t index = scans[0].blocks.size();
        const bool ask_others = index % kAskAgainEvery == 0;
        const std::size_t planned = planned_read(locators, carries, index, start, settings.precise, audio.rate());
        // Where every call of the block starts after the block's start, what
        // lies before is not read.
        std::optional<std::size_t> skip;
        for (std::size_t i = 0; i < channels.size(); ++i) {
            if (!carries[i]) {
                if (!any_known || ask_others) skip = 0;
                continue;
            }
            origins[i] = locators[i].call_origin(start);
            skip = std::min(skip.value_or(origins[i]), origins[i]);
        }
        const std::size_t skipped = std::min(skip.value_or(0), planned / 2);
        const auto length = static_cast<std::size_t>(
            std::min<int64_t>(static_cast<int64_t>(settings.block), audio.frames() - start));
        block.start(start, length, skipped);
        block.read_to(planned);
        // A stream that gave no length ended at the block before (or in the
        // samples skipped at this one's start).
        if (block.length() < length && block.read() == skipped) break;
        for (std::size_t want = planned;; want *= 2) {
            block.read_to(want);
            // Until a channel is known to carry timecode, reading on stops
            // at the first answer: the others are asked about what was read.
            bool waiting = false, answered_any = false;
            for (std::size_t i = 0; i < channels.size(); ++i) {
                if (answers[i] || (any_known && !carries[i])) continue;
                // A short last block may end before the origin.
                if (origins[i] >= block.read()) origins[i] = skipped;
                const std::size_t from = origins[i];
                if (from >= block.read()) continue;
                answers[i] = read_timecode(convert, block.samples(channels[i]) + from, block.read() - from);
                answered[i] = block.read();
                waiting = waiting || !answers[i];
                answered_any = answered_any || answers[i].has_value();
            }
            if (!any_known && answered_any) waiting = false;
            if (!waiting || block.read() >= block.length()) break;
        }
        // A block whose first frame is there but does not read gives
        // nothing: it is asked again from a frame on, and a frame on again,
        // so that a later frame places it.
        std::vector<bool> moved_on(channels.size(), false);
        for (std::size_t i = 0; i < channels.size(); ++i) {
            if (answers[i] || !carries[i] || block.read() < block.length()) continue;
            const double frame = locators[i].period().value_or(longest_frame(audio.rate()));
            for (int k = 1; k <= kFramesOnToAsk && !answers[i]; ++k) {
                const auto from = origins[i] + static_cast<std::size_t>(std::llround(k * frame));
                if (static_cast<double>(from) + 2.0 * frame > static_cast<double>(block.read())) break;
                answers[i] = read_timecode(convert, block.samples(channels[i]) + from, block.read() - from);
                if (answers[i]) {
                    origins[i] = from;
                    answered[i] = block.read();
                    moved_on[i] = true;
                }
            }
        }
        for (std::size_t i = 0; i < channels.size(); ++i) {
            if (any_known && !carries[i] && ask_others) {
                answers[i] = read_timecode(convert, block.samples(channels[i]), block.read());
                answered[i] = block.read();
            }
            BlockResult result{start, block.length(), answers[i], std::nullopt};
            if (answers[i]) {
                carries[i] = true;
                if (!first_found) first_found = start;
                // --fast still finds the frame where the plan missed it:
                // the frame length tells 24 from 25 fps where labels of
                // blocks a second apart do not, and the plan needs the phase.
                if (settings.precise || !locators[i].period() || answered[i] > planned) {
                    const auto end =
                        locators[i].locate(block, channels[i], *answers[i], origins[i], answered[i], moved_on[i]);
                    result.timecode = answers[i];
                    if (settings.precise && end) {
                        result.frame_end = end->at;
                        result.frames_after = end->frames_after;
                    }
                }
            }
            scans[i].blocks.push_back(result);
        }
        if (progress) progress(start + static_cast<int64_t>(block.length()));
        if (block.length() == 0) break;
    }
    for (std::size_t i = 0; i < channels.size(); ++i) {
        scans[i].period = locators[i].period();
        // A stream's end may have been found only past its last block.
        if (!scans[i].blocks.empty()) {
            BlockResult& last = scans[i].blocks.back();
            last.length = static_cast<std::size_t>(
                std::min<int64_t>(static_cast<int64_t>(last.length), audio.frames() - last.start));
        }
    }
    return scans;
}

}  // namespace ltcscan
