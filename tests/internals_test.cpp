// SPDX-License-Identifier: MIT
// The library's parts on their own: the sample conversion (vector and scalar
// paths), the probe of a block's first samples, the level changes kept for
// a frame and the reading of its cells again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "edges.h"
#include "ltc_signal.h"
#include "probe.h"
#include "cell_reading.h"
#include "level_changes.h"
#include "samples.h"

namespace {

using ltcextract::detail::condition;
using ltcextract::detail::condition_scalar;
using ltcextract::detail::Conditioning;
using ltcextract::detail::PieceLevels;

// --- Sample conversion ----------------------------------------------------------

std::vector<float> awkward_samples() {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::vector<float> v = {0.0f, -0.0f, 1.0f, -1.0f, std::nextafter(1.0f, 2.0f),
                            std::nextafter(-1.0f, -2.0f), std::nextafter(1.0f, 0.0f),
                            std::nextafter(-1.0f, 0.0f), nan, -nan, inf, -inf,
                            std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min(), 1e-30f, 0.5f, -0.5f,
                            127.0f / 127.0f, 0.00393700787f /* half a step */};
    std::uint32_t payload_nan = 0x7fc12345u;
    float f;
    std::memcpy(&f, &payload_nan, sizeof f);
    v.push_back(f);
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> wide(-2.0f, 2.0f);
    for (int i = 0; i < 3000; ++i) v.push_back(wide(rng));
    return v;
}

Conditioning plain() { return Conditioning{}; }
Conditioning following(std::uint32_t chunk, float gain) {
    Conditioning c;
    c.chunk = chunk;
    c.gain = gain;
    return c;
}

std::vector<std::uint8_t> conditioned(const std::vector<float>& samples, const Conditioning& how) {
    std::vector<std::uint8_t> bytes(samples.size());
    condition(samples.data(), static_cast<std::uint32_t>(samples.size()), 0,
              static_cast<std::uint32_t>(samples.size()), how, bytes.data());
    return bytes;
}

// The build converts with its target's vector instructions: one that fell
// back to the portable code (its check of the compiler's macros gone wrong)
// would have the test below compare the scalar path with itself. An arm64
// build told not to use NEON (-march=armv8-a+nosimd) takes the portable code.
TEST(Conversion, TheBuildUsesItsTargetsVectorPath) {
    using ltcextract::detail::VectorPath;
#if defined(__x86_64__) || defined(_M_X64)
    EXPECT_EQ(ltcextract::detail::vector_path(), VectorPath::sse2);
#elif defined(__aarch64__) && defined(__ARM_NEON)
    EXPECT_EQ(ltcextract::detail::vector_path(), VectorPath::neon);
#else
    EXPECT_EQ(ltcextract::detail::vector_path(), VectorPath::none);
#endif
}

// The vector path (SSE2 or NEON, whichever the build has) and the scalar
// path give the same bytes and levels for every length (the vector loop's
// tail too), every start in the block and every way of conditioning.
TEST(Conversion, VectorAndScalarPathsAgree) {
    const auto samples = awkward_samples();
    const auto n = static_cast<std::uint32_t>(samples.size());
    for (const Conditioning& how : {plain(), following(0, 37.5f), following(1, 2.0f),
                                    following(5, 1.0f), following(12, 300.0f)}) {
        for (std::uint32_t from : {0u, 1u, 3u, 1000u}) {
            for (std::uint32_t count : {0u, 1u, 15u, 16u, 17u, 31u, 33u, 1024u, 2000u}) {
                SCOPED_TRACE("chunk " + std::to_string(how.chunk) + " from " + std::to_string(from) +
                             " count " + std::to_string(count));
                std::vector<std::uint8_t> a(count + 1, 0xAA), b(count + 1, 0xAA);
                const PieceLevels la = condition(samples.data(), n, from, count, how, a.data());
                const PieceLevels lb = condition_scalar(samples.data(), n, from, count, how, b.data());
                ASSERT_EQ(a, b);
                EXPECT_EQ(a[count], 0xAA) << "wrote past the end";
                EXPECT_EQ(la.low, lb.low);
                EXPECT_EQ(la.high, lb.high);
            }
        }
    }
}

// NaN as 0, anything beyond +-1.0 at +-1.0: what the measures must see.
float cleaned(float x) { return x != x ? 0.0f : std::clamp(x, -1.0f, 1.0f); }

// The vector measures against a plain loop over the cleaned samples, at
// lengths around the vector width, the 256-sample partial sums and the
// sparse look's stride of eight: extremes exact, the mean within the
// rounding of float partial sums.
TEST(Conversion, MeasuresAreThoseOfTheCleanedSamples) {
    const auto samples = awkward_samples();
    for (std::uint32_t count : {1u, 3u, 4u, 5u, 7u, 8u, 9u, 12u, 255u, 256u, 257u, 1000u, 3021u}) {
        SCOPED_TRACE("count " + std::to_string(count));
        float low = cleaned(samples[0]), high = low;
        double sum = 0.0;
        for (std::uint32_t i = 0; i < count; ++i) {
            low = std::min(low, cleaned(samples[i]));
            high = std::max(high, cleaned(samples[i]));
            sum += cleaned(samples[i]);
        }
        const auto stats = ltcextract::detail::measure(samples.data(), count);
        EXPECT_EQ(stats.low, low);
        EXPECT_EQ(stats.high, high);
        EXPECT_NEAR(stats.mean, sum / count, 1e-5);

        // Four samples in every eight, then all after the last whole eight.
        float sparse_low = 1.0f, sparse_high = -1.0f;
        std::uint32_t i = 0;
        for (; i + 8 <= count; i += 8) {
            for (std::uint32_t k = i; k < i + 4; ++k) {
                sparse_low = std::min(sparse_low, cleaned(samples[k]));
                sparse_high = std::max(sparse_high, cleaned(samples[k]));
            }
        }
        for (; i < count; ++i) {
            sparse_low = std::min(sparse_low, cleaned(samples[i]));
            sparse_high = std::max(sparse_high, cleaned(samples[i]));
        }
        const auto sparse = ltcextract::detail::extremes_sparsely(samples.data(), count);
        EXPECT_EQ(sparse.low, sparse_low);
        EXPECT_EQ(sparse.high, sparse_high);
    }
}

// A stretch conditioned on its own gives the bytes it has in the whole
// block: the baseline looks beyond the stretch, not only inside it.
TEST(Conversion, AStretchConditionsAsInTheWholeBlock) {
    ltctest::SignalParams params;
    params.frames = 3;
    auto signal = ltctest::make_ltc(params);
    for (std::size_t i = 0; i < signal.size(); ++i) signal[i] += 0.3f * std::sin(i * 0.0065f);
    const Conditioning how = following(12, 1.4f);
    const auto whole = conditioned(signal, how);
    const auto n = static_cast<std::uint32_t>(signal.size());
    for (std::uint32_t from : {0u, 7u, 1000u, 2047u}) {
        std::vector<std::uint8_t> part(333);
        condition(signal.data(), n, from, 333, how, part.data());
        EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + from)) << from;
    }
}

