// SPDX-License-Identifier: MIT
#include "tape.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace ltctest {

namespace {

// Cell lengths in bit lengths T. A decoder tracks the speed and counts in
// whole samples, so a reading of the tape must take every run that some
// reasonable decoder could take as a cell: the library holds a cell to about
// 15-20 % of T plus a sample, libltc to a half/whole split at 3/4 of its
// period. Halves run from a quarter of a bit (a half cell 50 % short) to the
// 3/4 split, wholes from there to 1.4 T (40 % long, twice the library's
// bound), and a sample of slack widens both outer ends for the sample grid
// (at 8 kHz and 30 fps a bit is 3.3 samples). Runs at the split itself are
// taken as libltc takes them: shorter is half, longer whole.
constexpr double kShortestHalf = 0.25;
constexpr double kHalfOrWhole = 0.75;
constexpr double kLongestWhole = 1.4;
constexpr double kSlack = 1.0;

// The levels are judged over chunks of two bits: any two bits of bi-phase
// hold both levels for at least half a bit. A chunk's centre and swing come
// from the medians of the extremes of it and two chunks each side, so a
// single sample far out (a click, a flipped bit) moves neither, while a DC
// offset or a gain moves both with the signal.
constexpr double kChunkBits = 2.0;
constexpr int kChunksEachSide = 2;
// A level change needs the signal to get some way from the centre towards a
// level: a sample near the centre is not a change. Decoders place that
// threshold differently (libltc at half its tracked extremes, others lower),
// so the tape is read at several, and a frame any of them reads is on it.
constexpr double kThresholdsOfSwing[] = {0.1, 0.25, 0.4};
// A decoder measures the bit length, and a splice or a drop-out can pull
// its measure a few percent off the true one; a run near three quarters of
// a bit is then a half to one and a whole to another. The cells are read
// at the true bit length and 4 % either side.
constexpr double kBitLengthScales[] = {0.96, 1.0, 1.04};

constexpr int kFrameBits = 80;
constexpr std::uint16_t kSyncForwards = 0x3FFD;   // bits 64..79 in time order
constexpr std::uint16_t kSyncBackwards = 0xBFFC;  // the same word played backwards

float clamped(float x) { return std::min(1.0f, std::max(-1.0f, x)); }

float median(float* v, int n) {
    std::sort(v, v + n);
    return n % 2 == 1 ? v[n / 2] : 0.5f * (v[n / 2 - 1] + v[n / 2]);
}

struct ChunkLevels {
    std::size_t length = 1;
    std::vector<float> centre, threshold;
};

// A sample as the levels see it. One that lies beyond both its neighbours (a
// click or a flipped bit of a single sample) counts as the nearer of them, so
// that clicks in three chunks out of five do not move the median. From 8
// samples a bit a half cell is several samples long, and only an edge or a
// spike is one sample (an edge lies between its neighbours). Below that a
// half cell may be one sample too; it is told from a click by its
// neighbours, which lie at the other level, on the other side of `centre`,
// or at it (a sample at the centre, a bit flipped to a tiny value, is at no
// level). A click on a run, or at the edge of one, has a neighbour at its own
// level: on its side of the centre, as far from it as a quarter of the other
// neighbour's distance or more.
constexpr double kLevelsRunFrom = 8.0;
constexpr float kOwnLevel = 0.25f;
float level_sample(const float* s, std::size_t n, std::size_t i, double t, float centre) {
    const float x = clamped(s[i]);
    if (i == 0 || i + 1 >= n || std::isnan(s[i - 1]) || std::isnan(s[i + 1])) return x;
    const float a = clamped(s[i - 1]), b = clamped(s[i + 1]);
    const bool runs = t >= kLevelsRunFrom;
    const float hi = std::max(a, b), lo = std::min(a, b);
    const bool hi_at_a_level = hi - centre > kOwnLevel * std::fabs(lo - centre);
    const bool lo_at_a_level = centre - lo > kOwnLevel * std::fabs(hi - centre);
    if (x > a && x > b && (runs || hi_at_a_level)) return hi;
    if (x < a && x < b && (runs || lo_at_a_level)) return lo;
    return x;
}

// A centre for each chunk that clicks hardly move, for telling clicks from
// half cells before the levels are known: halfway between the quartiles of
// the samples of it and two chunks each side. Over ten bits bi-phase spends
// about as long at each level, so the lower quartile lies at the low level
// and the upper one at the high, whatever a few samples far out do.
std::vector<float> chunk_midhinges(const float* s, std::size_t n, std::size_t length) {
    const std::size_t chunks = (n + length - 1) / length;
    std::vector<float> centres(chunks, 0.0f), window;
    for (std::size_t c = 0; c < chunks; ++c) {
        const std::size_t from = (c >= kChunksEachSide ? c - kChunksEachSide : 0) * length;
        const std::size_t to = std::min(n, (c + kChunksEachSide + 1) * length);
        window.clear();
        for (std::size_t i = from; i < to; ++i) {
            if (!std::isnan(s[i])) window.push_back(clamped(s[i]));
        }
        if (window.empty()) continue;
        const auto quartile = [&](std::size_t k) {
            std::nth_element(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(k), window.end());
            return window[k];
        };
        const std::size_t last = window.size() - 1;
        centres[c] = 0.5f * (quartile(last / 4) + quartile(last - last / 4));
    }
    return centres;
}

ChunkLevels chunk_levels(const float* s, std::size_t n, double t, double threshold_of_swing) {
    ChunkLevels levels;
    levels.length = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(kChunkBits * t)));
    const std::size_t chunks = (n + levels.length - 1) / levels.length;
    std::vector<float> hi(chunks), lo(chunks);
    std::vector<char> any(chunks, 0);
    const std::vector<float> centres = chunk_midhinges(s, n, levels.length);
    for (std::size_t c = 0; c < chunks; ++c) {
        const std::size_t first = c * levels.length, last = std::min(n, first + levels.length);
        float h = -1.0f, l = 1.0f;
        for (std::size_t i = first; i < last; ++i) {
            if (std::isnan(s[i])) continue;
            const float x = level_sample(s, n, i, t, centres[c]);
            h = std::max(h, x);
            l = std::min(l, x);
            any[c] = 1;
        }
        hi[c] = h;
        lo[c] = l;
    }
    levels.centre.assign(chunks, 0.0f);
    levels.threshold.assign(chunks, 0.0f);
    for (std::size_t c = 0; c < chunks; ++c) {
        float his[2 * kChunksEachSide + 1], los[2 * kChunksEachSide + 1];
        int k = 0;
        const std::size_t from = c >= kChunksEachSide ? c - kChunksEachSide : 0;
        const std::size_t to = std::min(chunks, c + kChunksEachSide + 1);
        for (std::size_t j = from; j < to; ++j) {
            if (!any[j]) continue;
            his[k] = hi[j];
            los[k] = lo[j];
            ++k;
        }
        if (k == 0) continue;  // only NaN: no level, no change
        const float h = median(his, k), l = median(los, k);
        levels.centre[c] = 0.5f * (h + l);
        levels.threshold[c] = static_cast<float>(threshold_of_swing) * (h - l);
    }
    return levels;
}

