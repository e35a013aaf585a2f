// SPDX-License-Identifier: MIT
// ConvertBufferToTime beside plain libltc driven the obvious way (a decoder
// per call, the whole block in one write, read the head of the queue, free),
// on the same samples.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include <ltc.h>

#include "cases.h"
#include "ltcextract.h"

namespace {

const std::vector<float>& signal(int which) {
    static const std::vector<float> signals[] = {
        ltcbench::make_case(0), ltcbench::make_case(1), ltcbench::make_case(2),
        ltcbench::make_case(3), ltcbench::make_case(4), ltcbench::make_case(5),
        ltcbench::make_case(6),
    };
    return signals[which];
}

using ltcbench::kNames;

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
    for (int i = 0; i < ltcbench::kCases; ++i) b->Arg(i);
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