// With no baseline and no gain, samples map to 128 + x * 127, truncated:
// the bytes libltc's own float feed makes of them.
TEST(Conversion, CleanSamplesMapAsLibltcMapsThem) {
    std::vector<float> samples;
    for (int i = -1000; i <= 1000; ++i) samples.push_back(static_cast<float>(i) / 1000.0f);
    const auto bytes = conditioned(samples, plain());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto libltc = static_cast<ltcsnd_sample_t>(128 + (samples[i] * 127.f));
        ASSERT_EQ(bytes[i], libltc) << samples[i];
    }
}

struct CleaningCase {
    const char* name;
    float value;
    std::uint8_t byte;
};

// Named, so that GoogleTest does not print the struct's bytes (padding too).
void PrintTo(const CleaningCase& c, std::ostream* os) { *os << c.name; }

class CleaningTest : public ::testing::TestWithParam<CleaningCase> {};

// NaN is the centre and anything beyond full scale is clamped, before the
// gain (a gain does not make NaN or infinity a value) and after it.
TEST_P(CleaningTest, ValueIsCleanedThenMapped) {
    const CleaningCase c = GetParam();
    const std::vector<float> samples(40, c.value);  // vector loop and tail
    EXPECT_EQ(conditioned(samples, plain()), std::vector<std::uint8_t>(40, c.byte));
    Conditioning loud = plain();
    loud.gain = 1000.0f;
    const std::uint8_t amplified = c.byte == 128 ? 128 : c.byte > 128 ? 255 : 1;
    EXPECT_EQ(conditioned(samples, loud), std::vector<std::uint8_t>(40, amplified));
}

