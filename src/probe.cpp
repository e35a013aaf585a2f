#include "probe.h"

namespace ltcextract::detail {
namespace {

constexpr int kCentre = 128;
// Level changes looked at: enough for both run lengths (half and whole cells)
// to show. A run of ones is at most 14 cells (28 half-cell runs) in any LTC
// frame, so more runs than that of one length are whole cells.
constexpr int kMaxRuns = 40;
constexpr int kEnoughRuns = 24;
constexpr int kRunsOfOneLength = 30;

// Run lengths between the level changes of the first samples: runs[0] is
// the run from sample 0 to the first change.
struct Runs {
    std::uint32_t length[kMaxRuns];
    int count = 0;
};

// Level changes with hysteresis at half the excursion, as libltc's decoder
// sets its own thresholds. The first sample's side is taken against the
// centre, as the decoder will see it right after the lead-in.
Runs find_runs(const std::uint8_t* bytes, std::uint32_t count, int low_threshold,
               int high_threshold) {
    Runs runs;
    bool is_low = bytes[0] < kCentre;
    std::uint32_t last_change = 0;
    for (std::uint32_t i = 1; i < count && runs.count < kMaxRuns; ++i) {
        const int s = bytes[i];
        if (is_low ? s > high_threshold : s < low_threshold) {
            runs.length[runs.count++] = i - last_change;
            last_change = i;
            is_low = !is_low;
        }
    }
    return runs;
}

// True once the complete runs (all but the first) show both lengths, or
// so many of one length that they must be whole cells.
bool enough(const Runs& runs, std::uint32_t longest, std::uint32_t shortest) {
    const int complete = runs.count - 1;
    if (complete < 4) return false;
    if (longest * 2 >= shortest * 3) return complete >= 8;
    return complete >= kRunsOfOneLength;
}

}  // namespace

StartProbe probe_start(const std::uint8_t* bytes, std::uint32_t count, std::uint8_t low,
                       std::uint8_t high) noexcept {
    StartProbe probe;
    if (count < 2 || high <= kCentre || low >= kCentre) {
        return probe;
    }
    probe.high = high;
    probe.low = low;
    probe.starts_low = bytes[0] < kCentre;
    const int high_threshold = kCentre + (high - kCentre) / 2;
    const int low_threshold = kCentre - (kCentre - low) / 2;
    const Runs runs = find_runs(bytes, count, low_threshold, high_threshold);

    std::uint32_t longest = 0;
    std::uint32_t shortest = UINT32_MAX;
    for (int i = 1; i < runs.count; ++i) {
        longest = runs.length[i] > longest ? runs.length[i] : longest;
        shortest = runs.length[i] < shortest ? runs.length[i] : shortest;
    }
    if (!enough(runs, longest, shortest)) {
        return probe;
    }

    // Whole cells are the runs near the longest; half cells count twice.
    const bool two_lengths = longest * 2 >= shortest * 3;
    const double split = 0.5 * (longest + shortest);
    double cells = 0.0;
    double samples = 0.0;
    for (int i = 1; i < runs.count; ++i) {
        const bool whole = !two_lengths || runs.length[i] > split;
        cells += whole ? 1.0 : 0.5;
        samples += runs.length[i];
    }
    probe.bit_length = samples / cells;
    probe.measured = probe.bit_length >= 2.0;
    if (!probe.measured) {
        return probe;
    }

    const double t = probe.bit_length;
    const double slack_half = t * 0.15 > 1.0 ? t * 0.15 : 1.0;
    const double slack_whole = t * 0.2 > 1.0 ? t * 0.2 : 1.0;
    probe.regular = true;
    for (int i = 1; i < runs.count; ++i) {
        const double run = runs.length[i];
        const bool half = run >= t / 2 - slack_half && run <= t / 2 + slack_half;
        const bool whole = run >= t - slack_whole && run <= t + slack_whole;
        probe.regular = probe.regular && (half || whole);
    }
    const double first = runs.length[0];
    probe.whole_first_cell = first >= 0.8 * probe.bit_length && first <= 1.25 * probe.bit_length;
    return probe;
}

}  // namespace ltcextract::detail
