// SPDX-License-Identifier: MIT
#include "cell_reading.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace ltcextract::detail {
namespace {

constexpr int kBits = LTC_FRAME_BIT_COUNT;

// A frame's 80 bits as the signal carries them, in time order. libltc
// stores a backwards frame's data bits reversed and its sync word as it
// came: in time order that is data bit 63 first, then the backwards sync
// word 1011111111111100.
struct Cells {
    std::uint8_t bit[kBits];

    Cells(const LTCFrame& frame, bool reverse) noexcept {
        std::uint8_t bytes[sizeof(LTCFrame)];
        std::memcpy(bytes, &frame, sizeof bytes);
        const auto stored = [&](int i) {
            return static_cast<std::uint8_t>((bytes[i >> 3] >> (i & 7)) & 1);
        };
        constexpr std::uint16_t kBackwardSync = 0xBFFC;  // oldest bit first, as the MSB
        for (int cell = 0; cell < kBits; ++cell) {
            if (!reverse) {
                bit[cell] = stored(cell);
            } else if (cell < 64) {
                bit[cell] = stored(63 - cell);
            } else {
                bit[cell] = static_cast<std::uint8_t>((kBackwardSync >> (15 - (cell - 64))) & 1);
            }
        }
    }
};

// A run at three quarters of a bit, between the longest half and the
// shortest whole, is either: at three to five samples a bit the encoder's
// sample grid puts halves at 0.72 of a bit, and a little noise moves them
// past the split. It is read as whichever kind lets the cells around it
// pair up, provided one split still separates every run read as a half
// from every run read as a whole; a frame with more such runs than this is
// not read.
constexpr int kMostSplitRuns = 8;

class BackReader {
public:
    BackReader(const LevelChanges& changes, const CellBounds& bounds, const Cells& frame) noexcept
        : changes_(changes), bounds_(bounds), frame_(frame), first_kept_(changes.first()) {}

    // The reading of the cells before `cell` (read back from change `k`),
    // with the longest split run read as a half so far and the shortest
    // read as a whole: a regular one where there is one, the same as
    // libltc's where there is one.
    struct Path {
        bool regular = false;
        bool same = false;
        std::uint64_t k = 0;
    };

    Path read(std::uint64_t k, int cell, bool same, double longest_half, double shortest_whole,
              int splits) const noexcept {
        for (; cell >= 0; --cell) {
            if (k < first_kept_ + 1) return {};
            const double run = run_at(k);
            const bool run_split = split(run);
            const bool may_be_whole = bounds_.whole(run) || (run_split && run > longest_half);
            const bool paired_run = k >= first_kept_ + 2;
            const double before = paired_run ? run_at(k - 1) : 0.0;
            const bool before_split = paired_run && split(before);
            const bool may_be_one =
                paired_run && (bounds_.half(run) || (run_split && run < shortest_whole)) &&
                (bounds_.half(before) || (before_split && before < shortest_whole));
            if (may_be_whole && may_be_one) {
                // Both readings hold here: each is followed to the end.
                if (splits + 1 + (run_split && before_split ? 1 : 0) > kMostSplitRuns) return {};
                const Path as_zero =
                    take(k - 1, cell, 0, same, longest_half,
                         run_split ? std::min(shortest_whole, run) : shortest_whole, splits + 1);
                if (as_zero.same) return as_zero;
                double half = longest_half;
                if (run_split) half = std::max(half, run);
                if (before_split) half = std::max(half, before);
                const Path as_one = take(k - 2, cell, 1, same, half, shortest_whole, splits + 1);
                if (as_one.same || !as_zero.regular) return as_one;
                return as_zero;
            }
            int value = 0;
            if (may_be_whole) {
                if (run_split) {
                    if (++splits > kMostSplitRuns) return {};
                    shortest_whole = std::min(shortest_whole, run);
                }
                k -= 1;
            } else if (may_be_one) {
                if (run_split || before_split) {
                    splits += (run_split ? 1 : 0) + (before_split ? 1 : 0);
                    if (splits > kMostSplitRuns) return {};
                    if (run_split) longest_half = std::max(longest_half, run);
                    if (before_split) longest_half = std::max(longest_half, before);
                }
                value = 1;
                k -= 2;
            } else {
                return {};
            }
            if (!matches_sync(cell, value)) return {};
            same = same && value == frame_.bit[cell];
        }
        return Path{true, same, k};
    }

private:
    Path take(std::uint64_t k, int cell, int value, bool same, double longest_half,
              double shortest_whole, int splits) const noexcept {
        if (!matches_sync(cell, value)) return {};
        return read(k, cell - 1, same && value == frame_.bit[cell], longest_half, shortest_whole,
                    splits);
    }
    // The sync word is the same in every frame of a direction.
    bool matches_sync(int cell, int value) const noexcept {
        return cell < 64 || value == frame_.bit[cell];
    }
    double run_at(std::uint64_t k) const noexcept { return changes_.at(k) - changes_.at(k - 1); }
    bool split(double run) const noexcept {
        return run >= bounds_.half_high && run <= bounds_.whole_low;
    }

