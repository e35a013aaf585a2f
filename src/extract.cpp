// SPDX-License-Identifier: MIT
#include "extract.h"

#include <cmath>
#include <cstddef>

#include "edges.h"
#include "probe.h"
#include "run_check.h"
#include "samples.h"
#include "succession.h"

namespace ltcextract::detail {
namespace {

// Samples whose level runs are followed before the frames completed in them
// are judged.
constexpr std::uint32_t kPieceSamples = 1024;
// A decoder's first piece goes to it in one write. libltc truncates the
// positions it works out toward zero, so in a write from sample 0 a level
// change placed a fraction of a sample before the write's start rounds up,
// where it rounds down in any later write: the frames of that first piece
// are placed as the decisions below expect only when it is written whole.
// Later pieces go in writes of kFeedSamples.
constexpr std::uint32_t kFeedSamples = 128;
static_assert(kPieceSamples % kFeedSamples == 0, "feeds tile a piece");

// The most frames a write can complete: a level change takes a sample at
// least and gives at most two bits, a frame is 80 bits, and up to 80 bits
// may be waiting from before the write.
constexpr std::uint32_t most_frames(std::uint32_t level_changes) {
    return 1 + 2 * level_changes / LTC_FRAME_BIT_COUNT;
}
// The queue is read after every write and holds one frame fewer than its
// length. A short one is cheap to clear (a decoder is made on every call);
// the long one is for a first piece with many level changes (LTC at low
// rates, noise).
constexpr int kShortQueue = 5;
constexpr int kLongQueue = 32;
static_assert(most_frames(kFeedSamples) < kShortQueue, "a feed must not fill the short queue");
static_assert(most_frames(kPieceSamples) < kLongQueue, "a piece must not fill the long queue");
// Pieces converted at a time; the first window is what the probe sees.
constexpr std::uint32_t kPiecesPerWindow = 4;
constexpr std::uint32_t kWindowSamples = kPieceSamples * kPiecesPerWindow;

// libltc counts the samples since the last level change in an int, and
// doubles it for a short one; any signal that stays between its thresholds
// for 2^31 samples would overflow it. A decoder is therefore never fed more
// than 2^30 samples: the next one starts far enough back to hold any frame
// that was in progress (2^16 samples are several frames at 192 kHz, 23.976 fps).
constexpr std::uint64_t kDecoderLifetime = std::uint64_t{1} << 30;
constexpr std::uint64_t kRestartOverlap = std::uint64_t{1} << 16;

// Bit lengths from 8 kHz at 30 fps (3.3) to 192 kHz at 23.976 fps (100) and
// well beyond; anything longer is not LTC at an audio rate.
constexpr double kLongestBit = 400.0;

// How far the distance from one frame's end to the next may be from 80
// bits: a bit and a half and three samples (four bits below 4.5 samples a
// bit). And no frame seems longer than 115 % of 80 bits.
constexpr double kLengthToleranceBits = 1.5;
constexpr double kLengthToleranceSamples = 3.0;
constexpr double kCoarseLengthToleranceBits = 4.0;
constexpr double kLongestFrame = 1.15;
// After a frame libltc starts counting the next at the level change that
// completed it; a next frame that begins half a bit later was slid into.
constexpr double kLatestStartBits = 0.5;
constexpr double kSyncShortBits = 0.1;
constexpr double kSyncShortSamples = 8.0;

// Below this many samples a bit (8 kHz), level runs are one to four samples
// long and a splice or a drop-out inside a frame leaves them all looking
// right: a frame there never stands alone, and the next frame vouches for it
// only within the same second.
constexpr double kShortestBitAlone = kCoarseBitLength;

// Below this swing between the two levels (in steps of libltc's 8-bit
// scale; -40 dBFS swings three, -30 dBFS eight) a level change is known only
// to where the signal crosses one step: a frame alone cannot be checked.
constexpr int kSmallestSwingAlone = 6;

// A frame waits this many frame lengths for the one after it.
constexpr double kFramesToWaitForNext = 3.0;

// Owns one libltc decoder.
class Decoder {
public:
    Decoder() noexcept = default;
    ~Decoder() { ltc_decoder_free(handle_); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool start(int samples_per_frame, int queue_length) noexcept {
        ltc_decoder_free(handle_);
        handle_ = ltc_decoder_create(samples_per_frame, queue_length);
        return handle_ != nullptr;
    }
    void write(std::uint8_t* bytes, std::size_t count, std::int64_t position) noexcept {
        ltc_decoder_write(handle_, bytes, count, static_cast<ltc_off_t>(position));
    }
    bool read(LTCFrameExt& frame) noexcept {
        return handle_ != nullptr && ltc_decoder_read(handle_, &frame) > 0;
    }
    void stop() noexcept {
        ltc_decoder_free(handle_);
        handle_ = nullptr;
    }

private:
    LTCDecoder* handle_ = nullptr;
};

// libltc keeps its starting bit length as a whole number of samples and
// tells half cells from whole ones at three quarters of it. Rounding down
// keeps that limit where the measured bit length puts it: at 3.8 samples a
// bit (8 kHz, 10 % fast) a 3-sample run is a whole cell, which a start at
// 4 would take for a half.
std::int64_t whole_samples_per_bit(double bit_length) {
    const auto bit = static_cast<std::int64_t>(bit_length);
    return bit < 2 ? 2 : bit;
}

// Writes `count` samples of one level, ending just before `end`.
void write_level(Decoder& decoder, std::uint8_t level, std::int64_t count, std::int64_t end) {
    std::uint8_t run[256];
    for (auto& b : run) b = level;
    std::int64_t position = end - count;
    while (position < end) {
        const std::int64_t n = end - position < 256 ? end - position : 256;
        decoder.write(run, static_cast<std::size_t>(n), position);
        position += n;
    }
}

// A lead-in before the block's first sample, so that the decoder meets the
// block already set for it: its bit length is the one measured, its level
// tracking holds the block's levels, and it has just seen a run of one level
// longer than four bits, which it takes as a break in the signal: it clears
// its bit count and starts a cell at the next level change. Every bit it then
// reads is a bit of the signal, from the cell that change opens on.
// That change is the block's first sample when the first run is a whole
// cell (the run ends the lead-in), and the block's first level change
// otherwise (the run continues it).
void lead_in(Decoder& decoder, const StartProbe& probe, std::int64_t start) {
    const std::int64_t bit = whole_samples_per_bit(probe.bit_length);
    // Longer than four bits with the block's own first run where it goes on
    // (the decoder's view of that change may be a sample or two away).
    const std::int64_t run_on = probe.whole_first_cell ? 0 : probe.first_run;
    const std::int64_t gap = 4 * bit + 3 - run_on > 2 ? 4 * bit + 3 - run_on : 2;
    const bool ends_low = probe.whole_first_cell ? !probe.starts_low : probe.starts_low;
    if (ends_low) {
        // A cell high first, so that the change to low is a well-timed one
        // and leaves the bit length as it is: half a cell where the bit is
        // an even number of samples (libltc doubles a short run and takes
        // it for a whole cell: the same state, for fewer samples), a whole
        // one otherwise.
        const std::int64_t cell = bit % 2 == 0 ? bit / 2 : bit;
        write_level(decoder, probe.high, cell, start - gap);
        write_level(decoder, probe.low, gap, start);
    } else {
        write_level(decoder, probe.high, gap, start);
    }
}

// The first frame of a run of frames that follow one another, and the
// run's last frame.
struct Candidate {
    SMPTETimecode time{};
    SMPTETimecode last{};
    std::int64_t end = 0;         // where the run's last frame ends
    bool reverse = false;
    bool drop_frame = false;
    int length = 0;               // frames in the run
    bool clean = false;           // the first frame lies in clean signal
    bool all_regular = false;     // every frame of the run has regular level runs
    bool alone = false;           // and that says enough to stand alone
    bool valid_digits = false;    // its digits are in range (see valid_digits)
    bool anchored = false;        // it starts right after a sync word
};

// Digits a timecode can carry: units 0..9, tens within their range, hours
// to 23. A frame alone is reported only with such digits: bits slipped at a
// splice or a drop-out show here more often than not, where at a few samples
// a bit nothing else does. Out-of-range digits that the signal does carry
// come in frames that repeat or follow one another, and pass unchecked.
bool valid_digits(const LTCFrame& f) noexcept {
    return f.frame_units <= 9 && f.frame_tens <= 2 && f.secs_units <= 9 && f.secs_tens <= 5 &&
           f.mins_units <= 9 && f.mins_tens <= 5 && f.hours_units <= 9 && f.hours_tens <= 2 &&
           f.hours_tens * 10 + f.hours_units <= 23;
}

bool same_time(const SMPTETimecode& a, const SMPTETimecode& b) noexcept {
    return a.hours == b.hours && a.mins == b.mins && a.secs == b.secs && a.frame == b.frame;
}

// Frames in a run that make it believed: the frame and the next (the time
// one frame on, or the same time held), where one of the two lies in clean
// signal (a frame there is read right, and the other then carries the time
// next to it). Where noise moved the level changes or samples were damaged,
// a decoder can slip bits the same way in two frames running and make a
// pair that looks right, so a third must follow. A frame in clean signal may
// stand alone at the block's end.
constexpr int kRunClean = 2;
constexpr int kRunRough = 3;

class Extraction {
public:
    Extraction(const float* samples, std::uint32_t count) noexcept
        : samples_(samples), count_(count) {}

