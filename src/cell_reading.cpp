// SPDX-License-Identifier: MIT
#include "cell_reading.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>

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
// A change along a plateau at the centre (a drop-out to digital silence, or
// edges whose middles a gain far past full scale left flat) may lie at
// either end of it, whatever the bit length; `plateaus`: there may be such
// changes about k (there are seldom any, and a run is read faster without).
template <typename Changes>
Run run_at(const Changes& changes, std::uint64_t k, bool coarse, bool plateaus = true) noexcept {
    Run r;
    r.length = changes.at(k) - changes.at(k - 1);
    r.broken = changes.broken(k);
    if (coarse) {
        r.loose = changes.loose(k) + changes.loose(k - 1);
    } else if (plateaus) {
        r.loose = changes.plateau(k) + changes.plateau(k - 1);
    }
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

// Two runs of which one is no cell alone, but two whole cells together: the
// edge between two zeros displaced (a distorted recording), the runs' sum two
// bits as closely as a whole cell's is one, each past the band about three
// quarters of a bit that is neither kind (a splice leaves a run there) and
// within 1.4 bits. Not where a sample decides a cell's kind.
bool displaced_edge(const CellBounds& bounds, const Run& a, const Run& b) noexcept {
    if (bounds.coarse || a.broken || b.broken) return false;
    const double bit = bounds.bit;
    const double shorter = a.length < b.length ? a.length : b.length;
    const double longer = a.length < b.length ? b.length : a.length;
    const double sum = a.length + b.length;
    return shorter > bounds.split_high && longer <= 1.4 * bit && sum > bit + bounds.whole_low &&
           sum <= bit + bounds.whole_high;
}

// The bit lengths, as shares of the one measured, the cells are read at
// besides below 4.5 samples a bit, from 3.8 on. Shorter (8 kHz at 30 fps)
// a half cell's run is one or two samples and a whole one's three or four:
// none lies near the split but for a crossing a sample stretch may place
// anywhere, and there a run of two and a half samples at the block's start
// is what the split must leave neither.
constexpr double kCoarseBitScales[] = {0.97, 1.03};
constexpr double kShortestScaledBit = 3.8;

// The 80 cells that end at change `last`: regular when every run is a half
// or a whole cell and the last 16 are the sync word of the direction; the
// same when they are libltc's frame besides.
// A run whose changes may lie elsewhere is held to `loose_bounds` (the
// measured bit length's) when given.
template <bool kPlateaus, typename Changes>
CellReading read_back_over(const Changes& changes, std::uint64_t last, const CellBounds& bounds,
                           const Cells& frame, const CellBounds* loose_bounds) noexcept {
    const auto bounds_for = [&](const Run& r) -> const CellBounds& {
        return loose_bounds != nullptr && r.loose > 0.0 ? *loose_bounds : bounds;
    };
    CellReading reading;
    const std::uint64_t first_kept = changes.first();
    std::uint64_t k = last;
    bool same = true;
    bool displaced = false;   // the run at k is the earlier of a displaced edge's two
    bool after_whole = false;  // the cell just read was the whole run at k + 1
    for (int cell = kBits - 1; cell >= 0; --cell) {
        if (k < first_kept + 1) return reading;
        int value = 0;
        const Run run = run_at(changes, k, bounds.coarse, kPlateaus);
        const bool was_after_whole = after_whole;
        after_whole = false;
        if (displaced) {
            displaced = false;
            k -= 1;
        } else if (is_whole(bounds_for(run), run)) {
            k -= 1;
            after_whole = true;
        } else if (is_half(bounds_for(run), run) && k >= first_kept + 2 &&
                   is_half(bounds_for(run_at(changes, k - 1, bounds.coarse, kPlateaus)),
                           run_at(changes, k - 1, bounds.coarse, kPlateaus))) {
            value = 1;
            k -= 2;
        } else if (!bounds.coarse && was_after_whole &&
                   displaced_edge(bounds, run, run_at(changes, k + 1, false))) {
            // A zero too long, and the zero after it short: a displaced edge.
            k -= 1;
        } else if (!bounds.coarse && cell > 0 && k >= first_kept + 2 &&
                   displaced_edge(bounds, run, run_at(changes, k - 1, false))) {
            // A run no cell alone, two zeros with the run before it.
            displaced = true;
            k -= 1;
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
    reading.first = k;
    reading.last = last;
    return reading;
}
// A frame's 80 cells are 160 runs at the most: where none of the changes
// that far back lies along a plateau, the runs are read without looking.
template <typename Changes>
CellReading read_back_from(const Changes& changes, std::uint64_t last, const CellBounds& bounds,
                           const Cells& frame, const CellBounds* loose_bounds = nullptr) noexcept {
    return changes.plateaus_from(last >= 2 * kBits ? last - 2 * kBits : 0)
               ? read_back_over<true>(changes, last, bounds, frame, loose_bounds)
               : read_back_over<false>(changes, last, bounds, frame, loose_bounds);
}

// Hysteresis about the mean: little, as libltc's own slicer has near the
// centre of its scale after a run, and read at three.
constexpr float kSharesOfSwing[] = {0.025f, 0.03125f, 0.0375f};

// A click or a run at three quarters of a bit makes libltc read a bit or
// two too many or too few.
constexpr int kMostBitsOff = 2;
// The sync word before a frame is looked for this many bits either side of
// a frame's length before the frame's end.
constexpr double kHeadSearchBits = 1.5;
// A stretch that far from a whole number of cells is not a count of them,
// nor one longer than a click or a short drop-out breaks.
constexpr double kLeastCellOff = 0.4;
constexpr int kMostCellsBetween = 8;
constexpr int kSyncWordCells = 16;
// Crosstalk 10 dB below the LTC can break a whole cell into two halves in
// a reading from the level changes, or join two; not three cells of a frame.
constexpr int kCellsMisreadByCrosstalk = 2;
constexpr int kCellsMisreadInAWholeFrame = 2 * kCellsMisreadByCrosstalk;
// A click in a frame's first cells leaves only these before it: too few to
// show libltc's bits moved, and one of them that differs says so.
constexpr int kFewCellsCompared = 3;

// Runs between changes placed at centre crossings are exact to a fraction
// of a sample where edges are slow, to a sample where they are hard.
constexpr double kPlacement = 1.0;
// Where changes are placed in whole samples, at the threshold, a run within
// a sample of three quarters of a bit is neither kind of cell.
constexpr double kSplitAtThresholds = 1.0;

// The cells that end at change `last`, read with cells of `bit` samples.
// Below 4.5 samples a bit the sample grid makes a half cell's run up to a
// sample longer than half a bit (three samples at 4.2 a bit, 0.72 of it),
// a few hundredths of a sample from three quarters of a bit: from 3.8
// samples a bit the cells are read with the split 3 % either side of it too, and the first
// reading that is libltc's frame is taken (or else the first regular one).
template <typename Changes>
CellReading read_cells_at(const Changes& changes, std::uint64_t last, double bit,
                          const Cells& expected, double split) noexcept {
    const CellBounds bounds(bit, kPlacement, split);
    CellReading reading = read_back_from(changes, last, bounds, expected);
    if (reading.same || !bounds.coarse || bit < kShortestScaledBit) return reading;
    for (const double scale : kCoarseBitScales) {
        CellBounds scaled(bit * scale, kPlacement, split);
        scaled.coarse = true;
        const CellReading r = read_back_from(changes, last, scaled, expected, &bounds);
        if (r.same) return r;
        if (r.regular && !reading.regular) reading = r;
    }
    return reading;
}

// How far from libltc's end of a frame, fed every `step`-th sample, the
// change that ends its cells may lie (see read_cells_again).
double libltc_end_within(double bit, double step) noexcept { return 0.25 * bit + 2.0 + 3.0 * step; }

// Calls `visit(i)` for the kept changes within `within` of `position`: the
// nearest first, then the one before it and the one after, then the next
// two out, until `visit` returns true.
template <typename Changes, typename Visit>
void each_change_near(const Changes& changes, double position, double within, Visit visit) noexcept {
    const std::uint64_t nearest = changes.nearest(position, within);
    if (nearest == changes.count()) return;
    for (const std::uint64_t i : {nearest, nearest - 1, nearest + 1, nearest - 2, nearest + 2}) {
        if (i < changes.first() || i >= changes.count()) continue;
        const double d = changes.at(i) - position;
        if (d > within || d < -within) continue;
        if (visit(i)) return;
    }
}

// The cells of the frame that ends at the change nearest `sync_end`, or at
// one of the two either side of it within `within`: the first of them that
// reads back as libltc's frame, else the first regular one. Read again at
// the bit length the 80 cells themselves span (to an eightieth of a
// sample): the measured one can be a percent or two off, which moves three
// quarters of a bit by a tenth of a sample, enough at three or four samples
// a bit to take a run for the other kind of cell.
template <typename Changes>
CellReading read_near(const Changes& changes, double sync_end, double within, double bit,
                      const Cells& expected, double split = kSplitAtCrossings) noexcept {
    const std::uint64_t nearest = changes.nearest(sync_end, within);
    if (nearest == changes.count()) return CellReading{};
    CellReading best = read_cells_at(changes, nearest, bit, expected, split);
    for (std::uint64_t away = 1; !best.same && away <= 2; ++away) {
        for (const std::uint64_t i : {nearest - away, nearest + away}) {
            if (best.same || i < changes.first() || i >= changes.count()) continue;
            const double d = changes.at(i) - sync_end;
            if (d > within || d < -within) continue;
            const CellReading reading = read_cells_at(changes, i, bit, expected, split);
            if (reading.same || (reading.regular && !best.regular)) best = reading;
        }
    }
    if (!best.regular) return best;
    const double own_bit = (best.end - best.start) / kBits;
    return read_cells_at(changes, best.last, own_bit, expected, split);
}

// Two halves of a one span a whole cell between them. Below
// kCoarseBitLength a half is one or two samples, and the bounds take runs
// from a sixth of a bit to three quarters: the pieces of a cell a click
// split pair up as halves too, but fall short of a cell together.
bool halves_make_a_cell(const CellBounds& bounds, const Run& a, const Run& b) noexcept {
    return bounds.whole(a.length + b.length) || bounds.whole(a.length + b.length - a.loose - b.loose) ||
           bounds.whole(a.length + b.length + a.loose + b.loose);
}

// The cell that starts at change `k` read forwards: 0 for a whole run, 1 for
// two halves (`k` then moves past it); -1 where the runs are no cell.
template <typename Changes>
int cell_from(const Changes& changes, std::uint64_t& k, const CellBounds& bounds) noexcept {
    if (k + 1 >= changes.count()) return -1;
    const Run run = run_at(changes, k + 1, bounds.coarse);
    if (is_whole(bounds, run)) {
        k += 1;
        return 0;
    }
    if (!is_half(bounds, run) || k + 2 >= changes.count()) return -1;
    const Run second = run_at(changes, k + 2, bounds.coarse);
    if (!is_half(bounds, second) || !halves_make_a_cell(bounds, run, second)) return -1;
    k += 2;
    return 1;
}

// The cell that ends at change `k` read backwards, as cell_from.
template <typename Changes>
int cell_before(const Changes& changes, std::uint64_t& k, const CellBounds& bounds) noexcept {
    if (k < changes.first() + 1) return -1;
    const Run run = run_at(changes, k, bounds.coarse);
    if (is_whole(bounds, run)) {
        k -= 1;
        return 0;
    }
    if (!is_half(bounds, run) || k < changes.first() + 2) return -1;
    const Run first = run_at(changes, k - 1, bounds.coarse);
    if (!is_half(bounds, first) || !halves_make_a_cell(bounds, first, run)) return -1;
    k -= 2;
    return 1;
}

// Whether change `k` ends the 16 cells of a sync word (the direction's:
// `frame`'s last 16).
template <typename Changes>
bool ends_sync_word(const Changes& changes, std::uint64_t k, const CellBounds& bounds,
                    const Cells& frame) noexcept {
    for (int cell = kBits - 1; cell >= kBits - 16; --cell) {
        if (cell_before(changes, k, bounds) != frame.bit[cell]) return false;
    }
    return true;
}

// Whether `n` cells read at a frame's start are libltc's bits from there
// (`libltc`, at least `n` of them) a bit or two off, and not libltc's:
// compared where they overlap (a cell at least).
bool bits_off(const std::uint8_t* read, int n, const std::uint8_t* libltc) noexcept {
    bool same = true;
    for (int i = 0; i < n; ++i) same = same && read[i] == libltc[i];
    if (same) return false;
    for (int shift = 1; shift <= kMostBitsOff; ++shift) {
        if (n <= shift) break;
        bool later = true, earlier = true;
        for (int i = 0; i + shift < n; ++i) {
            later = later && read[i + shift] == libltc[i];
            earlier = earlier && read[i] == libltc[i + shift];
        }
        if (later || earlier) return true;
    }
    return false;
}

// Cells read one way from a change to the first run that is no cell. The
// last one read may be made of a broken cell's runs; those before it are
// sure, and span `sure_span` samples from the change read from to
// `sure_to`.
struct CellsToABreak {
    int cells = 0;
    double from = 0.0;  // the change read from
    double sure_to = 0.0;
    double sure_span = 0.0;
    int to_mark = 0;  // cells read forwards to the change at `mark`, where one ends there
    double reached = 0.0;  // the far end of the last cell read
    int sure() const noexcept { return cells - 1; }
};

// The cells read forwards from change `k` (at most `most`) into `read`, and
// how many end at the change at `mark`.
template <typename Changes>
CellsToABreak cells_forwards_to_a_break(const Changes& changes, std::uint64_t k,
                                        const CellBounds& bounds, std::uint8_t* read,
                                        int most, double mark = -1.0e300) noexcept {
    CellsToABreak forwards;
    const std::uint64_t from = k;
    std::uint64_t last_start = k;  // where the last cell read starts
    for (; forwards.cells < most; ++forwards.cells) {
        const std::uint64_t at = k;
        const int value = cell_from(changes, k, bounds);
        if (value < 0) break;
        last_start = at;
        read[forwards.cells] = static_cast<std::uint8_t>(value);
        if (changes.at(k) == mark) forwards.to_mark = forwards.cells + 1;
    }
    forwards.from = changes.at(from);
    forwards.reached = changes.at(k);
    forwards.sure_to = changes.at(last_start);
    forwards.sure_span = forwards.sure_to - forwards.from;
    return forwards;
}

// The first cells of a frame that starts near `start`, where the sync word
// of the one before it ends: from there they are read forwards for as long
// as they are cells (up to its sync word), and compared with libltc's.
// Nothing where no sync word ends there.
template <typename Changes>
std::optional<bool> head_after_sync_word_bits_off(const Changes& changes, double start,
                                                  const CellBounds& bounds,
                                                  const Cells& expected) noexcept {
    const double within = kHeadSearchBits * bounds.bit;
    const std::uint64_t nearest = changes.nearest(start, within);
    if (nearest == changes.count()) return std::nullopt;
    // At most two changes a bit.
    const auto reach = static_cast<std::uint64_t>(2.0 * kHeadSearchBits) + 1;
    const std::uint64_t from = nearest >= changes.first() + reach ? nearest - reach : changes.first();
    for (std::uint64_t i = from; i <= nearest + reach && i < changes.count(); ++i) {
        const double d = changes.at(i) - start;
        if (d > within || d < -within || !ends_sync_word(changes, i, bounds, expected)) continue;
        std::uint8_t read[kBits - 16];
        return bits_off(read, cells_forwards_to_a_break(changes, i, bounds, read, kBits - 16).cells,
                        expected.bit);
    }
    return std::nullopt;
}

// The cells of the frame whose sync word ends at the change nearest `end`
// (or one of two either side within `within`), read back from there.
template <typename Changes>
std::optional<CellsToABreak> cells_back_to_a_break(const Changes& changes, double end, double within,
                                                   const CellBounds& bounds, const Cells& expected,
                                                   std::uint8_t* values = nullptr) noexcept {
    std::optional<CellsToABreak> found;
    each_change_near(changes, end, within, [&](std::uint64_t i) {
        if (!ends_sync_word(changes, i, bounds, expected)) return false;
        CellsToABreak back;
        std::uint64_t k = i;
        std::uint64_t last_end = i;  // where the last cell read ends
        for (; back.cells < kBits; ++back.cells) {
            const std::uint64_t at = k;
            const int value = cell_before(changes, k, bounds);
            if (value < 0) break;
            if (values != nullptr) values[back.cells] = static_cast<std::uint8_t>(value);
            last_end = at;
        }
        back.from = changes.at(i);
        back.reached = changes.at(k);
        back.sure_to = changes.at(last_end);
        back.sure_span = back.from - back.sure_to;
        found = back;
        return true;
    });
    return found;
}

// How many cells lie between the furthest of the readings forwards from the
// first few changes (`first` and `next` from the first two, made already)
// and the reading back from the frame's sync word (`back`), at the measured
// bit length; 0 where there is no sure cell to measure from.
template <typename Changes>
double cells_unread_between(const Changes& changes, const CellsToABreak& first,
                            const CellsToABreak& next, const CellsToABreak& after_clicks,
                            const CellsToABreak& back, const CellBounds& bounds) noexcept {
    double furthest = -1.0;
    const auto reach = [&](const CellsToABreak& forwards) {
        if (forwards.sure() >= 1 && forwards.sure_to > furthest) furthest = forwards.sure_to;
    };
    reach(first);
    reach(next);
    reach(after_clicks);
    // The block's first runs may be a broken cell, a click or the tail of
    // one: the cells go on from a change or three later.
    constexpr std::uint64_t kFirstChangesTried = 4;
    std::uint8_t read[kBits + 16];
    for (std::uint64_t k = 2; k < kFirstChangesTried && k + 1 < changes.count(); ++k) {
        reach(cells_forwards_to_a_break(changes, k, bounds, read, kBits + 16));
    }
    if (furthest < 0.0 || back.sure() < 1) return 0.0;
    return (back.sure_to - furthest) / bounds.bit;
}

// Where the block opens on a burst of clicks (runs of a sample or so that
// no cell is read forwards from, at the first two changes), the cells read
// forwards from the first change after it that they are read from: the
// third or the fourth, or one further within kClickBits of the first
// change; none where there is none.
constexpr double kClickBits = 3.0;
template <typename Changes>
CellsToABreak cells_after_clicks(const Changes& changes, const CellBounds& bounds,
                                 std::uint8_t* read, int most, double mark) noexcept {
    constexpr std::uint64_t kFirstChangesTried = 4;
    const double clicks_end = changes.at(0) + kClickBits * bounds.bit;
    for (std::uint64_t k = 2; k + 1 < changes.count(); ++k) {
        if (k >= kFirstChangesTried && changes.at(k) > clicks_end) break;
        const CellsToABreak forwards = cells_forwards_to_a_break(changes, k, bounds, read, most, mark);
        if (forwards.sure() >= 1) return forwards;
    }
    return CellsToABreak{};
}

// The first frame the decoder met, counted: the frame starts where the sure
// cells read forwards (`forwards`, their values in `read`), those read back
// from its sync word (`back`) and those between them (a whole number, at the
// bit length the sure ones span) come to 80: at the decoder's first change,
// within the sync word before the frame, or further on where no sync word
// lies before it. Below kShortestScaledBit, where the reading forwards goes
// on past the cells read back (a run that is either kind, taken the other
// way by each), it is counted to where they end instead. Its cells from
// there are compared with libltc's: counted so, from a change that starts a
// cell, they are the frame's. Where they are libltc's bits moved, or differ
// from them in more cells than music under the LTC makes this reading take
// for the other kind (or in any, of the few a click in the frame's first
// cells leaves), libltc read another frame there. Nothing where the cells
// between are many, or not a whole number of them.
std::optional<bool> counted_head_bits_off(const CellsToABreak& forwards, const std::uint8_t* read,
                                          const CellsToABreak& back, const CellBounds& bounds,
                                          const Cells& expected) noexcept {
    // Cells from the reading forwards to the cells read back, and between.
    int sure = forwards.sure();
    int whole = 0;
    const bool through = bounds.bit < kShortestScaledBit && forwards.to_mark > 0;
    if (through) {
        sure = forwards.to_mark;
    } else {
        const double bit = (forwards.sure_span + back.sure_span) / (forwards.sure() + back.sure());
        const double between = (back.sure_to - forwards.sure_to) / bit;
        // A half cell alone between the readings: a cell of the frame is
        // broken, and libltc took its runs one way or another.
        const bool fine = bounds.bit < kShortestScaledBit;
        if (fine && std::fabs(between - 0.5) < kLeastCellOff - 0.2) return true;
        whole = static_cast<int>(std::lround(between));
        if (whole < 1 || whole > kMostCellsBetween || std::fabs(between - whole) > kLeastCellOff) {
            return std::nullopt;
        }
    }
    // Cells read before the frame starts; fewer than none where the block's
    // start cut into it (or broke its first cells).
    const int counted = sure + whole + back.sure();
    const int skipped = counted - kBits;
    const int from = skipped > 0 ? skipped : 0;
    const int cut = skipped < 0 ? -skipped : 0;
    // Sure cells end before the break, and the cells read back after it; a
    // reading forwards that goes on past them is compared to the frame's end.
    const int read_to = through ? (forwards.sure() < counted ? forwards.sure() : counted) : sure;
    const int compared = read_to - from;
    if (compared < 1) return std::nullopt;
    // Within a sync word's length, those before it are the tail of the sync
    // word before it. Further on no sync word lies before the frame (it
    // would have been read from): libltc read on from the decoder's first
    // change.
    for (int i = 0; i < skipped && skipped <= 16; ++i) {
        if (read[i] != expected.bit[kBits - skipped + i]) return std::nullopt;
    }
    int differ = 0;
    for (int i = 0; i < compared; ++i) differ += read[from + i] != expected.bit[cut + i] ? 1 : 0;
    // Read forwards through a whole frame at a few samples a bit, noise 20
    // dB down pairs a few halves wrongly; a bit too many or too few that
    // libltc read moves every cell between it and the next long run.
    if (through) return differ > kCellsMisreadInAWholeFrame;
    return differ > kCellsMisreadByCrosstalk || (differ > 0 && compared <= kFewCellsCompared) ||
           bits_off(read + from, compared, expected.bit + cut);
}

// The same for the first frame the decoder met, with no sync word before
// it: the decoder took the first change as the start of a cell, read on
// from it and kept the last 80 bits before the sync word. Its cells are
// read forwards from that change, and back from the sync word, each to the
// run that is no cell, and counted (counted_head_bits_off).
template <typename Changes>
std::optional<bool> first_frame_head_bits_off(const Changes& changes, double end, double within,
                                              const CellBounds& bounds,
                                              const Cells& expected) noexcept {
    if (changes.first() != 0 || changes.count() < 2) return std::nullopt;
    const auto found_back = cells_back_to_a_break(changes, end, within, bounds, expected);
    const bool fine = bounds.bit < kShortestScaledBit;
    if (!found_back && !fine) return std::nullopt;
    // Below kShortestScaledBit, where no sync word ends there (a run at three
    // quarters of a bit in it), the cells are counted from the frame's end.
    CellsToABreak to_end;
    to_end.cells = 2;
    to_end.from = to_end.sure_to = end;
    const CellsToABreak* back = found_back ? &*found_back : &to_end;
    // The frame, and the sync word's cells before it that the decoder read,
    // from the first change or, where the block starts inside a cell that
    // the decoder took the run before the next change for, from that one:
    // from there the cells go on further.
    constexpr int kMost = kBits + 16;
    std::uint8_t from_first[kMost], from_next[kMost];
    // Where a reading forwards goes on past the cells read back (a run that
    // is either kind, taken the other way by each), it is counted to where
    // they end.
    const double mark = back->sure_to;
    const CellsToABreak first = cells_forwards_to_a_break(changes, 0, bounds, from_first, kMost, mark);
    const CellsToABreak next = cells_forwards_to_a_break(changes, 1, bounds, from_next, kMost, mark);
    const bool read_next = next.cells > first.cells;
    // Where neither is read from at a few samples a bit, the decoder read
    // through a burst of clicks at the block's start; the frame's cells go
    // on after it. (At more, crosstalk breaks the first runs as well, and
    // the cells after them are no count of the frame's.)
    std::uint8_t from_later[kMost];
    const bool clicks = fine && first.sure() < 1 && next.sure() < 1;
    const CellsToABreak later =
        clicks ? cells_after_clicks(changes, bounds, from_later, kMost, mark) : CellsToABreak{};
    const bool read_later = later.sure() >= 1;
    const CellsToABreak& forwards = read_later ? later : read_next ? next : first;
    const std::uint8_t* read = read_later ? from_later : read_next ? from_next : from_first;
    // Below kShortestScaledBit samples a bit (8 kHz at 30 fps) a half is one
    // or two samples and a whole three or four, and a run of two and a half
    // lies at the split. Each reading stops at the first run that is neither
    // kind of cell; where many cells lie unread between them, libltc read
    // through two such runs or more, taking each one way, and nothing places
    // its bits: with no sync word before the frame, a bit too many at one of
    // them is not seen.
    // Counted to libltc's end only for a frame the block opens on, by
    // libltc's bit length (which may be a tenth off where the block starts
    // inside the frame before).
    const bool opens_on_it = end - kBits * bounds.bit <= changes.at(0) + kHeadSearchBits * bounds.bit;
    if (fine) {
        const double unread = cells_unread_between(changes, first, next, later, *back, bounds);
        if (found_back ? unread > kMostCellsBetween
                       : opens_on_it && unread > kMostCellsBetween + kSyncWordCells) {
            return true;
        }
    }
    if (forwards.sure() < 1) return std::nullopt;
    if (found_back) {
        if (back->sure() < 1) return std::nullopt;
        return counted_head_bits_off(forwards, read, *back, bounds, expected);
    }
    if (!opens_on_it) return std::nullopt;
    // No cell read back: the cells between the reading forwards and libltc's
    // end are the rest of the frame.
    CellsToABreak at_end = to_end;
    at_end.cells = 1;
    return counted_head_bits_off(forwards, read, at_end, bounds, expected);
}

// A reading of the 80 cells back from a change that takes each doubtful
// run either way: one near three quarters of a bit (or whose loose changes
// reach across it) as a half or a whole cell, and one a pulse broke by its
// length, or as a one whose middle change the pulse was. libltc had to
// take such runs one way; where no way of taking them gives its time and
// one gives 80 cells that end in the sync word, the signal's cells are
// another frame's, and libltc's bits before the run are not the signal's.
// Only the cells that carry the time are compared: a bit flipped among the
// user bits leaves libltc's time the signal's. Only a few doubtful runs are
// taken both ways: where there are more (hiss, runs of whole samples at
// four or five a bit, where a run of three is either kind), nearly any
// reading is regular, and nothing is known.
template <typename Changes>
class DoubtfulRuns {
public:
    DoubtfulRuns(const Changes& changes, const CellBounds& bounds, const Cells& frame,
                 bool reverse) noexcept
        : changes_(changes), bounds_(bounds), frame_(frame) {
        // The time's digits, by their bits in a frame as stored; the sync
        // word's cells are compared too.
        constexpr std::uint8_t kDigits[][2] = {{0, 4},  {8, 2},  {16, 4}, {24, 3},
                                               {32, 4}, {40, 3}, {48, 4}, {56, 2}};
        for (const auto& digit : kDigits) {
            for (int b = digit[0]; b < digit[0] + digit[1]; ++b) timed_[reverse ? 63 - b : b] = true;
        }
        for (int cell = 64; cell < kBits; ++cell) timed_[cell] = true;
    }

    // Reads back from change `last`.
    void read_from(std::uint64_t last) noexcept { read(last, kBits - 1, true, 0); }
    // Every way was tried.
    bool known() const noexcept { return libltcs_ || !given_up_; }
    // Some reading carries libltc's time.
    bool libltcs() const noexcept { return libltcs_; }
    // Some other reading is regular, and none carries libltc's time.
    bool other() const noexcept { return other_ && !libltcs_ && !given_up_; }

private:
    // Runs looked at in all the ways tried: a frame has 160 at most, and a
    // few doubtful ones multiply them.
    static constexpr int kBudget = 4096;
    static constexpr int kMostDoubtful = 3;

    // Either side of three quarters of a bit, by a tenth of one: noise moves
    // an edge that far (a half cell of 3.17 samples at 4.16 a bit, at 8 kHz
    // under noise 20 dB down), and libltc, which splits at its own bit
    // length, may take such a run either way and be right.
    static constexpr double kEitherWay = 0.1;
    bool may_be_whole(const Run& r) const noexcept {
        const double above = (0.75 - kEitherWay) * bounds_.bit;
        return r.length + r.loose > (above < bounds_.half_high ? above : bounds_.half_high) &&
               r.length - r.loose <= bounds_.whole_high;
    }
    bool may_be_half(const Run& r) const noexcept {
        const double below = (0.75 + kEitherWay) * bounds_.bit;
        return !r.broken &&
               r.length - r.loose < (below > bounds_.whole_low ? below : bounds_.whole_low) &&
               r.length + r.loose >= bounds_.half_low;
    }

    void read(std::uint64_t k, int cell, bool same, int doubtful) noexcept {
        if (libltcs_ || given_up_) return;
        if (cell < 0) {
            (same ? libltcs_ : other_) = true;
            return;
        }
        if (--budget_ <= 0) given_up_ = true;
        if (given_up_ || k < changes_.first() + 1) return;
        const Run run = run_at(changes_, k, bounds_.coarse);
        const bool whole = may_be_whole(run);
        const bool half = may_be_half(run) && k >= changes_.first() + 2 &&
                          may_be_half(run_at(changes_, k - 1, bounds_.coarse));
        const int doubts = doubtful + ((whole && half) || run.broken ? 1 : 0);
        if (doubts > kMostDoubtful) {
            given_up_ = true;
            return;
        }
        const auto take = [&](int value, std::uint64_t next) {
            // The sync word is the same in every frame of a direction.
            if (cell >= 64 && value != frame_.bit[cell]) return;
            // A first cell that starts at the first change kept may be cut
            // by the block's start: libltc guessed it, and so does this.
            const bool cut = cell == 0 && next == 0;
            read(next, cell - 1, same && (cut || !timed_[cell] || value == frame_.bit[cell]), doubts);
        };
        if (whole) {
            take(0, k - 1);
            if (run.broken) take(1, k - 1);
        }
        if (half) take(1, k - 2);
    }

    const Changes& changes_;
    const CellBounds& bounds_;
    const Cells& frame_;
    bool timed_[kBits] = {};
    int budget_ = kBudget;
    bool libltcs_ = false;
    bool other_ = false;
    bool given_up_ = false;
};

// The level changes placed where the signal passed the threshold, a sample
// or so after it crossed the centre on a fast edge. A recording that sags to
// the centre after every edge and creeps across it before the next (a
// high-pass far into the LTC's band, ringing) has its centre crossings up to
// half a bit before the edge, by more on one edge than on the next; the
// threshold is passed on the edge itself.
class ChangesAtThresholds {
public:
    explicit ChangesAtThresholds(const LevelChanges& changes) noexcept : changes_(changes) {}
    std::uint64_t count() const noexcept { return changes_.count(); }
    std::uint64_t first() const noexcept { return changes_.first(); }
    double at(std::uint64_t i) const noexcept { return changes_.passed_at(i); }
    bool broken(std::uint64_t i) const noexcept { return changes_.broken(i); }
    int loose(std::uint64_t) const noexcept { return 0; }
    int plateau(std::uint64_t i) const noexcept { return changes_.plateau(i); }
    bool plateaus_from(std::uint64_t from) const noexcept { return changes_.plateaus_from(from); }
    std::uint64_t nearest(double position, double within) const noexcept {
        return changes_.nearest_passed(position, within);
    }

private:
    const LevelChanges& changes_;
};

}  // namespace

// libltc places a frame's end within a sample or two of the level change
// that ended it, and in noise up to three of the samples it is fed (every
// step-th) away; at a few samples a bit other changes lie as near, so each
// change near it is tried, the nearest first. Only a change that ends a sync
// word in the signal reads back as a frame.
namespace {

// A regular reading whose cells were read through a run that is no click at
// the bit length the cells themselves span (the block's start measured
// another) is not regular: that run was a level.
CellReading through_clicks(const LevelChanges& changes, CellReading reading) noexcept {
    if (!reading.regular) return reading;
    const double own_bit = (reading.end - reading.start) / kBits;
    if (!changes.clicks_shorter_than(reading.start, reading.end, LevelChanges::longest_click(own_bit))) {
        reading.regular = reading.same = false;
    }
    return reading;
}

}  // namespace

CellReading read_cells_again(const LevelChanges& changes, double sync_end, double step, double bit,
                             bool reverse, const LTCFrame& frame) noexcept {
    const Cells expected(frame, reverse);
    const double within = libltc_end_within(bit, step);
    const CellReading reading =
        through_clicks(changes, read_near(changes, sync_end, within, bit, expected));
    // Below kCoarseBitLength a sample is a cell's kind: whole samples say too little.
    if (reading.same || !(bit >= kCoarseBitLength)) return reading;
    CellReading at_thresholds = through_clicks(
        changes, read_near(ChangesAtThresholds(changes), sync_end, within, bit, expected, kSplitAtThresholds));
    if (!at_thresholds.same) return reading;
    at_thresholds.start = changes.at(at_thresholds.first);
    at_thresholds.end = changes.at(at_thresholds.last);
    return at_thresholds;
}

bool another_frame_in_doubtful_runs(const LevelChanges& changes, double sync_end, double step,
                                    double bit, bool reverse, const LTCFrame& frame) noexcept {
    const Cells expected(frame, reverse);
    const CellBounds bounds(bit, kPlacement);
    bool other = false;
    bool settled = false;  // a reading is libltc's, or could not be made
    each_change_near(changes, sync_end, libltc_end_within(bit, step), [&](std::uint64_t i) {
        DoubtfulRuns<LevelChanges> runs(changes, bounds, expected, reverse);
        runs.read_from(i);
        settled = runs.libltcs() || !runs.known();
        other = other || runs.other();
        return settled;
    });
    return other && !settled;
}

bool cells_break_inside(const LevelChanges& changes, double end, double step, double bit,
                        bool reverse, const LTCFrame& frame) noexcept {
    if (changes.count() == 0) return false;
    const auto back = cells_back_to_a_break(changes, end, libltc_end_within(bit, step),
                                            CellBounds(bit, kPlacement), Cells(frame, reverse));
    return back && back->cells < kBits && back->sure_to - changes.at(changes.first()) > 2.0 * bit;
}

namespace {

// Whether the sure cells of a frame, read back from its sync word (`back`,
// their values in `values`, the last first), differ from libltc's bits:
// with the last one read where it starts at `change`, whole between it and
// the cells after.
bool cells_after_differ(const CellsToABreak& back, const std::uint8_t* values,
                        const Cells& expected, double change) noexcept {
    const int compared = back.reached == change ? back.cells : back.sure();
    for (int j = 0; j < compared; ++j) {
        if (values[j] != expected.bit[kBits - 1 - j]) return true;
    }
    return false;
}

// Whether the sure cells read forwards from change `k`, the frame's cell
// `first` and those after it, differ from libltc's bits.
bool cells_from_differ(const LevelChanges& changes, std::uint64_t k, const CellBounds& bounds,
                       const Cells& expected, int first) noexcept {
    if (first < 0 || first >= kBits) return false;
    std::uint8_t read[kBits];
    const CellsToABreak forwards = cells_forwards_to_a_break(changes, k, bounds, read, kBits - first);
    for (int j = 0; j < forwards.sure(); ++j) {
        if (read[j] != expected.bit[first + j]) return true;
    }
    return false;
}

}  // namespace

bool spans_a_held_level(const LevelChanges& changes, double end, double step, double bit,
                        bool reverse, const LTCFrame& frame) noexcept {
    // A signal that starts from a level held at its first cell's own has no
    // edge before that cell: a frame may reach back a cell over the change
    // after it, and a quarter more where its cells are a little long.
    constexpr double kReachBack = 1.25;
    // Cells read back from the sync word that measure the frame's bit
    // length better than libltc's tracking: the sync word's and a few more.
    constexpr int kMeasuringCells = 20;
    const CellBounds bounds(bit, kPlacement);
    const auto held = [&](std::uint64_t i) {
        return i < changes.count() && changes.held_before(i) > bounds.whole_high && changes.at(i) < end;
    };
    if (changes.first() != 0 || !(held(0) || held(1) || held(2))) return false;
    const Cells expected(frame, reverse);
    std::uint8_t values[kBits];
    const auto back = cells_back_to_a_break(changes, end, libltc_end_within(bit, step), bounds,
                                            expected, values);
    // Placed by the change that ends its sync word, at the bit length its
    // cells there span.
    const bool measured = back && back->sure() >= kMeasuringCells;
    const double own_bit = measured ? back->sure_span / back->sure() : bit;
    const double start = (back ? back->from : end) - kBits * own_bit;
    for (std::uint64_t i = 0; i < LevelChanges::kHeldRuns; ++i) {
        if (!held(i)) continue;
        const double change = changes.at(i);
        if (start >= change - 0.5 * own_bit) continue;
        if (start < change - kReachBack * own_bit) return true;
        // Its first cell lies in the run. libltc took the run for it, and a
        // run that long throws its measure of the bit length: where the
        // cells after it are not libltc's bits, libltc misread them. They
        // are read back from the sync word where that reaches them, and
        // forwards from the change where it does not (a run at three
        // quarters of a bit in the sync word, or between).
        const bool back_reaches = back && back->sure_to - change <= 1.5 * own_bit;
        const auto first = static_cast<int>(std::lround((change - start) / own_bit));
        if (back_reaches ? cells_after_differ(*back, values, expected, change)
                         : cells_from_differ(changes, i, bounds, expected, first)) {
            return true;
        }
    }
    return false;
}

bool runs_near_the_split(const LevelChanges& changes, const CellReading& cells, double bit) noexcept {
    constexpr double kNearSplit = 0.1;
    if (!cells.regular || !(bit < kShortestScaledBit) || cells.first < changes.first()) return false;
    const double split = 0.75 * bit;
    for (std::uint64_t k = cells.first + 1; k <= cells.last && k < changes.count(); ++k) {
        if (std::fabs(changes.at(k) - changes.at(k - 1) - split) < kNearSplit) return true;
    }
    return false;
}

bool head_bits_off(const LevelChanges& changes, double end, double step, double bit, bool reverse,
                   const LTCFrame& frame) noexcept {
    const Cells expected(frame, reverse);
    const CellBounds bounds(bit, kPlacement);
    const auto after_sync_word =
        head_after_sync_word_bits_off(changes, end - kBits * bit, bounds, expected);
    if (after_sync_word) return *after_sync_word;
    return first_frame_head_bits_off(changes, end, libltc_end_within(bit, step), bounds, expected)
        .value_or(false);
}

namespace {

// The level changes of a stretch of the float samples about their mean, as
// libltc's own slicer takes them about the centre of its scale: a change is
// seen where the signal gets `share` of the stretch's swing past the mean,
// and placed where it crossed the mean on its way there, between two
// samples. Music or another loud signal under the LTC moves the levels from
// bit to bit, but the edges still cross the mean where the LTC's do. The
// block's first and last samples count as changes once a level is known (a
// frame may start with the block or end with it). NaN lies at the mean,
// values beyond +-1.0 at +-1.0.
class ChangesAboutTheMean {
public:
    static constexpr std::uint32_t kMost = 512;

    // The mean and the swing of samples [from, to), once for every share
    // the changes are followed at; no level where they are all NaN or equal.
    struct Levels {
        double mean = 0.0;
        float swing = 0.0f;
        bool any = false;
    };
    static Levels levels_of(const float* samples, std::uint32_t from, std::uint32_t to) noexcept;

    // False when the stretch holds more changes than are kept (no LTC at
    // the bit length asked for) or no level at all.
    bool follow(const float* samples, std::uint32_t count, std::uint32_t from, std::uint32_t to,
                const Levels& levels, float share) noexcept;

    std::uint64_t count() const noexcept { return count_; }
    std::uint64_t first() const noexcept { return 0; }
    double at(std::uint64_t i) const noexcept { return at_[i]; }
    bool broken(std::uint64_t) const noexcept { return false; }
    int loose(std::uint64_t) const noexcept { return 0; }
    // How far change i may lie from at(i): the samples in a row of one value
    // between the thresholds just before it, all but one.
    int plateau(std::uint64_t i) const noexcept {
        return between_[i] >= 2 ? static_cast<int>(between_[i] - 1) : 0;
    }
    bool plateaus_from(std::uint64_t) const noexcept { return true; }
    std::uint64_t nearest(double position, double within) const noexcept {
        std::uint64_t best = count_;
        double distance = within;
        for (std::uint64_t i = 0; i < count_; ++i) {
            const double d = at_[i] > position ? at_[i] - position : position - at_[i];
            if (d <= distance) {
                distance = d;
                best = i;
            }
        }
        return best;
    }

private:
    bool keep(double position, std::uint32_t between = 0) noexcept {
        if (count_ == kMost) return false;
        between_[count_] = between;
        at_[count_++] = position;
        return true;
    }

    double at_[kMost];
    std::uint32_t between_[kMost];
    std::uint64_t count_ = 0;
};

float cleaned(float x) noexcept { return x > 1.0f ? 1.0f : x < -1.0f ? -1.0f : x; }

ChangesAboutTheMean::Levels ChangesAboutTheMean::levels_of(const float* samples, std::uint32_t from,
                                                           std::uint32_t to) noexcept {
    double sum = 0.0;
    float high = -1.0f, low = 1.0f;
    std::uint32_t n = 0;
    for (std::uint32_t i = from; i < to; ++i) {
        const float x = samples[i];
        if (x != x) continue;
        const float y = cleaned(x);
        sum += y;
        high = y > high ? y : high;
        low = y < low ? y : low;
        ++n;
    }
    Levels levels;
    if (n == 0 || !(high > low)) return levels;
    levels.mean = sum / n;
    levels.swing = high - low;
    levels.any = true;
    return levels;
}

bool ChangesAboutTheMean::follow(const float* samples, std::uint32_t count, std::uint32_t from,
                                 std::uint32_t to, const Levels& levels, float share) noexcept {
    count_ = 0;
    if (!levels.any) return false;
    const double mean = levels.mean;
    const double threshold = share * levels.swing;
    int state = 0;  // +1 high, -1 low, 0 not yet known
    double crossing = 0.0;
    double before = 0.0;
    // Samples in a row of one value between the thresholds, up to this one
    // (within a millionth of the swing: music may hold a run near the mean,
    // moving a little from sample to sample).
    std::uint32_t flat = 0;
    double flat_value = 0.0;
    const double step = levels.swing * 1e-6;
    for (std::uint32_t i = from; i < to; ++i) {
        const float x = samples[i];
        const double d = x != x ? 0.0 : static_cast<double>(cleaned(x)) - mean;
        if (i > from) {
            const bool down = state == 1 && before >= 0.0 && d < 0.0;
            const bool up = state == -1 && before <= 0.0 && d > 0.0;
            if (down || up) crossing = static_cast<double>(i - 1) + before / (before - d);
        }
        const bool above = d > threshold, below = d < -threshold;
        if (state == 0 && (above || below) && from == 0 && !keep(-0.5)) return false;
        if (above && state != 1) {
            if (state == -1 && !keep(crossing, flat)) return false;
            state = 1;
        } else if (below && state != -1) {
            if (state == 1 && !keep(crossing, flat)) return false;
            state = -1;
        }
        const bool in_band = !above && !below;
        const bool level = flat > 0 && (d - flat_value < 0.0 ? flat_value - d : d - flat_value) <= step;
        flat = in_band ? (level ? flat + 1 : 1) : 0;
        flat_value = flat == 1 ? d : flat_value;
        before = d;
    }
    if (state != 0 && to == count && !keep(static_cast<double>(count) - 0.5)) return false;
    return true;
}

}  // namespace

CellReading read_cells_about_the_mean(const float* samples, std::uint32_t count, double sync_end,
                                      double bit, bool reverse, const LTCFrame& frame) noexcept {
    if (!(bit >= kCoarseBitLength) || !(bit <= kLongestBitAboutTheMean)) return CellReading{};
    const double span = (kBits + 4) * bit;
    const double from = sync_end - span < 0.0 ? 0.0 : sync_end - span;
    const double to = sync_end + 2.0 * bit + 2.0 < count ? sync_end + 2.0 * bit + 2.0 : count;
    if (!(from < to)) return CellReading{};
    const Cells expected(frame, reverse);
    CellReading reading;
    const auto levels = ChangesAboutTheMean::levels_of(samples, static_cast<std::uint32_t>(from),
                                                       static_cast<std::uint32_t>(to));
    // A frame that reads at one share of the swing only lies on the edge of
    // what the signal says: it must read back the same at each.
    for (const float share : kSharesOfSwing) {
        ChangesAboutTheMean changes;
        if (!changes.follow(samples, count, static_cast<std::uint32_t>(from),
                            static_cast<std::uint32_t>(to), levels, share)) {
            return CellReading{};
        }
        const CellReading r = read_near(changes, sync_end, 0.25 * bit + 2.0, bit, expected);
        if (!r.same) return CellReading{};
        if (share == kSharesOfSwing[1]) reading = r;
    }
    return reading;
}

bool head_bits_off_about_the_mean(const float* samples, std::uint32_t count, double end,
                                  double bit, bool reverse, const LTCFrame& frame) noexcept {
    if (!(bit >= kCoarseBitLength) || !(bit <= kLongestBitAboutTheMean)) return false;
    // The sync word before the frame, or the block's start where the frame
    // lies nearer it, to the change after the frame's own sync word.
    const double start = end - kBits * bit;
    const double before = start - (16.0 + 2.0 * kHeadSearchBits) * bit;
    const double from = before < 0.0 ? 0.0 : before;
    const double after = end + 2.0 * bit + 2.0;
    const double to = after < count ? after : count;
    if (!(from < to)) return false;
    const auto levels = ChangesAboutTheMean::levels_of(samples, static_cast<std::uint32_t>(from),
                                                       static_cast<std::uint32_t>(to));
    ChangesAboutTheMean changes;
    if (!changes.follow(samples, count, static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to),
                        levels, kSharesOfSwing[1])) {
        return false;
    }
    const Cells expected(frame, reverse);
    const CellBounds bounds(bit, kPlacement);
    const auto after_sync_word = head_after_sync_word_bits_off(changes, start, bounds, expected);
    if (after_sync_word || before > 0.0) return after_sync_word.value_or(false);
    return first_frame_head_bits_off(changes, end, 0.25 * bit + 2.0, bounds, expected).value_or(false);
}

namespace {

// A sync word's runs with its twelve ones' 24 halves from change `first`,
// read at the bit length those halves give (a probe's bit length that is
// off does not hide it): forwards 0 0, the ones, 0 1; backwards 1 0, the
// ones, 0 0. Only one that ends a whole frame from the block's start or
// later (the ones begin two bits into the word, which ends 14 bits after
// them; a frame is 80 bits, two of slack), at a level change before the
// block's end: libltc completes a frame at the change that ends it.
bool sync_word_at(const ChangesAboutTheMean& changes, std::uint64_t first) noexcept {
    constexpr int kHalves = 24;
    double sum = 0.0;
    for (int j = 0; j < kHalves; ++j) sum += changes.at(first + j + 1) - changes.at(first + j);
    const double bit = 2.0 * sum / kHalves;
    if (first < 2 || changes.at(first) + 14.0 * bit < (kBits - 2) * bit) return false;
    const CellBounds bounds(bit, kPlacement);
    for (int j = 0; j < kHalves; ++j) {
        if (!bounds.half(changes.at(first + j + 1) - changes.at(first + j))) return false;
    }
    // The last change is the block's end, not a change of the signal.
    const std::uint64_t last = changes.count() - 1;
    const auto run_is = [&](std::uint64_t k, bool whole) {
        const double r = changes.at(k + 1) - changes.at(k);
        return whole ? bounds.whole(r) : bounds.half(r);
    };
    const std::uint64_t after = first + kHalves;
    const bool forwards = after + 3 < last && run_is(first - 2, true) && run_is(first - 1, true) &&
                          run_is(after, true) && run_is(after + 1, false) &&
                          run_is(after + 2, false);
    const bool backwards = after + 2 < last && run_is(first - 1, true) &&
                           run_is(after, true) && run_is(after + 1, true);
    return forwards || backwards;
}

}  // namespace

bool sync_word_about_the_mean(const float* samples, std::uint32_t count, std::uint32_t from) noexcept {
    if (from >= count) return false;
    ChangesAboutTheMean changes;
    // More changes than are kept: not a stretch to rule out.
    const auto levels = ChangesAboutTheMean::levels_of(samples, from, count);
    if (!changes.follow(samples, count, from, count, levels, kSharesOfSwing[1])) return true;
    constexpr std::uint64_t kRuns = 24 + 2;
    for (std::uint64_t first = 0; first + kRuns < changes.count(); ++first) {
        if (sync_word_at(changes, first)) return true;
    }
    return false;
}

// In bits: 4.2 ms at 30 fps, 5.2 ms at 24 (drop-outs on tape last 1-3 ms).
constexpr double kLongestGapInAFrame = 10.0;
// Bits from each end of the span to its first and last level change.
constexpr double kCellsFromTheEnds = 4.0;
constexpr int kQuarters = 4;

bool cells_throughout(const float* samples, std::uint32_t count, double from, double to,
                      double bit) noexcept {
    if (from < 0.0) from = 0.0;
    if (to > count) to = count;
    if (!(from < to) || !(bit > 0.0)) return false;
    const auto first = static_cast<std::uint32_t>(from), last = static_cast<std::uint32_t>(to);
    const auto levels = ChangesAboutTheMean::levels_of(samples, first, last);
    ChangesAboutTheMean changes;
    if (!changes.follow(samples, count, first, last, levels, kSharesOfSwing[1])) return false;
    if (changes.count() < 2) return false;
    // Within it a change or two may be lost (crosstalk, a click) or a few
    // milliseconds (a drop-out on tape), not more (a gap between takes).
    // LTC changes at least once a bit, and three runs in four are cells in
    // each quarter of the span, hiss far below the LTC or crosstalk or not.
    const CellBounds cells(bit, 1.0);
    const double quarter = (to - from) / kQuarters;
    int changes_in[kQuarters] = {};
    int cells_in[kQuarters] = {};
    for (std::uint64_t i = 0; i < changes.count(); ++i) {
        const auto at = static_cast<int>((changes.at(i) - from) / quarter);
        const int q = at < 0 ? 0 : (at < kQuarters ? at : kQuarters - 1);
        ++changes_in[q];
        if (i == 0) continue;
        const double run = changes.at(i) - changes.at(i - 1);
        if (run > kLongestGapInAFrame * bit) return false;
        if (cells.half(run) || cells.whole(run)) ++cells_in[q];
    }
    for (int q = 0; q < kQuarters; ++q) {
        const bool few_changes = 2.0 * changes_in[q] < quarter / bit;
        const bool few_cells = 4 * (cells_in[q] + 1) < 3 * changes_in[q];  // a run's slack
        if (few_changes || few_cells) return false;
    }
    // Where the LTC begins or stops inside, silence is at that end.
    return changes.at(0) - from <= kCellsFromTheEnds * bit &&
           to - changes.at(changes.count() - 1) <= kCellsFromTheEnds * bit;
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
