// SPDX-License-Identifier: MIT
// ltcscan's scan of containers and compressed audio, read through FFmpeg:
// the files scripts/bench makes with the ffmpeg tool from ltcscan_bench's
// WAV (LTC on one channel, a tone with noise on the other). Beside each
// scan, every sample of the file decoded through the same reader: the least
// a scan of a format that cannot seek costs.
//
// `ltcscan_media_bench FILE...` times each file; `--run precise|fast|decode
// FILE` reads one once inside measured_media(), for callgrind's count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "audio_reader.h"
#include "block_scan.h"
#include "ltcextract.h"
#include "ltcscan_run.h"
#include "report.h"

namespace {

// Every sample of every channel, in pieces of a second.
long decode_all(const std::string& path) {
    ltcscan::AudioReader audio(path);
    const auto piece = static_cast<std::size_t>(audio.rate());
    std::vector<int> all;
    for (int c = 0; c < audio.channels(); ++c) all.push_back(c);
    std::vector<std::vector<float>> buffers(all.size(), std::vector<float>(piece));
    long samples = 0;
    for (int64_t at = 0;; at += static_cast<int64_t>(piece)) {
        const std::size_t got = audio.read(at, piece, all, buffers, 0);
        samples += static_cast<long>(got);
        if (got < piece) return samples;
    }
}

long run_mode(const char* mode, const std::string& path) {
    if (std::strcmp(mode, "decode") == 0) return decode_all(path);
    return ltcscan_scan(path, std::strcmp(mode, "precise") == 0);
}

}  // namespace

extern "C" __attribute__((noinline)) long measured_media(const char* mode, const char* path) {
    return run_mode(mode, path);
}

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_QUIET);
    if (argc == 4 && std::strcmp(argv[1], "--run") == 0) {
        std::printf("%ld\n", measured_media(argv[2], argv[3]));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    // The files are the arguments Google Benchmark left.
    for (int i = 1; i < argc; ++i) {
        const std::string path = argv[i];
        for (const char* mode : {"precise", "fast", "decode"}) {
            benchmark::RegisterBenchmark(("media/" + std::string(mode) + "/" + path).c_str(),
                                         [path, mode](benchmark::State& state) {
                                             for (auto _ : state) benchmark::DoNotOptimize(run_mode(mode, path));
                                         })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
