// SPDX-License-Identifier: MIT
#include "svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "text_report.h"

namespace ltcscan {

namespace {

constexpr double kWidth = 960, kHeight = 540;
constexpr double kLeft = 90, kRight = 30, kTop = 60, kBottom = 70;
constexpr const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b"};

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

bool breaks_before(const Analysis& a, const FramePoint& p) {
    return std::any_of(a.discontinuities.begin(), a.discontinuities.end(),
                       [&](const Discontinuity& d) { return d.after.block == p.block; });
}

}  // namespace

std::string svg_plot(const FileReport& r) {
    const double duration = std::max(static_cast<double>(r.frames) / r.rate, 1e-3);
    double lo = 0, hi = 0;
    bool any = false;
    std::vector<std::size_t> drawn;
    for (const std::size_t i : r.carrying) {
        if (r.analyses[i]) drawn.push_back(i);
    }
    for (const std::size_t i : drawn) {
        const Analysis& a = *r.analyses[i];
        for (const FramePoint& p : a.points) {
            const double y = offset_ms(a, p, r.rate);
            lo = any ? std::min(lo, y) : y;
            hi = any ? std::max(hi, y) : y;
            any = true;
        }
    }
    const Range xr{0.0, duration};
    const Range yr = padded(lo, hi, 2.0);
    const double pw = kWidth - kLeft - kRight, ph = kHeight - kTop - kBottom;
    auto X = [&](double t) { return kLeft + (t - xr.lo) / xr.span() * pw; };
    auto Y = [&](double v) { return kTop + (yr.hi - v) / yr.span() * ph; };

    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) + "\" height=\"" +
                    num(kHeight) + "\" viewBox=\"0 0 " + num(kWidth) + " " + num(kHeight) +
                    "\" font-family=\"sans-serif\" font-size=\"13\">\n"
                    "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    std::string title = "Timecode against the file's clock: " + r.path;
    s += "<text x=\"" + num(kWidth / 2) + "\" y=\"28\" text-anchor=\"middle\" font-size=\"16\">" +
         escaped(title) + "</text>\n";

    // Grid, ticks and their labels.
    const double xs = tick_step(xr.span(), 10), ys = tick_step(yr.span(), 8);
    s += "<g stroke=\"#dddddd\" stroke-width=\"1\">\n";
    for (double t = std::ceil(xr.lo / xs) * xs; t <= xr.hi + 1e-9; t += xs) {
        s += "<line x1=\"" + num(X(t)) + "\" y1=\"" + num(kTop) + "\" x2=\"" + num(X(t)) + "\" y2=\"" +
             num(kTop + ph) + "\"/>\n";
    }
    for (double v = std::ceil(yr.lo / ys) * ys; v <= yr.hi + 1e-9; v += ys) {
        s += "<line x1=\"" + num(kLeft) + "\" y1=\"" + num(Y(v)) + "\" x2=\"" + num(kLeft + pw) + "\" y2=\"" +
             num(Y(v)) + "\"/>\n";
    }
    s += "</g>\n<g fill=\"#333333\">\n";
    for (double t = std::ceil(xr.lo / xs) * xs; t <= xr.hi + 1e-9; t += xs) {
        s += "<text x=\"" + num(X(t)) + "\" y=\"" + num(kTop + ph + 18) + "\" text-anchor=\"middle\">" +
             tick_label(t, xs) + "</text>\n";
    }
    for (double v = std::ceil(yr.lo / ys) * ys; v <= yr.hi + 1e-9; v += ys) {
        s += "<text x=\"" + num(kLeft - 8) + "\" y=\"" + num(Y(v) + 4) + "\" text-anchor=\"end\">" +
             tick_label(v, ys) + "</text>\n";
    }
    s += "</g>\n<rect x=\"" + num(kLeft) + "\" y=\"" + num(kTop) + "\" width=\"" + num(pw) + "\" height=\"" +
         num(ph) + "\" fill=\"none\" stroke=\"#333333\"/>\n";
    s += "<text x=\"" + num(kLeft + pw / 2) + "\" y=\"" + num(kHeight - 22) +
         "\" text-anchor=\"middle\">file time (s)</text>\n";
    s += "<text transform=\"translate(24 " + num(kTop + ph / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">timecode minus a straight run at the nominal rate (ms)</text>\n";

    // One line a channel, broken at each discontinuity.
    for (std::size_t c = 0; c < drawn.size(); ++c) {
        const Analysis& a = *r.analyses[drawn[c]];
        const std::string colour = kColours[c % (sizeof kColours / sizeof kColours[0])];
        std::string path;
        for (std::size_t k = 0; k < a.points.size(); ++k) {
            const FramePoint& p = a.points[k];
            const bool move = k == 0 || breaks_before(a, p);
            path += (move ? "M" : "L") + num(X(p.start / r.rate)) + " " + num(Y(offset_ms(a, p, r.rate))) + " ";
        }
        s += "<path d=\"" + path + "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.5\"/>\n";
        s += "<g fill=\"" + colour + "\">\n";
        for (const FramePoint& p : a.points) {
            s += "<circle cx=\"" + num(X(p.start / r.rate)) + "\" cy=\"" + num(Y(offset_ms(a, p, r.rate))) +
                 "\" r=\"2\"/>\n";
        }
        s += "</g>\n";
        std::string legend = "channel " + std::to_string(r.scans[drawn[c]].channel + 1) + ", " +
                             a.rate->name + " fps";
        if (a.drift_ppm) {
            char buf[64];
            std::snprintf(buf, sizeof buf, ", drift %+.1f ppm", *a.drift_ppm);
            legend += buf;
        }
        legend += ", " + std::to_string(a.discontinuities.size()) + " discontinuit" +
                  (a.discontinuities.size() == 1 ? "y" : "ies");
        const double ly = kTop + 18 + 18 * static_cast<double>(c);
        s += "<line x1=\"" + num(kLeft + 12) + "\" y1=\"" + num(ly - 4) + "\" x2=\"" + num(kLeft + 36) +
             "\" y2=\"" + num(ly - 4) + "\" stroke=\"" + colour + "\" stroke-width=\"2\"/>\n";
        s += "<text x=\"" + num(kLeft + 42) + "\" y=\"" + num(ly) + "\">" + escaped(legend) + "</text>\n";
    }
    return s + "</svg>\n";
}

}  // namespace ltcscan
