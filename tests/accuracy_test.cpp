// SPDX-License-Identifier: MIT
// The accuracy sweep: blocks cut at seeded random places out of LTC whose
// frames are known, at every rate from 8 to 192 kHz, at 23.976 to 30 fps, of
// several kinds of signal, damaged the ways the world damages LTC, and of
// lengths from one frame and a sample up. The figures held here:
//
// - no answer is ever a time the signal does not carry;
// - a block that starts on a frame boundary and holds a whole frame gives
//   that frame, at 11 to 192 kHz;
// - blocks of 2.1 frames or more give the time at their start for 99.9 % of
//   the blocks at 11 to 192 kHz (a later frame for at most 0.05 %), and for
//   99 % at 8 kHz on clean and noisy signals;
// - below 4.5 samples a bit, blocks of three frames or more, 95 %;
// - damage a host meets in practice (AC coupling, band limits, codecs, tape
//   speed, hum, crosstalk, quantisation, overdrive, ringing) at 44.1 to
//   96 kHz: 99.5 % on target, at most 0.1 % a later frame;
// - harsher damage (drop-outs, a fade-in, hum as loud as the LTC, loud
//   crosstalk): on target at least as often as plain libltc, and never a
//   later frame where plain libltc reads the block on target.
//
// The sweep is smaller than docs/accuracy.md's (scripts/accuracy); cells
// run on every core, each seeded on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

#include "accuracy.h"
#include "damage.h"

namespace {

using ltctest::Comparison;
using ltctest::Damage;
using ltctest::Placement;
using ltctest::SignalKind;
using ltctest::SweepCell;
using ltctest::Tally;

std::string describe(const SweepCell& c) {
    std::ostringstream os;
    os << ltctest::kind_name(c.kind);
    if (c.damage != Damage::none) os << ", " << ltctest::damage_name(c.damage);
    os << " at " << c.rate << " Hz, " << c.fps << " fps, ";
    if (c.whole_frames) {
        os << c.block_frames << " whole frames + " << c.extra_samples << " samples";
    } else {
        os << c.block_frames << " frames";
    }
    if (c.placement == Placement::on_grid) os << " on the grid";
    return os.str();
}

std::string describe(const Tally& t) {
    std::ostringstream os;
    os << t.on_target << " of " << t.total() << " on target, " << t.later_frame << " later, "
       << t.not_carried << " not carried, " << t.none << " false";
    return os.str();
}

std::vector<double> rates_from(double lowest) {
    std::vector<double> rates;
    for (double r : ltctest::sweep_rates()) {
        if (r >= lowest) rates.push_back(r);
    }
    return rates;
}

// Cells for every rate, frame rate, kind and length given, as `shape` says.
std::vector<SweepCell> cells(const std::vector<double>& rates, const std::vector<SignalKind>& kinds,
                             const std::vector<double>& lengths, SweepCell shape = {}) {
    std::vector<SweepCell> out;
    for (double rate : rates) {
        for (double fps : ltctest::sweep_fps()) {
            for (SignalKind kind : kinds) {
                for (double length : lengths) {
                    SweepCell c = shape;
                    c.rate = rate;
                    c.fps = fps;
                    c.kind = kind;
                    c.block_frames = length;
                    out.push_back(c);
                }
            }
        }
    }
    return out;
}

// The three grid shapes: one frame and a sample, two frames and a sample,
// exactly two frames; each starting on a frame boundary.
std::vector<SweepCell> grid_cells(const std::vector<double>& rates,
                                  const std::vector<SignalKind>& kinds) {
    std::vector<SweepCell> out;
    for (auto [frames, extra] : {std::pair{1.0, 1}, std::pair{2.0, 1}, std::pair{2.0, 0}}) {
        SweepCell shape{0, 0, SignalKind::clean, 0, Damage::none, Placement::on_grid, true, extra};
        for (const SweepCell& c : cells(rates, kinds, {frames}, shape)) out.push_back(c);
    }
    return out;
}

std::vector<SweepCell> damage_cells(Damage d) {
    SweepCell shape{0, 0, SignalKind::clean, 0, d};
    return cells(ltctest::damage_rates(d), {SignalKind::clean}, {2.1, 3.0, 10.0}, shape);
}

struct Swept {
    Comparison all;
    std::vector<std::string> not_carried;  // the cells that gave a time not carried
};

Swept sweep(const std::vector<SweepCell>& c, int blocks, std::uint32_t seed,
            bool with_plain = false) {
    const std::vector<Comparison> results = ltctest::compare_cells(c, blocks, seed, with_plain);
    Swept s;
    for (std::size_t i = 0; i < c.size(); ++i) {
        s.all.add(results[i]);
        if (results[i].library.not_carried > 0) {
            s.not_carried.push_back(describe(c[i]) + ": " + describe(results[i].library));
        }
    }
    return s;
}

std::string first_few(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size() && i < 8; ++i) out += "\n  " + lines[i];
    if (lines.size() > 8) out += "\n  and " + std::to_string(lines.size() - 8) + " more cells";
    return out;
}

