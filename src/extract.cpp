// SPDX-License-Identifier: MIT
#include "extract.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <memory>

#include "edges.h"
#include "probe.h"
#include "cell_reading.h"
#include "level_changes.h"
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
// A window of pieces: as far as the probe looks, and the samples kept
// conditioned at a time (a piece at a time, as the decoder needs them).
constexpr std::uint32_t kPiecesPerWindow = 4;
constexpr std::uint32_t kWindowSamples = kPieceSamples * kPiecesPerWindow;
constexpr std::uint32_t kFirstProbe = kPieceSamples;
constexpr std::uint32_t kRoughProbe = 512;
// Samples of silence a decoder is started with before LTC that begins late
// in a window.
constexpr std::uint32_t kLeadBeforeLtc = 8;
// A decoder that completes nothing is replaced where a window further on
// measures a bit length this many times longer.
constexpr double kOtherBitLength = 2.0;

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

// The conditioning: the gain takes a swing to most of the scale, by at most
// 60 dB, and a swing it leaves at less than a quarter of the scale (-72 dBFS)
// is not read; bit lengths whose baselines are tried where the mean is no
// baseline (hum). The probe's two levels must lie a quarter of the scale
// apart too.
constexpr double kFullSwing = 0.9;
constexpr double kLargestGain = 1000.0;
constexpr double kSmallestSwing = 0.25 / kLargestGain;
constexpr int kSmallestLevelSwing = 64;
constexpr double kBitLadder[] = {4.0, 12.0, 36.0, 100.0};
constexpr int kBaselineTries = 4;
bool settled(double measured, double assumed) noexcept {
    const double d = measured - assumed;
    return (d < 0 ? -d : d) <= 0.1 * assumed;
}

// A frame waits this many frame lengths for the one after it.
constexpr double kFramesToWaitForNext = 3.0;

// libltc's bit length as a whole number of samples. It tells half cells
// from whole ones at three quarters of it; rounding down keeps that limit
// where the measured bit length puts it: at 3.8 samples a bit (8 kHz, 10 %
// fast) a 3-sample run is a whole cell, which a start at 4 would take for a
// half.
std::int64_t whole_samples_per_bit(double bit_length) {
    const auto bit = static_cast<std::int64_t>(bit_length);
    return bit < 2 ? 2 : bit;
}

// libltc's work is per sample, and it reads conditioned LTC as surely at
// six samples a bit as at a hundred: it is fed every step-th sample, so
// that it sees at least this many a bit. Its half cells are then three
// samples, a whole one past its 3/4 split by a sample and a half; the cells
// are checked at the block's own rate.
constexpr double kDecodedSamplesPerBit = 6.0;
constexpr std::uint32_t kLongestStep = 64;
std::uint32_t decimation_for(double bit_length) noexcept {
    const auto step = static_cast<std::uint32_t>(bit_length / kDecodedSamplesPerBit);
    return step < 1 ? 1 : step > kLongestStep ? kLongestStep : step;
}

// The farther of a stretch's extremes from its mean, and the conditioning
// that takes it to most of the 8-bit scale about that mean.
double widest_swing(const SampleStats& stats) noexcept {
    return stats.high - stats.mean > stats.mean - stats.low ? stats.high - stats.mean
                                                           : stats.mean - stats.low;
}
Conditioning about_the_mean(const SampleStats& stats, double swing) noexcept {
    Conditioning how;
    how.gain = static_cast<float>(swing * kLargestGain < kFullSwing ? kLargestGain
                                                                    : kFullSwing / swing);
    how.centre = static_cast<float>(stats.mean);
    return how;
}

// Where a frame libltc completed ends: libltc moves a backwards frame's
// offsets back by 16 bits (undone here), ends a frame a sample (of the
// decoder's) before the level change that completed it, and sees that
// change up to a step late.
double frame_end(const LTCFrameExt& frame, double step) noexcept {
    const double shift = frame.reverse != 0 ? frame.reverse / 5.0 : 0.0;
    return static_cast<double>(frame.off_end) + shift + step;
}
// The bit length libltc tracked through a frame: its 80 periods add up to
// the frame's length.
double tracked_bit(const LTCFrameExt& frame) noexcept {
    double tracked = 0.0;
    for (int i = 0; i < LTC_FRAME_BIT_COUNT; ++i) tracked += frame.biphase_tics[i];
    return tracked / LTC_FRAME_BIT_COUNT;
}

