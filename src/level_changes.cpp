// SPDX-License-Identifier: MIT
#include "level_changes.h"

#include <cmath>

namespace ltcextract::detail {

namespace {

// The centre of the 8-bit scale, where the conditioned signal's baseline lies.
constexpr int kCentre = 128;

struct Crossing {
    double at = 0.0;
    int loose = 0;  // samples
    bool flat = false;  // the samples at the centre about it are all one value
};

// Where the signal crossed the centre before the sample at `i` of `bytes`
// passed the threshold: back over the samples of the edge already past the
// centre (each nearer it than the one after), then between the two on either
// side of it, in proportion. `before` holds the two bytes before bytes[0],
// the latest first, of which `history` were fed (a decoder's first bytes
// have none; 128 stands in). Samples within `at_centre` of the centre on either side
// of the crossing, two or more in a row, leave it loose by all but one of
// them: a crossing between two samples is placed well, one along a stretch
// at the centre is not.
Crossing centre_crossing(const std::uint8_t* bytes, std::uint32_t i, const std::uint8_t* before,
                         int history, int at_centre, std::int64_t position) noexcept {
    const auto byte = [&](std::int64_t k) -> int {
        return k >= 0 ? bytes[k] : k == -1 ? before[0] : before[1];
    };
    const bool rising = bytes[i] > kCentre;
    // An edge spans a few samples; looking back further is noise.
    constexpr std::uint32_t kLongestEdge = 16;
    std::uint32_t j = i;
    const auto past = [&](int b) { return rising ? b > kCentre : b < kCentre; };
    const auto nearer = [&](int b, int after) { return rising ? b < after : b > after; };
    while (j > 0 && i - j < kLongestEdge && past(bytes[j - 1]) && nearer(bytes[j - 1], bytes[j])) --j;
    const auto centred = [&](int b) {
        const int d = b - kCentre;
        return (d < 0 ? -d : d) <= at_centre;
    };
    const auto first = static_cast<std::int64_t>(j);
    const int after = bytes[j];
    const int prior = byte(first - 1);
    Crossing crossing;
    // Mostly neither sample beside the crossing is at the centre.
    if (centred(prior) || centred(after)) {
        std::int64_t back = 0;
        for (std::int64_t k = first - 1; k >= -history && k > first - 1 - kLongestEdge && centred(byte(k)); --k) {
            ++back;
        }
        std::int64_t stay = back;
        for (std::int64_t k = first; k < static_cast<std::int64_t>(i) && centred(bytes[k]); ++k) ++stay;
        crossing.loose = stay >= 2 ? static_cast<int>(stay - 1) : 0;
        if (stay >= 2) {
            // All one value: a plateau, not an edge that passes slowly.
            const int held = byte(first - back);
            bool flat = true;
            for (std::int64_t k = first - back; k < first - back + stay; ++k) flat = flat && byte(k) == held;
            crossing.flat = flat;
        }
        // Past the centre on this side just before the sample at it: the
        // signal crossed there, came back to the centre and went on, and
        // the change lies anywhere from the first crossing to this one.
        const std::int64_t earlier = first - 2;
        if (centred(prior) && earlier >= -history && past(byte(earlier)) && !centred(byte(earlier))) {
            crossing.loose = crossing.loose > 2 ? crossing.loose : 2;
        }
    }
    // The walk back stops at a flat stretch past the centre, and the
    // crossing is put at its end; the signal crossed into it before its
    // first sample, up to a sample more than the stretch is long.
    if (j > 0 && past(prior) && prior == after) {
        int flat = 2;  // samples in the stretch
        while (flat < static_cast<int>(kLongestEdge) && j >= static_cast<std::uint32_t>(flat) &&
               bytes[j - flat] == after) {
            ++flat;
        }
        crossing.loose = flat > crossing.loose ? flat : crossing.loose;
    } else if (j > 0 && past(prior)) {
        // It stops at a sample past the centre but farther than the next
        // (a click or noise on the edge): the signal crossed before it, and
        // the change lies anywhere from there to where it is put.
        std::uint32_t k = j - 1;
        while (k > 0 && j - k < kLongestEdge && past(bytes[k - 1])) --k;
        const int back = static_cast<int>(j - k);
        crossing.loose = back > crossing.loose ? back : crossing.loose;
    }
    if (past(prior) || prior == after) {
        crossing.at = static_cast<double>(position + j);
        return crossing;
    }
    const double fraction = static_cast<double>(kCentre - prior) / (after - prior);
    crossing.at = static_cast<double>(position + j) - 1.0 + fraction;
    return crossing;
}

// The runs from a level to the next (the first and last not short), and
// the changes between them; which clicks to take out of them.
constexpr int kMostShort = 6;
constexpr int kMostClicks = kMostShort / 2;  // each takes two runs out with it
struct ClickSearch {
    const CellBounds* cells = nullptr;
    double shortest_click = 0.0;
    int best_count = -1;  // clicks in the way found, or none found
    bool ambiguous = false;  // another way leaves other cells
    std::uint64_t best[kMostClicks];
    int kinds = 0;  // how many runs the way found leaves
    bool whole[kMostShort + 2];  // and which of them are whole cells
    double best_removed = 0.0;  // how long the runs it takes out are, together