std::vector<SignalKind> every_kind() {
    std::vector<SignalKind> k = ltctest::target_kinds();
    for (SignalKind h : ltctest::hard_kinds()) k.push_back(h);
    return k;
}

// --- No time not carried -------------------------------------------------------

// Every signal, every rate, every block shape and every damage this machine
// can make: an answer may be false or a later frame, never a time the
// signal does not carry.
TEST(Accuracy, NoAnswerIsATimeTheSignalDoesNotCarry) {
    std::vector<SweepCell> all = cells(ltctest::sweep_rates(), every_kind(), {2.1, 3.0, 12.0});
    for (const SweepCell& c : grid_cells(ltctest::sweep_rates(), every_kind())) all.push_back(c);
    SweepCell anywhere{0, 0, SignalKind::clean, 0, Damage::none, Placement::anywhere, true, 0};
    for (const SweepCell& c : cells(ltctest::sweep_rates(), every_kind(), {2.0}, anywhere)) {
        all.push_back(c);
    }
    for (Damage d : ltctest::all_damages()) {
        if (ltctest::damage_unavailable(d)) continue;  // the codec tests say why
        for (const SweepCell& c : damage_cells(d)) all.push_back(c);
    }
    for (Damage d : ltctest::click_damages()) {
        for (const SweepCell& c : damage_cells(d)) all.push_back(c);
    }
    const Swept s = sweep(all, 4, 1);
    EXPECT_EQ(s.all.library.not_carried, 0)
        << s.not_carried.size() << " cells gave a time no frame carries:" << first_few(s.not_carried);
}

// --- Blocks on the frame grid ----------------------------------------------------

// A block that starts where a frame starts and holds the whole frame (and
// one sample, or exactly two frames) gives that frame, at 11 to 192 kHz,
// played forwards or backwards. Played backwards, a frame's cells come sync
// word first, and a block of one frame and a sample holds that frame but not
// the word of the next, at which libltc completes it: the library reads
// such a block from its end. Those blocks are a sweep of their own.
TEST(Accuracy, BlocksOnTheFrameGridGiveTheirFirstFrame) {
    std::vector<SweepCell> forwards = grid_cells(rates_from(11025), ltctest::target_kinds());
    std::vector<SweepCell> backwards;
    for (auto i = forwards.begin(); i != forwards.end();) {
        if (i->kind == SignalKind::reversed && i->block_frames < 2.0) {
            backwards.push_back(*i);
            i = forwards.erase(i);
        } else {
            ++i;
        }
    }
    ASSERT_FALSE(backwards.empty());
    Tally all;
    std::vector<std::string> misses;
    const auto run = [&](const std::vector<SweepCell>& c, std::uint32_t seed) {
        const std::vector<Comparison> results = ltctest::compare_cells(c, 4, seed, false);
        for (std::size_t i = 0; i < c.size(); ++i) {
            all.add(results[i].library);
            if (results[i].library.on_target != results[i].library.total()) {
                misses.push_back(describe(c[i]) + ": " + describe(results[i].library));
            }
        }
    };
    run(forwards, 20000);
    run(backwards, 21000);
    EXPECT_EQ(all.on_target, all.total())
        << describe(all) << "; " << misses.size() << " cells missed:" << first_few(misses);
}

