// SPDX-License-Identifier: MIT
// The level changes of everything the decoder is fed, the latest kept in
// order: what a decoded frame's cells are read again from. A change is seen
// where the signal passes a fixed threshold at half the levels the probe
// measured, and placed where it crossed the centre on its way there, between
// two samples: a run's length then says which cell it is to a fraction of a
// sample, even at three samples a bit. Where the signal sat at the centre
// for two samples or more (a drop-out, a splice through silence), the
// crossing could lie anywhere in that stretch: such a change is kept with
// how far it may be off. Each change also keeps the sample that passed the
// threshold: where a distorted recording sags to the centre before every
// edge and creeps across it, that is nearer the edge than the crossing.
#pragma once

#include <cstdint>

#include "edges.h"
#include "probe.h"

namespace ltcextract::detail {

class LevelChanges {
public:
    // Changes kept: a frame has at most 160, and the scan runs a piece (at
    // most one change a sample) ahead of the frames read.
    static constexpr std::uint64_t kKept = 2048;

    void start(const StartProbe& probe, std::int64_t position) noexcept {
        active_ = probe.measured;
        count_ = 0;
        before_[0] = before_[1] = 128;
        history_ = 0;
        opened_at_ = position;
        carried_pulse_ = false;
        click_ = longest_click(probe.bit_length);
        level_high_ = probe.high;
        level_low_ = probe.low;
        last_flat_ = kNone;
        short_run_ = false;
        clicks_taken_ = 0;
        // Where the thresholds are passed a run is as long as between its
        // crossings within a sample or two either side.
        click_by_threshold_ = click_ > 0.0 ? static_cast<std::uint32_t>(click_) + 1 : 0;
        cells_ = CellBounds(probe.bit_length > 0.0 ? probe.bit_length : 1.0, 0.0);
        for (auto& h : held_) h = 0;
        followed_ = 0;
        if (!active_) return;
        // Nearer the centre than an eighth of the way to a threshold is at it.
        const int to_high = high_threshold(probe.high) - 128;
        const int to_low = 128 - low_threshold(probe.low);
        const int eighth = (to_high < to_low ? to_high : to_low) / 8;
        at_centre_ = eighth > 1 ? eighth : 1;
        low_ = low_threshold(probe.low);
        high_ = high_threshold(probe.high);
        scanner_ = EdgeScanner(low_, high_, probe.starts_low, position);
        // A first run of nearly a whole or a half cell is taken as a cell
        // from the block's first sample on (the decoder takes it so too).
        if (probe.cell_at_first_sample) keep(static_cast<double>(position) - 0.5, 0, false, position);
    }

    // Follows the level changes of `count` bytes that start at stream
    // position `position` (the bytes the decoder is fed next). The changes
    // in `known`, where given, are taken instead of being looked for again.
    // A click's samples are set to the level around them in `bytes`, so
    // that the decoder fed them next reads through it as well.
    void feed(std::uint8_t* bytes, std::uint32_t count, std::int64_t position,
              const KnownChanges* known = nullptr) noexcept;

    // How short a run between two centre crossings is, at a bit length, to
    // be taken for a click rather than a level: a third of a half cell, and
    // half a sample either side for where its crossings lie. None below 6
    // samples a bit, where a third of a half cell is less than a sample.
    static double longest_click(double bit_length) noexcept {
        return bit_length >= 6.0 ? bit_length / 6.0 + 0.5 : 0.0;
    }

    // Whether a byte lies past the centre on the side a change `rising` (or
    // falling) goes to, by more than a sample at the centre does: the signal
    // has crossed there, it has not merely reached the centre.
    bool past_centre(std::uint8_t byte, bool rising) const noexcept {
        return rising ? byte > 128 + at_centre_ : byte < 128 - at_centre_;
    }
    // A level change at the last sample fed: the block ended where its last
    // cell had run its length, on an edge that has crossed the centre.
    void assume_change(double position) noexcept {
        keep(position, 0, scanner_.run_pulsed(), static_cast<std::int64_t>(position + 1.0));
    }
    // The level the bytes fed so far ended on, and the sample where the
    // threshold was last passed.
    bool ends_low() const noexcept { return scanner_.is_low(); }
    std::int64_t last_change() const noexcept {
        return count_ > 0 ? static_cast<std::int64_t>(passed_[(count_ - 1) % kKept]) : opened_at_;
    }