// The times of the level changes: each is where the signal last crossed the
// centre (between two samples, linearly) before it passed the threshold on
// the far side. The block's start and end count as changes once a level is
// known, as for a decoder that counts its first run from the first sample
// and a block cut where a frame ends: a cell there is read when its length
// (as far as the block goes) is a cell's. Like a crossing between two
// samples, they lie half a sample outside the first and the last sample.
// Where the block opens on an edge, its first samples on the other side of
// the centre, the signal crossed the centre between them and the first at
// the level: a decoder may count the first run from that crossing too, and
// `crossed_start` is set to it (otherwise it is left as it is).
std::vector<double> level_changes(const float* s, std::size_t n, double t,
                                  double threshold_of_swing, double& crossed_start) {
    const ChunkLevels levels = chunk_levels(s, n, t, threshold_of_swing);
    std::vector<double> changes;
    int state = 0;  // +1 high, -1 low, 0 not yet known
    double crossing = 0.0;
    double before = 0.0;
    int opening_crossing = 0;  // before a level is known: the latest crossing, +1 up, -1 down
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t c = i / levels.length;
        const double d =
            std::isnan(s[i]) ? 0.0 : static_cast<double>(clamped(s[i])) - levels.centre[c];
        const double threshold = levels.threshold[c];
        if (i > 0) {
            const bool down = state != -1 && before >= 0.0 && d < 0.0;
            const bool up = state != 1 && before <= 0.0 && d > 0.0;
            if (down || up) {
                crossing = static_cast<double>(i - 1) + before / (before - d);
                if (state == 0) opening_crossing = up ? 1 : -1;
            }
        }
        if (state == 0 && (d > threshold || d < -threshold)) {
            changes.push_back(-0.5);
            if (opening_crossing == (d > 0.0 ? 1 : -1)) crossed_start = crossing;
        }
        if (d > threshold && state != 1) {
            if (state == -1) changes.push_back(crossing);
            state = 1;
        } else if (d < -threshold && state != -1) {
            if (state == 1) changes.push_back(crossing);
            state = -1;
        }
        before = d;
    }
    if (state != 0) changes.push_back(static_cast<double>(n) - 0.5);
    return changes;
}

