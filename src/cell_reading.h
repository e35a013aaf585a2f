// SPDX-License-Identifier: MIT
// A decoded frame read again from the signal's own level changes, apart
// from libltc: cell by cell at the measured bit length, back from the end
// of its sync word.
#pragma once

#include <cstdint>

#include <ltc.h>

#include "level_changes.h"

namespace ltcextract::detail {

struct CellReading {
    bool regular = false;  // 80 cells, every run a half or a whole cell, ending in a sync word
    bool same = false;     // and bit for bit libltc's frame
    double start = 0.0;    // where the first of those cells starts (when regular)
    double end = 0.0;      // the level change that ends the sync word
    std::uint64_t first = 0;  // the indices of those two changes
    std::uint64_t last = 0;
};

// Reads the 80 cells that end at the level change nearest `sync_end` (libltc's
// end of the frame, fed every `step`-th sample) with cells of `bit` samples,
// and compares them with `frame` as libltc assembled it (`reverse`: the
// signal plays backwards). Where they are not libltc's frame, from
// kCoarseBitLength samples a bit on, they are read once more from where the
// changes passed the threshold; a frame that reads back so is placed by its
// changes' centre crossings all the same.
CellReading read_cells_again(const LevelChanges& changes, double sync_end, double step, double bit,
                             bool reverse, const LTCFrame& frame) noexcept;

// Whether the 80 cells that end near `sync_end`, with each run that is
// doubtful (near three quarters of a bit, or broken by a pulse) taken
// either way, read as a frame with another time than libltc's and never
// with libltc's: the signal carries another frame there, and libltc's bits
// before such a run are not the signal's. False where more than a few runs
// are doubtful: nearly any reading is regular then.
bool another_frame_in_doubtful_runs(const LevelChanges& changes, double sync_end, double step,
                                    double bit, bool reverse, const LTCFrame& frame) noexcept;

// Whether the cells of the frame libltc ended near `end` (fed every
// `step`-th sample), read back from its sync word, break more than two cells
// after the first change kept: the frame is not one the start of what was
// read cut into.
bool cells_break_inside(const LevelChanges& changes, double end, double step, double bit,
                        bool reverse, const LTCFrame& frame) noexcept;

// Whether the first cells of the frame libltc ended near `end` (fed every
// `step`-th sample), read forwards from the end of the sync word before it,
// are libltc's first bits a bit or two off, and not libltc's bits
// themselves: libltc read bits too many or too few inside the frame (a
// click split a cell, a run lay at three quarters of a bit) and kept the
// last 80, so the bits before those are not the frame's. Where no sync word
// ends a frame's length before `end` and no change before it has been
// dropped from `changes`, the frame is the first the decoder met (its
// block, or its start, opens on it), and its first cells are read from the
// first change, where the decoder began its first cell, and counted from
// there: where they differ from libltc's (moved, or in more cells than a
// misreading of this one explains), libltc read another frame. False where
// neither is so, or the cells cannot be counted.
bool head_bits_off(const LevelChanges& changes, double end, double step, double bit, bool reverse,
                   const LTCFrame& frame) noexcept;

// Whether the frame libltc ended near `end` (fed every `step`-th sample),
// 80 cells back from there (at the bit length its last cells span, or
// `bit`), reaches back over one of the first three level changes (a click
// may come before the run) into a run
// where the signal held one level for longer than a whole cell (a drop-out
// that held the last sample, a splice): no edge lies inside that run, so
// the frame's first cells are not there, and libltc, which took the run for
// a cell, read bits too many after it or kept bits from before the block. A
// frame's first cell may lie in such a run (a signal that starts from a
// level held at that cell's own), but then the cells after it are libltc's
// bits.
bool spans_a_held_level(const LevelChanges& changes, double end, double step, double bit,
                        bool reverse, const LTCFrame& frame) noexcept;

// Whether, below a few samples a bit (8 kHz at 30 fps), a run among the
// cells `cells` read lies within a tenth of a sample of three quarters of a
// bit: a crossing the conditioning or the bit length moves that far makes
// it the other kind of cell, and the frame another or none. (The cells
// about the mean are not read at such bit lengths.)
bool runs_near_the_split(const LevelChanges& changes, const CellReading& cells, double bit) noexcept;

// The same frame's cells read from the float samples themselves (the block of
// `count`), about their mean with little hysteresis, instead of from the
// level changes at thresholds set by the block's levels: music or another
// loud signal under the LTC moves its levels from one bit to the next, and
// only its crossings of the mean are where the LTC's edges are. Only from
// kCoarseBitLength to kLongestBitAboutTheMean samples a bit; otherwise
// nothing is regular.
constexpr double kLongestBitAboutTheMean = 400.0;
CellReading read_cells_about_the_mean(const float* samples, std::uint32_t count, double sync_end,
                               double bit, bool reverse, const LTCFrame& frame) noexcept;

// Whether samples [from, count) hold a sync word's runs about their mean
// (24 halves with wholes either side, at whatever bit length the halves
// give) that ends a whole frame from the block's start or later: where they
// do not (a tone, hum, music without LTC, a block too short for the frame it
// cut into), libltc need not be fed the block to read a frame that the cells
// about the mean would then confirm. True where the stretch has more level
// changes than are looked at.
bool sync_word_about_the_mean(const float* samples, std::uint32_t count, std::uint32_t from) noexcept;

// head_bits_off, with the cells read from the float samples about their
// mean, as read_cells_about_the_mean reads them, for a frame libltc read
// from them fed from the block's first sample.
bool head_bits_off_about_the_mean(const float* samples, std::uint32_t count, double end,
                                  double bit, bool reverse, const LTCFrame& frame) noexcept;

// Whether samples [from, to) are level runs of LTC cells about their mean
// from start to end: not silence, a drop-out, hiss or music in part of it.
bool cells_throughout(const float* samples, std::uint32_t count, double from, double to,
                      double bit) noexcept;

// The 80 bits of a frame hold an even number of ones (and so of zeros): the
// phase correction bit keeps every frame starting on the same edge.
bool even_parity(const LTCFrame& frame) noexcept;

}  // namespace ltcextract::detail