INSTANTIATE_TEST_SUITE_P(
    Values, CleaningTest,
    ::testing::Values(CleaningCase{"Nan", std::numeric_limits<float>::quiet_NaN(), 128},
                      CleaningCase{"PlusInf", std::numeric_limits<float>::infinity(), 255},
                      CleaningCase{"MinusInf", -std::numeric_limits<float>::infinity(), 1},
                      CleaningCase{"Hot", 1.5f, 255},
                      CleaningCase{"FullScale", 1.0f, 255},
                      CleaningCase{"MinusFullScale", -1.0f, 1},
                      CleaningCase{"Zero", 0.0f, 128}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The baseline follows what moves slowly and leaves the LTC: with a DC
// offset, hum as strong as the LTC or a fade, the bytes of every cell lie
// on the side of the centre the LTC's level is on, far from it. Clicks of a
// single sample in most of the baseline's steps (here every 29 samples,
// steps of 48) move it no more than one in a step would.
TEST(Conversion, TheBaselineTakesAwayDcHumAndFades) {
    ltctest::SignalParams params;
    params.rate = 48000;
    params.frames = 3;
    params.dbfs = -12.0;
    const auto ltc = ltctest::make_ltc(params);
    const float a = ltctest::db_to_gain(params.dbfs);
    const struct {
        const char* name;
        float (*add)(std::size_t, float);
    } cases[] = {
        {"dc", [](std::size_t, float amp) { return 2.0f * amp; }},
        {"hum", [](std::size_t i, float amp) { return amp * std::sin(i * 6.2831853f * 50.0f / 48000.0f); }},
        {"fade", [](std::size_t, float) { return 0.0f; }},
        {"clicks", [](std::size_t i, float amp) { return i % 29 == 0 ? -4.0f : 2.0f * amp; }},
    };
    const auto near_a_click = [](const char* name, std::size_t i) {
        return std::string(name) == "clicks" && (i % 29 <= 1 || i % 29 == 28);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> damaged(ltc.size());
        for (std::size_t i = 0; i < ltc.size(); ++i) {
            const float fade = std::string(c.name) == "fade" ? 0.3f + 0.7f * i / ltc.size() : 1.0f;
            damaged[i] = ltc[i] * fade + c.add(i, a);
        }
        const auto bytes = conditioned(damaged, following(ltcextract::detail::baseline_chunk(24.0), 2.0f));
        int wrong = 0;
        // Away from the edges (a few samples either side of a level change).
        for (std::size_t i = 300; i + 3 < ltc.size(); ++i) {
            const bool steady = (ltc[i - 3] > 0) == (ltc[i] > 0) && (ltc[i + 3] > 0) == (ltc[i] > 0);
            if (!steady || near_a_click(c.name, i)) continue;
            const bool high = ltc[i] > 0;
            if (high ? bytes[i] < 140 : bytes[i] > 116) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// At 8 kHz a half cell may be a single sample, so a step's extremes keep a
// sample beyond both its neighbours when both lie at the other level, but
// not a click on a run of its own level or on a run's first sample (a
// neighbour past the centre on its side): clicks to full scale on high runs
// in most steps leave the baseline at the signal's centre.
TEST(Conversion, ClicksOnRunsLeaveTheBaselineAtLowRates) {
    ltctest::SignalParams params;
    params.rate = 8000;
    params.fps = 30000.0 / 1001.0;
    params.frames = 6;
    params.dbfs = -12.0;
    const auto ltc = ltctest::make_ltc(params);
    const auto high = [&](std::size_t i) { return ltc[i] > 0; };
    const auto on_a_run = [&](std::size_t i) { return high(i - 1) && high(i) && high(i + 1); };
    const auto first_of_a_run = [&](std::size_t i) { return !high(i - 1) && high(i) && high(i + 1); };
    const double bit = params.rate / (params.fps * 80.0);
    struct Case {
        const char* where;
        std::function<bool(std::size_t)> takes;
    };
    for (const Case& c : {Case{"on a run", on_a_run}, Case{"a run's first sample", first_of_a_run}}) {
        SCOPED_TRACE(c.where);
        auto samples = ltc;
        std::vector<bool> clicked(samples.size(), false);
        for (std::size_t i = 1; i + 1 < samples.size(); i += 5) {
            while (i + 1 < samples.size() && !c.takes(i)) ++i;
            if (i + 1 >= samples.size()) break;
            samples[i] = 1.0f;
            clicked[i] = true;
        }
        const auto bytes = conditioned(samples, following(ltcextract::detail::baseline_chunk(bit), 2.0f));
        int wrong = 0, counted = 0;
        for (std::size_t i = 20; i + 20 < samples.size(); ++i) {
            const bool steady = high(i - 1) == high(i) && high(i + 1) == high(i);
            if (!steady || clicked[i]) continue;
            ++counted;
            if (high(i) != (bytes[i] > 128)) ++wrong;
        }
        ASSERT_GT(counted, 200);
        EXPECT_EQ(wrong, 0);
    }
}

// A NaN sample carries no level: it lies on the baseline (128), wherever the
// signal's centre is, on the vector path and the scalar one alike.
TEST(Conversion, NanLiesOnTheBaseline) {
    ltctest::SignalParams params;
    params.rate = 48000;
    params.frames = 2;
    params.dbfs = -12.0;
    auto samples = ltctest::make_ltc(params);
    for (auto& x : samples) x += 0.4f;  // a DC offset larger than the LTC
    std::vector<std::size_t> gaps;
    // Lone NaN and pairs of them (a pair is no spike to leave out).
    for (std::size_t i = 5; i + 1 < samples.size(); i += 37) {
        for (std::size_t k = i; k < i + (i % 2 == 0 ? 2 : 1); ++k) {
            samples[k] = std::numeric_limits<float>::quiet_NaN();
            gaps.push_back(k);
        }
    }
    const auto n = static_cast<std::uint32_t>(samples.size());
    const Conditioning how = following(ltcextract::detail::baseline_chunk(24.0), 3.0f);
    std::vector<std::uint8_t> vector_bytes(n), scalar_bytes(n);
    condition(samples.data(), n, 0, n, how, vector_bytes.data());
    condition_scalar(samples.data(), n, 0, n, how, scalar_bytes.data());
    for (const std::size_t i : gaps) {
        ASSERT_EQ(vector_bytes[i], 128) << "sample " << i;
        ASSERT_EQ(scalar_bytes[i], 128) << "sample " << i;
    }
    // The baseline's steps take a NaN for 0, here below every other sample:
    // the bytes around it are those of the block with 0 in its place.
    auto zeroed = samples;
    for (const std::size_t i : gaps) zeroed[i] = 0.0f;
    std::vector<std::uint8_t> zeroed_bytes(n);
    condition(zeroed.data(), n, 0, n, how, zeroed_bytes.data());
    for (const std::size_t i : gaps) zeroed_bytes[i] = 128;
    EXPECT_EQ(vector_bytes, zeroed_bytes);
}

// --- The probe -------------------------------------------------------------------

struct ProbeCase {
    double rate;
    double fps;
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.rate << " Hz, " << c.fps << " fps"; }

class ProbeTest : public ::testing::TestWithParam<ProbeCase> {};

// The bit length is measured within 2 % at every rate, from a frame boundary
// and from inside a frame; a block that starts on a boundary of a frame whose
// first bit is a zero starts with a whole cell.
TEST_P(ProbeTest, MeasuresTheBitLength) {
    const ProbeCase c = GetParam();
    ltctest::SignalParams params;
    params.rate = c.rate;
    params.fps = c.fps;
    params.start = ltctest::Timecode{1, 2, 3, 4};  // frame units 4: bit 0 is a zero
    params.frames = 4;
    std::vector<std::size_t> starts;
    const auto signal = ltctest::make_ltc(params, &starts);
    const double bit = c.rate / c.fps / 80.0;
    for (std::size_t offset : {std::size_t{0}, starts[1] + 37}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(4096, signal.size() - offset));
        std::vector<std::uint8_t> bytes(n);
        const PieceLevels levels = condition(signal.data() + offset, n, 0, n, Conditioning{}, bytes.data());
        const auto probe = ltcextract::detail::probe_start(bytes.data(), n, levels.low, levels.high);
        ASSERT_TRUE(probe.measured);
        EXPECT_NEAR(probe.bit_length, bit, 0.02 * bit);
        if (offset == 0) {
            EXPECT_TRUE(probe.cell_at_first_sample);
        }
    }
}

std::vector<ProbeCase> probe_cases() {
    std::vector<ProbeCase> cases;
    for (double rate : {8000.0, 11025.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        for (double fps : {24000.0 / 1001.0, 25.0, 30.0}) cases.push_back({rate, fps});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rates, ProbeTest, ::testing::ValuesIn(probe_cases()),
                         [](const auto& tp) {
                             return std::to_string(static_cast<int>(tp.param.rate)) + "Hz_" +
                                    std::to_string(static_cast<int>(tp.param.fps * 100)) + "cfps";
                         });

// The level changes are the same whether the probe's are taken for the
// first piece or looked for again, on clean LTC and on LTC with spikes.
TEST_P(ProbeTest, LevelChangesTakeTheProbesChangesAsTheirOwn) {
    const ProbeCase c = GetParam();
    ltctest::SignalParams params;
    params.rate = c.rate;
    params.fps = c.fps;
    params.frames = 3;
    for (const char* damage : {"clean", "spiked", "pulses"}) {
        SCOPED_TRACE(damage);
        auto signal = ltctest::make_ltc(params);
        if (damage == std::string("spiked")) {
            for (std::size_t i = 300; i < signal.size(); i += 977) signal[i] = -signal[i];
        } else if (damage == std::string("pulses")) {
            // Pulses short of the thresholds, one across the piece boundary.
            for (std::size_t i = 300; i < signal.size(); i += 361) {
                for (std::size_t k = i; k < i + 3 && k < signal.size(); ++k) signal[k] *= -0.2f;
            }
        }
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(4096, signal.size()));
        std::vector<std::uint8_t> bytes(n);
        const PieceLevels levels = condition(signal.data(), n, 0, n, Conditioning{}, bytes.data());
        ltcextract::detail::KnownChanges known;
        const auto probe = ltcextract::detail::probe_start(bytes.data(), n, levels.low, levels.high, &known);
        ASSERT_TRUE(probe.measured);
        EXPECT_GT(known.count, 0u);
        ltcextract::detail::LevelChanges taking, looking;
        taking.start(probe, 0);
        looking.start(probe, 0);
        for (std::uint32_t at = 0; at < n; at += 1024) {
            const std::uint32_t len = std::min<std::uint32_t>(1024, n - at);
            taking.feed(bytes.data() + at, len, at, at == 0 ? &known : nullptr);
            looking.feed(bytes.data() + at, len, at);
        }
        ASSERT_EQ(taking.count(), looking.count());
        bool any_broken = false;
        for (std::uint64_t i = taking.first(); i < taking.count(); ++i) {
            EXPECT_EQ(taking.at(i), looking.at(i)) << i;
            EXPECT_EQ(taking.loose(i), looking.loose(i)) << i;
            EXPECT_EQ(taking.broken(i), looking.broken(i)) << i;
            any_broken = any_broken || taking.broken(i);
        }
        // At a few samples a bit a three-sample pulse runs into an edge as often
        // as not; from 16 kHz on some lie inside a cell.
        if (damage != std::string("pulses") || c.rate >= 16000) {
            EXPECT_EQ(any_broken, damage == std::string("pulses"));
        }
    }
}

// --- Reading a frame's cells again ----------------------------------------------

struct ReadAgain {
    ltcextract::detail::LevelChanges changes;
    std::vector<std::size_t> starts;
    std::vector<ltctest::Timecode> times;
    double bit = 0.0;
    LTCFrame frame{};  // the encoder's second frame
};

// Three frames at 48 kHz, 25 fps: their samples, where each starts, and
// the encoder's second frame.
std::vector<float> three_frames(std::vector<std::size_t>& starts, std::vector<ltctest::Timecode>& times,
                                LTCFrame& second) {
    ltctest::SignalParams params;
    params.rate = 48000;
    params.fps = 25;
    params.frames = 3;
    params.start = {10, 20, 30, 12};
    ltctest::LtcWriter writer(params.rate, params.fps);
    writer.set_timecode(ltctest::advance(params.start, 1, 25));
    second = writer.frame();
    return ltctest::make_ltc(params, &starts, &times);
}

// Before every rise, the third of a bit that is still low rises from just
// past the centre to `peak` of the high level, then the edge follows.
void creep_before_rises(std::vector<float>& s, float peak) {
    const std::size_t creep = 48000 / 25 / 80 / 3;
    float high = 0.0f;
    for (const float x : s) high = x > high ? x : high;
    for (std::size_t i = creep; i < s.size(); ++i) {
        if (!(s[i - 1] < 0.0f && s[i] >= 0.0f)) continue;
        for (std::size_t k = 1; k <= creep; ++k) {
            s[i - k] = peak * high * static_cast<float>(creep + 1 - k) / static_cast<float>(creep);
        }
    }
}

// Those three frames with `damage` done to the samples; the level changes of
// all of them.
void read_three_frames(ReadAgain& r, void (*damage)(std::vector<float>&, std::size_t)) {
    auto signal = three_frames(r.starts, r.times, r.frame);
    if (damage != nullptr) damage(signal, r.starts[1]);
    const auto n = static_cast<std::uint32_t>(signal.size());
    std::vector<std::uint8_t> bytes(n);
    const PieceLevels levels = condition(signal.data(), n, 0, n, Conditioning{}, bytes.data());
    const auto probe = ltcextract::detail::probe_start(bytes.data(), n, levels.low, levels.high);
    ASSERT_TRUE(probe.measured);
    r.bit = probe.bit_length;
    r.changes.start(probe, 0);
    r.changes.feed(bytes.data(), n, 0);
}

TEST(CellReading, ACleanFrameReadsTheSameFromItsStartToItsSyncWord) {
    ReadAgain r;
    read_three_frames(r, nullptr);
    const auto reading = ltcextract::detail::read_cells_again(
        r.changes, static_cast<double>(r.starts[2]), 1.0, r.bit, false, r.frame);
    EXPECT_TRUE(reading.same);
    EXPECT_NEAR(reading.start, static_cast<double>(r.starts[1]), 3.0);
    EXPECT_TRUE(ltcextract::detail::even_parity(r.frame));
}

TEST(CellReading, AFrameOtherThanTheSignalsDisagrees) {
    ReadAgain r;
    read_three_frames(r, nullptr);
    LTCFrame other = r.frame;
    other.frame_units ^= 1;  // one bit: what a decoder that slipped would hold
    EXPECT_FALSE(ltcextract::detail::read_cells_again(
                     r.changes, static_cast<double>(r.starts[2]), 1.0, r.bit, false, other)
                     .same);
    // Not at a sync word's end: nothing to read back from.
    EXPECT_FALSE(ltcextract::detail::read_cells_again(
                     r.changes, static_cast<double>(r.starts[2]) + 5 * r.bit, 1.0, r.bit, false, r.frame)
                     .same);
}

// Damage inside the frame breaks its cells: a drop-out merges two cells into
// one run, a spike across the thresholds longer than a third of a half cell
// (at 48 kHz and 25 fps, 4 samples) splits one. A click no longer than that,
// in the middle of a cell or beside its edge, is read through. The frame is
// 80 cells either way, so its reading is not the sync word's doing.
TEST(CellReading, DamageBreaksTheCellsAndAClickDoesNot) {
    struct Case {
        const char* what;
        void (*damage)(std::vector<float>&, std::size_t);
        bool reads;
    };
    const Case cases[] = {
        {"a drop-out of 30 samples",
         [](std::vector<float>& s, std::size_t from) {
             s.erase(s.begin() + static_cast<std::ptrdiff_t>(from + 600),
                     s.begin() + static_cast<std::ptrdiff_t>(from + 630));
         },
         false},
        {"a spike of 6 samples",
         [](std::vector<float>& s, std::size_t from) {
             for (std::size_t i = from + 603; i < from + 609; ++i) s[i] = -s[i];
         },
         false},
        {"a click of 4 samples",
         [](std::vector<float>& s, std::size_t from) {
             for (std::size_t i = from + 603; i < from + 607; ++i) s[i] = -s[i];
         },
         true},
        {"a click of one sample beside each edge of a cell",
         [](std::vector<float>& s, std::size_t from) {
             for (std::size_t i = from + 300; i < from + 900; ++i) {
                 if ((s[i] > 0.0f) != (s[i + 2] > 0.0f)) {
                     s[i] = -s[i];
                     i += 4;
                 }
             }
         },
         true},
        {"infinities of either sign, one sample each",
         [](std::vector<float>& s, std::size_t from) {
             for (std::size_t i = from + 100; i < from + 1800; i += 97) {
                 s[i] = s[i] > 0.0f ? -std::numeric_limits<float>::infinity()
                                    : std::numeric_limits<float>::infinity();
             }
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadAgain r;
        read_three_frames(r, c.damage);
        const double end = static_cast<double>(r.starts[2]);
        EXPECT_EQ(ltcextract::detail::read_cells_again(r.changes, end, 1.0, r.bit, false, r.frame).same,
                  c.reads);
    }
}

// Read from the float samples about their mean, a frame under a 430 Hz tone
// of more than half its amplitude (and a DC offset) still reads back, from
// the first cell to the sync word; a frame other than the signal's, a spike
// that splits a cell, or a bit length below the coarse one do not.
TEST(CellReading, AFrameUnderALoudToneReadsAboutTheMean) {
    std::vector<std::size_t> starts;
    std::vector<ltctest::Timecode> times;
    LTCFrame frame{};
    auto signal = three_frames(starts, times, frame);
    const double rate = 48000.0;
    const double bit = rate / 25.0 / 80.0;
    for (std::size_t i = 0; i < signal.size(); ++i) {
        signal[i] = 0.5f * signal[i] + 0.1f +
                    0.2f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 430.0 * i / rate));
    }
    const auto read = [&](const std::vector<float>& s, const LTCFrame& f, double b) {
        return ltcextract::detail::read_cells_about_the_mean(
            s.data(), static_cast<std::uint32_t>(s.size()), static_cast<double>(starts[2]), b, false, f);
    };
    const auto reading = read(signal, frame, bit);
    EXPECT_TRUE(reading.same);
    EXPECT_NEAR(reading.start, static_cast<double>(starts[1]), 2.0);
    EXPECT_NEAR(reading.end, static_cast<double>(starts[2]), 2.0);

    LTCFrame other = frame;
    other.frame_units ^= 1;
    EXPECT_FALSE(read(signal, other, bit).same);

    auto spiked = signal;
    for (std::size_t i = starts[1] + 603; i < starts[1] + 607; ++i) spiked[i] = 0.2f - spiked[i];
    EXPECT_FALSE(read(spiked, frame, bit).same);

    EXPECT_FALSE(read(signal, frame, 4.0).regular);
}

// The look for a sync word about the mean that decides whether a block is
// read a second time: a frame's word from a whole frame in on is found, in
// either direction and whatever the bit length; a tone, a block that ends
// with its frame's last cell, or a word too early for a whole frame before
// it is not.
TEST(CellReading, ASyncWordAboutTheMeanIsLookedForWhereAFrameCanEnd) {
    ltctest::SignalParams params;
    params.rate = 48000;
    params.fps = 25;
    params.frames = 3;
    std::vector<std::size_t> starts;
    const auto ltc = ltctest::make_ltc(params, &starts);
    const auto count = [](const std::vector<float>& v) { return static_cast<std::uint32_t>(v.size()); };
    using ltcextract::detail::sync_word_about_the_mean;
    EXPECT_TRUE(sync_word_about_the_mean(ltc.data(), count(ltc), 0));
    std::vector<float> reversed(ltc.rbegin(), ltc.rend());
    EXPECT_TRUE(sync_word_about_the_mean(reversed.data(), count(reversed), 0));

    // From 8 bits before frame 1 to its last cell's end: the change that
    // ends the word is not in the block.
    const std::size_t lead = 8 * 24;
    const std::vector<float> cut(ltc.begin() + static_cast<std::ptrdiff_t>(starts[1] - lead),
                                 ltc.begin() + static_cast<std::ptrdiff_t>(starts[2]));
    EXPECT_FALSE(sync_word_about_the_mean(cut.data(), count(cut), 0));
    // Two samples more hold it.
    const std::vector<float> more(ltc.begin() + static_cast<std::ptrdiff_t>(starts[1] - lead),
                                  ltc.begin() + static_cast<std::ptrdiff_t>(starts[2] + 2));
    EXPECT_TRUE(sync_word_about_the_mean(more.data(), count(more), 0));
    // Frame 0's word, 80 bits from the block's start, and nothing after a
    // block started 30 bits before it: too early for a whole frame.
    const std::vector<float> early(ltc.begin() + static_cast<std::ptrdiff_t>(starts[1] - 30 * 24),
                                   ltc.begin() + static_cast<std::ptrdiff_t>(starts[1] + 40 * 24));
    EXPECT_FALSE(sync_word_about_the_mean(early.data(), count(early), 0));

    std::vector<float> tone(4000);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 440.0 * i / 48000.0));
    }
    EXPECT_FALSE(sync_word_about_the_mean(tone.data(), count(tone), 0));
}

// A pulse inside a cell that stops short of the thresholds is no level
// change, but a run that holds one is no cell either: a frame read across
// it would be read across a splice or a click. The pulse turns a few
// samples to the other side of the centre: past half the threshold it
// breaks the cell, short of that it is noise on the level.
TEST(CellReading, APulseShortOfTheThresholdsBreaksItsCell) {
    const struct {
        const char* name;
        void (*damage)(std::vector<float>&, std::size_t);
        bool same;
    } cases[] = {
        {"a fifth of the way to the other level",
         [](std::vector<float>& s, std::size_t from) {
             for (std::size_t i = from + 603; i < from + 606; ++i) s[i] = -0.2f * s[i];
         },
         false},
        {"a twentieth of the way",
         [](std::vector<float>& s, std::size_t from) {
             for (std::size_t i = from + 603; i < from + 606; ++i) s[i] = -0.05f * s[i];
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadAgain r;
        read_three_frames(r, c.damage);
        const double end = static_cast<double>(r.starts[2]);
        EXPECT_EQ(ltcextract::detail::read_cells_again(r.changes, end, 1.0, r.bit, false, r.frame).same,
                  c.same);
    }
}

// A recording high-passed far into the LTC's band sags to the centre after
// every edge and creeps across it before the next: the signal crosses the
// centre up to a third of a bit before the edge. Where that happens before
// every rise, and not before a fall, every run is moved at one end only, and
// no run is a cell where it is read from its centre crossings; from where
// the threshold was passed it is the frame. A creep that goes past the
// threshold is a level change of its own, and nothing reads back.
TEST(CellReading, ACreepAcrossTheCentreBeforeEachRiseIsReadFromTheThresholds) {
    const struct {
        const char* name;
        void (*damage)(std::vector<float>&, std::size_t);
        bool same;
    } cases[] = {
        {"clean", nullptr, true},
        {"a creep short of the threshold",
         [](std::vector<float>& s, std::size_t) {
             creep_before_rises(s, 0.08f);
         },
         true},
        {"a creep past it",
         [](std::vector<float>& s, std::size_t) {
             creep_before_rises(s, 0.9f);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadAgain r;
        read_three_frames(r, c.damage);
        const auto reading = ltcextract::detail::read_cells_again(
            r.changes, static_cast<double>(r.starts[2]), 1.0, r.bit, false, r.frame);
        EXPECT_EQ(reading.same, c.same);
        // Placed by the centre crossings of the changes it reads.
        if (c.same) {
            EXPECT_NEAR(reading.start, static_cast<double>(r.starts[1]), 0.4 * r.bit);
        }
    }
}

// A frame drawn with hard edges on the 8-bit scale at `bit` samples a bit,
// each level change placed where the decoder's centre-crossing rule puts
// it (an in-between sample sets the fraction). Cells are given their own
// lengths: the first half of a one, and a zero cell, may be moved to three
// quarters of a bit, the split between halves and wholes.
struct DrawnFrame {
    std::vector<std::uint8_t> bytes;
    LTCFrame frame{};
    double end = 0.0;  // the change that ends the sync word
};

// The time a shortened zero gives up goes to the `taking_up` zeros after it.
DrawnFrame draw_frame(double kBit, double first_half_of_a_one, double shortened_zero, int taking_up = 3) {
    constexpr std::uint8_t kLow = 30, kHigh = 226;
    DrawnFrame d;
    ltctest::LtcWriter writer(48000, 25);
    writer.set_timecode(ltctest::Timecode{10, 20, 30, 12});
    d.frame = writer.frame();
    std::uint8_t raw[sizeof(LTCFrame)];
    std::memcpy(raw, &d.frame, sizeof raw);
    const auto bit = [&](int i) { return (raw[i >> 3] >> (i & 7)) & 1; };
    // Where the changes lie: a whole cell before the frame, its 80 cells
    // (the first four data ones and the first zero followed by three more
    // zeros drawn as asked; the three zeros after it take up the time), and
    // a cell after it.
    std::vector<double> changes{0.0, kBit};
    double at = kBit;
    int ones_moved = 0, zero_moved = -1;
    for (int i = 0; i < LTC_FRAME_BIT_COUNT; ++i) {
        double length = kBit;
        if (bit(i) == 0 && zero_moved < 0 && i + 3 < 64 && !bit(i + 1) && !bit(i + 2) && !bit(i + 3)) {
            zero_moved = i;
            length = shortened_zero;
        } else if (bit(i) == 0 && zero_moved >= 0 && i > zero_moved && i <= zero_moved + taking_up) {
            length = kBit + (kBit - shortened_zero) / taking_up;
        }
        if (bit(i) == 1) {
            const double first = i < 64 && ones_moved++ < 4 ? first_half_of_a_one : kBit / 2;
            changes.push_back(at + first);
        }
        at += length;
        changes.push_back(at);
    }
    d.end = at;
    changes.push_back(at + kBit);
    const auto n = static_cast<std::size_t>(at + 2 * kBit);
    d.bytes.assign(n, kLow);
    bool high = true;
    for (std::size_t c = 0; c + 1 < changes.size(); ++c, high = !high) {
        const auto from = static_cast<std::size_t>(std::ceil(changes[c]));
        const auto to = static_cast<std::size_t>(std::ceil(changes[c + 1]));
        for (std::size_t i = from; i < to && i < n; ++i) d.bytes[i] = high ? kHigh : kLow;
        // The crossing at changes[c] = k - 1 + f lies between samples k - 1
        // and k: up to half way the sample before it is in between, beyond
        // that the sample after it.
        const double f = changes[c] - std::floor(changes[c]);
        const auto k = static_cast<std::size_t>(std::floor(changes[c])) + 1;
        if (c == 0) continue;
        const double from_level = high ? kLow : kHigh, to_level = high ? kHigh : kLow;
        if (f <= 0.5) {
            d.bytes[k - 1] = static_cast<std::uint8_t>(std::lround((128 - to_level * f) / (1 - f)));
        } else {
            d.bytes[k] = static_cast<std::uint8_t>(std::lround(from_level + (128 - from_level) / f));
        }
    }
    return d;
}

// A drawn frame's cells read back from its level changes.
ltcextract::detail::CellReading read_drawn(const DrawnFrame& d, double bit) {
    const auto n = static_cast<std::uint32_t>(d.bytes.size());
    const auto probe = ltcextract::detail::probe_start(d.bytes.data(), n, 30, 226);
    EXPECT_TRUE(probe.measured);
    ltcextract::detail::LevelChanges changes;
    changes.start(probe, 0);
    std::vector<std::uint8_t> fed = d.bytes;  // a click in them would be mended
    changes.feed(fed.data(), n, 0);
    return ltcextract::detail::read_cells_again(changes, d.end, 1.0, bit, false, d.frame);
}

// A run at three quarters of a bit is neither kind of cell: splices make
// them, and a frame with one does not read back.
TEST(CellReading, RunsAtThreeQuartersOfALongBitReadAsNeither) {
    const struct {
        double bit, first_half, zero;
        bool regular;
    } cases[] = {
        {8.0, 4.0, 8.0, true},    // a plain frame
        {8.0, 4.6, 7.4, true},    // a half and a whole moved, within their bounds
        {8.0, 6.0, 8.0, false},   // first halves at the split
        {8.0, 5.98, 6.02, false}, // halves just below it, a zero just above
    };
    for (const auto& c : cases) {
        const DrawnFrame d = draw_frame(c.bit, c.first_half, c.zero);
        const auto reading = read_drawn(d, c.bit);
        EXPECT_EQ(reading.regular, c.regular) << c.bit << ": " << c.first_half << ", " << c.zero;
        EXPECT_EQ(reading.same, c.regular) << c.bit << ": " << c.first_half << ", " << c.zero;
    }
}

// An edge between two zeros displaced towards the first (a distorted
// recording): alone the short run is too short for a whole cell and the long
// one too long, together they are two. The frame reads back while both stay
// past three quarters of a bit and within 1.4 bits; a short run below three
// quarters is a half, and the frame does not read back.
TEST(CellReading, AnEdgeDisplacedBetweenTwoZerosLeavesThemWhole) {
    const struct {
        double bit, zero;
        bool regular;
    } cases[] = {
        {40.0, 40.0, true},   // a plain frame
        {40.0, 30.4, true},   // 0.76 and 1.24 bits: neither a whole alone
        {40.0, 29.6, false},  // 0.74: below the split
        {40.0, 34.0, true},   // 0.85 and 1.15: both wholes as they are
    };
    for (const auto& c : cases) {
        const DrawnFrame d = draw_frame(c.bit, c.bit / 2, c.zero, 1);
        const auto reading = read_drawn(d, c.bit);
        EXPECT_EQ(reading.regular, c.regular) << c.zero;
        EXPECT_EQ(reading.same, c.regular) << c.zero;
    }
}

// Where the signal sits at the centre for two samples, or on a flat stretch
// just past it, the crossing could lie anywhere along them. At 4 samples a
// bit (8 kHz, 25 fps) a sample decides whether a run is a half or a whole,
// so a frame with such a change does not read back; at 8 samples a bit the
// bounds' slack covers it and the frame reads as before. The frames are
// drawn with every change on a sample at the centre; the sample before one
// change from high to low, after a whole cell, joins it in the stretch, so
// the change is placed where it was. A sample past the centre on the low
// side, short of the threshold, and then one back at the centre leave the
// change anywhere from the first crossing to the second.
TEST(CellReading, ACrossingAlongAStretchAtTheCentreIsLooseAtCoarseBits) {
    const struct {
        const char* name;
        std::uint8_t first, second;  // the stretch's two samples
    } stretches[] = {
        {"at the centre", 128, 128},
        {"just past it", 124, 124},
        {"past it, then back at it", 112, 128},
    };
    for (const double bit : {4.0, 8.0}) {
        for (const auto& c : stretches) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(bit) + " samples a bit");
            const DrawnFrame d = draw_frame(bit, bit / 2, bit);
            const auto read = [&](const std::vector<std::uint8_t>& bytes) {
                const auto n = static_cast<std::uint32_t>(bytes.size());
                const auto probe = ltcextract::detail::probe_start(bytes.data(), n, 30, 226);
                EXPECT_TRUE(probe.measured);
                ltcextract::detail::LevelChanges changes;
                changes.start(probe, 0);
                std::vector<std::uint8_t> fed = bytes;
                changes.feed(fed.data(), n, 0);
                return ltcextract::detail::read_cells_again(changes, d.end, 1.0, bit, false, d.frame);
            };
            ASSERT_TRUE(read(d.bytes).same);
            std::size_t m = d.bytes.size() / 2;
            // After a whole cell high, so that the run keeps a sample at its level.
            while (!(d.bytes[m - 3] == 226 && d.bytes[m - 2] == 226 && d.bytes[m - 1] == 226 &&
                     d.bytes[m] == 128 && d.bytes[m + 1] == 30)) {
                ++m;
            }
            auto stretched = d.bytes;
            stretched[m - 1] = c.first;
            stretched[m] = c.second;
            EXPECT_EQ(read(stretched).same, bit > 4.5);
        }
    }
}

TEST(Probe, SilenceAndHumAreNotMeasured) {
    std::vector<std::uint8_t> silence(4096, 128);
    EXPECT_FALSE(ltcextract::detail::probe_start(silence.data(), 4096, 128, 128).measured);
    std::vector<std::uint8_t> hum(4096);
    for (std::size_t i = 0; i < hum.size(); ++i) hum[i] = static_cast<std::uint8_t>(200 + i % 2);
    EXPECT_FALSE(ltcextract::detail::probe_start(hum.data(), 4096, 200, 201).measured);
}

// --- Level changes ----------------------------------------------------------------

// Side changes across the centre (127 | 128) from sample to sample, for every
// length (the 64-sample steps and the tail) and every starting side.
TEST(LevelChanges, CentreCrossingsCountEverySideChange) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> near_centre(125, 130);
    for (std::uint32_t n : {0u, 1u, 2u, 63u, 64u, 65u, 127u, 128u, 129u, 1000u, 1024u}) {
        std::vector<std::uint8_t> bytes(n);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(near_centre(rng));
        std::uint32_t expected = 0;
        for (std::uint32_t i = 1; i < n; ++i) expected += (bytes[i] >= 128) != (bytes[i - 1] >= 128);
        EXPECT_EQ(ltcextract::detail::centre_crossings(bytes.data(), n), expected) << n << " bytes";
    }
    // Every sample on the other side of the one before; and none.
    std::vector<std::uint8_t> alternate(1024);
    for (std::size_t i = 0; i < alternate.size(); ++i) alternate[i] = i % 2 ? 127 : 128;
    EXPECT_EQ(ltcextract::detail::centre_crossings(alternate.data(), 1024), 1023u);
    std::vector<std::uint8_t> high(1024, 255);
    EXPECT_EQ(ltcextract::detail::centre_crossings(high.data(), 1024), 0u);
}

}  // namespace
