// SPDX-License-Identifier: MIT
// The accuracy sweep: blocks cut at random places out of LTC whose frames
// the test knows, each answer sorted by what it is against the signal.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "damage.h"
#include "ltc_signal.h"

namespace ltctest {

// A signal whose every frame is known: where it starts and the time it carries.
struct KnownSignal {
    std::vector<float> samples;
    std::vector<std::size_t> starts;  // first sample of each frame, rising
    std::vector<std::size_t> ends;    // one past the last sample of each frame
    std::vector<Timecode> times;      // the time each frame carries
    double samples_per_bit = 0;       // the true bit length, speed included
};

enum class SignalKind {
    clean,
    noisy,         // white noise 20 dB below the signal
    fast,          // played 10 % fast
    slow,          // played 10 % slow
    inverted,
    sharp_edges,   // 25 us rise time
    soft_edges,    // 100 us rise time
    quiet,         // -30 dBFS
    reversed,      // played backwards
    very_quiet,    // -40 dBFS
    heavy_noise,   // white noise 6 dB below the signal
    hard_edges,    // no rise time: the level jumps between two samples
    dc_offset,     // moved up by half the LTC's amplitude
    faintest,      // -60 dBFS, the quiet of a 24-bit recording
};

const char* kind_name(SignalKind kind);
// The kinds held to the on-target figure, and those only held to no wrong time.
std::vector<SignalKind> target_kinds();
std::vector<SignalKind> hard_kinds();

// `frames` frames at `rate` and `fps` (29.97 is drop-frame) from a time
// taken from `seed`, made as `kind` says, then damaged as `damage` says.
KnownSignal make_known_signal(double rate, double fps, SignalKind kind, int frames,
                              std::uint32_t seed, Damage damage = Damage::none);

enum class Verdict { on_target, later_frame, not_carried, none };

// What an answer for the block [first, first + length) is: the first whole
// frame in the block or the frame its first sample cut into (on target),
// another frame of the signal, a time the block does not carry, or no
// answer. A time no frame of the signal carries may still be on the tape
// (80 regular cells of the block ending in a sync word, see tape.h): it is
// on target when that reading starts no later than the block's first whole
// frame, a later frame otherwise.
Verdict judge(const KnownSignal& signal, std::size_t first, std::size_t length,
              const std::optional<Timecode>& answer);

struct Tally {
    long on_target = 0, later_frame = 0, not_carried = 0, none = 0;
    long total() const { return on_target + later_frame + not_carried + none; }
    void add(Verdict v);
    void add(const Tally& t);
};

using Reader = std::function<std::optional<Timecode>(const float*, std::size_t)>;

// libltc as the plain way uses it: a decoder for 1920 samples a frame with a
// 32-frame queue, the block in one float feed, the head of the queue.
std::optional<Timecode> plain_libltc(const float* samples, std::size_t count);

// Where a cell's blocks start.
enum class Placement {
    mixed,     // half on the boundary of one of the first three frames, half anywhere
    anywhere,  // anywhere
    on_grid,   // on a frame boundary anywhere in the signal
};

struct SweepCell {
    double rate;
    double fps;
    SignalKind kind;
    double block_frames;  // block length in frame lengths, rounded up to a sample
    Damage damage = Damage::none;
    Placement placement = Placement::mixed;
    // A block of the signal's own `block_frames` whole frames from the one
    // its first sample is in, plus `extra_samples` (instead of a length in
    // frame lengths).
    bool whole_frames = false;
    int extra_samples = 0;
};

// Samples per bit cell of a cell's signal (speed included).
double samples_per_bit(const SweepCell& cell);

// `blocks` blocks at seeded random offsets for one cell, read by `reader`.
Tally sweep_cell(const SweepCell& cell, int blocks, std::uint32_t seed, const Reader& reader,
                 const Reader* second = nullptr, Tally* second_tally = nullptr);

// The library beside plain libltc, block by block.
struct Comparison {
    Tally library;
    Tally plain;
    // Blocks that plain libltc reads on target and the library answers with
    // another frame of the signal.
    long later_where_plain_on_target = 0;
    void add(const Comparison& c);
};

// A cell's blocks (the same blocks as sweep_cell's for the seed) read by the
// library and, when `with_plain`, by plain libltc.
Comparison compare_cell(const SweepCell& cell, int blocks, std::uint32_t seed,
                        bool with_plain = true);

// compare_cell for every cell, cell i seeded with `seed + i`, spread over
// `threads` threads (0: one a core); the answers do not depend on the count.
std::vector<Comparison> compare_cells(const std::vector<SweepCell>& cells, int blocks,
                                      std::uint32_t seed, bool with_plain = true,
                                      unsigned threads = 0);

// Prints every block the first reader does not answer on target (stderr).
void trace_misses(bool on);

std::vector<double> sweep_rates();
std::vector<double> sweep_fps();

}  // namespace ltctest