// Owns one libltc decoder, fed every step-th sample of the block from
// `origin` on. Positions go to it and come back in the block's samples.
class Decoder {
public:
    Decoder() noexcept = default;
    ~Decoder() { ltc_decoder_free(handle_); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool start(double bit_length, int queue_length, std::int64_t origin,
               std::uint32_t step) noexcept {
        ltc_decoder_free(handle_);
        origin_ = origin;
        step_ = step;
        const std::int64_t bit = whole_samples_per_bit(bit_length / step);
        handle_ = ltc_decoder_create(static_cast<int>(bit * LTC_FRAME_BIT_COUNT), queue_length);
        return handle_ != nullptr;
    }
    std::uint32_t step() const noexcept { return step_; }
    // `count` bytes, the first at block position `position`.
    void write(const std::uint8_t* bytes, std::size_t count, std::int64_t position) noexcept {
        if (step_ == 1) {
            ltc_decoder_write(handle_, const_cast<std::uint8_t*>(bytes), count,
                              static_cast<ltc_off_t>(position - origin_));
            return;
        }
        const std::int64_t step = step_;
        const std::int64_t skip = ((origin_ - position) % step + step) % step;
        std::uint8_t taken[kTaken];
        std::size_t n = 0;
        std::int64_t first = position + skip;  // where taken[0] lies
        for (auto i = static_cast<std::size_t>(skip); i < count; i += step_) {
            taken[n++] = bytes[i];
            if (n == kTaken) {
                flush(taken, n, first);
                first += static_cast<std::int64_t>(n) * step;
                n = 0;
            }
        }
        if (n > 0) flush(taken, n, first);
    }
    bool read(LTCFrameExt& frame) noexcept {
        if (handle_ == nullptr || ltc_decoder_read(handle_, &frame) <= 0) return false;
        const double step = step_;
        frame.off_start = frame.off_start * step_ + origin_;
        frame.off_end = frame.off_end * step_ + origin_;
        frame.reverse *= static_cast<int>(step_);
        for (float& t : frame.biphase_tics) t = static_cast<float>(t * step);
        return true;
    }
    void stop() noexcept {
        ltc_decoder_free(handle_);
        handle_ = nullptr;
    }

private:
    static constexpr std::size_t kTaken = 256;
    // `n` taken bytes, the first at block position `first` (a step from the origin).
    void flush(std::uint8_t* taken, std::size_t n, std::int64_t first) noexcept {
        ltc_decoder_write(handle_, taken, n, static_cast<ltc_off_t>((first - origin_) / step_));
    }

    LTCDecoder* handle_ = nullptr;
    std::int64_t origin_ = 0;
    std::uint32_t step_ = 1;
};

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
// That change is the block's first sample when the first run is a whole or
// a half cell (the run ends the lead-in), and the block's first level change
// otherwise (the run continues it). Lengths are the decoder's (every
// step-th sample).
void lead_in(Decoder& decoder, const StartProbe& probe, std::int64_t start) {
    const std::int64_t step = decoder.step();
    const std::int64_t bit = whole_samples_per_bit(probe.bit_length / static_cast<double>(step));
    // Longer than four bits by itself, where the block's first run goes on
    // from it too: through the lead-in the decoder's tracking of the other
    // level decays to the centre, and a signal that sags there before its
    // first edge (a recording high-passed far into the band) can pass that
    // threshold in its first samples, long before the change measured. A run
    // short of four bits would be taken for a cell, and its length would
    // nearly double the decoder's bit length.
    const std::int64_t gap = 4 * bit + 3;
    const bool ends_low = probe.cell_at_first_sample ? !probe.starts_low : probe.starts_low;
    if (ends_low) {
        // A cell high first, so that the change to low is a well-timed one
        // and leaves the bit length as it is: half a cell where the bit is
        // an even number of samples (libltc doubles a short run and takes
        // it for a whole cell: the same state, for fewer samples), a whole
        // one otherwise.
        const std::int64_t cell = bit % 2 == 0 ? bit / 2 : bit;
        write_level(decoder, probe.high, cell * step, start - gap * step);
        write_level(decoder, probe.low, gap * step, start);
    } else {
        write_level(decoder, probe.high, gap * step, start);
    }
}

// Digits a timecode can carry: units 0..9, tens within their range, hours
// to 23. Bits slipped at a splice or a drop-out show here more often than
// not.
bool valid_digits(const LTCFrame& f) noexcept {
    return f.frame_units <= 9 && f.frame_tens <= 2 && f.secs_units <= 9 && f.secs_tens <= 5 &&
           f.mins_units <= 9 && f.mins_tens <= 5 && f.hours_units <= 9 && f.hours_tens <= 2 &&
           f.hours_tens * 10 + f.hours_units <= 23;
}

// What the block itself says about one frame libltc completed.
struct Evidence {
    bool cells_agree = false;   // read again from the level changes, bit for bit the same
    bool valid_digits = false;  // BCD digits in range
    bool parity_holds = false;  // an even number of ones, or not needed to tell
    bool head_bits_off = false;  // its first cells are not libltc's first bits
    bool over_held_level = false;  // it reaches back into a level held longer than a cell
    bool other_frame = false;    // its cells, doubtful runs taken either way, are another frame
    bool broken_inside = false;  // its cells break well after the start of what was read
    bool near_split = false;     // a run of its cells lies at the split between the kinds
};

// Below 4.5 samples a bit every run is one to four samples long, and a run
// a sample longer is another kind of cell: there the phase correction bit
// must hold too before a frame is believed alone.
Evidence gather_evidence(const CellReading& cells, const LTCFrame& frame, bool coarse) noexcept {
    Evidence e;
    e.cells_agree = cells.same;
    e.valid_digits = valid_digits(frame);
    e.parity_holds = !coarse || even_parity(frame);
    return e;
}

// The whole decision about a frame:
//
//   cells agree  digits valid  parity holds   ->  the frame
//   yes          yes           yes                stands alone: report it
//   yes          yes           no                 waits; the next frame may follow it
//   yes, a run at the split between the
//       kinds (8 kHz at 30 fps)                   waits; the next frame may follow it
//   no, first cells not libltc's bits             waits; nothing vouches for it
//   no, reaching back over a level held for
//       longer than a cell                        waits; nothing vouches for it
//   no, another frame's with doubtful runs
//       taken the other way                       waits; nothing vouches for it
//   no, broken well inside what was read           waits; the next frame must follow it
//                                                  within the same second, not across a
//                                                  lost frame
//   any other                                      waits; the next frame must follow it
//                                                  within the same second
//
// A frame that waits is reported when the next frame starts where it ended
// and either agrees, has valid digits and follows it, or holds the same time
// where the cells of both agree (digits out of range that the signal
// carries, frame after frame), or, where a drop-out took the frame after
// it, when the one after that starts a frame later, agrees, has valid
// digits and is two frames on within the same second (only where its own
// cells read back to the start of what was read: the block cut into it; a
// frame whole in the block that breaks inside, and the next lost too, is
// two damages, or a splice). Otherwise it is
// dropped and the next frame is judged on its own. A frame whose cells did
// not agree is followed only within its second: across a second the frame
// rate is not known (23, 24 or 29 may come before frame 0), so a misread
// frame could seem to come just before the next one. Nor is one followed
// whose first cells, read from the sync word before it (or, with none
// there, counted from the decoder's first change), are not libltc's first
// bits: libltc read bits too many or too few inside it (a click split a
// cell, a run lay at three quarters of a bit), so its digits are not the
// signal's, and an edit or a splice that moved the next frame's bits alike
// makes the next frame seem to follow them. Nor one that reaches back over
// one of the first three level changes into a run held at one level for
// longer than a cell: its first cells are not there, and libltc, which took
// the run for one, read bits too many after it or kept bits from before
// the block. Nor one whose cells, with a few
// doubtful runs taken the other way than the reading takes them, are 80
// cells of another frame and never libltc's.
bool stands_alone(const Evidence& e) noexcept {
    return e.cells_agree && e.valid_digits && e.parity_holds && !e.near_split;
}
bool may_be_vouched_for(const Evidence& e) noexcept {
    return !e.head_bits_off && !e.over_held_level && !e.other_frame;
}
bool may_be_vouched_across_a_gap(const Evidence& e) noexcept { return !e.broken_inside; }
bool vouches_as_next(const Evidence& next) noexcept { return next.cells_agree && next.valid_digits; }
bool vouches_as_held(const Evidence& frame, const Evidence& next) noexcept {
    return frame.cells_agree && next.cells_agree;
}
bool may_follow_across_a_second(const Evidence& frame) noexcept {
    return frame.cells_agree && frame.valid_digits;
}

bool same_second(const SMPTETimecode& a, const SMPTETimecode& b) noexcept {
    return a.hours == b.hours && a.mins == b.mins && a.secs == b.secs;
}
bool next_in_second(const SMPTETimecode& frame, const SMPTETimecode& next, bool reverse) noexcept {
    return same_second(frame, next) && next.frame == (reverse ? frame.frame - 1 : frame.frame + 1);
}
bool same_time(const SMPTETimecode& a, const SMPTETimecode& b) noexcept {
    return same_second(a, b) && a.frame == b.frame;
}

// A frame libltc completed, where it lies in the block and what it carries.
struct DecodedFrame {
    SMPTETimecode time{};
    Evidence evidence;
    double end = 0.0;    // the level change after its last cell
    double start = 0.0;  // where its first cell starts, where read again
    double bit = 0.0;
    bool reverse = false;
    bool drop_frame = false;
};

// Where a frame starts: where its cells were read from, or a frame's length
// before its end.
double start_of(const DecodedFrame& frame) noexcept {
    return frame.evidence.cells_agree ? frame.start
                                      : frame.end - LTC_FRAME_BIT_COUNT * frame.bit;
}

// The block's first whole frame starts a frame into it at the latest; a
// frame that starts after this may be the one after it (a cell's start is
// placed within a sample).
double first_whole_frame_by(double bit) noexcept {
    return LTC_FRAME_BIT_COUNT * bit - 0.25 * bit - 1.0;
}

class Extraction {
public:
    // `cut_at_end`: the block's end is where a cell ends (its samples are a
    // block's turned round, and the block's start counts as a change).
    Extraction(const float* samples, std::uint32_t count, bool cut_at_end = false) noexcept
        : samples_(samples), count_(count), cut_at_end_(cut_at_end) {}