enum class Run { half, whole, neither };

// Reads the runs between level changes as bi-phase mark cells and keeps
// every frame whose 80 cells end in a sync word.
class CellReader {
public:
    CellReader(double t, std::size_t count) : t_(t), count_(count) {}

    void run(double from, double to) {
        const double length = to - from;
        Run kind = Run::neither;
        if (length >= kShortestHalf * t_ - kSlack && length < kHalfOrWhole * t_) {
            kind = Run::half;
        } else if (length >= kHalfOrWhole * t_ && length <= kLongestWhole * t_ + kSlack) {
            kind = Run::whole;
        }
        switch (kind) {
            case Run::neither: restart(length > kHalfOrWhole * t_); break;
            case Run::half: half(from, to); break;
            case Run::whole: whole(from, to); break;
        }
    }

    std::vector<TapeFrame> frames() && { return std::move(frames_); }

private:
    // `room_for_a_half`: the run that broke the cells was long enough to end
    // in the first half of a cell.
    void restart(bool room_for_a_half) {
        regular_ = 0;
        word_ = 0;
        pending_ = false;
        leading_ = true;
        cut_one_ = room_for_a_half;
        leading_halves_.clear();
        halves_.clear();
    }

    void half(double from, double to) {
        if (leading_) leading_halves_.push_back(from);
        halves_.push_back(from);
        if (pending_) {
            pending_ = false;
            cell(1, pending_from_, to);
        } else {
            pending_ = true;
            pending_from_ = from;
        }
    }

    void whole(double from, double to) {
        if (pending_) {
            if (!leading_) {
                // An odd number of halves between two wholes: one of them is
                // left over from a cell a splice or a drop broke. Paired
                // from the first they were read already (the cells before
                // go on); paired from the second they are a run of ones of
                // their own, which the cells start again at: both are read.
                const std::vector<double> halves = halves_;
                const std::size_t ones = halves.size() / 2;
                restart(false);
                leading_ = false;
                for (std::size_t k = 0; k < ones; ++k) {
                    cell(1, halves[2 * k + 1], k + 1 < ones ? halves[2 * k + 3] : from);
                }
            } else if (!cut_one_) {
                // The halves since a run too short for a cell are odd in
                // number: the first is what is left of a cell the short run
                // broke, not a cell. Paired from the second, they are the
                // cells greedy pairing made, half a cell late.
                pending_ = false;
                const std::size_t ones = (leading_halves_.size() - 1) / 2;
                const std::size_t base = bits_.size() - ones;
                for (std::size_t k = 0; k < ones; ++k) {
                    from_[base + k] = leading_halves_[2 * k + 1];
                    to_[base + k] = k + 1 < ones ? leading_halves_[2 * k + 3] : from;
                }
                // Taking the remnant for a 1 would take the short run for
                // that 1's first half, which it is too short to be.
            } else {
                // The halves since the restart are odd in number, so the
                // first was the second half of a 1 whose first half was cut
                // off (by the block's start, or at the end of a run too long
                // for a cell). Paired greedily the halves came out one 1
                // short and half a cell late: count that cut 1 and place
                // them where they are.
                pending_ = false;
                cell(1, 0.0, 0.0);
                const std::size_t ones = (leading_halves_.size() + 1) / 2;
                const std::size_t base = bits_.size() - ones;
                for (std::size_t k = 0; k < ones; ++k) {
                    const double a = k == 0 ? std::max(0.0, leading_halves_[0] - 0.5 * t_)
                                            : leading_halves_[2 * k - 1];
                    const double b = k + 1 < ones ? leading_halves_[2 * k + 1] : from;
                    from_[base + k] = a;
                    to_[base + k] = b;
                }
            }
        }
        leading_ = false;
        leading_halves_.clear();
        halves_.clear();
        cell(0, from, to);
    }