    // Changes seen so far, and the first one still kept. Change i (first()
    // <= i < count()) is at(i); their positions rise.
    std::uint64_t count() const noexcept { return count_; }
    std::uint64_t first() const noexcept { return count_ > kKept ? count_ - kKept : 0; }
    double at(std::uint64_t i) const noexcept { return at_[i % kKept]; }
    // Where the signal passed the threshold for change i: between the sample
    // that passed it and the one before.
    double passed_at(std::uint64_t i) const noexcept { return passed_[i % kKept] - 0.5; }
    // How many samples either way change i may lie from at(i): 0 where the
    // signal went through the centre, more where it stayed there.
    int loose(std::uint64_t i) const noexcept { return doubt_[i % kKept] & kLoose; }
    // The signal sat at the centre at one value about change i, two samples
    // or more (a drop-out to digital silence, or edges whose middles a gain
    // far past full scale left as a plateau): where it passed the threshold
    // says no more than where it crossed the centre.
    bool flat(std::uint64_t i) const noexcept { return (doubt_[i % kKept] & kFlat) != 0; }
    // How far change i may lie off along such a plateau.
    int plateau(std::uint64_t i) const noexcept { return flat(i) ? loose(i) : 0; }
    // Whether a change from `from` on may lie along one (the latest such
    // change is kept).
    bool plateaus_from(std::uint64_t from) const noexcept { return last_flat_ != kNone && last_flat_ >= from; }
    // The run that change i ends held a pulse the thresholds did not see as
    // two changes: the signal went more than half way from the centre to
    // the far threshold, then back past its own (a splice in an edge, a
    // click on a quieter stretch than the levels were measured on). It is
    // no cell.
    bool broken(std::uint64_t i) const noexcept { return (doubt_[i % kKept] & kBroken) != 0; }

    // How many samples the signal held past a threshold on one side, none
    // of them off that level, up to the edge of change i (one of the first
    // kHeldRuns: a click may come before the run): where that is longer
    // than a cell, no cell of LTC ends or starts in it.
    static constexpr std::uint64_t kHeldRuns = 3;
    std::uint32_t held_before(std::uint64_t i) const noexcept {
        return i < kHeldRuns && i < followed_ ? held_[i] : 0;
    }

    // Whether every click taken out between `from` and `to` was shorter
    // than `longest`. A click is told from a level at the bit length the
    // block's start was measured at; a frame read through one must find it
    // a click at its own. False where clicks that may lie there are no
    // longer known.
    bool clicks_shorter_than(double from, double to, double longest) const noexcept;
    // Sets the samples of the clicks taken out among `count` bytes from
    // stream position `position` to the level around each, as they were set
    // in the bytes fed: bytes conditioned again for another decoder read
    // through the clicks alike.
    void mend_clicks(std::uint8_t* bytes, std::uint32_t count, std::int64_t position) const noexcept;

