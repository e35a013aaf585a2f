// SPDX-License-Identifier: MIT
#include "cell_reading.h"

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

// The run that change k ends, and how far either way its length may be
// off: the looseness of its two changes below kCoarseBitLength samples a
// bit, where a sample decides the kind; at longer bits the bounds' slack of
// a sample and more covers that (and a distorted recording's sag to the
// centre before each edge would otherwise count against it). A run a pulse
// broke is no cell at all.
struct Run {
    double length = 0.0;
    double loose = 0.0;
    bool broken = false;
};
Run run_at(const LevelChanges& changes, std::uint64_t k, bool coarse) noexcept {
    Run r;
    r.length = changes.at(k) - changes.at(k - 1);
    r.broken = changes.broken(k);
    if (coarse) r.loose = changes.loose(k) + changes.loose(k - 1);
    return r;
}
bool is_whole(const CellBounds& bounds, const Run& r) noexcept {
    if (r.broken) return false;
    if (r.loose == 0.0) return bounds.whole(r.length);
    return bounds.whole(r.length - r.loose) && bounds.whole(r.length + r.loose);
}
bool is_half(const CellBounds& bounds, const Run& r) noexcept {
    if (r.broken) return false;
    if (r.loose == 0.0) return bounds.half(r.length);
    return bounds.half(r.length - r.loose) && bounds.half(r.length + r.loose);
}

// The 80 cells that end at change `last`: regular when every run is a half
// or a whole cell and the last 16 are the sync word of the direction; the
// same when they are libltc's frame besides.
CellReading read_back_from(const LevelChanges& changes, std::uint64_t last, const CellBounds& bounds,
                           const Cells& frame) noexcept {
    CellReading reading;
    const std::uint64_t first_kept = changes.first();
    std::uint64_t k = last;
    bool same = true;
    for (int cell = kBits - 1; cell >= 0; --cell) {
        if (k < first_kept + 1) return reading;
        int value = 0;
        const Run run = run_at(changes, k, bounds.coarse);
        if (is_whole(bounds, run)) {
            k -= 1;
        } else if (is_half(bounds, run) && k >= first_kept + 2 &&
                   is_half(bounds, run_at(changes, k - 1, bounds.coarse))) {
            value = 1;
            k -= 2;
        } else {
            return reading;
        }
        const int libltc = frame.bit[cell];
        // The sync word is the same in every frame of a direction.
        if (cell >= 64 && value != libltc) return reading;
        same = same && value == libltc;
    }
    reading.regular = true;
    reading.same = same;
    reading.start = changes.at(k);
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