    Outcome read_block(SMPTETimecode& time) noexcept;
    // The bit length the block's probe measured, or 0.
    double measured_bit() const noexcept { return probe_.measured ? bit_ : 0.0; }
    bool starts_with_backwards_word(double bits) const noexcept;
    // Where the frame a found outcome reported starts and ends, and its
    // direction.
    double reported_start() const noexcept { return reported_start_; }
    double reported_end() const noexcept { return reported_end_; }
    bool reported_reverse() const noexcept { return reported_reverse_; }

private:
    bool start_decoder(std::uint64_t position) noexcept;
    bool start_decoder(std::uint64_t position, const StartProbe& probe) noexcept;
    StartProbe probe_window(std::uint32_t count) noexcept;
    void convert_to(std::uint32_t upto) noexcept;
    StartProbe probe_conditioned(std::uint64_t position, const Conditioning& how,
                                 bool rough = false) noexcept;
    StartProbe choose_conditioning(std::uint64_t position) noexcept;
    StartProbe try_conditionings(std::uint64_t position) noexcept;
    void convert_window(std::uint64_t position) noexcept;
    bool feed_piece(std::uint8_t* bytes, std::uint32_t count, std::uint64_t position,
                    SMPTETimecode& time) noexcept;
    bool take_frames(SMPTETimecode& time) noexcept;
    bool skipped_frame(const DecodedFrame& first, DecodedFrame& before) const noexcept;
    DecodedFrame examine(const LTCFrameExt& frame) const noexcept;
    void settle(DecodedFrame& d, LTCFrame bits, const CellReading& cells) const noexcept;
    bool decide(const DecodedFrame& frame, SMPTETimecode& time) noexcept;
    void give_up_waiting(std::int64_t position) noexcept;
    bool complete_last_cell(SMPTETimecode& time) noexcept;
    bool decode_again(const CellReading& cells, double bit, LTCFrameExt& frame) const noexcept;
    bool fruitless(std::uint64_t position) const noexcept;
    bool look_again(std::uint64_t position) noexcept;
    bool another_bit_length(const StartProbe& probe) const noexcept;
    bool start_where_ltc_begins(std::uint64_t position, const StartProbe& probe) noexcept;
    Outcome settle_block(Outcome outcome, SMPTETimecode& time) noexcept;
    bool read_plainly(DecodedFrame& first, double& unread_end) const noexcept;
    bool found_is_later(double unread_end, double own_bit) const noexcept;
    void report(const DecodedFrame& frame, SMPTETimecode& time) noexcept;

    const float* samples_;
    std::uint32_t count_;
    bool cut_at_end_;
    Decoder decoder_;
    StartProbe probe_;
    LevelChanges changes_;
    double bit_ = 24.0;
    std::uint64_t decoder_start_ = 0;
    bool waiting_ = false;    // a frame waits for the next
    bool frame_seen_ = false;  // the decoder has completed a frame
    DecodedFrame waiting_frame_;
    double last_end_ = -1e300;  // the end of the latest frame decided on
    double reported_start_ = 0.0;  // where the frame that settled the call starts
    double reported_end_ = 0.0;    // and where its cells end
    bool reported_reverse_ = false;  // read from a backwards sync word

