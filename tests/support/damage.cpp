// SPDX-License-Identifier: MIT
#include "damage.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <stdexcept>

#include "accuracy.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// Spoils a known LTC signal in one chosen way and keeps its list of frame positions in step with
// the samples. apply_damage picks the effect: filters and codecs delay the signal, so the delay is
// measured and taken out again, while the speed warp maps the frame boundaries through the same
// time curve as the samples. Frames that no longer lie wholly inside usable samples are dropped
// from the list. Codec damage writes a WAV file, runs external programs over it and reads the
// result back, so it can throw where the programs are absent. One seeded generator drives the
// random effects, which makes a run repeatable for a given seed.
extern char** environ;
#endif

namespace ltctest {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// new Damage value that lacks a name. round_trip also puts this text in its exception messages.
const char* damage_name(Damage damage) {
    switch (damage) {
        case Damage::none: return "none";
        case Damage::ac_10hz: return "AC coupled, 10 Hz";
        case Damage::ac_50hz: return "AC coupled, 50 Hz";
        case Damage::ac_200hz: return "AC coupled, 200 Hz";
        case Damage::lowpass_4khz: return "low-pass 4 kHz";
        case Damage::telephone: return "band-pass 300-3400 Hz";
        case Damage::mp3: return "MP3 128 kbit/s";
        case Damage::opus: return "Opus 64 kbit/s";
        case Damage::wow_flutter: return "wow and flutter";
        case Damage::varispeed_fast: return "15 % fast";
        case Damage::varispeed_slow: return "15 % slow";
        case Damage::hum_50hz: return "50 Hz hum -6 dB";
        case Damage::hum_60hz: return "60 Hz hum -6 dB";
        case Damage::hum_50hz_loud: return "50 Hz hum 0 dB";
        case Damage::hum_60hz_loud: return "60 Hz hum 0 dB";
        case Damage::crosstalk: return "crosstalk -20 dB";
        case Damage::crosstalk_loud: return "crosstalk -10 dB";
        case Damage::bits_8: return "8-bit";
        case Damage::overdrive: return "overdrive, hard clip";
        case Damage::overdrive_soft: return "overdrive, tanh";
        case Damage::ringing: return "ringing 7 kHz";
        case Damage::dropouts: return "drop-outs";
        case Damage::fade_in: return "200 ms fade-in";
        case Damage::clicks_1: return "1-sample clicks, 1 per 100 ms";
        case Damage::clicks_3: return "3-sample clicks, 1 per 100 ms";
        case Damage::clicks_1_dense: return "1-sample clicks, 1 per 20 ms";
        case Damage::clicks_3_dense: return "3-sample clicks, 1 per 20 ms";
        case Damage::non_finite: return "NaN and +-inf, 1 per 20 ms";
    }
    // Reached only for a value that is not one of the enumerators above.
    return "?";
}

std::vector<Damage> held_damages() {
    return {Damage::ac_10hz,        Damage::ac_50hz,       Damage::ac_200hz,
            Damage::lowpass_4khz,   Damage::telephone,     Damage::mp3,
            Damage::opus,           Damage::wow_flutter,   Damage::varispeed_fast,
            Damage::varispeed_slow, Damage::hum_50hz,      Damage::hum_60hz,
            Damage::crosstalk,      Damage::bits_8,        Damage::overdrive,
            Damage::overdrive_soft, Damage::ringing};
}

std::vector<Damage> harsh_damages() {
    return {Damage::dropouts, Damage::fade_in, Damage::hum_50hz_loud, Damage::hum_60hz_loud,
            Damage::crosstalk_loud};
}

// Held and harsh kinds joined, in that order. The click kinds and Damage::none are in neither
// list, so a sweep over this result does not cover them.
std::vector<Damage> all_damages() {
    std::vector<Damage> all = held_damages();
    for (Damage d : harsh_damages()) all.push_back(d);
    return all;
}

std::vector<Damage> click_damages() {
    return {Damage::clicks_1, Damage::clicks_3, Damage::clicks_1_dense, Damage::clicks_3_dense,
            Damage::non_finite};
}

// Membership is looked up in click_damages(), so a kind added to that list is at once a click here
// and in damage_rates.
bool is_click(Damage damage) {
    const auto all = click_damages();
    return std::find(all.begin(), all.end(), damage) != all.end();
}

// Only the two 3-sample kinds give 3. Anything else gives 1, kinds that are not clicks included,
// so the result means something only where is_click holds.
int click_length(Damage damage) {
    return damage == Damage::clicks_3 || damage == Damage::clicks_3_dense ? 3 : 1;
}

bool is_codec(Damage damage) { return damage == Damage::mp3 || damage == Damage::opus; }

// Sample rates a kind can be tried at. Opus has just 48000 because round_trip has the decoder
// write 48000 Hz and throws when the rate that comes back differs from the one that went in.
std::vector<double> damage_rates(Damage damage) {
    if (is_click(damage)) return {16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
    if (damage == Damage::mp3) return {44100, 48000};
    if (damage == Damage::opus) return {48000};
    return {44100, 48000, 88200, 96000};
}

// Playing speed the signal has to be generated at. apply_damage leaves the two varispeed kinds
// untouched, so a caller that ignores this factor gets an undamaged signal.
double damage_speed(Damage damage) {
    if (damage == Damage::varispeed_fast) return 1.15;
    if (damage == Damage::varispeed_slow) return 0.85;
    return 1.0;
}

// --- Filters -----------------------------------------------------------------

namespace {

// One second-order section, transposed direct form II, in double.
struct Biquad {
    // The defaults pass the input through unchanged: b0 is 1 and the other coefficients are 0.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    // Filters in place. The two state values are local and start at zero, so each call treats the
    // signal as preceded by silence and begins with the filter's settling; a signal fed in two
    // pieces would not give the same result as one fed whole.
    void run(std::vector<float>& x) const {
        double s1 = 0, s2 = 0;
        for (float& v : x) {
            const double in = v;
            const double out = b0 * in + s1;
            s1 = b1 * in - a1 * out + s2;
            s2 = b2 * in - a2 * out;
            v = static_cast<float>(out);
        }
    }

    // The cookbook's sections (R. Bristow-Johnson), normalised by a0.
    static Biquad from(double b0, double b1, double b2, double a0, double a1, double a2) {
        // Dividing by a0 lets run() leave out that coefficient. The a terms keep their sign here
        // and are subtracted in run().
        return Biquad{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
    }
    // hz has to lie below half of rate. The numerator and denominator both sum to 2 - 2c, so a
    // constant level passes with gain 1. At hz itself the gain equals q.
    static Biquad low_pass(double rate, double hz, double q) {
        const double w = 2 * kPi * hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
        return from((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }
    // The numerator sums to zero, so a constant level is removed completely, while the gain at
    // half the sample rate is 1.
    static Biquad high_pass(double rate, double hz, double q) {
        const double w = 2 * kPi * hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
        return from((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }
    // The gain is 1 at hz and falls away on both sides; a larger q makes the band narrower.
    static Biquad band_pass(double rate, double hz, double q) {
        const double w = 2 * kPi * hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
        return from(alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha);
    }
    // The division is by 40 and not 20 because a acts twice, once in the numerator and once in the
    // denominator, so the gain at hz is a squared. For 12 dB, a is about 1.995 and the gain about
    // 3.98.
    static Biquad peak(double rate, double hz, double q, double db) {
        const double a = std::pow(10.0, db / 40.0);
        const double w = 2 * kPi * hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
        return from(1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a);
    }
    // First order, by the bilinear transform (b2 = a2 = 0).
    static Biquad high_pass_1st(double rate, double hz) {
        // The tangent bends the analogue corner so that it lands exactly on hz after the bilinear
        // transform. The numerator 1, -1 cancels a constant level.
        const double k = std::tan(kPi * hz / rate);
        return from(1, -1, 0, 1 + k, k - 1, 0);
    }
};

// The two sections of a 4th-order Butterworth filter.
constexpr double kButterworthQ[2] = {0.54119610014619698, 1.3065629648763766};
// The Q of a single second-order Butterworth section: the response is flat up to the corner and 3
// dB down at it.
constexpr double kButterworthQ2nd = 0.70710678118654752;

// Runs the two sections one after the other. Each has a gain equal to its Q at the corner, and
// 0.5412 * 1.3066 = 0.7071, the 3 dB drop expected there. Swapping in two equal Qs would lose the
// flat pass band.
void butterworth_low_pass(std::vector<float>& x, double rate, double hz) {
    for (double q : kButterworthQ) Biquad::low_pass(rate, hz, q).run(x);
}

// --- Delay -------------------------------------------------------------------

void fft(std::vector<std::complex<double>>& a, bool inverse) {
    // The length has to be a power of two, since both the reordering and the doubling of len rely
    // on it. The inverse is not divided by n, which find_delay can ignore because it only looks
    // for the largest value.
    const std::size_t n = a.size();
    // Puts the elements in bit-reversed order. j counts up with its carry running from the top bit
    // down: for n = 8 it goes 4, 2, 6, 1 and so on as i goes 1, 2, 3, 4.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        // Swapping only when i is below j handles each pair once; a second swap would undo the
        // first.
        if (i < j) std::swap(a[i], a[j]);
    }
    // Merges transforms of length len / 2 into transforms of length len, until one covers the
    // whole array. The sign of the angle is the only difference between forward and inverse.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = 2 * kPi / static_cast<double>(len) * (inverse ? 1 : -1);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// `x` moved `delay` samples earlier (x[i + delay] to i), `n` samples long,
// zero where `x` has nothing.
std::vector<float> take_out_delay(const std::vector<float>& x, long delay, std::size_t n) {
    // A delay of 2 puts x[2] at index 0 and leaves zeros at the end where x runs out; a delay of
    // -2 leaves two zeros at the front.
    std::vector<float> out(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        // Signed arithmetic, because i + delay may be negative and would wrap round as an unsigned
        // index.
        const long j = static_cast<long>(i) + delay;
        if (j >= 0 && j < static_cast<long>(x.size())) out[i] = x[static_cast<std::size_t>(j)];
    }
    return out;
}

// Keeps the frames wholly inside [lo, hi).
void keep_frames_within(KnownSignal& s, std::size_t lo, std::size_t hi) {
    // Collects into a separate signal so the three lists stay parallel, entry k of each describing
    // the same frame. The samples of s are not touched, so positions keep their meaning.
    KnownSignal kept;
    for (std::size_t k = 0; k < s.starts.size(); ++k) {
        if (s.starts[k] >= lo && s.ends[k] <= hi) {
            kept.starts.push_back(s.starts[k]);
            kept.ends.push_back(s.ends[k]);
            kept.times.push_back(s.times[k]);
        }
    }
    s.starts = std::move(kept.starts);
    s.ends = std::move(kept.ends);
    s.times = std::move(kept.times);
}

// After a filter: its delay measured against the samples before and taken
// out, frames whose samples moved out of the signal dropped.
void take_out_filter_delay(KnownSignal& s, const std::vector<float>& before, double rate) {
    // The search reaches 0.4 ms, 19 samples at 48 kHz, and at least 4 samples at low rates. That
    // is shorter than a bit cell, which lasts 0.417 ms at 30 fps with 80 bits a frame, so a change
    // is not easily matched with one from a neighbouring cell. Only frame starts are used, since
    // each of them carries a level change.
    const long d = find_edge_delay(before, s.samples, std::max(4L, std::lround(rate * 0.0004)),
                                   &s.starts);
    const std::size_t n = s.samples.size();
    // Once the delay is out, the old frame positions are right again, so s.starts and s.ends need
    // no shift.
    s.samples = take_out_delay(s.samples, d, n);
    const auto shift = static_cast<std::size_t>(std::labs(d));
    // The shift leaves zeros at one end, and frames reaching into them must go. With d = 3 and
    // 1000 samples the last 3 are zeros, so only frames ending at or before 997 stay; with d = -3
    // only frames starting at 3 or later do.
    keep_frames_within(s, d < 0 ? shift : 0, d > 0 ? n - shift : n);
}

}  // namespace

namespace {

// Where `x` crosses its mean, rising or falling, to a fraction of a sample.
struct Crossing {
    // Position in samples, with whole numbers falling on the samples themselves.
    double at;
    bool rising;
};

// Crossings are taken against the mean, so a constant offset does not shift them. They come out in
// rising order of position, which the forward-only walks in find_edge_delay need.
std::vector<Crossing> crossings(const std::vector<float>& x) {
    double mean = 0;
    for (float v : x) mean += v;
    // The max() keeps an empty signal from dividing by zero.
    mean /= static_cast<double>(std::max<std::size_t>(x.size(), 1));
    std::vector<Crossing> out;
    for (std::size_t i = 1; i < x.size(); ++i) {
        const double a = x[i - 1] - mean, b = x[i] - mean;
        // A sample exactly on the mean counts as above it, so touching the mean from above gives
        // no crossing. The signs differ in here, so a - b below cannot be zero.
        if ((a < 0) != (b < 0)) {
            // Straight line between the two samples: a = -1 and b = 3 cross a quarter of a sample
            // after i - 1.
            out.push_back({static_cast<double>(i - 1) + a / (a - b), b >= 0});
        }
    }
    return out;
}

}  // namespace

// Delay of `damaged` against `original` in whole samples, positive when it comes later, taken as
// the median distance between matching level changes. It suits delays shorter than the spacing of
// the changes; beyond that the nearest change is the wrong one, and find_delay is the tool.
// Without a single match the result is 0, the same as for no delay.
long find_edge_delay(const std::vector<float>& original, const std::vector<float>& damaged,
                     long max_lag, const std::vector<std::size_t>* near) {
    std::vector<Crossing> from = crossings(original);
    const std::vector<Crossing> to = crossings(damaged);
    if (near != nullptr) {
        // Only the level changes within a sample of a listed place.
        std::vector<Crossing> kept;
        // Moves forward only, so `near` has to be in rising order, as a KnownSignal's starts are.
        std::size_t k = 0;
        for (const Crossing& c : from) {
            while (k < near->size() && static_cast<double>((*near)[k]) < c.at - 1.0) ++k;
            if (k < near->size() && std::fabs(static_cast<double>((*near)[k]) - c.at) <= 1.0) {
                kept.push_back(c);
            }
        }
        from = std::move(kept);
    }
    std::vector<double> lags;
    // First candidate in `to` still within reach. It never moves back, because the lower end of
    // the window rises with each c.
    std::size_t j = 0;
    for (const Crossing& c : from) {
        while (j < to.size() && to[j].at < c.at - static_cast<double>(max_lag)) ++j;
        // The nearest crossing the same way within reach.
        double best = INFINITY;
        // k starts afresh from j for each crossing, because one damaged crossing may lie in the
        // windows of several original ones.
        for (std::size_t k = j; k < to.size() && to[k].at <= c.at + static_cast<double>(max_lag); ++k) {
            // Matching the direction keeps a rising change from pairing with a falling one close
            // by. On equal distances the earlier crossing stays.
            if (to[k].rising == c.rising && std::fabs(to[k].at - c.at) < std::fabs(best)) {
                best = to[k].at - c.at;
            }
        }
        // An original crossing with no partner in reach is left out, so lost edges do not pull the
        // result.
        if (std::isfinite(best)) lags.push_back(best);
    }
    if (lags.empty()) return 0;
    // The median lets a minority of wrong matches pass without effect, where a mean would move.
    // With an even count this takes the upper of the two middle values.
    std::nth_element(lags.begin(), lags.begin() + static_cast<long>(lags.size() / 2), lags.end());
    return std::lround(lags[lags.size() / 2]);
}

// Cross-correlation over the whole of both signals, done by FFT. It can find delays far longer
// than the spacing of the LTC's level changes, which find_edge_delay cannot. The sign is as there:
// positive when `damaged` comes later. Either signal being empty gives 0.
long find_delay(const std::vector<float>& original, const std::vector<float>& damaged,
                long max_lag) {
    if (original.empty() || damaged.empty()) return 0;
    // A power of two for fft(), at least both lengths together, so that the zero padding keeps one
    // signal's end from wrapping round onto the other's start.
    std::size_t n = 1;
    while (n < original.size() + damaged.size()) n <<= 1;
    std::vector<std::complex<double>> a(n), b(n);
    std::copy(original.begin(), original.end(), a.begin());
    std::copy(damaged.begin(), damaged.end(), b.begin());
    fft(a, false);
    fft(b, false);
    // Conjugating the first spectrum turns the product into a correlation; without it the inverse
    // would give a convolution, and its peak would not mark the delay.
    for (std::size_t i = 0; i < n; ++i) a[i] = std::conj(a[i]) * b[i];
    fft(a, true);
    // a[lag mod n] = sum of original[i] * damaged[i + lag]
    long best = 0;
    double best_value = -INFINITY;
    for (long lag = -max_lag; lag <= max_lag; ++lag) {
        // Negative lags sit at the top of the array: with n = 1024, lag -3 is read at index 1021.
        // The added n is needed because % keeps the sign of a negative lag.
        const std::size_t at = static_cast<std::size_t>((lag % static_cast<long>(n) +
                                                         static_cast<long>(n))) % n;
        // The comparison is strict, so the lowest lag wins a tie.
        if (a[at].real() > best_value) {
            best_value = a[at].real();
            best = lag;
        }
    }
    return best;
}

// --- Time warp ---------------------------------------------------------------

namespace {

struct Warp {
    // A reference, so the vector has to outlive the Warp; warp_speed keeps both within one call.
    const std::vector<SpeedWobble>& wobbles;

    // Source time at output time t (seconds); the speed is 1 + sum d sin(2 pi f t + p).
    double tau(double t) const {
        // The integral of speed() from 0 to t, so tau(0) is 0. Each hz must be non-zero because it
        // divides. A depth of 0.003 at 0.5 Hz moves the source time by at most 1.9 ms from t.
        double x = t;
        for (const SpeedWobble& w : wobbles) {
            x += w.depth / (2 * kPi * w.hz) *
                 (std::cos(w.phase) - std::cos(2 * kPi * w.hz * t + w.phase));
        }
        return x;
    }
    // The derivative of tau(). Newton's step in inverse() divides by it, so the depths together
    // have to stay below 1.
    double speed(double t) const {
        double v = 1;
        for (const SpeedWobble& w : wobbles) v += w.depth * std::sin(2 * kPi * w.hz * t + w.phase);
        return v;
    }
    // The output time whose source time is `target` (Newton; tau is monotonic).
    double inverse(double target) const {
        // The target itself is a close first guess, since tau(t) stays near t for small depths,
        // and a fixed 8 steps take the place of a convergence test.
        double t = target;
        for (int i = 0; i < 8; ++i) t -= (tau(t) - target) / speed(t);
        return t;
    }
};

// Blackman-windowed sinc, 16 input samples each side, cut off at 0.9 of the
// Nyquist frequency: the speed stays within a fraction of a per cent of 1.
constexpr int kTaps = 16;
// Cutting off below the Nyquist frequency leaves room for the filter's slope and for the small
// speed changes, so that little folds back as aliasing.
constexpr double kCutoff = 0.9;

// The window falls to 0.42 - 0.5 + 0.08 = 0 at 16 samples, so the cut there leaves no step. The
// factor kCutoff keeps the sum over the samples near 1, which preserves the signal's level; the
// peak at u = 0 is 0.9.
double kernel_at(double u) {
    if (std::fabs(u) >= kTaps) return 0.0;
    const double x = kCutoff * u;
    const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
    const double w = 0.42 + 0.5 * std::cos(kPi * u / kTaps) + 0.08 * std::cos(2 * kPi * u / kTaps);
    return kCutoff * sinc * w;
}

// The kernel tabled at 1/1024 of a sample, read with linear interpolation.
constexpr int kSteps = 1024;

double kernel(double u) {
    // Built on first use. C++ makes the initialisation of a local static thread-safe, and the
    // table is constant afterwards, so concurrent sweeps can share it.
    static const std::vector<double> table = [] {
        // The last index read is i + 1 = 16384, for a just under 16 * 1024, so the table must
        // reach that far.
        std::vector<double> t(static_cast<std::size_t>(kTaps * kSteps + 2));
        for (std::size_t i = 0; i < t.size(); ++i) {
            t[i] = kernel_at(static_cast<double>(i) / kSteps);
        }
        return t;
    }();
    // Only the positive half is tabled because the kernel is symmetric: -2.5 and 2.5 both read
    // entry 2560.
    const double a = std::fabs(u) * kSteps;
    if (a >= kTaps * kSteps) return 0.0;
    const auto i = static_cast<std::size_t>(a);
    const double f = a - static_cast<double>(i);
    return table[i] + (table[i + 1] - table[i]) * f;
}

}  // namespace

// Resamples the signal along the wobbling time curve and moves the frame list with it. The signal
// must hold at least one sample, because the last index is size() - 1.
void warp_speed(KnownSignal& s, double rate, const std::vector<SpeedWobble>& wobbles) {
    const Warp warp{wobbles};
    const std::vector<float>& in = s.samples;
    const double last = static_cast<double>(in.size() - 1);
    // The output ends at the last sample whose source time does not pass the final input sample.
    const auto count =
        static_cast<std::size_t>(std::floor(warp.inverse(last / rate) * rate)) + 1;
    std::vector<float> out(count);
    for (std::size_t n = 0; n < count; ++n) {
        // The source position, in input samples, that output sample n is read from.
        const double p = warp.tau(static_cast<double>(n) / rate) * rate;
        const long centre = static_cast<long>(std::floor(p));
        double sum = 0.0;
        // 32 input samples, centre - 15 to centre + 16, which are those less than 16 from p, plus
        // one exactly 16 away with weight 0 when p is whole.
        for (long j = centre - kTaps + 1; j <= centre + kTaps; ++j) {
            // Places outside the input count as silence, so the first and last few output samples
            // are weaker than the signal.
            if (j < 0 || j >= static_cast<long>(in.size())) continue;
            sum += in[static_cast<std::size_t>(j)] * kernel(p - static_cast<double>(j));
        }
        out[n] = static_cast<float>(sum);
    }
    // A frame's boundary lies half a sample before its first sample; the
    // frame starts at the first output sample after the mapped boundary.
    const auto map = [&](std::size_t first) {
        // With no wobble, first = 100 has its boundary at 99.5 and maps to floor(99.5) + 1 = 100,
        // unchanged.
        const double q = warp.inverse((static_cast<double>(first) - 0.5) / rate) * rate;
        return static_cast<std::size_t>(std::max(0.0, std::floor(q) + 1.0));
    };
    for (std::size_t k = 0; k < s.starts.size(); ++k) {
        // Starts and ends go through the same mapping, so where one frame ended at the next one's
        // start, they still meet without a gap or an overlap.
        s.starts[k] = map(s.starts[k]);
        s.ends[k] = map(s.ends[k]);
    }
    // Must follow the loop above, since `in` refers to these samples.
    s.samples = std::move(out);
    keep_frames_within(s, 0, s.samples.size());
}

// --- WAV files ---------------------------------------------------------------

namespace {

// Low byte first, whatever the host's byte order, as RIFF files need.
void put16(std::string& b, unsigned v) {
    b.push_back(static_cast<char>(v & 0xff));
    b.push_back(static_cast<char>((v >> 8) & 0xff));
}
void put32(std::string& b, std::uint32_t v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}
std::uint32_t get32(const unsigned char* p) {
    // The top byte is cast before its shift because as an int a value of 128 or more would run
    // into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
unsigned get16(const unsigned char* p) { return p[0] | (p[1] << 8); }

}  // namespace

void write_wav16(const std::string& path, const std::vector<float>& samples, double rate) {
    const auto r = static_cast<std::uint32_t>(std::lround(rate));
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string b = "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data chunk's header make 36.
    put32(b, 36 + bytes);
    b += "WAVEfmt ";
    put32(b, 16);
    put16(b, 1);      // PCM
    put16(b, 1);      // mono
    put32(b, r);
    put32(b, r * 2);  // bytes a second
    put16(b, 2);      // bytes a sample
    put16(b, 16);
    b += "data";
    put32(b, bytes);
    for (float x : samples) {
        // Clamped first so that a peak above full scale saturates and does not wrap to the other
        // sign. read_wav_mono divides by 32768, so 1.0 comes back as 32767 / 32768.
        const long v = std::lround(std::clamp(static_cast<double>(x), -1.0, 1.0) * 32767.0);
        put16(b, static_cast<unsigned>(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))));
    }
    std::ofstream out(path, std::ios::binary);
    out.write(b.data(), static_cast<std::streamsize>(b.size()));
    // A failed open is caught here as well, since the stream then stays in its failed state
    // through the write.
    if (!out) throw std::runtime_error(path + ": cannot write");
}

// Returns the first data chunk that follows a mono fmt chunk, and throws std::runtime_error for
// anything it cannot read. rate may be null; otherwise it is set as soon as the fmt chunk is met.
std::vector<float> read_wav_mono(const std::string& path, double* rate) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot open");
    const std::vector<unsigned char> f((std::istreambuf_iterator<char>(in)), {});
    if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 ||
        std::memcmp(f.data() + 8, "WAVE", 4) != 0) {
        throw std::runtime_error(path + ": not a RIFF WAVE file");
    }
    // channels stays 0 until a fmt chunk is read, so a data chunk that comes before it is passed
    // over like an unknown one.
    unsigned format = 0, channels = 0, bits = 0;
    std::size_t pos = 12;
    while (pos + 8 <= f.size()) {
        const unsigned char* chunk = f.data() + pos;
        // A size past the end (a stream's header) means "to the end".
        const std::size_t size = std::min<std::size_t>(get32(chunk + 4), f.size() - pos - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            format = get16(chunk + 8);
            channels = get16(chunk + 10);
            if (rate != nullptr) *rate = get32(chunk + 12);
            bits = get16(chunk + 22);
            // The extensible header keeps the real format code in the first two bytes of its
            // sub-format, 24 bytes into the chunk, hence the need for at least 26.
            if (format == 0xfffe && size >= 26) format = get16(chunk + 32);  // extensible
        } else if (std::memcmp(chunk, "data", 4) == 0 && channels == 1) {
            const unsigned char* p = chunk + 8;
            std::vector<float> out;
            if (format == 1 && bits == 16) {
                // A stray last byte that does not make up a whole sample is left out.
                for (std::size_t i = 0; i + 2 <= size; i += 2) {
                    out.push_back(static_cast<std::int16_t>(get16(p + i)) / 32768.0f);
                }
            } else if (format == 3 && bits == 32) {
                for (std::size_t i = 0; i + 4 <= size; i += 4) {
                    const std::uint32_t u = get32(p + i);
                    float v;
                    // Copies the bit pattern into a float; reading the integer through a float
                    // pointer would break the aliasing rules.
                    std::memcpy(&v, &u, 4);
                    out.push_back(v);
                }
            } else {
                throw std::runtime_error(path + ": neither 16-bit PCM nor 32-bit float");
            }
            return out;
        }
        // Chunks are padded to an even length, and the size field does not count the padding: a
        // chunk of 5 bytes takes 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }
    throw std::runtime_error(path + ": no mono audio data");
}

// --- Codecs ------------------------------------------------------------------

namespace {

// Looks through PATH as a shell would, without starting anything.
bool on_path(const std::string& program) {
#if defined(_WIN32)
    (void)program;
    return false;
#else
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    // The <= lets an empty entry after a trailing colon be looked at too. The loop still ends,
    // because from becomes size() + 1 after the last entry.
    while (from <= dirs.size()) {
        std::size_t to = dirs.find(':', from);
        if (to == std::string::npos) to = dirs.size();
        const std::string dir = dirs.substr(from, to - from);
        // An empty PATH entry stands for the current directory.
        const std::string file = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (::access(file.c_str(), X_OK) == 0) return true;
        from = to + 1;
    }
    return false;
#endif
}

// Runs a program with its output thrown away; its exit status.
int run(const std::vector<std::string>& args) {
#if defined(_WIN32)
    (void)args;
    // Counts as a failed run, since round_trip accepts only 0.
    return -1;
#else
    std::vector<char*> argv;
    // posix_spawnp takes pointers to non-const char but does not write to the strings. They point
    // into args, which must stay unchanged until the call returns.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Input comes from /dev/null as well, so a program that reads it meets the end of file and
    // cannot wait on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    // A signal arriving during the wait is no reason to give up; leaving early would abandon the
    // child while it still writes its file.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A program killed by a signal has no exit status and gives -1, so callers see it as a
    // failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// A directory of its own for one round trip, removed afterwards.
class WorkDir {
public:
    WorkDir() {
        // Shared by the threads of this process, and atomic so that two round trips at once get
        // different numbers. The process id keeps separate test processes apart.
        static std::atomic<unsigned> counter{0};
        namespace fs = std::filesystem;
#if defined(_WIN32)
        const long pid = 0;
#else
        const long pid = static_cast<long>(::getpid());
#endif
        path_ = fs::temp_directory_path() /
                ("ltcextract-codec-" + std::to_string(pid) + "-" + std::to_string(counter++));
        // Process ids come round again, so a directory left by an earlier run may carry this name.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~WorkDir() {
        // With an error code remove_all reports failure without throwing; an exception leaving a
        // destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // Two copies would name the same directory, and the first one destroyed would delete the files
    // under the other.
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    std::string file(const char* name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

struct RoundTrip {
    std::vector<float> samples;  // aligned with the input, as long
    std::size_t valid_from = 0, valid_to = 0;  // where the decoder's output reaches
};

// Encodes and decodes the samples through files and lines the result up with the input. Throws
// when a program is missing or fails, or when the rate changes on the way.
RoundTrip round_trip(const std::vector<float>& samples, double rate, Damage codec) {
    if (auto why = damage_unavailable(codec)) throw std::runtime_error(*why);
    // Removed when the function ends, by an exception too, so the decoded file has to be read into
    // memory before that.
    const WorkDir dir;
    const std::string in = dir.file("in.wav"), coded = dir.file("coded"), out = dir.file("out.wav");
    write_wav16(in, samples, rate);
    // Each step names its output file last; the error message below relies on that order.
    std::vector<std::vector<std::string>> steps;
    if (codec == Damage::mp3) {
        steps = {{"lame", "--quiet", "--noreplaygain", "-m", "m", "--cbr", "-b", "128", in, coded},
                 {"lame", "--quiet", "--decode", coded, out}};
    } else {
        steps = {{"opusenc", "--quiet", "--serial", "1", "--bitrate", "64", in, coded},
                 {"opusdec", "--quiet", "--float", "--rate", "48000", coded, out}};
    }
    for (const auto& step : steps) {
        if (run(step) != 0) throw std::runtime_error(step[0] + " failed on " + step.back());
    }
    double decoded_rate = 0;
    const std::vector<float> decoded = read_wav_mono(out, &decoded_rate);
    if (std::lround(decoded_rate) != std::lround(rate)) {
        throw std::runtime_error(std::string(damage_name(codec)) + " came back at " +
                                 std::to_string(decoded_rate) + " Hz");
    }
    // The codec's delay, from the encoder's look-ahead and the decoder's
    // window: searched over 0.1 s either way.
    const long d = find_delay(samples, decoded, std::lround(rate * 0.1));
    RoundTrip r;
    r.samples = take_out_delay(decoded, d, samples.size());
    // A decoder output that starts late, with d negative, leaves -d zeros at the front.
    r.valid_from = static_cast<std::size_t>(std::max(0L, -d));
    // With d = 1000 and 49000 decoded samples, real output reaches index 48000; the clamp keeps
    // that within the input's length.
    r.valid_to = static_cast<std::size_t>(std::clamp(static_cast<long>(decoded.size()) - d, 0L,
                                                     static_cast<long>(samples.size())));
    return r;
}

}  // namespace

// The reason a kind cannot run here, or nothing when it can. Kinds that are not codecs need no
// program. round_trip turns the reason into an exception, so a test that would rather skip has to
// ask first.
std::optional<std::string> damage_unavailable(Damage damage) {
#if defined(_WIN32)
    if (is_codec(damage)) return std::string("codec round trips run only on a POSIX host");
#endif
    if (damage == Damage::mp3 && !on_path("lame")) return std::string("lame not found");
    if (damage == Damage::opus && !(on_path("opusenc") && on_path("opusdec"))) {
        return std::string("opusenc or opusdec not found");
    }
    return std::nullopt;
}

// Drops the valid range, so zeros filled in at either end cannot be told from decoded silence.
std::vector<float> codec_round_trip(const std::vector<float>& samples, double rate, Damage codec) {
    return round_trip(samples, rate, codec).samples;
}

// --- Additions and gains -----------------------------------------------------

namespace {

// A music-like signal of unit RMS: chords of detuned tones with their
// harmonics, struck every 0.25-0.6 s and dying away, and band-limited noise
// bursts at each stroke.
std::vector<float> music(std::size_t n, double rate, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> x(n, 0.0);
    std::vector<float> noise(n);
    std::normal_distribution<float> white(0.0f, 1.0f);
    for (float& v : noise) v = white(rng);
    // Filters the whole noise track once; the strokes below only set its level.
    Biquad::band_pass(rate, 800.0, 0.7).run(noise);
    std::size_t at = 0;
    while (at < n) {
        const auto length = static_cast<std::size_t>((0.25 + 0.35 * u(rng)) * rate);
        const std::size_t end = std::min(n, at + length);
        // The chord's partials summed first, by rotation, then enveloped.
        std::vector<double> chord(end - at, 0.0);
        for (int note = 0; note < 3; ++note) {
            // Whole semitones from 220 Hz up: 0 to 23 steps, so the highest note is about 831 Hz.
            const double hz = 220.0 * std::pow(2.0, std::floor(u(rng) * 24.0) / 12.0);
            // Two copies of each note, one up to 0.3 % low and one up to 0.3 % high, which beat
            // slowly against each other.
            for (double detune : {1.0 - 0.003 * u(rng), 1.0 + 0.003 * u(rng)}) {
                const double phase = 2 * kPi * u(rng);
                for (int h = 1; h <= 3; ++h) {
                    const double w = 2 * kPi * hz * detune * h / rate;
                    const std::complex<double> step = std::polar(1.0, w);
                    // Harmonic h has 1/h of the fundamental's strength. Multiplying by step each
                    // sample turns z by a fixed angle, which saves a sine call per sample.
                    std::complex<double> z = std::polar(1.0 / h, phase);
                    for (double& v : chord) {
                        v += z.imag();
                        z *= step;
                    }
                }
            }
        }
        // Factors per sample: the chord falls to 1/e in 0.4 s, the noise burst in 0.05 s.
        const double decay = std::exp(-1.0 / (0.4 * rate)), hit = std::exp(-1.0 / (0.05 * rate));
        double env = 1.0, burst = 2.0;
        for (std::size_t i = at; i < end; ++i) {
            // A 10 ms rise on the chord avoids a click at the stroke; the noise burst starts at
            // full strength.
            const double attack = std::min(1.0, static_cast<double>(i - at) / (0.01 * rate));
            x[i] += attack * env * chord[i - at] + burst * noise[i];
            env *= decay;
            burst *= hit;
        }
        at = end;
    }
    // Scaled to an RMS of 1 so that the caller's gain alone sets the level. A silent result stays
    // silent and is not divided by zero.
    double sum = 0;
    for (double v : x) sum += v * v;
    const double rms = std::sqrt(sum / static_cast<double>(std::max<std::size_t>(n, 1)));
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(rms > 0 ? x[i] / rms : 0.0);
    return out;
}

// amplitude is the hum's peak, not its RMS, and phase is in radians at the first sample.
void add_hum(std::vector<float>& x, double rate, double hz, double amplitude, double phase) {
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] += static_cast<float>(amplitude *
                                   std::sin(2 * kPi * hz * static_cast<double>(i) / rate + phase));
    }
}

void drop_out(std::vector<float>& x, double rate, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // Each edge lasts 0.1 ms, 4.8 samples at 48 kHz, and the level falls to a hundredth, not to
    // zero.
    const double ramp = 0.0001 * rate, floor = 0.01;
    double at = u(rng) * 0.3 * rate;
    while (at < static_cast<double>(x.size())) {
        // Between 1 and 3 ms at the bottom, with the two ramps added on top of that.
        const double length = (0.001 + 0.002 * u(rng)) * rate;
        const auto first = static_cast<std::size_t>(at);
        const auto last = std::min(x.size(), static_cast<std::size_t>(at + length + 2 * ramp) + 1);
        for (std::size_t i = first; i < last; ++i) {
            const double t = static_cast<double>(i) - at;  // into the drop-out
            // The smaller of the two ramps gives the shape: it climbs from 0, holds at 1 and
            // returns to 0.
            const double down = std::min(1.0, t / ramp), up = std::min(1.0, (at + length + 2 * ramp - static_cast<double>(i)) / ramp);
            const double depth = std::clamp(std::min(down, up), 0.0, 1.0);
            // Depth 0 leaves the sample as it is, depth 1 multiplies it by 0.01.
            x[i] *= static_cast<float>(1.0 - (1.0 - floor) * depth);
        }
        // The next one starts 0.15 to 0.45 s after this length, far more than the ramps take, so
        // drop-outs do not overlap.
        at += length + (0.15 + 0.3 * u(rng)) * rate;
    }
}

// Clicks of `length` samples at random places, `per_second` of them on
// average (the gaps between them drawn from an exponential distribution):
// each sample of a click thrown to 0.5..1.0 of full scale of a random sign,
// or, for one click in eight (every click where `non_finite` is set), to
// NaN, +inf or -inf.
void add_clicks(std::vector<float>& x, double rate, int length, double per_second,
                bool non_finite, std::mt19937& rng) {
    // The mean gap is rate / per_second: 4800 samples for 10 clicks a second at 48 kHz.
    std::exponential_distribution<double> gap(per_second / rate);
    std::uniform_real_distribution<float> size(0.5f, 1.0f);
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (double at = gap(rng); at < static_cast<double>(x.size()); at += gap(rng)) {
        // When non_finite is set the generator is not drawn from here, so the same seed gives
        // other click places than it does without the flag.
        const bool strange = non_finite || rng() % 8 == 0;
        const float sign = rng() % 2 == 0 ? 1.0f : -1.0f;
        const float value = strange ? odd[rng() % 3] : 0.0f;
        for (int k = 0; k < length; ++k) {
            const auto i = static_cast<std::size_t>(at) + static_cast<std::size_t>(k);
            // The sample is replaced, not added to, so a click has the same size on a quiet signal
            // as on a loud one. Within a click the sign is shared but each sample draws its own
            // size. A click at the very end is cut short.
            if (i < x.size()) x[i] = strange ? value : sign * size(rng);
        }
    }
}

}  // namespace

// Changes the samples in place and corrects the frame list where the damage moves or removes
// samples. amplitude is the LTC's peak level, which hum and crosstalk are measured against. The
// mp3 and opus kinds can throw; see round_trip.
void apply_damage(KnownSignal& s, double rate, Damage damage, float amplitude,
                  std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> phase(0.0, 2 * kPi);
    // The filters overwrite s.samples, and their delay can only be measured against the signal as
    // it was.
    const std::vector<float> before = s.samples;
    switch (damage) {
        case Damage::none:
        case Damage::varispeed_fast:  // made at another encoder rate
        case Damage::varispeed_slow:
            return;
        case Damage::ac_10hz:
        case Damage::ac_50hz:
        case Damage::ac_200hz: {
            const double hz = damage == Damage::ac_10hz ? 10 : damage == Damage::ac_50hz ? 50 : 200;
            Biquad::high_pass_1st(rate, hz).run(s.samples);
            take_out_filter_delay(s, before, rate);
            return;
        }
        case Damage::lowpass_4khz:
            butterworth_low_pass(s.samples, rate, 4000);
            take_out_filter_delay(s, before, rate);
            return;
        case Damage::telephone:
            // A line's band edges, 12 dB an octave each side: steeper, a
            // 300 Hz high-pass lets a long half-cell droop through the centre.
            Biquad::high_pass(rate, 300, kButterworthQ2nd).run(s.samples);
            Biquad::low_pass(rate, 3400, kButterworthQ2nd).run(s.samples);
            take_out_filter_delay(s, before, rate);
            return;
        case Damage::ringing:
            // Lifts a narrow band at 7 kHz by 12 dB, so each level change sets off a decaying
            // oscillation. The rate has to be above 14 kHz for that frequency to exist.
            Biquad::peak(rate, 7000, 5, 12).run(s.samples);
            take_out_filter_delay(s, before, rate);
            return;
        case Damage::mp3:
        case Damage::opus: {
            RoundTrip r = round_trip(s.samples, rate, damage);
            s.samples = std::move(r.samples);
            // The samples already have their input positions, so only frames in the parts the
            // decoder did not fill need to go.
            keep_frames_within(s, r.valid_from, r.valid_to);
            return;
        }
        case Damage::wow_flutter:
            // A slow wobble of 0.3 % at 0.5 Hz and a faster one of 0.1 % at 8 Hz. Braced lists are
            // evaluated left to right, so the first phase drawn belongs to the slow one and the
            // result is repeatable.
            warp_speed(s, rate, {{0.003, 0.5, phase(rng)}, {0.001, 8.0, phase(rng)}});
            return;
        case Damage::hum_50hz:
        case Damage::hum_60hz:
        case Damage::hum_50hz_loud:
        case Damage::hum_60hz_loud: {
            const bool fifty = damage == Damage::hum_50hz || damage == Damage::hum_50hz_loud;
            const bool loud = damage == Damage::hum_50hz_loud || damage == Damage::hum_60hz_loud;
            // A loud hum has the same peak as the LTC itself.
            add_hum(s.samples, rate, fifty ? 50 : 60, amplitude * (loud ? 1.0 : db_to_gain(-6)),
                    phase(rng));
            return;
        }
        case Damage::crosstalk:
        case Damage::crosstalk_loud: {
            // Against the LTC's RMS, which for a square wave is its peak.
            const float gain = amplitude * db_to_gain(damage == Damage::crosstalk ? -20 : -10);
            const std::vector<float> m = music(s.samples.size(), rate, rng);
            for (std::size_t i = 0; i < m.size(); ++i) s.samples[i] += gain * m[i];
            return;
        }
        case Damage::bits_8:
            for (float& x : s.samples) {
                // Steps of 1/128, clamped like a signed byte: 1.0 would round to 128 and becomes
                // 127 / 128, while 0.003 rounds to 0.
                x = static_cast<float>(std::clamp(std::round(x * 128.0f), -128.0f, 127.0f) / 128.0);
            }
            return;
        case Damage::overdrive:
            // Anything beyond 0.125 either way ends at full scale, so sloping edges turn steep.
            for (float& x : s.samples) x = std::clamp(8.0f * x, -1.0f, 1.0f);
            return;
        case Damage::overdrive_soft:
            // Bends towards full scale without reaching a hard corner: 0.125 comes out as tanh(1),
            // about 0.76.
            for (float& x : s.samples) x = std::tanh(8.0f * x);
            return;
        case Damage::dropouts:
            drop_out(s.samples, rate, rng);
            return;
        case Damage::clicks_1:
        case Damage::clicks_3:
            add_clicks(s.samples, rate, click_length(damage), 10.0, false, rng);
            return;
        case Damage::clicks_1_dense:
        case Damage::clicks_3_dense:
            add_clicks(s.samples, rate, click_length(damage), 50.0, false, rng);
            return;
        case Damage::non_finite:
            add_clicks(s.samples, rate, 1, 50.0, true, rng);
            return;
        case Damage::fade_in: {
            // 9600 samples at 48 kHz: the first is multiplied by 0 and sample 4800 by 0.5. The
            // frame list is kept whole, so frames in the faint beginning still count as known.
            const double length = 0.2 * rate;
            for (std::size_t i = 0; i < s.samples.size() && static_cast<double>(i) < length; ++i) {
                s.samples[i] *= static_cast<float>(static_cast<double>(i) / length);
            }
            return;
        }
    }
}

}  // namespace ltctest