    // The kept change nearest `position`, if one lies within `within`
    // samples of it; otherwise count().
    std::uint64_t nearest(double position, double within) const noexcept;
    // The same by where the threshold was passed.
    std::uint64_t nearest_passed(double position, double within) const noexcept;

private:
    // A change's looseness (whole samples, far fewer than kLoose), whether
    // the centre about it was flat, and its run's pulse share a byte.
    static constexpr std::uint8_t kLoose = 0x3f;
    static constexpr std::uint8_t kFlat = 0x40;
    static constexpr std::uint8_t kBroken = 0x80;
    // `passed`: the sample that passed the threshold, in the block (its
    // samples are counted in 32 bits).
    void keep(double position, int loose, bool broken, std::int64_t passed,
              bool flat = false) noexcept {
        const auto samples = static_cast<std::uint8_t>(loose < kLoose ? loose : kLoose);
        at_[count_ % kKept] = position;
        passed_[count_ % kKept] = static_cast<std::uint32_t>(passed);
        doubt_[count_ % kKept] =
            static_cast<std::uint8_t>(samples | (broken ? kBroken : 0) | (flat ? kFlat : 0));
        if (flat) last_flat_ = count_;
        ++count_;
    }
    // The run that ends at change i: from the change before, or from where
    // the decoder's first run began.
    double run_to(std::uint64_t i) const noexcept {
        return at(i) - (i > first() ? at(i - 1) : static_cast<double>(opened_at_) - 0.5);
    }
    // Takes clicks out of the changes kept, now that the next change, at
    // `next`, ends a run that is not shorter than click_: the short runs
    // before it (up to six) lie between two such runs, and each goes into
    // the runs either side of it (a click in the middle of a cell, beside an
    // edge, near a cell's end, or two clicks in one half cell). They go only
    // where one way of taking them all out, and no other, leaves every run
    // a cell. Changes that may lie a sample or more off are no click's.
    void take_out_click(double next, bool rising, std::uint8_t* bytes, std::uint32_t count,
                        std::int64_t position) noexcept;
    // Most runs are not short: the look for clicks starts only after one.
    // `run` is counted from where the last change passed its threshold to
    // where this one did, a sample or two off the run between crossings:
    // the look starts after any run that may be short, and is made at every
    // change after it until one that cannot be.
    bool after_a_short_run(std::uint32_t run) noexcept {
        const bool look = short_run_ && run + 2 >= click_by_threshold_;
        short_run_ = run < click_by_threshold_ + 2 && click_by_threshold_ > 0;
        return look;
    }
    // Takes back changes i and i + 1, a click's, and sets the click's
    // samples among `bytes` to `level`, the level before it.
    void take_back_click(std::uint64_t i, std::uint8_t level, std::uint8_t* bytes,
                         std::uint32_t count, std::int64_t position) noexcept;

    // Measures the samples held at a level before the first kHeldRuns changes
    // among `count` bytes from stream position `position` (those of them
    // in earlier bytes are not counted).
    void follow_first_runs(const std::uint8_t* bytes, std::uint32_t count,
                           std::int64_t position) noexcept;

    template <typename At>
    std::uint64_t nearest_by(double position, double within, At at) const noexcept;

    bool active_ = false;
    EdgeScanner scanner_;
    int at_centre_ = 1;  // this near the centre (in steps of the scale) is at it
    int low_ = 128;      // the thresholds
    int high_ = 128;
    std::uint32_t held_[kHeldRuns] = {};  // samples held at a level before the first changes
    std::uint64_t followed_ = 0;              // of which this many are known
    std::uint64_t count_ = 0;
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};
    double click_ = 0.0;               // runs shorter than this between levels are clicks
    std::uint8_t level_high_ = 255;    // the levels a click's samples are set to
    std::uint8_t level_low_ = 0;
    std::uint64_t last_flat_ = kNone;  // the latest change along a plateau
    std::uint32_t click_by_threshold_ = 0;  // the same between threshold passes, at the most
    bool short_run_ = false;           // a run since the last long one may be a click
    CellBounds cells_{1.0, 1.0};        // what the runs a click is taken out of make
    std::int64_t opened_at_ = 0;       // where the decoder's first run began
    bool carried_pulse_ = false;       // the run a click was taken out of held a pulse
    std::uint8_t before_[2] = {128, 128};  // the last two bytes fed before these, the latest first
    int history_ = 0;                      // of which this many were fed
    double at_[kKept];                     // the kept ones are set
    std::uint32_t passed_[kKept];
    std::uint8_t doubt_[kKept];
    // The latest clicks taken out: where each began and how long it was.
    static constexpr std::uint64_t kClicksKept = 64;
    struct TakenClick {
        double at;
        double length;
        std::uint8_t level;  // the level its samples were set to
    };
    // Sets the samples between a click's crossings, those among `count`
    // bytes from `position`, to `level`.
    static void set_click(double begin, double end, std::uint8_t level, std::uint8_t* bytes,
                          std::uint32_t count, std::int64_t position) noexcept;
    TakenClick clicks_[kClicksKept];  // the latest clicks_taken_ of them are set
    std::uint64_t clicks_taken_ = 0;
};

}  // namespace ltcextract::detail