    std::uint8_t window_[kWindowSamples];
    KnownChanges known_;  // the changes the probe of the decoder's window found
    std::uint64_t window_start_ = 0;
    std::uint32_t window_length_ = 0;  // samples of the block in the window
    std::uint32_t converted_ = 0;      // of those, converted into window_
    Conditioning how_;  // how the decoder's samples are conditioned
};

// The window from `position` on, converted piece by piece as the decoder
// needs it (a call ends at its first frame, mostly within the first two
// pieces).
void Extraction::convert_window(std::uint64_t position) noexcept {
    const std::uint64_t left = count_ - position;
    window_start_ = position;
    window_length_ = static_cast<std::uint32_t>(left < kWindowSamples ? left : kWindowSamples);
    converted_ = 0;
}

void Extraction::convert_to(std::uint32_t upto) noexcept {
    if (upto <= converted_) return;
    condition(samples_, count_, static_cast<std::uint32_t>(window_start_ + converted_),
              upto - converted_, how_, window_ + converted_);
    converted_ = upto;
}

// The levels of `count` bytes: the values a hundredth of them lie beyond on
// either side, so that a few clamped or clicked samples do not put the
// thresholds where the signal's levels never reach. Every fourth byte is
// counted (a level lasts a few samples at the least).
PieceLevels levels_of(const std::uint8_t* bytes, std::uint32_t count) noexcept {
    std::uint32_t histogram[256] = {};
    std::uint32_t counted = 0;
    for (std::uint32_t i = 0; i < count; i += 4, ++counted) ++histogram[bytes[i]];
    const std::uint32_t outliers = counted / 100;
    PieceLevels levels;
    std::uint32_t seen = 0;
    int v = 0;
    while (v < 255 && seen + histogram[v] <= outliers) seen += histogram[v++];
    levels.low = static_cast<std::uint8_t>(v);
    seen = 0;
    v = 255;
    while (v > 0 && seen + histogram[v] <= outliers) seen += histogram[v--];
    levels.high = static_cast<std::uint8_t>(v);
    return levels;
}

StartProbe Extraction::probe_window(std::uint32_t count) noexcept {
    const PieceLevels levels = levels_of(window_, count);
    StartProbe probe = probe_start(window_, count, levels.low, levels.high, &known_);
    // Levels a few steps apart place their changes no better than a step:
    // a block that quiet is not read.
    if (probe.measured &&
        (probe.bit_length > kLongestBit || probe.high - probe.low < kSmallestLevelSwing)) {
        probe.measured = false;
    }
    return probe;
}

// The probe of the window's first samples conditioned as `how` says: a
// piece, then twice as many until they hold the runs it looks at (33 level
// runs are 17 bits or so: 400 samples at 48 kHz, 1,700 at 192 kHz), or the
// window. A rough look (a bit length for the baseline) takes what the first
// 512 samples say where they say anything.
StartProbe Extraction::probe_conditioned(std::uint64_t position, const Conditioning& how,
                                         bool rough) noexcept {
    how_ = how;
    convert_window(position);
    for (std::uint32_t n = rough ? kRoughProbe : kFirstProbe;; n *= 2) {
        if (n > window_length_) n = window_length_;
        convert_to(n);
        const StartProbe probe = probe_window(n);
        if ((probe.measured && (probe.all_runs || rough)) || n == window_length_) return probe;
    }
}

// The conditioning for the samples from `position` on, from the window
// there, and the probe so conditioned; the window is left converted. The
// gain takes the window's widest swing from its mean to most of the 8-bit
// scale. The baseline needs the bit length: it is measured first about the
// mean (DC), then with the baseline it gives; where the mean says nothing
// (hum as strong as the LTC), with the baseline of each bit length in turn.
StartProbe Extraction::choose_conditioning(std::uint64_t position) noexcept {
    const StartProbe probe = try_conditionings(position);
    if (!probe.measured) convert_window(position);  // nothing to convert
    return probe;
}

StartProbe Extraction::try_conditionings(std::uint64_t position) noexcept {
    // The gain from the whole window: a signal may start later in it, and a
    // hum before it is not to be brought up to full scale. The rest of the
    // window after the probe's first samples is looked at four samples in
    // eight: the extremes it might have above the first piece's are a
    // louder signal's, which lasts longer than that.
    const std::uint64_t left = count_ - position;
    const auto window = static_cast<std::uint32_t>(left < kWindowSamples ? left : kWindowSamples);
    const std::uint32_t first = window < kFirstProbe ? window : kFirstProbe;
    SampleStats stats = measure(samples_ + position, first);
    if (window > first) {
        const SampleExtremes rest = extremes_sparsely(samples_ + position + first, window - first);
        stats.low = rest.low < stats.low ? rest.low : stats.low;
        stats.high = rest.high > stats.high ? rest.high : stats.high;
    }
    const double swing = widest_swing(stats);
    if (swing < kSmallestSwing) {  // silence, or far below any LTC
        how_ = Conditioning{};
        return StartProbe{};
    }
    const Conditioning how = about_the_mean(stats, swing);
    StartProbe probe = probe_conditioned(position, how, true);
    // Hum or a slope about the mean hides level changes, and the bit length
    // comes out too long; the baseline it gives shows more of them, and the
    // bit length measured with it is shorter. It is settled once the
    // baseline of a bit length measures that bit length again.
    for (int tries = 0; probe.measured && tries < kBaselineTries; ++tries) {
        Conditioning following = how;
        following.chunk = baseline_chunk(probe.bit_length);
        const StartProbe again = probe_conditioned(position, following);
        if (again.measured && settled(again.bit_length, probe.bit_length)) return again;
        probe = again;
    }
    for (const double bit : kBitLadder) {
        Conditioning following = how;
        following.chunk = baseline_chunk(bit);
        probe = probe_conditioned(position, following);
        if (probe.measured && probe.bit_length > bit / 2 && probe.bit_length < bit * 2) {
            Conditioning own = how;
            own.chunk = baseline_chunk(probe.bit_length);
            const StartProbe again = probe_conditioned(position, own);
            if (again.measured && settled(again.bit_length, probe.bit_length)) return again;
        }
    }
    return probe_conditioned(position, how);
}

// A new decoder for the samples from `position` on, set up from the window
// there.
// Where the LTC begins late in the window (after silence), the window may
// hold only a few of its runs: the twelve ones of a sync word are all halves
// and read as wholes, a bit length half the signal's. The decoder then
// starts where the LTC begins, with a window of its own (`decoder_start_`
// says where). So it does where the LTC begins after hiss or a tone, whose
// runs would set the conditioning and the bit length.
bool Extraction::start_decoder(std::uint64_t position) noexcept {
    return start_where_ltc_begins(position, choose_conditioning(position));
}

bool Extraction::start_where_ltc_begins(std::uint64_t position, const StartProbe& probe) noexcept {
    const bool cut_short = probe.measured && !probe.all_runs && window_start_ + window_length_ < count_;
    std::uint32_t lead = 0;
    if (cut_short && probe.first_run > kLeadBeforeLtc) lead = probe.first_run;
    if (probe.measured && probe.signal_begins > kLeadBeforeLtc) lead = probe.signal_begins;
    if (lead > 0) {
        const std::uint64_t begins = position + lead - kLeadBeforeLtc;
        return start_decoder(begins, choose_conditioning(begins));
    }
    return start_decoder(position, probe);
}

bool Extraction::start_decoder(std::uint64_t position, const StartProbe& probe) noexcept {
    probe_ = probe;
    decoder_start_ = position;
    changes_.start(probe_, static_cast<std::int64_t>(position));
    waiting_ = false;
    frame_seen_ = false;
    if (!probe_.measured) {
        // No level changes to speak of here (silence, a hum, noise too weak
        // or too wild to measure): nothing for a decoder to do until a
        // window shows a signal.
        decoder_.stop();
        return true;
    }
    bit_ = probe_.bit_length;
    // libltc sees at most one level change more in the first piece than it
    // has centre crossings.
    const std::uint32_t first = window_length_ < kPieceSamples ? window_length_ : kPieceSamples;
    convert_to(first);
    const std::uint32_t changes = centre_crossings(window_, first) + 1;
    const int queue = most_frames(changes < first ? changes : first) < kShortQueue ? kShortQueue
                                                                                   : kLongQueue;
    if (!decoder_.start(bit_, queue, static_cast<std::int64_t>(position), decimation_for(bit_))) {
        return false;
    }
    lead_in(decoder_, probe_, static_cast<std::int64_t>(position));
    return true;
}

DecodedFrame Extraction::examine(const LTCFrameExt& frame) const noexcept {
    DecodedFrame d;
    d.reverse = frame.reverse != 0;
    const double step = decoder_.step();
    d.end = frame_end(frame, step);
    // The bit length libltc tracked, where it is near the measured one: the
    // probe's can be a percent or two off where the block starts badly.
    const double tracked = tracked_bit(frame);
    d.bit = tracked > 0.9 * bit_ && tracked < 1.1 * bit_ ? tracked : bit_;
    LTCFrame bits = frame.ltc;
    CellReading cells = read_cells_again(changes_, d.end, step, d.bit, d.reverse, bits);
    if (cells.regular && !cells.same) {
        // The cells are a frame's, libltc's bits are not: it read this one
        // before it had locked on. It reads it again from its first cell.
        LTCFrameExt again;
        if (decode_again(cells, d.bit, again) && again.reverse == frame.reverse) {
            const CellReading second =
                read_cells_again(changes_, cells.end, 1.0, d.bit, d.reverse, again.ltc);
            if (second.same) {
                bits = again.ltc;
                cells = second;
            }
        }
    }
    settle(d, bits, cells);
    d.drop_frame = frame.ltc.dfbit != 0;  // the flag of the frame libltc completed
    if (!cells.same) {
        d.evidence.head_bits_off = head_bits_off(changes_, d.end, step, d.bit, d.reverse, bits);
        d.evidence.over_held_level =
            spans_a_held_level(changes_, d.end, step, d.bit, d.reverse, bits);
        d.evidence.other_frame =
            another_frame_in_doubtful_runs(changes_, d.end, step, d.bit, d.reverse, bits);
        d.evidence.broken_inside = cells_break_inside(changes_, d.end, step, d.bit, d.reverse, bits);
    }
    return d;
}

// What a frame's bits and the reading of its cells make of it: its time, the
// evidence for it, and where the reading places it.
void Extraction::settle(DecodedFrame& d, LTCFrame bits, const CellReading& cells) const noexcept {
    d.drop_frame = bits.dfbit != 0;
    d.evidence = gather_evidence(cells, bits, bit_ < kCoarseBitLength);
    d.evidence.near_split = cells.same && runs_near_the_split(changes_, cells, d.bit);
    if (cells.same) {
        d.start = cells.start;
        d.end = cells.end;
    }
    ltc_frame_to_time(&d.time, &bits, LTC_USE_DATE);
}

// A fresh decoder, set up as for a block that starts on the frame's first
// cell, fed the frame and the level change after it. True when it completes
// a frame there (into `frame`).
bool Extraction::decode_again(const CellReading& cells, double bit, LTCFrameExt& frame) const noexcept {
    // A frame that starts at the block's first sample has its first
    // crossing half a sample or so before it.
    const std::int64_t start = cells.start < 0.0 ? 0 : static_cast<std::int64_t>(cells.start);
    const std::int64_t block_end = count_;
    const std::int64_t end = static_cast<std::int64_t>(cells.end) + 3 < block_end
                                 ? static_cast<std::int64_t>(cells.end) + 3
                                 : block_end;
    if (end <= start) return false;
    Decoder decoder;
    // At the block's full rate: this decoder reads one frame, and must not
    // lose a bit to the decimation the first one may have.
    if (!decoder.start(bit, kShortQueue, start, 1)) {
        return false;
    }
    std::uint8_t bytes[kFeedSamples];
    const auto inside = static_cast<std::uint32_t>(start + static_cast<std::int64_t>(bit / 4));
    condition(samples_, count_, inside, 1, how_, bytes);
    changes_.mend_clicks(bytes, 1, inside);
    StartProbe probe = probe_;
    probe.bit_length = bit;
    probe.cell_at_first_sample = true;
    probe.starts_low = bytes[0] < 128;
    lead_in(decoder, probe, start);
    std::uint8_t last = 128;
    for (std::int64_t at = start; at < end; at += kFeedSamples) {
        const auto n = static_cast<std::uint32_t>(end - at < kFeedSamples ? end - at : kFeedSamples);
        condition(samples_, count_, static_cast<std::uint32_t>(at), n, how_, bytes);
        changes_.mend_clicks(bytes, n, at);
        decoder.write(bytes, n, at);
        last = bytes[n - 1];
    }
    // A frame that ends with the block was completed by the change at its
    // end (see complete_last_cell); this decoder is given it too.
    if (end == block_end) {
        std::uint8_t other = last < 128 ? probe_.high : probe_.low;
        decoder.write(&other, 1, end);
    }
    bool found = false;
    LTCFrameExt read;
    while (decoder.read(read)) {
        frame = read;
        found = true;
    }
    return found;
}

// Whether `frame` settles the frame that waited for it, `before`: it
// starts where `before` ended, runs the same way, and follows it or holds
// its time, as the table above says; or it starts a frame later, where a
// drop-out took the frame between them (`lost` is then 1), and is two
// frames on within the same second. Where the cells of `before` did not
// read the same, its end is libltc's, which may lie a half cell from the
// change that ends its last cell.
// How far a frame may start from the end of the one before and still start
// where it ends: a quarter of a bit, or three quarters where that end is
// libltc's (the cells before it did not read the same). libltc's end comes
// early by less than a half cell (a short last half moves it back): half a
// cell or more before the next frame, it is the change in the middle of
// the sync word's last cell, and libltc's bits were a half cell out of step
// with the cells.
double end_slack(bool cells_agree, double bit) noexcept {
    return (cells_agree ? 0.25 : 0.75) * bit + 2.0;
}
double adjacency_slack(const DecodedFrame& before, const DecodedFrame& frame) noexcept {
    return end_slack(before.evidence.cells_agree, frame.bit);
}

bool vouches_for(const DecodedFrame& before, const DecodedFrame& frame, int& lost) noexcept {
    if (!may_be_vouched_for(before.evidence)) return false;
    if (!frame.evidence.cells_agree || before.reverse != frame.reverse) return false;
    const double slack = adjacency_slack(before, frame);
    const double gap = frame.start - before.end;
    const double early = before.evidence.cells_agree ? slack : 0.5 * frame.bit;  // see end_slack
    const bool next_in_order =
        may_follow_across_a_second(before.evidence)
            ? (frame.reverse ? follows(frame.time, before.time, before.drop_frame)
                             : follows(before.time, frame.time, before.drop_frame))
            : next_in_second(before.time, frame.time, frame.reverse);
    const bool next = vouches_as_next(frame.evidence) && next_in_order;
    const bool held = vouches_as_held(before.evidence, frame.evidence) &&
                      same_time(before.time, frame.time);
    if (gap >= -slack && gap <= early && (next || held)) {
        lost = 0;
        return true;
    }
    const bool two_on = may_be_vouched_across_a_gap(before.evidence) &&
                        vouches_as_next(frame.evidence) && same_second(before.time, frame.time) &&
                        frame.time.frame == before.time.frame + (frame.reverse ? -2 : 2);
    const double gap_to_two_on = gap - LTC_FRAME_BIT_COUNT * frame.bit;
    if (gap_to_two_on >= -slack && gap_to_two_on <= early && two_on) {
        lost = 1;
        return true;
    }
    return false;
}

// A frame that waited, placed by the one after it that settled it where its
// own cells did not read the same: it ends where that one starts (or a
// frame before, with one lost between them) and is as long (libltc's bit
// length for it may be a percent or two off). The one after may itself be
// a waiting frame placed so.
DecodedFrame placed_by(const DecodedFrame& before, const DecodedFrame& frame, int lost) noexcept {
    DecodedFrame placed = before;
    if (!before.evidence.cells_agree) {
        const double start = start_of(frame);
        placed.bit = (frame.end - start) / LTC_FRAME_BIT_COUNT;
        placed.end = start - lost * LTC_FRAME_BIT_COUNT * placed.bit;
    }
    return placed;
}

// Whether `older`, which waited, runs into `frame`, which waited and was
// then vouched for: it ends where `frame` starts, runs the same way and is
// the frame before it within the same second.
bool leads_into(const DecodedFrame& older, const DecodedFrame& frame) noexcept {
    if (!may_be_vouched_for(older.evidence) || older.reverse != frame.reverse) return false;
    return std::fabs(start_of(frame) - older.end) <= adjacency_slack(older, frame) &&
           next_in_second(older.time, frame.time, frame.reverse);
}

// True when the frame, or the one waiting before it, settles the call.
bool Extraction::decide(const DecodedFrame& frame, SMPTETimecode& time) noexcept {
    if (waiting_) {
        waiting_ = false;
        int lost = 0;
        if (vouches_for(waiting_frame_, frame, lost)) {
            report(placed_by(waiting_frame_, frame, lost), time);
            return true;
        }
    }
    if (stands_alone(frame.evidence)) {
        report(frame, time);
        return true;
    }
    waiting_ = true;
    waiting_frame_ = frame;
    return false;
}

// Whether the level changes the block was read with hold a sync word played
// backwards (a whole cell, 24 halves, two wholes, at the bit length the
// halves give) that starts in its first `bits` bits. The changes must run
// from the block's start.
bool Extraction::starts_with_backwards_word(double bits) const noexcept {
    constexpr std::uint64_t kHalves = 24;
    const std::uint64_t n = changes_.count();
    if (!probe_.measured || decoder_start_ != 0 || changes_.first() != 0 || n < kHalves + 4) {
        return false;
    }
    const auto run = [&](std::uint64_t k) { return changes_.at(k + 1) - changes_.at(k); };
    const double by = bits * bit_;
    double halves = 0.0;  // the 24 runs from change `first`
    for (std::uint64_t j = 1; j <= kHalves; ++j) halves += run(j);
    for (std::uint64_t first = 1; first + kHalves + 2 < n && changes_.at(first) < by; ++first) {
        if (first > 1) halves += run(first + kHalves - 1) - run(first - 1);
        const CellBounds bounds(2.0 * halves / kHalves, 1.0);
        const std::uint64_t after = first + kHalves;
        if (!bounds.whole(run(first - 1)) || !bounds.whole(run(after)) || !bounds.whole(run(after + 1))) {
            continue;
        }
        bool all_halves = true;
        for (std::uint64_t j = first; j < after && all_halves; ++j) all_halves = bounds.half(run(j));
        if (all_halves) return true;
    }
    return false;
}

void Extraction::report(const DecodedFrame& frame, SMPTETimecode& time) noexcept {
    time = frame.time;
    reported_start_ = start_of(frame);
    reported_end_ = frame.end;
    reported_reverse_ = frame.reverse;
}

// A frame that waited too long for the next one is dropped.
void Extraction::give_up_waiting(std::int64_t position) noexcept {
    const double overdue = kFramesToWaitForNext * LTC_FRAME_BIT_COUNT * bit_;
    if (waiting_ && static_cast<double>(position) - waiting_frame_.end >= overdue) {
        waiting_ = false;
    }
}

// The level runs of the whole piece first, so that every frame completed in
// it is read again from all of them; then the decoder, and its frames after
// every write. True when a frame settles the call.
bool Extraction::feed_piece(std::uint8_t* bytes, std::uint32_t count, std::uint64_t position,
                            SMPTETimecode& time) noexcept {
    // A decoder's first piece starts where the probe looked.
    const bool first_piece = position == decoder_start_;
    changes_.feed(bytes, count, static_cast<std::int64_t>(position),
                  first_piece ? &known_ : nullptr);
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
        const DecodedFrame decoded = examine(frame);
        // After a restart the new decoder reads again what the last one did.
        if (decoded.end <= last_end_ + 40.0 * bit_) continue;
        last_end_ = decoded.end;
        if (!frame_seen_) {
            frame_seen_ = true;
            DecodedFrame before;
            if (skipped_frame(decoded, before) && decide(before, time)) return true;
        }
        if (decide(decoded, time)) {
            return true;
        }
    }
    return false;
}