    const LevelChanges& changes_;
    const CellBounds& bounds_;
    const Cells& frame_;
    std::uint64_t first_kept_;
};

// The 80 cells that end at change `last`: regular when every run is a half
// or a whole cell and the last 16 are the sync word of the direction; the
// same when they are libltc's frame besides.
CellReading read_back_from(const LevelChanges& changes, std::uint64_t last, const CellBounds& bounds,
                           const Cells& frame) noexcept {
    const BackReader reader(changes, bounds, frame);
    const BackReader::Path path = reader.read(last, kBits - 1, true, 0.0, 1e300, 0);
    CellReading reading;
    if (!path.regular) return reading;
    reading.regular = true;
    reading.same = path.same;
    reading.start = changes.at(path.k);
    reading.end = changes.at(last);
    reading.last = last;
    return reading;
}

// Runs between changes placed at centre crossings are exact to a fraction
// of a sample where edges are slow, to a sample where they are hard.
constexpr double kPlacement = 1.0;

}  // namespace

// libltc places a frame's end within a sample or two (and the decoder's
// step) of the level change that ended it; at a few samples a bit other
// changes lie as near, so each change near it is tried, the nearest first. Only a change that ends a
// sync word in the signal reads back as a frame.
CellReading read_cells_again(const LevelChanges& changes, double sync_end, double step, double bit,
                             bool reverse, const LTCFrame& frame) noexcept {
    const double within = 0.25 * bit + 2.0 + step;
    const std::uint64_t nearest = changes.nearest(sync_end, within);
    if (nearest == changes.count()) return CellReading{};
    const CellBounds bounds(bit, kPlacement);
    const Cells expected(frame, reverse);
    CellReading best = read_back_from(changes, nearest, bounds, expected);
    for (std::uint64_t away = 1; !best.same && away <= 2; ++away) {
        for (const std::uint64_t i : {nearest - away, nearest + away}) {
            if (best.same || i < changes.first() || i >= changes.count()) continue;
            const double d = changes.at(i) - sync_end;
            if (d > within || d < -within) continue;
            const CellReading reading = read_back_from(changes, i, bounds, expected);
            if (reading.same || (reading.regular && !best.regular)) best = reading;
        }
    }
    if (!best.regular) return best;
    // Read again at the bit length the 80 cells themselves span (to an
    // eightieth of a sample): the measured one can be a percent or two off,
    // which moves three quarters of a bit by a tenth of a sample, enough at
    // three or four samples a bit to take a run for the other kind of cell.
    const double own_bit = (best.end - best.start) / kBits;
    return read_back_from(changes, best.last, CellBounds(own_bit, kPlacement), expected);
}

bool even_parity(const LTCFrame& frame) noexcept {
    std::uint8_t bytes[sizeof(LTCFrame)];
    std::memcpy(bytes, &frame, sizeof bytes);
    std::uint8_t folded = 0;
    for (int i = 0; i < kBits / 8; ++i) folded ^= bytes[i];
    folded ^= folded >> 4;
    folded ^= folded >> 2;
    folded ^= folded >> 1;
    return (folded & 1) == 0;
}

}  // namespace ltcextract::detail
