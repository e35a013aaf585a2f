// SPDX-License-Identifier: MIT
#include "svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "text_report.h"

namespace ltcscan {

namespace {

constexpr double kWidth = 960, kPlotHeight = 400, kRight = 30;
constexpr double kTitleBand = 44;      // the title above everything
constexpr double kLabelRow = 14;       // a row of discontinuity labels
constexpr int kLabelRows = 4;          // beyond these a label is left out
constexpr double kLegendRow = 18;
constexpr double kFontSize = 13, kLabelFontSize = 11;
// Widths of text, estimated: sans-serif averages under 0.6 em a character.
constexpr double kEm = 0.6;
// Offsets spanning more than this (a jump of an hour) are drawn run by run,
// each from its own first frame; within it one axis shows the steps.
constexpr double kSharedAxisMs = 2000;
// Two channels whose lines lie this close (pixels) are drawn apart.
constexpr double kSamePixels = 2.0;
constexpr double kApartPixels = 3.0;
constexpr const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b"};
constexpr const char* kDashes[] = {"", "7 4", "2 3", "9 3 2 3"};

template <typename T, std::size_t N>
const T& cycled(const T (&values)[N], std::size_t i) {
    return values[i % N];
}

std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

std::string escaped(const std::string& s) {
    std::string out;
    for (const char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

double text_width(const std::string& s, double font_size) { return static_cast<double>(s.size()) * kEm * font_size; }

// Tick spacing of 1, 2 or 5 times a power of ten giving about `count` ticks.
double tick_step(double span, int count) {
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (raw <= m * power) return m * power;
    }
    return 10.0 * power;
}

std::string tick_label(double v, double step) {
    char buf[32];
    const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(v) < step * 1e-6 ? 0.0 : v);
    return buf;
}

std::vector<double> ticks(double lo, double hi, double step) {
    std::vector<double> v;
    for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9; t += step) v.push_back(t);
    return v;
}

struct Range {
    double lo, hi;
    double span() const { return hi - lo; }
};

Range padded(double lo, double hi, double least) {
    if (hi - lo < least) {
        const double mid = (lo + hi) / 2;
        lo = mid - least / 2;
        hi = mid + least / 2;
    }
    const double pad = (hi - lo) * 0.05;
    return {lo - pad, hi + pad};
}

bool moves_timecode(const Discontinuity& d) { return d.frames != 0; }

// One channel as drawn: the block frames and both sides of each
// discontinuity, in file order, each with its time and offset (ms).
struct Trace {
    std::size_t scan = 0;
    const Analysis* analysis = nullptr;
    std::vector<double> seconds, offset;
    std::vector<bool> breaks;  // the line starts again here
    std::vector<bool> moved;   // ... after a discontinuity that moved the timecode
    double shift_px = 0;       // drawn this much lower, apart from a twin
    std::optional<int> twin;   // the channel (from 1) it lies on
};

Trace trace_of(const FileReport& r, std::size_t scan) {
    struct Entry {
        const FramePoint* point;
        bool after, moved;
    };
    const Analysis& a = *r.analyses[scan];
    std::vector<Entry> entries;
    for (const FramePoint& p : a.points) entries.push_back({&p, false, false});
    // Where the timecode starts and stops, which may lie inside a block.
    if (const auto& ends = r.ends[scan]) {
        entries.push_back({&ends->first, false, false});
        entries.push_back({&ends->last, false, false});
    }
    for (const Discontinuity& d : a.discontinuities) {
        entries.push_back({&d.before, false, false});
        entries.push_back({&d.after, true, moves_timecode(d)});
    }
    // A side on the same sample as a block's frame goes first: the line
    // breaks before both.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
        return x.point->start < y.point->start || (x.point->start == y.point->start && x.after && !y.after);
    });
    Trace t;
    t.scan = scan;
    t.analysis = &a;
    for (const Entry& e : entries) {
        t.seconds.push_back(e.point->start / r.rate);
        t.offset.push_back(offset_ms(a, *e.point, r.rate));
        t.breaks.push_back(t.breaks.empty() || e.after);
        t.moved.push_back(e.moved);
    }
    return t;
}

// Each run between discontinuities that moved the timecode from its own
// first frame: drift stays a slope, the jumps are left to the markers.
void from_own_offsets(Trace& t) {
    double base = 0;
    for (std::size_t k = 0; k < t.offset.size(); ++k) {
        if (k == 0 || t.moved[k]) base = t.offset[k];
        t.offset[k] -= base;
    }
}

