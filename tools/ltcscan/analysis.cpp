// SPDX-License-Identifier: MIT
#include "analysis.h"

#include <algorithm>
#include <cmath>

namespace ltcscan {

namespace {

// A block's answer before a frame rate is chosen.
struct Answer {
    std::size_t block;
    Timecode timecode;
    int64_t block_start;
    std::optional<int64_t> end;
    int frames_after;  // the frame that starts at `end`, after the answered one
};

struct Fit {
    bool ok = false;
    double slope = 0;  // samples a frame, signed by the direction of play
    double standard_error = 0;
};

// One frame rate tried on the answers: frame starts, discontinuities, fit.
struct Trial {
    const FrameRate* rate = nullptr;
    int direction = 1;
    std::vector<FramePoint> points;
    std::vector<Discontinuity> discontinuities;
    std::vector<bool> breaks_before;  // a discontinuity between point i-1 and i
    Fit fit;
};

int direction_of(const std::vector<FramePoint>& points, int64_t day) {
    std::vector<int64_t> steps;
    for (std::size_t i = 1; i < points.size(); ++i) {
        steps.push_back(frames_between(points[i - 1].number, points[i].number, day));
    }
    if (steps.empty()) return 1;
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
    return steps[steps.size() / 2] < 0 ? -1 : 1;
}

// The points of one run between discontinuities, each as frames since the
// run's first (x) and its start in samples (y), centred on their means.
struct Run {
    std::vector<double> x, y;
};

std::vector<Run> centred_runs(const Trial& t, int64_t day) {
    std::vector<Run> runs;
    for (std::size_t i = 0; i < t.points.size();) {
        Run run;
        double x = 0;
        std::size_t j = i;
        do {
            if (j > i) x += static_cast<double>(frames_between(t.points[j - 1].number, t.points[j].number, day));
            run.x.push_back(x);
            run.y.push_back(t.points[j].start);
            ++j;
        } while (j < t.points.size() && !t.breaks_before[j]);
        for (auto* v : {&run.x, &run.y}) {
            double mean = 0;
            for (const double e : *v) mean += e;
            mean /= static_cast<double>(v->size());
            for (double& e : *v) e -= mean;
        }
        runs.push_back(std::move(run));
        i = j;
    }
    return runs;
}

// A slope common to every run between discontinuities, each run with its own
// offset: a jump moves the line, not its slope.
Fit fit_runs(const Trial& t, int64_t day, double position_sigma) {
    const std::vector<Run> runs = centred_runs(t, day);
    double sxx = 0, sxy = 0;
    std::size_t n = 0;
    for (const Run& r : runs) {
        for (std::size_t k = 0; k < r.x.size(); ++k) {
            sxx += r.x[k] * r.x[k];
            sxy += r.x[k] * r.y[k];
        }
        n += r.x.size();
    }
    Fit fit;
    if (sxx <= 0) return fit;
    fit.ok = true;
    fit.slope = sxy / sxx;
    double rss = 0;
    for (const Run& r : runs) {
        for (std::size_t k = 0; k < r.x.size(); ++k) {
            const double residual = r.y[k] - fit.slope * r.x[k];
            rss += residual * residual;
        }
    }
    // Positions are whole samples at best: the residuals never claim less.
    const double dof = static_cast<double>(n) - static_cast<double>(runs.size()) - 1.0;
    const double variance = std::max(dof > 0 ? rss / dof : 0.0, position_sigma * position_sigma);
    fit.standard_error = std::sqrt(variance / sxx);
    return fit;
}

// Where a frame starts, `frames` frames (in the order of play) before the
// boundary measured at `boundary`: there when it is 0, the boundary less
// whole frames otherwise, at the sample nearest.
double start_before(double boundary, int64_t frames, double period) {
    // A boundary is seen at the first sample at or after it: half a sample
    // rounds down.
    return std::ceil(boundary - static_cast<double>(frames) * period - 0.5);
}

// The block's first whole frame from its answer: the earliest frame that
// starts at or after the block's start, from the frame that starts at the
// boundary measured and the frames before it up to the answered one (the
// answered frame began before the block where the block's first sample cut
// into it and the library read it).
FramePoint first_whole_frame(const Answer& a, const Counting& c, int direction, double period) {
    // Played backwards too, the library gives a frame from where its cells
    // end (it reads a block that starts with one backwards).
    const double boundary = static_cast<double>(*a.end);
    const auto block_start = static_cast<double>(a.block_start);
    auto start_of = [&](int64_t frames_before) {
        double start = start_before(boundary, frames_before, period);
        // A frame placed less than three quarters of a sample before the
        // file's first sample is taken to start on it: with no sample before
        // the first, only the frame length places it, and that is rarely a
        // whole number of samples (the boundaries fall at the nearest sample).
        if (a.block_start == 0 && start < 0 && boundary - static_cast<double>(frames_before) * period >= -0.75) {
            start = 0;
        }
        return start;
    };
    int64_t back = std::max(a.frames_after, 0);
    while (back > 0 && start_of(back) < block_start) --back;
    FramePoint p;
    p.block = a.block;
    p.number = frame_number(a.timecode, c) + direction * (a.frames_after - back);
    p.start = start_of(back);
    p.timecode = label_of(p.number, c);
    return p;
}

// Without positions a block's frame is taken to start half a frame into the
// block; but where the timecode begins inside the block (after silence, or
// in the file's first block) its first frame may lie anywhere in it. Such a
// frame is placed from the next block's instead, counted back, where the
// next block reads on from it.
void place_where_timecode_begins(Trial& t, const std::vector<BlockResult>& blocks, double period,
                                 int64_t day) {
    for (std::size_t i = 0; i + 1 < t.points.size(); ++i) {
        FramePoint& p = t.points[i];
        const FramePoint& next = t.points[i + 1];
        const bool begins_here = p.block == 0 || !blocks[p.block - 1].timecode;
        if (!begins_here || next.block != p.block + 1) continue;
        const double moved = t.direction * static_cast<double>(frames_between(p.number, next.number, day));
        p.start = next.start - moved * period;
    }
}

Trial try_rate(const FrameRate& rate, const std::vector<Answer>& answers,
               const std::vector<BlockResult>& blocks, double period, bool exact) {
    Trial t;
    t.rate = &rate;
    const int64_t day = frames_per_day(rate.counting);
    std::vector<const Answer*> used;
    for (const auto& a : answers) {
        if (exact && !a.end) continue;
        FramePoint p;
        p.block = a.block;
        p.timecode = a.timecode;
        p.number = frame_number(a.timecode, rate.counting);
        t.points.push_back(p);
        used.push_back(&a);
    }
    t.direction = direction_of(t.points, day);
    for (std::size_t i = 0; i < used.size(); ++i) {
        if (exact) {
            t.points[i] = first_whole_frame(*used[i], rate.counting, t.direction, period);
        } else {
            t.points[i].start = static_cast<double>(used[i]->block_start) + period / 2;
        }
    }
    if (!exact) place_where_timecode_begins(t, blocks, period, day);
    t.breaks_before.assign(t.points.size(), false);
    // Positions to the sample tell a one-frame jump; estimates within a frame
    // only two frames or more.
    const double tolerance = exact ? 0.5 : 1.5;
    for (std::size_t k = 1; k < t.points.size(); ++k) {
        const FramePoint& before = t.points[k - 1];
        const FramePoint& after = t.points[k];
        const double moved = t.direction * static_cast<double>(frames_between(before.number, after.number, day));
        const double elapsed = (after.start - before.start) / period;
        const BlockResult& block = blocks[after.block];
        // A block between that read a frame but could not place it is no
        // gap: only one that read no timecode is.
        std::optional<std::size_t> silent;
        for (std::size_t b = before.block + 1; b < after.block && !silent; ++b) {
            if (!blocks[b].timecode) silent = b;
        }
        const bool blocks_missing = silent.has_value();
        const bool late = exact && after.start - static_cast<double>(block.start) > 1.5 * period;
        const bool jumped = std::fabs(moved - elapsed) > tolerance;
        if (!blocks_missing && !late && !jumped) continue;
        Discontinuity d;
        d.before = before;
        d.after = after;
        d.frames = std::llround(moved - elapsed);
        if (!jumped) d.frames = 0;
        if (blocks_missing || late) {
            d.kind = Discontinuity::Kind::Gap;
            d.gap_from = blocks_missing ? static_cast<double>(blocks[*silent].start)
                                        : static_cast<double>(block.start);
        } else {
            d.kind = d.frames < 0 && moved > 0 ? Discontinuity::Kind::Repeat : Discontinuity::Kind::Jump;
        }
        t.discontinuities.push_back(d);
        t.breaks_before[k] = jumped;
    }
    const double sigma = exact ? 0.3 : period / std::sqrt(12.0);
    t.fit = fit_runs(t, day, sigma);
    return t;
}

int jumps_in(const Trial& t) {
    return static_cast<int>(std::count_if(t.discontinuities.begin(), t.discontinuities.end(),
                                          [](const Discontinuity& d) { return d.frames != 0; }));
}

double distance(double measured_fps, double fps) { return std::fabs(std::log(measured_fps / fps)); }

// Where the frame at file sample `at` lies: its label and samples into it.
void place(const FramePoint& p, double at, int direction, double period, const Counting& c,
           Timecode& label, double& into) {
    // Frame numbers fall through the file when it plays backwards: the frame
    // holding `at` is then the one numbered just above.
    const double frames = static_cast<double>(p.number) - direction * (p.start - at) / period;
    const double whole = direction > 0 ? std::floor(frames + 1e-9) : std::ceil(frames - 1e-9);
    label = label_of(static_cast<int64_t>(whole), c);
    into = std::max(0.0, direction * (frames - whole) * period);
}

}  // namespace

const FramePoint* point_for(const Analysis& a, std::size_t block) {
    const auto p = std::lower_bound(a.points.begin(), a.points.end(), block,
                                    [](const FramePoint& q, std::size_t b) { return q.block < b; });
    return p != a.points.end() && p->block == block ? &*p : nullptr;
}

const char* kind_name(Discontinuity::Kind kind) {
    switch (kind) {
        case Discontinuity::Kind::Jump: return "jump";
        case Discontinuity::Kind::Repeat: return "repeat";
        case Discontinuity::Kind::Gap: return "gap";
    }
    return "jump";
}

std::optional<Analysis> analyse(const ChannelScan& scan, int rate, bool exact, const FrameRate* frame_rate) {
    std::vector<Answer> answers;
    for (std::size_t i = 0; i < scan.blocks.size(); ++i) {
        const BlockResult& b = scan.blocks[i];
        if (b.timecode) answers.push_back({i, *b.timecode, b.start, b.frame_end, b.frames_after});
    }
    if (exact && std::none_of(answers.begin(), answers.end(), [](const Answer& a) { return a.end.has_value(); })) {
        exact = false;
    }
    if (answers.empty()) return std::nullopt;

    // Every rate whose counting fits the labels, at its nominal frame length;
    // the fewest jumps wins (a wrong count jumps at each second), then the
    // frame length nearest the one measured.
    std::vector<Trial> trials;
    for (const FrameRate& r : frame_rates()) {
        if (frame_rate != nullptr && frame_rate != &r) continue;
        const bool fits = std::all_of(answers.begin(), answers.end(),
                                      [&](const Answer& a) { return label_fits(a.timecode, r.counting); });
        if (fits) trials.push_back(try_rate(r, answers, scan.blocks, rate / r.fps, exact));
    }
    if (trials.empty()) return std::nullopt;  // digits no frame rate counts
    int fewest = jumps_in(trials.front());
    for (const Trial& t : trials) fewest = std::min(fewest, jumps_in(t));
    const Trial* best = nullptr;
    double best_distance = 0;
    for (const Trial& t : trials) {
        if (jumps_in(t) != fewest) continue;
        // Blocks a second apart agree with any count: the frame length the
        // scan measured tells 24 from 25 there.
        double measured = 0;
        if (scan.period) measured = rate / *scan.period;
        else if (t.fit.ok) measured = rate / std::fabs(t.fit.slope);
        const double dist = measured > 0 ? distance(measured, t.rate->fps) : 0.0;
        if (!best || dist < best_distance - 1e-12) {
            best = &t;
            best_distance = dist;
        }
    }
    const FrameRate& chosen = *best->rate;
    bool drop_known = true;
    // Drop-frame shows only where a minute other than every tenth begins.
    for (const Trial& t : trials) {
        if (t.rate != &chosen && std::string(t.rate->name) == chosen.name &&
            t.rate->counting.drop != chosen.counting.drop && jumps_in(t) == fewest) {
            drop_known = false;
        }
    }

    // Again at the measured frame length, which a long gap needs.
    double period = rate / chosen.fps;
    if (best->fit.ok) period = std::fabs(best->fit.slope);
    else if (scan.period) period = *scan.period;
    Trial final_trial = try_rate(chosen, answers, scan.blocks, period, exact);
    if (final_trial.fit.ok) period = std::fabs(final_trial.fit.slope);

    Analysis a;
    a.exact_positions = exact;
    a.rate = &chosen;
    a.drop_frame_known = drop_known;
    a.direction = final_trial.direction;
    a.period = period;
    const double nominal = rate / chosen.fps;
    if (final_trial.fit.ok) {
        a.drift_ppm = (nominal / period - 1.0) * 1e6;
        a.drift_uncertainty_ppm = final_trial.fit.standard_error * nominal / (period * period) * 1e6;
        // Positions known only to a frame are off by up to a frame in a way
        // that drifts with the phase, not at random: the bound is one frame
        // over the span.
        const double span = std::fabs(final_trial.points.back().start - final_trial.points.front().start);
        if (!exact && span > 0) a.drift_uncertainty_ppm = std::max(a.drift_uncertainty_ppm, period / span * 1e6);
    }
    a.points = std::move(final_trial.points);
    a.discontinuities = std::move(final_trial.discontinuities);
    for (FramePoint& p : a.points) {
        place(p, static_cast<double>(scan.blocks[p.block].start), a.direction, period, chosen.counting,
              p.at_block_start, p.samples_into_frame);
    }
    for (Discontinuity& d : a.discontinuities) {
        for (FramePoint* side : {&d.before, &d.after}) {
            if (const FramePoint* same = point_for(a, side->block)) *side = *same;
        }
    }
    place(a.points.front(), 0.0, a.direction, period, chosen.counting, a.first_sample, a.first_sample_into);
    return a;
}

double offset_ms(const Analysis& a, const FramePoint& p, int rate) {
    const FramePoint& first = a.points.front();
    const double nominal = rate / a.rate->fps;
    const int64_t day = frames_per_day(a.rate->counting);
    const double moved = a.direction * static_cast<double>(frames_between(first.number, p.number, day));
    const double elapsed = (p.start - first.start) / nominal;
    return (moved - elapsed) * 1000.0 / a.rate->fps;
}

}  // namespace ltcscan