    void cell(int bit, double from, double to) {
        bits_.push_back(static_cast<unsigned char>(bit));
        from_.push_back(from);
        to_.push_back(to);
        word_ = static_cast<std::uint16_t>((word_ << 1) | bit);
        ++regular_;
        if (regular_ < kFrameBits) return;
        if (word_ == kSyncForwards) frame(false);
        if (word_ == kSyncBackwards) frame(true);
    }

    void frame(bool reverse) {
        const std::size_t last = bits_.size() - 1, first = last + 1 - kFrameBits;
        unsigned char raw[kFrameBits / 8] = {};
        for (int j = 0; j < kFrameBits; ++j) {
            int bit;
            if (!reverse) {
                bit = bits_[first + static_cast<std::size_t>(j)];
            } else if (j < 64) {
                // The data cells came last bit first.
                bit = bits_[first + static_cast<std::size_t>(63 - j)];
            } else {
                bit = (kSyncForwards >> (79 - j)) & 1;
            }
            if (bit) raw[j >> 3] = static_cast<unsigned char>(raw[j >> 3] | (1u << (j & 7)));
        }
        LTCFrame ltc{};
        static_assert(sizeof ltc >= sizeof raw, "the 80 bits lead an LTC frame");
        std::memcpy(&ltc, raw, sizeof raw);
        TapeFrame f;
        f.time = time_of(ltc);
        f.start = static_cast<std::size_t>(std::max(0.0, std::floor(from_[first])));
        f.end = std::min(count_, static_cast<std::size_t>(std::ceil(to_[last])));
        f.reverse = reverse;
        frames_.push_back(f);
    }

    double t_;
    std::size_t count_;
    std::vector<unsigned char> bits_;
    std::vector<double> from_, to_;  // each cell's span in samples
    std::vector<TapeFrame> frames_;
    long regular_ = 0;               // regular cells in a row, up to the last
    std::uint16_t word_ = 0;         // the last 16 of them, the latest lowest
    bool pending_ = false;           // a half waits for its pair
    double pending_from_ = 0.0;
    bool leading_ = true;            // no whole cell since the restart
    bool cut_one_ = true;            // a lone first half may be a cut 1
    std::vector<double> leading_halves_;  // where each half since then began
    std::vector<double> halves_;          // where each half since the last whole began
};

// The frames the runs between `changes` make at each bit length scale, into
// `all` (each frame once).
void read_changes(const std::vector<double>& changes, double samples_per_bit, std::size_t count,
                  std::vector<TapeFrame>& all, bool turned) {
    for (const double scale : kBitLengthScales) {
        CellReader reader(samples_per_bit * scale, count);
        for (std::size_t k = 1; k < changes.size(); ++k) reader.run(changes[k - 1], changes[k]);
        for (TapeFrame f : std::move(reader).frames()) {
            if (turned) {
                // Forwards in the turned samples: backwards as played,
                // over the same cells.
                if (f.reverse) continue;
                f.reverse = true;
                const std::size_t start = count - f.end;
                f.end = count - f.start;
                f.start = start;
            }
            const bool known = std::any_of(all.begin(), all.end(), [&](const TapeFrame& g) {
                return g.time == f.time && g.start == f.start && g.end == f.end &&
                       g.reverse == f.reverse;
            });
            if (!known) all.push_back(f);
        }
    }
}

// A click (a sample or a few thrown to the far level and back, or NaN or an
// infinity) is no level change: where a bit spans six samples or more, a run
// shorter than a third of a half cell and half a sample, between two longer
// runs, goes into the runs either side of it. Where a few such runs lie side
// by side (a click beside an edge, two clicks in one cell) any of them may
// be a click: every way of taking them all out that leaves cells is a
// reading. The block's first and last runs may be cut short, and stay.
constexpr int kMostShortRuns = 6;

bool cell_length(double run, double t) {
    return run >= kShortestHalf * t - kSlack && run <= kLongestWhole * t + kSlack;
}