// A discontinuity's marker: a line at its file time, the timecodes on each
// side above the plot, and for a gap the span without timecode.
struct Marker {
    double at = 0, gap_from = 0;
    bool gap = false;
    std::string before, after;
    std::size_t colour = 0;
    int row = -1;  // -1: no room for its label
};

std::vector<Marker> markers_of(const FileReport& r, const std::vector<Trace>& traces) {
    std::vector<Marker> markers;
    for (std::size_t c = 0; c < traces.size(); ++c) {
        const Analysis& a = *traces[c].analysis;
        for (const Discontinuity& d : a.discontinuities) {
            Marker m;
            m.at = d.after.start / r.rate;
            m.gap = d.kind == Discontinuity::Kind::Gap;
            m.gap_from = d.gap_from / r.rate;
            m.before = label(&a, d.before.timecode);
            m.after = label(&a, d.after.timecode);
            m.colour = c;
            // Channels that carry the same timecode share their markers.
            const bool shown = std::any_of(markers.begin(), markers.end(), [&](const Marker& o) {
                return std::fabs(o.at - m.at) < 1e-3 && o.before == m.before && o.after == m.after;
            });
            if (!shown) markers.push_back(m);
        }
    }
    std::sort(markers.begin(), markers.end(), [](const Marker& x, const Marker& y) { return x.at < y.at; });
    return markers;
}

// Rows for the labels above the plot, each in the first row where it
// clears the labels there; with no row free it goes without. The lines of
// markers in the rows above pass behind it.
int place_labels(std::vector<Marker>& markers, const std::function<double(double)>& X) {
    std::vector<double> row_end;
    for (Marker& m : markers) {
        const double x = X(m.at);
        const double left = x - 4 - text_width(m.before, kLabelFontSize);
        const double right = x + 4 + text_width(m.after, kLabelFontSize);
        for (std::size_t row = 0; row < static_cast<std::size_t>(kLabelRows); ++row) {
            if (row == row_end.size()) row_end.push_back(-1e9);
            if (left > row_end[row] + 6) {
                m.row = static_cast<int>(row);
                row_end[row] = right;
                break;
            }
        }
    }
    return static_cast<int>(row_end.size());
}

// A channel whose line lies on an earlier one's everywhere is a twin:
// dashed anyway, and drawn a little lower so that both show.
bool lies_on(const Trace& x, const Trace& y, const std::function<double(double)>& Y) {
    if (x.offset.size() != y.offset.size()) return false;
    for (std::size_t k = 0; k < x.offset.size(); ++k) {
        if (std::fabs(x.seconds[k] - y.seconds[k]) > 1e-3 || std::fabs(Y(x.offset[k]) - Y(y.offset[k])) > kSamePixels) {
            return false;
        }
    }
    return true;
}

void part_twins(std::vector<Trace>& traces, const FileReport& r, const std::function<double(double)>& Y) {
    for (std::size_t c = 1; c < traces.size(); ++c) {
        for (std::size_t e = 0; e < c; ++e) {
            if (!lies_on(traces[c], traces[e], Y)) continue;
            traces[c].twin = r.scans[traces[e].scan].channel + 1;
            traces[c].shift_px = traces[e].shift_px + kApartPixels;
            break;
        }
    }
}

std::string legend_text(const FileReport& r, const Trace& t) {
    const Analysis& a = *t.analysis;
    std::string s = "channel " + std::to_string(r.scans[t.scan].channel + 1) + ", " + a.rate->name + " fps";
    if (drift_measurable(a)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, ", drift %+.1f ppm", std::fabs(*a.drift_ppm) < 0.05 ? 0.0 : *a.drift_ppm);
        s += buf;
    }
    s += ", " + std::to_string(a.discontinuities.size()) + " discontinuit" +
         (a.discontinuities.size() == 1 ? "y" : "ies");
    if (t.twin) {
        s += "; the same timecode as channel " + std::to_string(*t.twin) + ": dashed, drawn " +
             tick_label(t.shift_px, 1.0) + " px lower";
    }
    return s;
}

std::string line(double x1, double y1, double x2, double y2, const std::string& attributes) {
    return "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" + num(y2) + "\" " +
           attributes + "/>\n";
}

std::string text(double x, double y, const std::string& anchor, const std::string& content,
                 const std::string& attributes = "") {
    return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\"" +
           (attributes.empty() ? "" : " " + attributes) + ">" + escaped(content) + "</text>\n";
}

}  // namespace