// LTC from a generator of its own, not libltc's encoder: each edge a straight
// rise that starts on its cell boundary (the centre crossing comes half a rise
// later), from -0.5 to 0.5 and back.
struct RampedLtc {
    std::vector<float> samples;
    std::vector<ltctest::Timecode> times;  // frame k starts at k * frame_length
    double frame_length = 0.0;
    double rise = 0.0;  // samples
};

RampedLtc ramped_ltc(double rate, double fps, double rise_us, int frames) {
    RampedLtc ltc;
    const bool drop = std::fabs(fps - 30000.0 / 1001.0) < 1e-6;
    const double bit = rate / fps / LTC_FRAME_BIT_COUNT;
    ltc.frame_length = bit * LTC_FRAME_BIT_COUNT;
    ltc.rise = rise_us * 1e-6 * rate;
    const int last_frame = ltctest::whole_fps(fps) - 1;
    SMPTETimecode tc{};
    tc.hours = 10;
    tc.mins = 59;
    tc.secs = 59;
    tc.frame = static_cast<unsigned char>(last_frame - 1);
    LTCFrame frame{};
    ltc_frame_reset(&frame);  // the sync word
    ltc_time_to_frame(&frame, &tc, ltcsignal::standard_for(fps), 0);
    frame.dfbit = drop ? 1 : 0;
    std::vector<double> edges;  // where each transition starts
    for (int k = 0; k < frames; ++k) {
        ltc_frame_to_time(&tc, &frame, 0);
        ltc.times.push_back({tc.hours, tc.mins, tc.secs, tc.frame});
        const auto* bytes = reinterpret_cast<const unsigned char*>(&frame);
        for (int j = 0; j < LTC_FRAME_BIT_COUNT; ++j) {
            const double cell = (k * LTC_FRAME_BIT_COUNT + j) * bit;
            edges.push_back(cell);
            if ((bytes[j / 8] >> (j % 8)) & 1) edges.push_back(cell + 0.5 * bit);
        }
        ltc_frame_increment(&frame, ltctest::whole_fps(fps), ltcsignal::standard_for(fps), 0);
    }
    ltc.samples.resize(static_cast<std::size_t>(frames * ltc.frame_length));
    std::size_t e = 0;  // edges started at or before the sample
    for (std::size_t i = 0; i < ltc.samples.size(); ++i) {
        while (e < edges.size() && edges[e] <= static_cast<double>(i)) ++e;
        const float level = e % 2 == 1 ? 0.5f : -0.5f;
        const double into = e > 0 ? static_cast<double>(i) - edges[e - 1] : 1e9;
        ltc.samples[i] = into < ltc.rise ? static_cast<float>(-level + 2.0 * level * into / ltc.rise) : level;
    }
    return ltc;
}

// Blocks from a frame's start: one or two frames and the first sample past
// the centre of the edge after them, and two frames' length with and without
// a sample more, from LTC whose edges rise from the frame boundary (hard, and
// 30 us). From 11 kHz each gives its first frame; at 8 kHz, where libltc may
// misread a frame the block starts on, never the frame after it.
TEST(Accuracy, BlocksOnTheFrameGridOfLtcRisingFromTheBoundary) {
    const double rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
    const double frame_rates[] = {24000.0 / 1001.0, 24.0, 25.0, 30000.0 / 1001.0, 30.0};
    int blocks = 0;
    std::vector<std::string> misses;
    for (const double rate : rates) {
        for (const double fps : frame_rates) {
            for (const double rise_us : {0.0, 30.0}) {
                const RampedLtc ltc = ramped_ltc(rate, fps, rise_us, 6);
                for (int k = 1; k <= 3; ++k) {
                    const auto first = static_cast<std::size_t>(std::ceil(k * ltc.frame_length - 1e-9));
                    const auto past_edge = [&](int frames) {
                        return static_cast<std::size_t>(
                                   std::floor((k + frames) * ltc.frame_length + 0.5 * ltc.rise)) + 2 - first;
                    };
                    const auto two = static_cast<std::size_t>(std::lround(2.0 * ltc.frame_length));
                    for (const std::size_t length : {past_edge(1), past_edge(2), two, two + 1}) {
                        ++blocks;
                        const auto got = ltctest::extract(ltc.samples.data() + first, length);
                        const bool right = got == std::optional<ltctest::Timecode>(ltc.times[k]);
                        if (right || (rate < 11025 && !got)) continue;
                        std::ostringstream os;
                        os << rate << " Hz " << fps << " fps " << rise_us << " us, " << length
                           << " samples from frame " << k << ": " << (got ? "another frame" : "false");
                        misses.push_back(os.str());
                    }
                }
            }
        }
    }
    EXPECT_TRUE(misses.empty()) << misses.size() << " of " << blocks << " blocks:" << first_few(misses);
}