// The ways of taking the short runs among `runs` (the first and the last
// are not short) out, each as the changes between them that stay (indices
// into `at`, the changes between the runs), into `ways`, distinct.
struct WayOut {
    std::vector<std::size_t> kept;
    double removed = 0.0;  // how long the runs taken out are, together
};
void ways_out(const std::vector<double>& runs, const std::vector<std::size_t>& at, double click,
              double t, std::vector<WayOut>& ways, double removed = 0.0) {
    bool any_short = false;
    for (std::size_t r = 1; r + 1 < runs.size(); ++r) {
        if (!(runs[r] < click)) continue;
        any_short = true;
        std::vector<double> merged(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(r - 1));
        merged.push_back(runs[r - 1] + runs[r] + runs[r + 1]);
        merged.insert(merged.end(), runs.begin() + static_cast<std::ptrdiff_t>(r + 2), runs.end());
        std::vector<std::size_t> kept;
        for (std::size_t q = 0; q < at.size(); ++q) {
            if (q != r - 1 && q != r) kept.push_back(at[q]);
        }
        ways_out(merged, kept, click, t, ways, removed + runs[r]);
    }
    if (any_short) return;
    for (double run : runs) {
        if (!cell_length(run, t)) return;
    }
    for (const WayOut& w : ways) {
        if (w.kept == at) return;
    }
    ways.push_back({at, removed});
}

// Ways that leave the same cells (a click beside an edge moves the edge by
// its own length, whichever run takes it) read the same bits: of those only
// the first is kept. Cells are told by their kinds at each bit length scale
// the tape reads at, from the change before the group to the one after it.
// Where a group of short runs lies a run from another (`click` is the
// shortest run that is not one), the run between them goes on into the
// other's way out, and every way stays.
void keep_ways_of_their_own_cells(const std::vector<double>& changes, std::size_t before,
                                  std::size_t after, double t, double click, std::vector<WayOut>& ways) {
    const bool alone = (before == 0 || changes[before] - changes[before - 1] >= click) &&
                       (after + 1 >= changes.size() || changes[after + 1] - changes[after] >= click);
    if (!alone) return;
    const auto cells = [&](const WayOut& w) {
        std::vector<double> at{changes[before]};
        for (std::size_t q : w.kept) at.push_back(changes[q]);
        at.push_back(changes[after]);
        std::vector<bool> kinds;
        for (const double scale : kBitLengthScales) {
            for (std::size_t q = 1; q < at.size(); ++q) {
                kinds.push_back(at[q] - at[q - 1] >= kHalfOrWhole * t * scale);
            }
        }
        return kinds;
    };
    std::vector<std::vector<bool>> seen;
    std::vector<WayOut> kept;
    for (const WayOut& w : ways) {
        std::vector<bool> c = cells(w);
        if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
        seen.push_back(std::move(c));
        kept.push_back(w);
    }
    ways = std::move(kept);
}