// The decoder's first frame starts a whole frame or more into what it was
// fed: it lost the one before it while it locked on (codec smear on the
// block's first edges, a start on a slow edge). A fresh decoder reads that
// one from a couple of bits before it; true when its cells agree.
bool Extraction::skipped_frame(const DecodedFrame& first, DecodedFrame& before) const noexcept {
    if (!first.evidence.cells_agree) return false;
    const double frame = LTC_FRAME_BIT_COUNT * first.bit;
    const auto origin = static_cast<double>(decoder_start_);
    if (first.start - origin < frame - 0.5 * first.bit) return false;
    CellReading span;
    span.start = first.start - frame - 2.0 * first.bit;
    if (span.start < origin) span.start = origin;
    span.end = first.start;
    LTCFrameExt again;
    if (!decode_again(span, first.bit, again) || (again.reverse != 0) != first.reverse) return false;
    const CellReading cells =
        read_cells_again(changes_, first.start, 1.0, first.bit, first.reverse, again.ltc);
    if (!cells.same) return false;
    before.reverse = first.reverse;
    before.bit = first.bit;
    settle(before, again.ltc, cells);
    return true;
}

// The block ended on the last half of a cell that has run its length, on
// the first sample of the level change that follows every cell: the edge has
// crossed the centre but not yet reached the threshold. The decoder is given
// the change (one sample of the other level) and the frame it completes is
// judged as any other. A block that holds a frame and a sample from a frame
// boundary ends so. Short of the threshold the crossing may lie anywhere up
// to the block's end, so the cell must be of one kind whether it ends before
// the last sample or after it (at 8 kHz a half cell of two samples is a
// whole one at three).
bool Extraction::complete_last_cell(SMPTETimecode& time) noexcept {
    if (!probe_.measured || changes_.count() < 2 || count_ < 2) return false;
    const auto end = static_cast<std::int64_t>(count_);
    const CellBounds cells(bit_, 1.0);
    // The threshold passed within the decoder's last step: the change is
    // seen here, and the decoder, fed every step-th sample, may not have
    // met it yet.
    const bool seen = end - 1 - changes_.last_change() < static_cast<std::int64_t>(decoder_.step());
    if (!seen && cut_at_end_) {
        // The change is taken half a sample after the last one, and may lie
        // up to half a sample sooner (the last sample already on a slow edge
        // towards the centre): the cell must be one kind either way.
        const double run = static_cast<double>(end) - 0.5 - changes_.at(changes_.count() - 1);
        const bool one_kind = cells.half(run) ? cells.half(run - 0.5)
                                              : cells.whole(run) && cells.whole(run - 0.5);
        if (!one_kind) return false;
    } else if (!seen) {
        std::uint8_t last = 128;
        condition(samples_, count_, count_ - 1, 1, how_, &last);
        const bool crossed = changes_.past_centre(last, changes_.ends_low());
        const double run = static_cast<double>(end - 1 - changes_.last_change());
        const bool one_kind = cells.half(run) ? cells.half(run + 1.0)
                                              : cells.whole(run) && cells.whole(run + 1.0);
        if (!crossed || !one_kind) return false;
    } else {
        const std::uint64_t n = changes_.count();
        const double run = changes_.at(n - 1) - changes_.at(n - 2);
        if (!cells.half(run) && !cells.whole(run)) return false;
    }
    // As many samples as the decoder's step, so that it takes one; the
    // level the block's last change went to.
    const bool to_high = seen ? !changes_.ends_low() : changes_.ends_low();
    std::uint8_t other[kLongestStep];
    for (auto& b : other) b = to_high ? probe_.high : probe_.low;
    decoder_.write(other, decoder_.step(), end);
    if (!seen) changes_.assume_change(static_cast<double>(end) - (cut_at_end_ ? 0.5 : 1.5));
    return take_frames(time);
}