std::string svg_plot(const FileReport& r) {
    const double duration = std::max(static_cast<double>(r.frames) / r.rate, 1e-3);
    std::vector<Trace> traces;
    for (const std::size_t i : r.carrying) {
        if (r.analyses[i]) traces.push_back(trace_of(r, i));
    }
    double lo = 0, hi = 0;
    bool any = false;
    auto extremes = [&] {
        any = false;
        for (const Trace& t : traces) {
            for (const double y : t.offset) {
                lo = any ? std::min(lo, y) : y;
                hi = any ? std::max(hi, y) : y;
                any = true;
            }
        }
    };
    extremes();
    const bool jumps = std::any_of(traces.begin(), traces.end(), [](const Trace& t) {
        return std::find(t.moved.begin(), t.moved.end(), true) != t.moved.end();
    });
    const bool own_offsets = jumps && hi - lo > kSharedAxisMs;
    if (own_offsets) {
        for (Trace& t : traces) from_own_offsets(t);
        extremes();
    }
    const Range xr{0.0, duration};
    const Range yr = padded(lo, hi, 2.0);
    const double xs = tick_step(xr.span(), 10), ys = tick_step(yr.span(), 8);

    // The left margin holds the widest tick label and, clear of it, the axis title.
    double widest = 0;
    for (const double v : ticks(yr.lo, yr.hi, ys)) widest = std::max(widest, text_width(tick_label(v, ys), kFontSize));
    const double left = std::max(70.0, 2 * kFontSize + 14 + widest + 8);
    const double pw = kWidth - left - kRight;
    auto X = [&](double t) { return left + (t - xr.lo) / xr.span() * pw; };

    std::vector<Marker> markers = markers_of(r, traces);
    const int rows = place_labels(markers, X);
    const double top = kTitleBand + rows * kLabelRow + (rows > 0 ? 8 : 0);
    auto Y = [&](double v) { return top + (yr.hi - v) / yr.span() * kPlotHeight; };
    part_twins(traces, r, Y);
    const double bottom = top + kPlotHeight;
    const std::size_t unlabelled =
        static_cast<std::size_t>(std::count_if(markers.begin(), markers.end(), [](const Marker& m) { return m.row < 0; }));
    const std::size_t notes = (own_offsets ? 1 : 0) + (unlabelled > 0 ? 1 : 0);
    const double legend_top = bottom + 62;
    const double height = legend_top + kLegendRow * static_cast<double>(traces.size() + notes) + 10;

    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) + "\" height=\"" +
                    num(height) + "\" viewBox=\"0 0 " + num(kWidth) + " " + num(height) +
                    "\" font-family=\"sans-serif\" font-size=\"" + num(kFontSize) + "\">\n"
                    "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    s += text(kWidth / 2, 28, "middle", "Timecode against the file's clock: " + r.path, "font-size=\"16\"");

    // Where there is no timecode, under the grid: each gap, and before the
    // timecode starts late or after it stops early.
    auto shade = [&](double from, double to) {
        s += "<rect x=\"" + num(X(from)) + "\" y=\"" + num(top) + "\" width=\"" + num(std::max(0.0, X(to) - X(from))) +
             "\" height=\"" + num(kPlotHeight) + "\" fill=\"#eeeeee\"/>\n";
    };
    for (const Marker& m : markers) {
        if (m.gap) shade(m.gap_from, m.at);
    }
    for (const Trace& t : traces) {
        const auto& ends = r.ends[t.scan];
        if (starts_late(r, t.scan)) shade(0.0, ends->first.start / r.rate);
        if (stops_early(r, t.scan)) shade((ends->last.start + t.analysis->period) / r.rate, duration);
    }

    // Grid, ticks and their labels.
    s += "<g stroke=\"#dddddd\" stroke-width=\"1\">\n";
    for (const double t : ticks(xr.lo, xr.hi, xs)) s += line(X(t), top, X(t), bottom, "");
    for (const double v : ticks(yr.lo, yr.hi, ys)) s += line(left, Y(v), left + pw, Y(v), "");
    s += "</g>\n<g fill=\"#333333\">\n";
    for (const double t : ticks(xr.lo, xr.hi, xs)) s += text(X(t), bottom + 18, "middle", tick_label(t, xs));
    for (const double v : ticks(yr.lo, yr.hi, ys)) s += text(left - 8, Y(v) + 4, "end", tick_label(v, ys));
    s += "</g>\n<rect x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" + num(pw) + "\" height=\"" +
         num(kPlotHeight) + "\" fill=\"none\" stroke=\"#333333\"/>\n";
    s += text(left + pw / 2, bottom + 40, "middle", "file time (s)");
    const std::string y_title = own_offsets ? "offset of each run from its first frame (ms)"
                                            : "timecode minus a straight run at the nominal rate (ms)";
    s += "<text transform=\"translate(" + num(kFontSize + 6) + " " + num(top + kPlotHeight / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">" + escaped(y_title) + "</text>\n";

    // Discontinuities: a line at each, its timecodes above.
    s += "<g font-size=\"" + num(kLabelFontSize) + "\">\n";
    for (const Marker& m : markers) {
        const std::string colour = cycled(kColours, m.colour);
        const double label_y = kTitleBand + (m.row < 0 ? 0 : m.row) * kLabelRow + kLabelRow - 3;
        s += line(X(m.at), m.row < 0 ? top : label_y + 3, X(m.at), bottom,
                  "stroke=\"" + colour + "\" stroke-width=\"1\" stroke-dasharray=\"4 3\" opacity=\"0.7\"");
    }
    // The labels over the lines, on white, so that a line from a row above
    // does not run through the digits.
    for (const Marker& m : markers) {
        if (m.row < 0) continue;
        const std::string colour = cycled(kColours, m.colour);
        const double label_y = kTitleBand + m.row * kLabelRow + kLabelRow - 3;
        const double from = X(m.at) - 4 - text_width(m.before, kLabelFontSize);
        s += "<rect x=\"" + num(from - 2) + "\" y=\"" + num(label_y - kLabelFontSize + 1) + "\" width=\"" +
             num(X(m.at) - 1 - from) + "\" height=\"" + num(kLabelFontSize + 2) + "\" fill=\"white\"/>\n";
        s += "<rect x=\"" + num(X(m.at) + 1) + "\" y=\"" + num(label_y - kLabelFontSize + 1) + "\" width=\"" +
             num(text_width(m.after, kLabelFontSize) + 5) + "\" height=\"" + num(kLabelFontSize + 2) +
             "\" fill=\"white\"/>\n";
        s += text(X(m.at) - 4, label_y, "end", m.before, "fill=\"" + colour + "\"");
        s += text(X(m.at) + 4, label_y, "start", m.after, "fill=\"" + colour + "\"");
    }
    s += "</g>\n";

    // One line a channel, broken at each discontinuity; its dots where few.
    for (std::size_t c = 0; c < traces.size(); ++c) {
        const Trace& t = traces[c];
        const std::string colour = cycled(kColours, c);
        const std::string dash = cycled(kDashes, c);
        std::string path;
        for (std::size_t k = 0; k < t.offset.size(); ++k) {
            path += (t.breaks[k] ? "M" : "L") + num(X(t.seconds[k])) + " " + num(Y(t.offset[k]) + t.shift_px) + " ";
        }
        s += "<path d=\"" + path + "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.5\"" +
             (dash.empty() ? "" : " stroke-dasharray=\"" + dash + "\"") + "/>\n";
        if (t.offset.size() <= 300) {
            s += "<g fill=\"" + colour + "\">\n";
            for (std::size_t k = 0; k < t.offset.size(); ++k) {
                s += "<circle cx=\"" + num(X(t.seconds[k])) + "\" cy=\"" + num(Y(t.offset[k]) + t.shift_px) +
                     "\" r=\"2\"/>\n";
            }
            s += "</g>\n";
        }
    }

    // The legend, below the axis title and off the data.
    double ly = legend_top;
    for (std::size_t c = 0; c < traces.size(); ++c, ly += kLegendRow) {
        const std::string dash = cycled(kDashes, c);
        s += line(left, ly - 4, left + 36, ly - 4,
                  "stroke=\"" + std::string(cycled(kColours, c)) + "\" stroke-width=\"2\"" +
                      (dash.empty() ? "" : " stroke-dasharray=\"" + dash + "\""));
        s += text(left + 44, ly, "start", legend_text(r, traces[c]));
    }
    if (own_offsets) {
        s += text(left, ly, "start",
                  "Each run between discontinuities is drawn from its own first frame; the dashed lines mark "
                  "the jumps.", "fill=\"#555555\"");
        ly += kLegendRow;
    }
    if (unlabelled > 0) {
        s += text(left, ly, "start",
                  std::to_string(unlabelled) + " discontinuit" + (unlabelled == 1 ? "y" : "ies") +
                      " marked without a label (no room): the summary names them.",
                  "fill=\"#555555\"");
    }
    return s + "</svg>\n";
}

}  // namespace ltcscan
