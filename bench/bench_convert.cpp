// ConvertBufferToTime beside plain libltc driven the obvious way (a decoder
// per call, the whole block in one write, read the head of the queue, free),
// on the same samples.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <random>
#include <vector>

#include <ltc.h>

#include "ltc_signal.h"
#include "ltcextract.h"

namespace {

std::vector<float> ltc_seconds(double rate, double seconds) {
    ltctest::SignalParams params;
    params.rate = rate;
    params.frames = static_cast<int>(seconds * 25.0) + 1;
    auto s = ltctest::make_ltc(params);
    s.resize(static_cast<std::size_t>(rate * seconds));
    return s;
}

std::vector<float> one_frame_block() {
    auto s = ltc_seconds(48000.0, 0.08);
    s.resize(1921);  // one frame at 48 kHz / 25 fps and the edge after it
    return s;
}

std::vector<float> noise(std::size_t n) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

const std::vector<float>& signal(int which) {
    static const std::vector<float> signals[] = {
        one_frame_block(),           ltc_seconds(48000, 1),  ltc_seconds(48000, 10),
        ltc_seconds(48000, 60),      std::vector<float>(480000, 0.0f), noise(480000),
        ltc_seconds(192000, 1),
    };
    return signals[which];
}

const char* const kNames[] = {"one_frame_48k", "ltc_1s_48k", "ltc_10s_48k", "ltc_60s_48k",
                              "silence_10s_48k", "noise_10s_48k", "ltc_1s_192k"};

void BM_ltcextract(benchmark::State& state) {
    const auto& s = signal(static_cast<int>(state.range(0)));
    int32_t h, m, sec, f;
    for (auto _ : state) {
        bool ok = ConvertBufferToTime(s.data(), static_cast<uint32_t>(s.size()), &h, &m, &sec, &f);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(h);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.size()));
    state.SetLabel(kNames[state.range(0)]);
}

void BM_plain_libltc(benchmark::State& state) {
    const auto& s = signal(static_cast<int>(state.range(0)));
    std::vector<float> copy = s;  // libltc takes a non-const pointer
    for (auto _ : state) {
        LTCDecoder* d = ltc_decoder_create(1920, 32);
        ltc_decoder_write_float(d, copy.data(), copy.size(), 0);
        LTCFrameExt frame;
        int found = ltc_decoder_read(d, &frame);
        SMPTETimecode t;
        if (found) ltc_frame_to_time(&t, &frame.ltc, LTC_USE_DATE);
        ltc_decoder_free(d);
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.size()));
    state.SetLabel(kNames[state.range(0)]);
}

// Threads calling at once, each on a block of its own (a copy per thread).
void BM_threads(benchmark::State& state) {
    const std::vector<float> block = signal(1);
    int32_t h, m, sec, f;
    for (auto _ : state) {
        bool ok = ConvertBufferToTime(block.data(), static_cast<uint32_t>(block.size()), &h, &m,
                                      &sec, &f);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations());
}

// The same calls through plain libltc, for a machine's own scaling.
void BM_plain_threads(benchmark::State& state) {
    std::vector<float> block = signal(1);
    for (auto _ : state) {
        LTCDecoder* d = ltc_decoder_create(1920, 32);
        // Plain libltc reads the whole block; a one-frame block keeps the
        // work per call close to ltcextract's.
        ltc_decoder_write_float(d, block.data(), 1921 * 2, 0);
        LTCFrameExt frame;
        int found = ltc_decoder_read(d, &frame);
        ltc_decoder_free(d);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
}

void signals(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < 7; ++i) b->Arg(i);
}

BENCHMARK(BM_ltcextract)->Apply(signals)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_plain_libltc)->Apply(signals)->Unit(benchmark::kMicrosecond);
void up_to_core_count(benchmark::internal::Benchmark* b) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned n = 1; n <= cores; n *= 2) b->Threads(static_cast<int>(n));
    if ((cores & (cores - 1)) != 0) b->Threads(static_cast<int>(cores));
}

BENCHMARK(BM_threads)->Apply(up_to_core_count)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_plain_threads)->Apply(up_to_core_count)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