// Whether the decoder has been fed a window and two frames at its bit
// length without completing a frame: LTC at that bit length, begun anywhere
// in the first window, completes one within two frames.
bool Extraction::fruitless(std::uint64_t position) const noexcept {
    const auto fed = static_cast<double>(position - decoder_start_);
    return probe_.measured && !frame_seen_ && !waiting_ &&
           fed >= kWindowSamples + 2.0 * LTC_FRAME_BIT_COUNT * bit_;
}

// A decoder that completed nothing looks at the window at `position`: where
// that measures a bit length twice its own or longer (it measured hiss,
// brought up by the gain, whose runs are like LTC's at 8 kHz), or half its
// own or shorter from runs that are all cells (it measured a tone before
// the LTC), a new decoder starts there. Otherwise the LTC is there but too
// damaged to read so far, or there is none (hiss measures a few samples a
// bit, now shorter, now longer), and the decoder goes on.
// It looks first as it conditions now (the window is converted for it
// anyway), and conditions afresh only where that measures another length.
bool Extraction::look_again(std::uint64_t position) noexcept {
    const Conditioning kept = how_;
    convert_window(position);
    convert_to(window_length_);
    if (!another_bit_length(probe_window(window_length_))) return true;
    const StartProbe probe = choose_conditioning(position);
    if (another_bit_length(probe)) return start_where_ltc_begins(position, probe);
    how_ = kept;
    convert_window(position);
    return true;
}