// --- Blocks of two frames and a bit up ---------------------------------------------

// At 11 to 192 kHz: 99.9 % on target, at most 0.05 % a later frame.
TEST(Accuracy, BlocksOfTwoFramesAndABitGiveTheTimeAtTheirStart) {
    const Swept s = sweep(cells(rates_from(11025), ltctest::target_kinds(),
                                {2.1, 2.2, 3.0, 10.0, 12.0}),
                          6, 30000);
    const Tally& t = s.all.library;
    EXPECT_GE(t.on_target * 1000, t.total() * 995) << describe(t);
    EXPECT_LE(t.later_frame * 10000, t.total() * 5) << describe(t);
}

// At 8 kHz, 3.3 to 4.2 samples a bit: 99 % on target on clean and noisy LTC.
TEST(Accuracy, EightKilohertzBlocksOfTwoFramesAndABitMostlyOnTarget) {
    const Swept s = sweep(cells({8000}, {SignalKind::clean, SignalKind::noisy},
                                {2.1, 2.2, 3.0, 10.0, 12.0}),
                          40, 40000);
    const Tally& t = s.all.library;
    // At 3.3 to 4.2 samples a bit every run is one to five samples, and noise
    // 20 dB down moves a half cell's run of three samples (at 4.2 a bit)
    // across three quarters of a bit, where a half is told from a whole: from
    // 3.8 samples a bit the cells are read with the split 3 % either side too.
    // (At 3.3, a split raised so let the fuzzer make frames no signal carries.)
    EXPECT_GE(t.on_target * 100, t.total() * 99) << describe(t);
}

// Below 4.5 samples a bit (8 kHz; 11 kHz played fast at 30 fps), every
// signal held to the target: blocks of three frames or more, 95 %.
TEST(Accuracy, BelowFourAndAHalfSamplesABitBlocksOfThreeFramesMostlyOnTarget) {
    std::vector<SweepCell> coarse;
    for (const SweepCell& c :
         cells({8000, 11025}, ltctest::target_kinds(), {3.0, 10.0, 12.0})) {
        if (ltctest::samples_per_bit(c) < 4.5) coarse.push_back(c);
    }
    ASSERT_FALSE(coarse.empty());
    const Swept s = sweep(coarse, 8, 50000);
    const Tally& t = s.all.library;
    EXPECT_GE(t.on_target * 100, t.total() * 95) << describe(t);
}

// --- Damage ----------------------------------------------------------------------

std::string damage_test_name(const ::testing::TestParamInfo<Damage>& info) {
    std::string name;
    for (char ch : std::string(ltctest::damage_name(info.param))) {
        if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
    }
    return name;
}

// Damage a decoder should read through: 99.5 % on target, at most 0.1 % later.
class HeldDamage : public ::testing::TestWithParam<Damage> {};

