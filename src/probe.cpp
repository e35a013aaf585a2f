// SPDX-License-Identifier: MIT
#include "probe.h"

#include <algorithm>

#include "edges.h"
#include "level_changes.h"

namespace ltcextract::detail {
namespace {

constexpr int kCentre = 128;
constexpr double kShortestBit = 2.5;
// Level changes looked at. A run of ones is at most 14 cells (28 half-cell
// runs) in any LTC frame, so 32 complete runs always hold whole cells too.
constexpr int kMaxRuns = 33;
constexpr int kLongestRunOfHalves = 28;
// Bytes scanned between looks at whether there are enough runs.
constexpr std::uint32_t kStep = 256;

// Run lengths between the level changes of the first samples: length[0] is
// the run from sample 0 to the first change.
struct Runs {
    std::uint32_t length[kMaxRuns];
    int count = 0;

    void add(std::uint32_t run) {
        if (count < kMaxRuns) length[count++] = run;
    }
    bool enough() const { return count == kMaxRuns; }
};

// A one is two half runs, so between two whole cells there is always an even
// number of them. Taking halves for wholes, or wholes for halves, breaks that
// somewhere in a few frames' worth of runs.
bool halves_pair_up(const Runs& runs, std::uint32_t longest_half) {
    int wholes = 0;
    int halves = 0;
    for (int i = 1; i < runs.count; ++i) {
        if (runs.length[i] > longest_half) {
            if (wholes > 0 && halves % 2 != 0) return false;
            ++wholes;
            halves = 0;
        } else {
            ++halves;
        }
    }
    return true;
}

// The `n` run lengths in ascending order. They are short at most rates (a
// bit is 3 to 100 samples): counted into a histogram then, sorted otherwise.
void sort_runs(const std::uint32_t* runs, int n, std::uint32_t* sorted) {
    constexpr std::uint32_t kCounted = 256;
    std::uint32_t longest = 0;
    for (int i = 0; i < n; ++i) longest = runs[i] > longest ? runs[i] : longest;
    if (longest >= kCounted) {
        std::copy(runs, runs + n, sorted);
        std::sort(sorted, sorted + n);
        return;
    }
    std::uint8_t times[kCounted] = {};
    for (int i = 0; i < n; ++i) ++times[runs[i]];
    int k = 0;
    for (std::uint32_t length = 0; length <= longest; ++length) {
        for (std::uint8_t t = times[length]; t > 0; --t) sorted[k++] = length;
    }
}

// Runs are whole samples and, at a few samples a bit, a sample of jitter
// makes half and whole cells overlap in length (1-2 and 3-4 at 3.3 samples a
// bit). So every way of splitting the run lengths into halves and wholes is
// tried: among the splits whose halves pair up, the one whose runs lie
// closest to half and whole of the bit length they imply.
double bit_length_of(const Runs& runs, bool halves_must_pair) {
    std::uint32_t sorted[kMaxRuns];
    const int n = runs.count - 1;
    sort_runs(runs.length + 1, n, sorted);

    // With k halves (the k shortest) the error is, for t = total / cells,
    //   sum r^2 - t * (halves + 2 wholes) + t^2 (k / 4 + n - k),
    // from running sums.
    // (Runs within a window of bytes: the sums are exact in whole numbers.)
    std::uint64_t run_sum = 0;
    std::uint64_t square_sum = 0;
    for (int i = 0; i < n; ++i) {
        run_sum += sorted[i];
        square_sum += std::uint64_t{sorted[i]} * sorted[i];
    }
    const double total = static_cast<double>(run_sum);
    const double squares = static_cast<double>(square_sum);
    double best = 0.0;
    double best_error = 0.0;
    double halves = 0.0;
    const int most_halves = n > kLongestRunOfHalves ? n - 1 : n;
    // k runs are halves: sorted[0..k); k == 0 means all are wholes.
    for (int k = 0; k <= most_halves; ++k) {
        if (k > 0) halves += sorted[k - 1];
        if (k > 0 && k < n && sorted[k] == sorted[k - 1]) continue;
        if (halves_must_pair && k > 0 && !halves_pair_up(runs, sorted[k - 1])) continue;
        const double cells = (n - k) + 0.5 * k;
        const double t = total / cells;
        const double wholes = total - halves;
        const double error = squares - t * (halves + 2.0 * wholes) + t * t * (0.25 * k + (n - k));
        // Ties go to fewer halves: a stretch of zeros is longer than any of ones.
        if (best == 0.0 || error < best_error - 1e-9) {
            best = t;
            best_error = error;
        }
    }
    return best;
}

// Runs (after the first) that are neither a half nor a whole cell of `bit`.
int misfits_of(const Runs& runs, double bit) {
    const CellBounds cells(bit, 1.0);
    int misfits = 0;
    for (int i = 1; i < runs.count; ++i) {
        const auto run = static_cast<double>(runs.length[i]);
        misfits += cells.half(run) || cells.whole(run) ? 0 : 1;
    }
    return misfits;
}

// Runs of LTC are never longer than a whole cell and its jitter: two of
// more than twice a bit are another signal's.
constexpr double kForeignRun = 2.0;
constexpr int kForeignRuns = 2;
// Runs after another signal that must all fit one bit length: a few, as
// where the window ends after them (the decoder looks again from there).
constexpr int kFittingRuns = 6;

// Where the runs fit no bit length, the first run from which all the rest
// fit one, after runs that are mostly no cells of it and hold a few too
// long for LTC (hiss or a tone before the LTC; where a few runs are broken
// in LTC, as by crosstalk, most of those before still fit). The bit length
// and the samples before those runs; 0 where there are none.
double bit_length_after_other_runs(const Runs& runs, std::uint32_t& begins) {
    std::uint32_t before = runs.length[0];
    for (int k = 2; k + kFittingRuns <= runs.count; ++k) {
        before += runs.length[k - 1];
        Runs rest;
        rest.add(0);
        for (int i = k; i < runs.count; ++i) rest.add(runs.length[i]);
        const double bit = bit_length_of(rest, true);
        if (bit < kShortestBit || misfits_of(rest, bit) > 0) continue;
        const CellBounds cells(bit, 1.0);
        int foreign = 0;
        int misfits = 0;
        for (int i = 1; i < k; ++i) {
            const auto run = static_cast<double>(runs.length[i]);
            foreign += run > kForeignRun * bit ? 1 : 0;
            misfits += cells.half(run) || cells.whole(run) ? 0 : 1;
        }
        if (foreign < kForeignRuns || 2 * misfits < k - 1) continue;
        begins = before;
        return bit;
    }
    return 0.0;
}

// The side the block starts on. A first sample between the thresholds (the
// silence before LTC starts, the middle of an edge) is on neither: the first
// level the signal reaches then counts as a change, so that the run of
// silence goes with the lead-in and the LTC's first cell starts where the
// signal first reaches a level.
bool first_side_is_low(const std::uint8_t* bytes, std::uint32_t count, int low_threshold,
                       int high_threshold) {
    if (bytes[0] < low_threshold) return true;
    if (bytes[0] > high_threshold) return false;
    for (std::uint32_t i = 1; i < count; ++i) {
        if (bytes[i] < low_threshold) return false;
        if (bytes[i] > high_threshold) return true;
    }
    return bytes[0] < kCentre;
}

}  // namespace

StartProbe probe_start(const std::uint8_t* bytes, std::uint32_t count, std::uint8_t low,
                       std::uint8_t high, KnownChanges* known) noexcept {
    StartProbe probe;
    if (known != nullptr) {
        known->count = 0;
        known->until = 0;
    }
    if (count < 2 || high <= kCentre || low >= kCentre) {
        return probe;
    }
    probe.high = high;
    probe.low = low;
    probe.starts_low = first_side_is_low(bytes, count, low_threshold(low), high_threshold(high));

    Runs runs;
    EdgeScanner scanner(low_threshold(low), high_threshold(high), probe.starts_low, 0);
    std::uint32_t at = 1;
    for (; at < count && !runs.enough(); at += kStep) {
        const std::uint32_t n = count - at < kStep ? count - at : kStep;
        scanner.scan(bytes + at, n, at, [&](std::uint32_t run, std::int64_t change, bool pulsed) {
            runs.add(run);
            if (known != nullptr && change < KnownChanges::kMost) {
                known->pulsed[known->count] = pulsed;
                known->at[known->count++] = static_cast<std::uint16_t>(change);
            }
        });
    }
    if (known != nullptr) {
        // Sample 0 is never a change: the scanner starts on its side.
        const std::uint32_t scanned = at < count ? at : count;
        known->until = scanned < KnownChanges::kMost ? scanned : KnownChanges::kMost;
    }
    // A block shorter than that (a frame or so at low rates) is measured
    // from what it has, if that is a few cells.
    probe.all_runs = runs.enough();
    if (runs.count < 9) {
        return probe;
    }

    probe.bit_length = bit_length_of(runs, true);
    // Where a run or two is broken (crosstalk, a click), no split into
    // halves pairs up and all of them may come out wholes, at a bit length
    // most of them do not fit. Split as they lie, they may fit better.
    int misfits = misfits_of(runs, probe.bit_length);
    if (4 * misfits > runs.count) {
        const double unpaired = bit_length_of(runs, false);
        const int unpaired_misfits = misfits_of(runs, unpaired);
        if (unpaired_misfits < misfits) {
            probe.bit_length = unpaired;
            misfits = unpaired_misfits;
        }
    }
    // Hiss or a tone before LTC that begins in the window: its runs fit no
    // bit length, and the LTC's after them fit one.
    if (runs.count > kFittingRuns + kForeignRuns && 4 * misfits > runs.count) {
        std::uint32_t begins = 0;
        const double after = bit_length_after_other_runs(runs, begins);
        if (after > 0.0) {
            probe.bit_length = after;
            probe.signal_begins = begins;
        }
    }
    // The shortest bit LTC has is 3.3 samples (8 kHz, 30 fps), 2.8 played
    // 20 % fast; runs of a sample or two (a tone near half the rate, which
    // the gain can bring up from a few steps) are no LTC.
    probe.measured = probe.bit_length >= kShortestBit;
    probe.every_run_fits = probe.measured && misfits == 0;

    // A block that starts on a frame boundary (a host reading in whole
    // frames) starts with a whole cell or the first half of a one.
    // The first sample must be at a level: a run that starts in a drop-out
    // or between the thresholds is no cell.
    const CellBounds cells(probe.bit_length, 1.0);  // a run of whole samples
    const auto cell = [&](double run) { return cells.half(run) || cells.whole(run); };
    double first = runs.length[0];
    // A click in that cell (a run shorter than a third of a half cell, with
    // the cell's level after it) is no change: the cell goes on through it,
    // as the level changes read it. Between where the thresholds are passed
    // a click's run is a sample or so longer than between its crossings.
    const double click = LevelChanges::longest_click(probe.bit_length) + 1.0;
    if (runs.count >= 3 && !cell(first) && runs.length[1] < click &&
        cell(first + runs.length[1] + runs.length[2])) {
        first += runs.length[1] + runs.length[2];
    }
    probe.first_run = static_cast<std::uint32_t>(first);
    const bool at_a_level = bytes[0] < low_threshold(low) || bytes[0] > high_threshold(high);
    probe.cell_at_first_sample = at_a_level && cell(first);
    return probe;
}

}  // namespace ltcextract::detail