    // Every way to take the short runs out, each into the runs either side
    // of it (in every order); a way counts where every run left is a cell.
    // Where two ways count and leave other cells (halves for wholes), the
    // clicks are not told from the cells, and none is taken; ways that
    // leave the same cells (a click beside an edge, the edge a sample or two
    // either way) are one. `removed`: how long the runs taken out so far
    // are, together.
    void search(const double* runs, const std::uint64_t* changes, int n, std::uint64_t* gone,
                int taken, double removed = 0.0) noexcept {
        bool any_short = false;
        for (int r = 1; r + 1 < n && taken < kMostClicks; ++r) {
            if (!(runs[r] < shortest_click)) continue;
            any_short = true;
            double merged[kMostShort + 2];
            std::uint64_t kept[kMostShort + 1];
            int m = 0;
            for (int q = 0; q < r - 1; ++q) merged[m++] = runs[q];
            merged[m++] = runs[r - 1] + runs[r] + runs[r + 1];
            for (int q = r + 2; q < n; ++q) merged[m++] = runs[q];
            int c = 0;
            for (int q = 0; q < n - 1; ++q) {
                if (q != r - 1 && q != r) kept[c++] = changes[q];
            }
            gone[taken] = changes[r - 1];
            search(merged, kept, m, gone, taken + 1, removed + runs[r]);
        }
        if (any_short) return;
        for (int r = 0; r < n; ++r) {
            if (!cells->half(runs[r]) && !cells->whole(runs[r])) return;
        }
        if (best_count < 0) {
            kinds = n;
            for (int r = 0; r < n; ++r) whole[r] = cells->whole(runs[r]);
        } else {
            bool same = n == kinds;
            for (int r = 0; r < n && same; ++r) same = whole[r] == cells->whole(runs[r]);
            ambiguous = ambiguous || !same;
            // Of ways that leave the same cells, the one that takes out the
            // least: a click beside an edge is shorter than the run of the
            // level it leaves between itself and the edge.
            if (!same || removed >= best_removed) return;
        }
        best_count = taken;
        best_removed = removed;
        for (int g = 0; g < taken; ++g) best[g] = gone[g];
    }
};

}  // namespace

void LevelChanges::take_out_click(double next, bool rising, std::uint8_t* bytes,
                                  std::uint32_t count, std::int64_t position) noexcept {
    if (count_ < first() + 2) return;
    const std::uint64_t last = count_ - 1;
    if (next - at(last) < click_) return;
    // The short runs before the one the next change ends, back to a run
    // that is not short either.
    std::uint64_t k = last;
    int shorts = 0;
    while (k > first() && at(k) - at(k - 1) < click_) {
        if (++shorts > kMostShort || loose(k) > 0 || loose(k - 1) > 0) return;
        --k;
    }
    // `k` ends the run before them, which must be whole in what was fed.
    if (shorts == 0 || k == first()) return;
    double runs[kMostShort + 2];
    std::uint64_t changes[kMostShort + 1];
    const int n = shorts + 2;
    runs[0] = run_to(k);
    for (int r = 0; r <= shorts; ++r) changes[r] = k + static_cast<std::uint64_t>(r);
    for (int r = 1; r <= shorts; ++r) runs[r] = at(k + r) - at(k + r - 1);
    runs[n - 1] = next - at(last);
    ClickSearch search;
    search.cells = &cells_;
    search.shortest_click = click_;
    std::uint64_t gone[kMostClicks];
    search.search(runs, changes, n, gone, 0);
    if (search.best_count <= 0 || search.ambiguous) return;
    // Taken back from the latest, so that the earlier ones keep their places.
    // Changes go up and down by turns, the next one `rising`: the click that
    // starts at change i left the level change i - 1 went to.
    for (int left = search.best_count; left > 0; --left) {
        int latest = 0;
        for (int g = 1; g < left; ++g) latest = search.best[g] > search.best[latest] ? g : latest;
        const std::uint64_t i = search.best[latest];
        const bool high = ((count_ - (i - 1)) % 2 == 0) == rising;
        take_back_click(i, high ? level_high_ : level_low_, bytes, count, position);
        search.best[latest] = search.best[left - 1];
    }
}

void LevelChanges::take_back_click(std::uint64_t i, std::uint8_t level, std::uint8_t* bytes,
                                   std::uint32_t count, std::int64_t position) noexcept {
    const double begin = at(i), end = at(i + 1);
    clicks_[clicks_taken_++ % kClicksKept] = {begin, end - begin, level};
    // The run the click was taken out of ends at the next change kept, or
    // at the next one to come.
    const bool pulse = broken(i);
    for (std::uint64_t j = i + 2; j < count_; ++j) {
        at_[(j - 2) % kKept] = at_[j % kKept];
        passed_[(j - 2) % kKept] = passed_[j % kKept];
        doubt_[(j - 2) % kKept] = doubt_[j % kKept];
    }
    count_ -= 2;
    if (i < count_) {
        doubt_[i % kKept] = static_cast<std::uint8_t>(doubt_[i % kKept] | (pulse ? kBroken : 0));
    } else {
        carried_pulse_ = carried_pulse_ || pulse;
    }
    if (followed_ > i) followed_ = i;
    if (last_flat_ != kNone && last_flat_ >= i) last_flat_ = i;  // moved, or gone
    // Those in an earlier piece have gone to the decoder.
    set_click(begin, end, level, bytes, count, position);
}

// The samples between the two crossings are the click's.
void LevelChanges::set_click(double begin, double end, std::uint8_t level, std::uint8_t* bytes,
                             std::uint32_t count, std::int64_t position) noexcept {
    const auto first_sample = static_cast<std::int64_t>(std::floor(begin)) + 1;
    const auto last_sample = static_cast<std::int64_t>(std::floor(end));
    for (std::int64_t k = first_sample > position ? first_sample : position;
         k <= last_sample && k < position + count; ++k) {
        bytes[k - position] = level;
    }
}

void LevelChanges::mend_clicks(std::uint8_t* bytes, std::uint32_t count,
                               std::int64_t position) const noexcept {
    const std::uint64_t kept = clicks_taken_ < kClicksKept ? clicks_taken_ : kClicksKept;
    for (std::uint64_t c = clicks_taken_ - kept; c < clicks_taken_; ++c) {
        const TakenClick& click = clicks_[c % kClicksKept];
        set_click(click.at, click.at + click.length, click.level, bytes, count, position);
    }
}

bool LevelChanges::clicks_shorter_than(double from, double to, double longest) const noexcept {
    const std::uint64_t kept = clicks_taken_ < kClicksKept ? clicks_taken_ : kClicksKept;
    for (std::uint64_t c = clicks_taken_ - kept; c < clicks_taken_; ++c) {
        const TakenClick& click = clicks_[c % kClicksKept];
        if (click.at >= from && click.at < to && !(click.length < longest)) return false;
    }
    // Clicks overwritten since may have lain there too.
    return kept == clicks_taken_ || clicks_[(clicks_taken_ - kept) % kClicksKept].at <= from;
}

void LevelChanges::feed(std::uint8_t* bytes, std::uint32_t count, std::int64_t position,
                        const KnownChanges* known) noexcept {
    if (!active_ || count == 0) return;
    const bool following_first_runs = followed_ < kHeldRuns;
    const std::uint8_t before[2] = {before_[0], before_[1]};
    const auto keep_change = [&](std::uint32_t run, std::int64_t at, bool pulsed) {
        const auto i = static_cast<std::uint32_t>(at - position);
        const Crossing crossing = centre_crossing(bytes, i, before, history_, at_centre_, position);
        // A click is no level change, nor is its return: both go, and the
        // run goes on (with the pulse the run before it may have held).
        if (after_a_short_run(run)) take_out_click(crossing.at, bytes[i] > 128, bytes, count, position);
        keep(crossing.at, crossing.loose, pulsed || carried_pulse_, at, crossing.flat);
        carried_pulse_ = false;
    };
    std::uint32_t from = 0;
    if (known != nullptr) {
        const std::uint32_t until = known->until < count ? known->until : count;
        std::uint32_t taken = known->count;
        while (taken > 0 && known->at[taken - 1] >= until) --taken;
        scanner_.replay(known->at, known->pulsed, taken, position, keep_change);
        // The run after the last of them is scanned again for its pulse.
        from = taken > 0 ? known->at[taken - 1] + 1u : 0u;
    }
    scanner_.scan(bytes + from, count - from, position + from, keep_change);
    if (following_first_runs) follow_first_runs(bytes, count, position);
    before_[1] = count > 1 ? bytes[count - 2] : before_[0];
    before_[0] = bytes[count - 1];
    history_ = count > 1 || history_ > 0 ? 2 : 1;
}

void LevelChanges::follow_first_runs(const std::uint8_t* bytes, std::uint32_t count,
                                     std::int64_t position) noexcept {
    const auto past = [this](std::uint8_t byte) { return byte > high_ || byte < low_; };
    const auto in_piece = [&](std::uint64_t i) {
        return static_cast<std::int64_t>(passed_[i]) - position;
    };
    for (; followed_ < kHeldRuns && followed_ < count_; ++followed_) {
        // Back from the sample that passed the threshold for the change,
        // over its edge, then over the samples at the level before it, as
        // far as this piece and the change before go.
        const std::int64_t passed = in_piece(followed_);
        const std::int64_t before = followed_ > 0 ? in_piece(followed_ - 1) : 0;
        const std::int64_t from = before > 0 ? before : 0;
        std::int64_t k = (passed < count ? passed : count) - 1;
        while (k >= from && !past(bytes[k])) --k;
        std::uint32_t held = 0;
        if (k >= from) {
            const bool high = bytes[k] > high_;
            for (; k >= from && (high ? bytes[k] > high_ : bytes[k] < low_); --k) ++held;
        }
        held_[followed_] = held;
    }
}

std::uint64_t LevelChanges::nearest(double position, double within) const noexcept {
    return nearest_by(position, within, [this](std::uint64_t i) { return at(i); });
}

std::uint64_t LevelChanges::nearest_passed(double position, double within) const noexcept {
    return nearest_by(position, within, [this](std::uint64_t i) { return passed_at(i); });
}

template <typename At>
std::uint64_t LevelChanges::nearest_by(double position, double within, At at) const noexcept {
    // The first kept change at or after `position`, by bisection.
    std::uint64_t lo = first();
    std::uint64_t hi = count_;
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (at(mid) < position) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    std::uint64_t best = count_;
    double best_distance = within;
    for (std::uint64_t i = lo > first() ? lo - 1 : lo; i < count_ && i <= lo; ++i) {
        const double d = at(i) - position;
        const double distance = d < 0 ? -d : d;
        if (distance <= best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace ltcextract::detail