bool Extraction::another_bit_length(const StartProbe& probe) const noexcept {
    const double ratio = probe.bit_length / bit_;
    const bool shorter = ratio < 1.0 / kOtherBitLength && probe.all_runs && probe.every_run_fits;
    return probe.measured && (ratio > kOtherBitLength || shorter);
}

Outcome Extraction::read_block(SMPTETimecode& time) noexcept {
    if (!start_decoder(0)) {
        return Outcome::out_of_memory;
    }
    std::uint64_t position = decoder_start_;
    while (position < count_) {
        if (position - decoder_start_ >= kDecoderLifetime) {
            position -= kRestartOverlap;
            if (!start_decoder(position)) {
                return Outcome::out_of_memory;
            }
            position = decoder_start_;
        } else if (position == window_start_ + window_length_) {
            // Nothing measurable so far (silence, a hum, no LTC yet), no
            // level change for a whole window (the signal stopped), or no
            // frame from what was measured (hiss before the LTC, brought up
            // by the gain, has runs like LTC's at 8 kHz): look again here,
            // and start afresh where the LTC begins. A decoder
            // that waited through silence meets the LTC on whichever level
            // it last saw, and loses the first cell where that is the same.
            const bool stopped = probe_.measured && !waiting_ &&
                                 static_cast<std::int64_t>(position) - changes_.last_change() >
                                     static_cast<std::int64_t>(kWindowSamples);
            if (probe_.measured && !stopped) {
                if (!fruitless(position)) {
                    convert_window(position);
                } else {
                    if (!look_again(position)) return Outcome::out_of_memory;
                    if (decoder_start_ > position) position = decoder_start_;
                }
            } else {
                if (!start_decoder(position)) return Outcome::out_of_memory;
                position = decoder_start_;
            }
        }
        const auto offset = static_cast<std::uint32_t>(position - window_start_);
        const std::uint32_t left = window_length_ - offset;
        const std::uint32_t n = left < kPieceSamples ? left : kPieceSamples;
        if (probe_.measured) {
            convert_to(offset + n);
            if (feed_piece(window_ + offset, n, position, time)) {
                return settle_block(Outcome::found, time);
            }
        }
        position += n;
        give_up_waiting(static_cast<std::int64_t>(position));
    }
    return settle_block(complete_last_cell(time) ? Outcome::found : Outcome::none, time);
}

// A block may carry its first whole frame where the call found nothing, or
// only a later frame: music or another loud signal under the LTC moves its
// levels from bit to bit, and libltc fed the conditioned samples, or the
// level changes at fixed thresholds, lose it where the plain samples still
// hold it. The block's first frames are read plainly then, with the call's
// decoder freed first. Where that finds the first whole frame there but
// cannot read it, a later frame found is no answer for the block's start:
// the call gives false. So at every bit length: at 8 kHz, where the plain
// reading reads nothing, a first frame libltc misread and the frame after
// it found give false, not that frame.
Outcome Extraction::settle_block(Outcome outcome, SMPTETimecode& time) noexcept {
    if (!probe_.measured) return outcome;
    // Too short for a whole frame at the bit length measured.
    if (count_ < LTC_FRAME_BIT_COUNT * bit_) return outcome;
    // Whether the frame found is the first whole one, by its own bit length:
    // where the block starts badly the probe's may be a few percent long,
    // and the frame after a lost one seem to start early enough.
    const double own_bit = (reported_end_ - reported_start_) / LTC_FRAME_BIT_COUNT;
    if (outcome == Outcome::found && reported_start_ < first_whole_frame_by(own_bit)) return outcome;
    if (outcome == Outcome::out_of_memory) return outcome;
    decoder_.stop();
    DecodedFrame first;
    double unread_end = -1.0;
    if (read_plainly(first, unread_end)) {
        report(first, time);
        return Outcome::found;
    }
    if (outcome == Outcome::found && found_is_later(unread_end, own_bit)) return Outcome::none;
    return outcome;
}

// Whether the frame found is a later one than the block's first whole
// frame, which is there and does not read: the samples about their mean are
// LTC cells all through a frame before it, whole in the block. That frame
// is the one the plain reading completed and did not take, ending where the
// frame found starts or before it, or else the frame's length just before
// the frame found (where the plain reading found no sync word to start
// from). Not the silence, hiss or tone before a signal that starts in the
// block, nor a drop-out.
// A frame whose start lies a sample or more before the block's first sample
// is one the block cut into, and the frame after it the block's first whole
// frame: libltc's end of a frame lies within a sample. Below 6 samples a bit
// a sample is a large part of a cell, and a sixth of a bit is the bound (half
// a sample at 8 kHz).
double cut_into_by(double bit) noexcept { return bit < 6.0 ? bit / 6.0 : 1.0; }

bool Extraction::found_is_later(double unread_end, double own_bit) const noexcept {
    const double frame = LTC_FRAME_BIT_COUNT * own_bit;
    const double cut = cut_into_by(own_bit);
    const double slack = end_slack(false, own_bit);  // the unread frame's end is libltc's
    if (unread_end >= 0.0 && unread_end <= reported_start_ + slack) {
        // Where it ends at the frame found, its end may lie at that frame's
        // first crossing too: libltc's end of a frame comes up to a sample early.
        const bool adjacent = reported_start_ - unread_end <= slack && reported_start_ > unread_end;
        const double unread_start = (adjacent ? reported_start_ : unread_end) - frame;
        const bool whole = unread_start >= -cut || reported_start_ - unread_end >= frame - slack;
        return whole && cells_throughout(samples_, count_, unread_end - frame, unread_end, own_bit);
    }
    return reported_start_ - frame >= -cut &&
           cells_throughout(samples_, count_, reported_start_ - frame, reported_start_, own_bit);
}

// A frame libltc completed from the samples about their mean, judged by its
// cells read again from them. A bit the codec's ringing or the music
// flipped in libltc's reading flips in this one too: the phase correction
// bit counts at every bit length.
DecodedFrame plain_frame(const float* samples, std::uint32_t count, const LTCFrameExt& frame,
                         const LevelChanges& changes) noexcept {
    DecodedFrame d;
    d.reverse = frame.reverse != 0;
    d.drop_frame = frame.ltc.dfbit != 0;
    d.end = frame_end(frame, 1.0);
    d.bit = tracked_bit(frame);
    const CellReading cells =
        read_cells_about_the_mean(samples, count, d.end, d.bit, d.reverse, frame.ltc);
    d.evidence.cells_agree = cells.same;
    d.evidence.valid_digits = valid_digits(frame.ltc);
    d.evidence.parity_holds = even_parity(frame.ltc);
    if (!cells.same) {
        d.evidence.head_bits_off =
            head_bits_off_about_the_mean(samples, count, d.end, d.bit, d.reverse, frame.ltc);
        d.evidence.over_held_level =
            spans_a_held_level(changes, d.end, 1.0, d.bit, d.reverse, frame.ltc);
    } else {
        // Placed by its own cells: the probe's bit length may be off where
        // the block starts badly.
        d.start = cells.start;
        d.end = cells.end;
        d.bit = (cells.end - cells.start) / LTC_FRAME_BIT_COUNT;
    }
    LTCFrame bits = frame.ltc;
    ltc_frame_to_time(&d.time, &bits, LTC_USE_DATE);
    return d;
}