// The readings with the clicks taken out: one with the first way of every
// group of short runs, and one more for each other way of a group.
std::vector<std::vector<double>> clicks_read_through(const std::vector<double>& changes,
                                                     double samples_per_bit) {
    if (samples_per_bit < 6.0 || changes.size() < 4) return {};
    const double click = samples_per_bit / 6.0 + 0.5;
    // Each group: its changes [first, last], and the ways out of it.
    struct Group {
        std::size_t first, last;
        std::vector<WayOut> ways;  // the one that takes out the least first
        bool stands = true;        // every run of it is a cell as it stands
    };
    std::vector<Group> groups;
    for (std::size_t k = 2; k + 1 < changes.size();) {
        if (!(changes[k] - changes[k - 1] < click)) {
            ++k;
            continue;
        }
        std::size_t end = k;  // the last short run ends at changes[end]
        while (end + 2 < changes.size() && changes[end + 1] - changes[end] < click) ++end;
        const std::size_t shorts = end - k + 1;
        if (shorts <= kMostShortRuns && end + 1 < changes.size()) {
            Group g{k - 1, end, {}};
            std::vector<double> runs;
            std::vector<std::size_t> at;
            for (std::size_t q = k - 1; q <= end + 1; ++q) runs.push_back(changes[q] - changes[q - 1]);
            for (std::size_t q = k - 1; q <= end; ++q) at.push_back(q);
            ways_out(runs, at, click, samples_per_bit, g.ways);
            for (double run : runs) g.stands = g.stands && cell_length(run, samples_per_bit);
            std::stable_sort(g.ways.begin(), g.ways.end(),
                             [](const WayOut& a, const WayOut& b) { return a.removed < b.removed; });
            keep_ways_of_their_own_cells(changes, k - 2, end + 1, samples_per_bit, click, g.ways);
            if (!g.ways.empty()) groups.push_back(g);
        }
        k = end + 1;
    }
    if (groups.empty()) return {};
    // `way` for each group: its index, or none (the group as it stands).
    constexpr std::size_t kAsItStands = ~std::size_t{0};
    const auto reading = [&](const std::vector<std::size_t>& way) {
        std::vector<double> out;
        std::size_t next = 0;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (way[g] == kAsItStands) continue;
            for (; next < groups[g].first; ++next) out.push_back(changes[next]);
            for (std::size_t q : groups[g].ways[way[g]].kept) out.push_back(changes[q]);
            next = groups[g].last + 1;
        }
        for (; next < changes.size(); ++next) out.push_back(changes[next]);
        return out;
    };
    // Every group its first way; and for each group g, and each group e
    // after it within a frame, every combination of the ways of the groups
    // from g up to e (up to 1,024 together), the others as they stand: a
    // frame holds the clicks of a few groups, each of which the library may
    // take out another way than the first, and a group beside the frame (a
    // run of a cell cut short) may take the frame's first or last change
    // with it. A group whose runs are cells as they stand (short halves
    // below 18 samples a bit) may also stand inside the frame: those
    // combinations are read after the ones with every group taken out, so
    // that the bound leaves the latter whole through a frame of many groups.
    const std::size_t n = groups.size();
    std::vector<std::vector<double>> readings{reading(std::vector<std::size_t>(n, 0))};
    const double frame = kFrameBits * samples_per_bit;
    constexpr std::size_t kMostReadings = 1024;
    for (const bool standing : {false, true}) {
        const auto options = [&](std::size_t q) {
            return groups[q].ways.size() + (standing && groups[q].stands ? 1 : 0);
        };
        for (std::size_t g = 0; g < n; ++g) {
            std::size_t combinations = 1, made = 0;
            for (std::size_t end = g + 1; end <= n; ++end) {
                const std::size_t q_last = end - 1;
                if (changes[groups[q_last].first] - changes[groups[g].first] > frame) break;
                combinations *= options(q_last);
                if (made + combinations > kMostReadings) break;
                made += combinations;
                std::vector<std::size_t> way(n, kAsItStands);
                for (std::size_t k = 0; k < combinations; ++k) {
                    std::size_t left = k;
                    for (std::size_t q = g; q < end; ++q) {
                        const std::size_t option = left % options(q);
                        way[q] = option < groups[q].ways.size() ? option : kAsItStands;
                        left /= options(q);
                    }
                    readings.push_back(reading(way));
                }
            }
        }
    }
    return readings;
}

// Every reading of the samples as they stand, at each threshold and bit
// length scale, and with the block's start where the signal crossed the
// centre before its first level where it did, and each of those with the
// clicks read through, into `all` (each frame once).
void read_every_way(const float* samples, std::size_t count, double samples_per_bit,
                    std::vector<TapeFrame>& all, bool turned) {
    for (const double threshold : kThresholdsOfSwing) {
        double crossed_start = -1.0;
        std::vector<double> changes =
            level_changes(samples, count, samples_per_bit, threshold, crossed_start);
        const auto read = [&](const std::vector<double>& c) {
            read_changes(c, samples_per_bit, count, all, turned);
            for (const auto& through : clicks_read_through(c, samples_per_bit)) {
                read_changes(through, samples_per_bit, count, all, turned);
            }
        };
        read(changes);
        if (crossed_start >= 0.0 && !changes.empty()) {
            changes.front() = crossed_start;
            read(changes);
        }
    }
}

}  // namespace

std::vector<TapeFrame> frames_on_tape(const float* samples, std::size_t count,
                                      double samples_per_bit) {
    if (samples == nullptr || count == 0 || !(samples_per_bit > 0.0)) return {};
    std::vector<TapeFrame> all;
    read_every_way(samples, count, samples_per_bit, all, false);
    // Played backwards, a frame's own word comes first: read from the end to
    // the start, its 80 cells end in that word.
    const std::vector<float> turned(std::reverse_iterator<const float*>(samples + count),
                                    std::reverse_iterator<const float*>(samples));
    read_every_way(turned.data(), count, samples_per_bit, all, true);
    std::sort(all.begin(), all.end(), [](const TapeFrame& a, const TapeFrame& b) { return a.end < b.end; });
    return all;
}

bool on_tape(const std::vector<TapeFrame>& frames, const Timecode& time) {
    return std::any_of(frames.begin(), frames.end(),
                       [&](const TapeFrame& f) { return f.time == time; });
}

}  // namespace ltctest