    Outcome run(SMPTETimecode& time) noexcept;

private:
    bool start_decoder(std::uint64_t position) noexcept;
    bool start_decoder(std::uint64_t position, const StartProbe& probe) noexcept;
    bool restart_if_measured(std::uint64_t position) noexcept;
    StartProbe probe_window() noexcept;
    void convert_window(std::uint64_t position) noexcept;
    bool feed_piece(std::uint8_t* bytes, std::uint32_t count, std::uint64_t position,
                    SMPTETimecode& time) noexcept;
    bool take_frames(SMPTETimecode& time) noexcept;
    bool consider(const LTCFrameExt& frame, SMPTETimecode& time) noexcept;
    bool settle_waiting(std::int64_t position, bool block_ended, SMPTETimecode& time) noexcept;

    const float* samples_;
    std::uint32_t count_;
    Decoder decoder_;
    StartProbe probe_;
    RunCheck runs_;
    double bit_ = 24.0;
    std::uint64_t decoder_start_ = 0;
    bool has_candidate_ = false;
    bool contradicted_ = false;  // two adjacent frames did not follow one another
    Candidate candidate_;

    std::uint8_t window_[kWindowSamples];
    KnownChanges known_;  // the changes the probe of the decoder's window found
    PieceLevels piece_levels_[kPiecesPerWindow];
    PieceLevels window_levels_;
    std::uint32_t window_length_ = 0;  // samples converted into window_
};

void Extraction::convert_window(std::uint64_t position) noexcept {
    const std::uint64_t left = count_ - position;
    const auto n = static_cast<std::uint32_t>(left < kWindowSamples ? left : kWindowSamples);
    window_levels_ = PieceLevels{};
    window_length_ = n;
    for (std::uint32_t p = 0; p * kPieceSamples < n; ++p) {
        const std::uint32_t first = p * kPieceSamples;
        const std::uint32_t len = n - first < kPieceSamples ? n - first : kPieceSamples;
        const PieceLevels levels = convert(samples_ + position + first, window_ + first, len);
        piece_levels_[p] = levels;
        window_levels_.low = levels.low < window_levels_.low ? levels.low : window_levels_.low;
        window_levels_.high = levels.high > window_levels_.high ? levels.high : window_levels_.high;
    }
}

StartProbe Extraction::probe_window() noexcept {
    StartProbe probe = probe_start(window_, window_length_, window_levels_.low, window_levels_.high,
                                   &known_);
    if (probe.measured && probe.bit_length > kLongestBit) {
        probe.measured = false;
    }
    return probe;
}

bool Extraction::restart_if_measured(std::uint64_t position) noexcept {
    const StartProbe probe = probe_window();
    return !probe.measured || start_decoder(position, probe);
}

// A new decoder for the samples from `position` on, set up from the probe of
// the window there (already converted).
bool Extraction::start_decoder(std::uint64_t position) noexcept {
    return start_decoder(position, probe_window());
}

bool Extraction::start_decoder(std::uint64_t position, const StartProbe& probe) noexcept {
    probe_ = probe;
    decoder_start_ = position;
    runs_.start(probe_, static_cast<std::int64_t>(position));
    if (!probe_.measured) {
        // No level changes to speak of here (silence, a hum, noise too weak
        // or too wild to measure): nothing for a decoder to do until a
        // window shows a signal.
        decoder_.stop();
        return true;
    }
    bit_ = probe_.bit_length;
    const std::int64_t bit = whole_samples_per_bit(bit_);
    // The first piece is in the window now, converted; libltc sees at most
    // one level change more in it than it has centre crossings.
    const std::uint32_t first = window_length_ < kPieceSamples ? window_length_ : kPieceSamples;
    const std::uint32_t changes = centre_crossings(window_, first) + 1;
    const int queue = most_frames(changes < first ? changes : first) < kShortQueue ? kShortQueue
                                                                                   : kLongQueue;
    if (!decoder_.start(static_cast<int>(bit * LTC_FRAME_BIT_COUNT), queue)) {
        return false;
    }
    lead_in(decoder_, probe_, static_cast<std::int64_t>(position));
    return true;
}

// Decides about a frame the decoder completed. True when it settles the call.
bool Extraction::consider(const LTCFrameExt& frame, SMPTETimecode& time) noexcept {
    const bool reverse = frame.reverse != 0;
    // libltc moves a backwards frame's offsets back by 16 bits; undo that.
    const double shift = reverse ? frame.reverse / 5.0 : 0.0;
    const double start = static_cast<double>(frame.off_start) + shift;
    const auto end = static_cast<std::int64_t>(static_cast<double>(frame.off_end) + shift);

    if (has_candidate_ && end <= candidate_.end + static_cast<std::int64_t>(40 * bit_)) {
        return false;  // read again after a restart
    }

    // A frame lasts 80 bits. One that lasts far longer was put together
    // across a break. The bit length here is the one libltc tracked through
    // the frame (its record of the bit period adds up to a frame's length),
    // which the probe's can miss by a percent or two where the block starts
    // badly. libltc's estimate of where the first frame after a start begins
    // strays by a few bits either way, so a short-looking frame is judged
    // only against the frame before it (below).
    double tracked = 0.0;
    // In order, four a step: the same sum, with a quarter of the loop's work.
    static_assert(LTC_FRAME_BIT_COUNT % 4 == 0, "four tics a step");
    for (int i = 0; i < LTC_FRAME_BIT_COUNT; i += 4) {
        tracked += frame.biphase_tics[i];
        tracked += frame.biphase_tics[i + 1];
        tracked += frame.biphase_tics[i + 2];
        tracked += frame.biphase_tics[i + 3];
    }
    const double frame_length = tracked > 0.0 ? tracked : LTC_FRAME_BIT_COUNT * bit_;
    const double bit = frame_length / LTC_FRAME_BIT_COUNT;
    const double duration = static_cast<double>(end) - start;
    const double tolerance = bit < kShortestBitAlone
                                 ? kCoarseLengthToleranceBits * bit
                                 : kLengthToleranceBits * bit + kLengthToleranceSamples;
    if (probe_.measured && duration > kLongestFrame * frame_length) {
        return false;
    }

    SMPTETimecode t{};
    LTCFrame bits = frame.ltc;
    ltc_frame_to_time(&t, &bits, LTC_USE_DATE);

    const bool drop_frame = frame.ltc.dfbit != 0;
    const bool clean = runs_.clean(start, static_cast<double>(end));
    const bool regular = runs_.regular(start, static_cast<double>(end));
    // Below 4.5 samples a bit the runs cannot show a splice inside a frame.
    const bool coarse = bit_ < kShortestBitAlone;
    // The next frame ends one frame on and begins where the last one ended:
    // one that begins later holds 80 bits read from fewer cells.
    const bool same_direction = has_candidate_ && candidate_.reverse == reverse;
    const bool one_frame_on =
        same_direction && std::fabs(static_cast<double>(end - candidate_.end) - frame_length) <= tolerance;
    if (same_direction) {
        const double gap = start - static_cast<double>(candidate_.end + 1);
        const bool adjacent = !probe_.measured || (one_frame_on && gap <= kLatestStartBits * bit + 2.0);
        // A time held (the same frame again) bears a frame out only where
        // both lie in clean signal: a distortion that repeats can misread
        // two frames alike.
        const bool held = same_time(t, candidate_.last) && !coarse && candidate_.clean && clean;
        const bool next = adjacent && (held || (reverse ? follows(t, candidate_.last, drop_frame)
                                                        : follows(candidate_.last, t, candidate_.drop_frame)));
        // Across a new second the frame rate is not known (23, 24 or 29 may
        // come before frame 0), so there the next frame cannot vouch for a
        // first frame that is not clean itself: the run starts again.
        const bool new_second = candidate_.last.secs != t.secs;
        const bool vouches =
            !(new_second && candidate_.length == 1 && (!candidate_.clean || coarse)) &&
            !(coarse && !candidate_.valid_digits);
        if (next && vouches) {
            candidate_.last = t;
            candidate_.end = end;
            ++candidate_.length;
            const bool either_clean = candidate_.clean || clean;
            // In rough signal a misread can repeat frame after frame (the
            // same bit of every frame, say): there the digits must be valid.
            // and where no frame is clean every level run must be regular
            // (clamped samples alone, as in an overdriven signal, are fine).
            candidate_.all_regular = candidate_.all_regular && regular;
            const bool believable =
                either_clean || (candidate_.valid_digits && !contradicted_ && candidate_.all_regular);
            if (believable && candidate_.length >= (either_clean ? kRunClean : kRunRough)) {
                time = candidate_.time;
                return true;
            }
            return false;
        }
    }
    // A frame right after the last one that does not follow it: one of the
    // two is misread. In rough signal nothing then tells which.
    if (one_frame_on) contradicted_ = true;
    candidate_.time = t;
    candidate_.last = t;
    candidate_.end = end;
    candidate_.reverse = reverse;
    candidate_.drop_frame = drop_frame;
    candidate_.length = 1;
    candidate_.clean = clean;
    candidate_.all_regular = regular;
    candidate_.alone = clean && !coarse;
    candidate_.valid_digits = valid_digits(frame.ltc);
    // A frame alone must start right after the previous frame's sync word,
    // seen in the block. One that starts where the decoder did, with no sync
    // before it, may be made of two: a block that starts k cells before a
    // frame boundary, with k cells dropped inside that frame (a splice),
    // reads as a frame from its first cell, cell for cell regular and 80
    // bits long; only the frame after it can bear it out. Where libltc's
    // start is exact, so is the frame's length, and 80 bits read out of
    // fewer cells (a splice, a drop-out) show: after a sync word clean
    // frames come out within 7 samples of it at any rate.
    // Short against libltc's tracked length or the probe's, whichever is
    // longer: a splice can pull the decoder's own period along with it.
    const double probe_length = LTC_FRAME_BIT_COUNT * bit_;
    const double short_by = (probe_length > frame_length ? probe_length : frame_length) - duration;
    candidate_.anchored = runs_.sync_ends_near(start) &&
                          short_by <= kSyncShortBits * bit + kSyncShortSamples;
    has_candidate_ = true;
    return false;
}

// The level runs of the whole piece first, so that every frame completed in
// it is judged on all of them; then the decoder, and its frames after every
// write. True when a frame settles the call.
bool Extraction::feed_piece(std::uint8_t* bytes, std::uint32_t count, std::uint64_t position,
                            SMPTETimecode& time) noexcept {
    // A decoder's first piece starts where the probe looked.
    const bool first_piece = position == decoder_start_;
    runs_.feed(bytes, count, static_cast<std::int64_t>(position), first_piece ? &known_ : nullptr);
    const std::uint32_t feed = first_piece ? count : kFeedSamples;
    for (std::uint32_t done = 0; done < count; done += feed) {
        const std::uint32_t n = count - done < feed ? count - done : feed;
        decoder_.write(bytes + done, n, static_cast<std::int64_t>(position + done));
        if (take_frames(time)) {
            return true;
        }
    }
    return false;
}

bool Extraction::take_frames(SMPTETimecode& time) noexcept {
    LTCFrameExt frame;  // filled by every read that returns one
    while (decoder_.read(frame)) {
        if (consider(frame, time)) {
            return true;
        }
    }
    return false;
}

// A frame with none after it: reported alone if it may be, once the block
// has ended or the next frame is overdue.
bool Extraction::settle_waiting(std::int64_t position, bool block_ended,
                                SMPTETimecode& time) noexcept {
    if (!has_candidate_) {
        return false;
    }
    const double overdue = kFramesToWaitForNext * LTC_FRAME_BIT_COUNT * bit_;
    if (!block_ended && static_cast<double>(position - candidate_.end) < overdue) {
        return false;
    }
    const bool timed = probe_.high - probe_.low >= kSmallestSwingAlone;
    if (candidate_.alone && candidate_.valid_digits && candidate_.anchored && timed) {
        time = candidate_.time;
        return true;
    }
    has_candidate_ = false;
    return false;
}

Outcome Extraction::run(SMPTETimecode& time) noexcept {
    std::uint64_t position = 0;
    convert_window(0);
    if (!start_decoder(0)) {
        return Outcome::out_of_memory;
    }
    std::uint64_t window_start = 0;
    while (position < count_) {
        if (position - decoder_start_ >= kDecoderLifetime) {
            position -= kRestartOverlap;
            window_start = position;
            convert_window(position);
            if (!start_decoder(position)) {
                return Outcome::out_of_memory;
            }
        } else if (position == window_start + window_length_) {
            window_start = position;
            convert_window(position);
            // Nothing measurable so far (silence, a hum, no LTC yet): look
            // again here, and start afresh where the LTC begins.
            if (!probe_.measured && !has_candidate_ && !restart_if_measured(position)) {
                return Outcome::out_of_memory;
            }
        }
        const auto offset = static_cast<std::uint32_t>(position - window_start);
        const std::uint32_t left = window_length_ - offset;
        const std::uint32_t n = left < kPieceSamples ? left : kPieceSamples;
        const PieceLevels& levels = piece_levels_[offset / kPieceSamples];
        if (levels.damaged) {
            const auto piece = static_cast<std::int64_t>(position);
            runs_.damaged(piece + levels.first_damaged, piece + levels.last_damaged);
        }
        if (probe_.measured && feed_piece(window_ + offset, n, position, time)) {
            return Outcome::found;
        }
        position += n;
        if (settle_waiting(static_cast<std::int64_t>(position), false, time)) {
            return Outcome::found;
        }
    }
    return settle_waiting(static_cast<std::int64_t>(position), true, time) ? Outcome::found
                                                                          : Outcome::none;
}

}  // namespace

Outcome first_trusted_frame(const float* samples, std::uint32_t count,
                            SMPTETimecode& time) noexcept {
    Extraction extraction(samples, count);
    return extraction.run(time);
}

}  // namespace ltcextract::detail