// libltc as a host would use it, a decoder fed every sample of the block's
// first frames about their mean. Its frames are decided as the call's are,
// by the table above, with the phase correction bit part of the evidence
// and a frame vouched for only by one that stands alone; the one decided on
// is taken when it is the block's first whole frame. Music can break the
// first two frames both. Where the second, vouched for by the third, is not
// the first whole frame, the first is taken when it ends where the second
// starts and is the frame before it within the same second (its time is
// then the second's, one frame back, and the second's the third's). Where
// the second did not read back and the third does not vouch for it, the
// third settles the first as across a lost frame: a frame's length after
// its end, two frames on within the same second. Where nothing is taken,
// `unread_end` is where the first frame it completed ends (-1 for none).
bool Extraction::read_plainly(DecodedFrame& first, double& unread_end) const noexcept {
    const double bit = bit_;
    const double latest = first_whole_frame_by(bit);
    // The first whole frame and the one after it, which may vouch for it.
    const double span = latest + (2 * LTC_FRAME_BIT_COUNT + 4) * bit;
    const std::uint32_t count = span < count_ ? static_cast<std::uint32_t>(span) : count_;
    if (count < 2) return false;
    const SampleStats stats = measure(samples_, count);
    const double swing = widest_swing(stats);
    // The first whole frame's sync word starts 62 bits in or later; from 40
    // bits on, for a probe's bit length half as long again as the signal's.
    const double skip = 40.0 * bit;
    const auto from = static_cast<std::uint32_t>(skip < count ? skip : count);
    if (swing < kSmallestSwing || !sync_word_about_the_mean(samples_, count, from)) return false;
    const Conditioning how = about_the_mean(stats, swing);
    Decoder decoder;
    if (!decoder.start(bit, kLongQueue, 0, 1)) return false;
    std::uint8_t bytes[kPieceSamples];
    bool waiting = false;
    DecodedFrame before;
    bool two_waiting = false;  // and the one before it waited too
    DecodedFrame older;
    // The levels are those of the first two frames' span (a fade's louder
    // end is not to set them); the decoder is fed a frame further, for a
    // third frame that settles the first where the block cuts into a frame.
    const double fed_span = span + LTC_FRAME_BIT_COUNT * bit;
    const std::uint32_t fed = fed_span < count_ ? static_cast<std::uint32_t>(fed_span) : count_;
    for (std::uint32_t at = 0; at < fed; at += kPieceSamples) {
        const std::uint32_t n = fed - at < kPieceSamples ? fed - at : kPieceSamples;
        condition(samples_, count_, at, n, how, bytes);
        decoder.write(bytes, n, at);
        LTCFrameExt read;
        while (decoder.read(read)) {
            const DecodedFrame frame = plain_frame(samples_, count_, read, changes_);
            const bool alone = stands_alone(frame.evidence);
            int lost = 0;
            const bool vouched = waiting && alone && vouches_for(before, frame, lost);
            if (!alone) {
                if (unread_end < 0.0) unread_end = frame.end;
                two_waiting = waiting;
                older = before;
                waiting = true;
                before = frame;
                continue;
            }
            waiting = false;
            DecodedFrame chosen = vouched ? placed_by(before, frame, lost) : frame;
            if (two_waiting && start_of(chosen) >= first_whole_frame_by(chosen.bit)) {
                int across = 0;
                if (vouched && lost == 0 && leads_into(older, chosen)) {
                    chosen = placed_by(older, chosen, 0);
                } else if (!vouched && !before.evidence.cells_agree && vouches_for(older, frame, across) &&
                           across == 1) {
                    chosen = placed_by(older, frame, 1);
                }
            }
            two_waiting = false;
            if (start_of(chosen) >= first_whole_frame_by(chosen.bit)) continue;
            first = chosen;
            return true;
        }
    }
    return false;
}

// Played backwards, a frame's cells come sync word first, and libltc
// completes it at the word of the frame before it in time: a block that
// holds a backwards frame but not that word (one frame and a sample from a
// boundary, say) gives nothing read as it stands. Read from its end to its
// start, the frame comes forwards and ends in its own word. The block's
// first whole frame in the order it was played starts within a frame of its
// start, so the samples up to two frames and a bit in are turned round, and
// a frame read forwards from them is taken when it starts there. Its word
// starts within a frame and a bit of the block's start.
constexpr double kBitsReadBackwards = 2 * LTC_FRAME_BIT_COUNT + 20;
constexpr double kBitsBeforeBackwardsWord = LTC_FRAME_BIT_COUNT + 4;

struct FreeSamples {
    void operator()(float* p) const noexcept { std::free(p); }
};

Outcome read_backwards(const float* samples, std::uint32_t count, double bit,
                       SMPTETimecode& time) noexcept {
    if (!(bit > 0.0)) return Outcome::none;
    const double most = kBitsReadBackwards * bit;
    const std::uint32_t n = static_cast<double>(count) < most ? count : static_cast<std::uint32_t>(most);
    const std::unique_ptr<float, FreeSamples> turned(
        static_cast<float*>(std::malloc(static_cast<std::size_t>(n) * sizeof(float))));
    if (!turned) return Outcome::out_of_memory;
    std::reverse_copy(samples, samples + n, turned.get());
    Extraction backwards(turned.get(), n, true);
    SMPTETimecode found{};
    const Outcome outcome = backwards.read_block(found);
    if (outcome != Outcome::found) return outcome;
    if (backwards.reported_reverse()) return Outcome::none;  // forwards as played: read already
    // As a block read forwards must hold the first sample of the change
    // after its frame, so must this one (played, the sample after the
    // frame's last): the turned frame's first change lies inside.
    if (backwards.reported_start() < 0.0) return Outcome::none;
    const double start = static_cast<double>(n) - backwards.reported_end();
    if (start >= first_whole_frame_by(bit)) return Outcome::none;
    time = found;
    return Outcome::found;
}

}  // namespace

Outcome first_trusted_frame(const float* samples, std::uint32_t count,
                            SMPTETimecode& time) noexcept {
    double bit = 0.0;
    {
        Extraction extraction(samples, count);
        const Outcome outcome = extraction.read_block(time);
        if (outcome != Outcome::none) return outcome;
        if (!extraction.starts_with_backwards_word(kBitsBeforeBackwardsWord)) return outcome;
        bit = extraction.measured_bit();
    }
    return read_backwards(samples, count, bit, time);
}

}  // namespace ltcextract::detail