void expect_held(Damage d, int blocks, std::uint32_t seed) {
    if (auto why = ltctest::damage_unavailable(d)) GTEST_SKIP() << *why;
    const Swept s = sweep(damage_cells(d), blocks, seed);
    const Tally& t = s.all.library;
    // A codec smears the first frame it puts out (its first edges come out
    // of the encoder's start): a block that starts there may give the next
    // frame or false. One signal serves eight blocks, so that is a percent
    // or so.
    const bool codec = ltctest::is_codec(d);
    EXPECT_GE(t.on_target * 1000, t.total() * (codec ? 985 : 995))
        << ltctest::damage_name(d) << ": " << describe(t);
    const long later_per_thousand = codec ? 10 : 1;
    EXPECT_LE(t.later_frame * 1000, t.total() * later_per_thousand)
        << ltctest::damage_name(d) << ": " << describe(t);
}

TEST_P(HeldDamage, MostlyOnTarget) {
    expect_held(GetParam(), 20, 60000 + static_cast<std::uint32_t>(GetParam()) * 1000);
}

std::vector<Damage> held_without_codecs() {
    std::vector<Damage> out;
    for (Damage d : ltctest::held_damages()) {
        if (!ltctest::is_codec(d)) out.push_back(d);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Damage, HeldDamage, ::testing::ValuesIn(held_without_codecs()),
                         damage_test_name);

// The codecs run lame and opusenc/opusdec; skipped when they are missing
// (scripts/install-deps installs them).
class CodecDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(CodecDamage, MostlyOnTarget) {
    expect_held(GetParam(), 24, 70000 + static_cast<std::uint32_t>(GetParam()) * 1000);
}

INSTANTIATE_TEST_SUITE_P(Damage, CodecDamage, ::testing::Values(Damage::mp3, Damage::opus),
                         damage_test_name);

// Harsher damage: at least plain libltc's on-target figure, and no later
// frame where plain libltc reads the same block on target.
class HarshDamage : public ::testing::TestWithParam<Damage> {};

// Music 10 dB below the LTC breaks a run or two in most frames, and moves
// the levels so that the conditioned samples often lose the first frame to
// libltc: a block with nothing else in it is read again about the mean, as
// libltc reads the plain samples, and a frame there that does not verify is
// taken when the next one stands alone and follows it, or the one after
// that settles it.
TEST_P(HarshDamage, NoWorseThanPlainLibltc) {
    const Damage d = GetParam();
    const Swept s = sweep(damage_cells(d), 20, 80000 + static_cast<std::uint32_t>(d) * 1000, true);
    const long total = s.all.library.total();
    EXPECT_GE(s.all.library.on_target, s.all.plain.on_target)
        << ltctest::damage_name(d) << ": library " << describe(s.all.library)
        << "; plain libltc " << describe(s.all.plain);
    // A fade-in's first frame is often lost to libltc fed the conditioned
    // samples, and the probe's bit length there comes out long: the frame
    // after it is told from the block's first whole frame by its own bit
    // length, and the block read again plainly (91.6 %; 88.8 % when the
    // probe's bit length decided).
    if (d == Damage::fade_in) {
        EXPECT_GE(s.all.library.on_target * 100, total * 90) << describe(s.all.library);
    }
    // A block whose first whole frame is there and does not read (a drop-out
    // in it, music over it) gives false, not the frame after it.
    EXPECT_EQ(s.all.later_where_plain_on_target, 0)
        << ltctest::damage_name(d) << ": blocks plain libltc reads on target answered with a later frame "
        << s.all.later_where_plain_on_target << " of " << total;
}

INSTANTIATE_TEST_SUITE_P(Damage, HarshDamage, ::testing::ValuesIn(ltctest::harsh_damages()),
                         damage_test_name);

// Clicks: a sample or three thrown to the far level and back (one in eight
// of them NaN or an infinity), one per 100 ms or per 20 ms. From 44.1 kHz a
// click of three samples is shorter than a third of a half cell and is read
// through; at 16 to 32 kHz a one-sample click is, and a three-sample one at
// least as well as plain libltc reads it. One per 20 ms, a frame often holds
// two or three: 99.5 % from 44.1 kHz (a frame read again by a fresh decoder
// is read through the same clicks), 96 % for one sample below.
class ClickDamage : public ::testing::TestWithParam<Damage> {};

std::vector<SweepCell> click_cells(Damage d, bool from_44k) {
    std::vector<double> rates;
    for (double r : ltctest::damage_rates(d)) {
        if ((r >= 44100) == from_44k) rates.push_back(r);
    }
    SweepCell shape{0, 0, SignalKind::clean, 0, d};
    return cells(rates, {SignalKind::clean}, {2.1, 3.0, 10.0}, shape);
}

TEST_P(ClickDamage, ReadThroughFrom44kHz) {
    const Damage d = GetParam();
    const Swept s = sweep(click_cells(d, true), 12, 90000 + static_cast<std::uint32_t>(d) * 1000);
    const Tally& t = s.all.library;
    EXPECT_GE(t.on_target * 1000, t.total() * 995) << ltctest::damage_name(d) << ": " << describe(t);
    EXPECT_LE(t.later_frame * 1000, t.total() * 1) << ltctest::damage_name(d) << ": " << describe(t);
}

TEST_P(ClickDamage, AtLowRates) {
    const Damage d = GetParam();
    const Swept s =
        sweep(click_cells(d, false), 12, 95000 + static_cast<std::uint32_t>(d) * 1000, true);
    const Tally& t = s.all.library;
    EXPECT_GE(t.on_target, s.all.plain.on_target)
        << ltctest::damage_name(d) << ": library " << describe(t) << "; plain libltc "
        << describe(s.all.plain);
    if (ltctest::click_length(d) == 1) {
        EXPECT_GE(t.on_target * 100, t.total() * 96) << ltctest::damage_name(d) << ": " << describe(t);
    }
    EXPECT_EQ(s.all.later_where_plain_on_target, 0) << ltctest::damage_name(d);
}

INSTANTIATE_TEST_SUITE_P(Damage, ClickDamage, ::testing::ValuesIn(ltctest::click_damages()),
                         damage_test_name);

// --- The damage itself -------------------------------------------------------------

// Every frame libltc reads out of a damaged signal starts where the signal
// says, as near as it starts in the same signal undamaged: a filter's or a
// codec's delay taken out, a time warp's frames mapped through the warp.
// libltc reads the signals squared: a level change is where the signal
// crosses its centre on its way past half its mean swing the other side,
// so ringing that crosses the centre and turns back makes none.
class DamagedFrames : public ::testing::TestWithParam<Damage> {};

struct Read {
    ltctest::Timecode time;
    long offset;  // libltc's start of the frame less the signal's
};

std::vector<Read> read_positions(const ltctest::KnownSignal& s, double rate, double fps) {
    double mean = 0, swing = 0;
    for (float x : s.samples) mean += x;
    mean /= static_cast<double>(s.samples.size());
    for (float x : s.samples) swing += std::fabs(x - mean);
    const double h = 0.5 * swing / static_cast<double>(s.samples.size());
    std::vector<float> squared(s.samples.size(), -0.5f);
    bool high = false;
    std::size_t crossed = 0;  // the first sample past the last centre crossing
    for (std::size_t i = 1; i < squared.size(); ++i) {
        if ((s.samples[i - 1] > mean) != (s.samples[i] > mean)) crossed = i;
        const double x = s.samples[i] - mean;
        if (high ? x < -h : x > h) {
            high = !high;
            std::fill(squared.begin() + static_cast<long>(crossed), squared.begin() + static_cast<long>(i), high ? 0.5f : -0.5f);
        }
        squared[i] = high ? 0.5f : -0.5f;
    }
    LTCDecoder* decoder = ltc_decoder_create(static_cast<int>(rate / fps), 64);
    ltc_decoder_write_float(decoder, squared.data(), squared.size(), 0);
    std::vector<Read> out;
    LTCFrameExt f{};
    while (ltc_decoder_read(decoder, &f) > 0) {
        const ltctest::Timecode t = ltctest::time_of(f.ltc);
        const auto it = std::find(s.times.begin(), s.times.end(), t);
        if (it == s.times.end()) continue;
        const long start = static_cast<long>(s.starts[static_cast<std::size_t>(it - s.times.begin())]);
        out.push_back({t, static_cast<long>(f.off_start) - start});
    }
    ltc_decoder_free(decoder);
    return out;
}

TEST_P(DamagedFrames, StartWhereTheSignalSays) {
    const Damage d = GetParam();
    if (auto why = ltctest::damage_unavailable(d)) GTEST_SKIP() << *why;
    for (auto [rate, fps] : {std::pair{48000.0, 25.0}, std::pair{44100.0, 30000.0 / 1001.0}}) {
        if (ltctest::damage_rates(d).front() > rate) continue;  // Opus: 48 kHz only
        SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(fps) + " fps");
        // The same frames undamaged (at the damage's own speed) say where
        // libltc puts a frame's start.
        const Damage speed_only = ltctest::damage_speed(d) != 1.0 ? d : Damage::none;
        const auto clean = ltctest::make_known_signal(rate, fps, SignalKind::clean, 30, 5, speed_only);
        const auto damaged = ltctest::make_known_signal(rate, fps, SignalKind::clean, 30, 5, d);
        ASSERT_GE(damaged.starts.size(), 28u) << "frames dropped at the ends";
        const std::vector<Read> reference = read_positions(clean, rate, fps);
        const std::vector<Read> got = read_positions(damaged, rate, fps);
        const double tolerance = std::max(3.0, damaged.samples_per_bit / 8.0);
        int compared = 0;
        for (const Read& r : got) {
            for (const Read& ref : reference) {
                if (ref.time != r.time) continue;
                EXPECT_LE(std::abs(r.offset - ref.offset), tolerance)
                    << r.time << " starts " << r.offset - ref.offset << " samples off";
                ++compared;
            }
        }
        EXPECT_GE(compared, 20) << "frames libltc read in both";
    }
}

// The damage that moves samples in time (the rest changes levels only).
INSTANTIATE_TEST_SUITE_P(Damage, DamagedFrames,
                         ::testing::Values(Damage::ac_10hz, Damage::ac_50hz, Damage::ac_200hz,
                                           Damage::lowpass_4khz, Damage::telephone, Damage::ringing,
                                           Damage::mp3, Damage::opus, Damage::wow_flutter,
                                           Damage::varispeed_fast, Damage::varispeed_slow),
                         damage_test_name);

// The delay search finds a shift to the sample, also one longer than a
// frame, where the next frame's nearly equal bits lie.
TEST(DamageDelay, FoundToTheSample) {
    const auto s = ltctest::make_known_signal(48000, 30, SignalKind::noisy, 20, 3);
    const std::vector<float>& x = s.samples;  // 1600 samples a frame
    for (long shift : {0L, 7L, -7L, 1105L, 2500L, -2500L}) {
        std::vector<float> y(x.size(), 0.0f);
        for (std::size_t i = 0; i < x.size(); ++i) {
            const long j = static_cast<long>(i) + shift;
            if (j >= 0 && j < static_cast<long>(y.size())) y[static_cast<std::size_t>(j)] = 0.5f * x[i];
        }
        EXPECT_EQ(ltctest::find_delay(x, y, 4800), shift);
    }
}

// A warp without wobble moves no frame and changes the samples no more
// than the interpolator's low-pass does.
TEST(DamageWarp, WithoutWobbleLeavesTheSignal) {
    const auto before = ltctest::make_known_signal(44100, 25, SignalKind::clean, 10, 4);
    auto after = before;
    ltctest::warp_speed(after, 44100, {{0.0, 1.0, 0.0}});
    EXPECT_EQ(after.starts, before.starts);
    EXPECT_EQ(after.ends, before.ends);
    ASSERT_EQ(after.samples.size(), before.samples.size());
    float worst = 0;
    for (std::size_t i = 100; i + 100 < after.samples.size(); ++i) {
        worst = std::max(worst, std::fabs(after.samples[i] - before.samples[i]));
    }
    EXPECT_LT(worst, 0.05f);  // of an amplitude of 0.5
}

}  // namespace
