// SPDX-License-Identifier: MIT
// ltcscan's scan of a file beside decoding every sample of the same channel
// with plain libltc, both reading through libsndfile. The file: 48 kHz
// stereo 24-bit, LTC on channel 1 and a tone with noise on channel 2, an
// hour long by default (LTCSCAN_BENCH_SECONDS), made once and kept
// (LTCSCAN_BENCH_FILE, default ltcscan_bench.wav in the working directory).
// Its frames start on its one-second blocks (25 fps); a second file, the
// same LTC with its first 1000 samples cut off (NAME_trimmed.wav beside it),
// puts every block 1000 samples into a frame.
//
// `ltcscan_bench --run plain|precise|fast [trimmed]` reads a file once inside
// measured_scan(), for callgrind's instruction count (scripts/bench).
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <ltc.h>

#include "audio_reader.h"
#include "block_scan.h"
#include "ltc_writer.h"
#include "ltcextract.h"
#include "ltcscan_run.h"
#include "report.h"
#include "sndfile_handle.h"

namespace {

constexpr int kRate = 48000;

std::string bench_file(bool trimmed = false) {
    const char* p = std::getenv("LTCSCAN_BENCH_FILE");
    std::string path = p != nullptr && *p != '\0' ? p : "ltcscan_bench.wav";
    if (!trimmed) return path;
    const auto dot = path.rfind(".wav");
    return (dot == std::string::npos ? path : path.substr(0, dot)) + "_trimmed.wav";
}

constexpr sf_count_t kTrimmed = 1000;  // samples cut off the start of the second file

long bench_seconds() {
    const char* s = std::getenv("LTCSCAN_BENCH_SECONDS");
    return s != nullptr && *s != '\0' ? std::strtol(s, nullptr, 10) : 3600;
}

// Writes the file unless one of the right length is there; `skip` samples of
// the LTC are left out at its start.
void make_file(const std::string& path, long seconds, sf_count_t skip) {
    const auto frames = static_cast<sf_count_t>(seconds) * kRate;
    {
        SF_INFO info{};
        ltctools::SndfileHandle f(sf_open(path.c_str(), SFM_READ, &info));
        if (f && info.frames == frames && info.channels == 2) return;
    }
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    if (frames >= (sf_count_t{1} << 30) / 6) info.format = SF_FORMAT_RF64 | SF_FORMAT_PCM_24;
    ltctools::SndfileHandle f(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!f) {
        std::fprintf(stderr, "ltcscan_bench: cannot write %s\n", path.c_str());
        std::exit(2);
    }
    ltcsignal::LtcWriter ltc(kRate, 25.0);
    SMPTETimecode start{};
    std::strcpy(start.timezone, "+0000");
    start.hours = 10;
    ltc.set_timecode(start);
    const float gain = 0.125f;  // -18 dBFS
    std::mt19937 noise(7);
    std::normal_distribution<float> hiss(0.0f, 0.01f);
    std::vector<float> frame, interleaved;
    sf_count_t written = 0;
    double phase = 0;
    while (written < frames) {
        frame.clear();
        ltc.write_frame(frame, gain);
        const auto cut = std::min<sf_count_t>(skip, static_cast<sf_count_t>(frame.size()));
        skip -= cut;
        const auto n = static_cast<sf_count_t>(
            std::min<sf_count_t>(static_cast<sf_count_t>(frame.size()) - cut, frames - written));
        interleaved.resize(static_cast<std::size_t>(2 * n));
        for (sf_count_t i = 0; i < n; ++i) {
            interleaved[static_cast<std::size_t>(2 * i)] = frame[static_cast<std::size_t>(i + cut)];
            interleaved[static_cast<std::size_t>(2 * i + 1)] = 0.1f * static_cast<float>(std::sin(phase)) + hiss(noise);
            phase += 2 * M_PI * 440.0 / kRate;
        }
        sf_writef_float(f.get(), interleaved.data(), n);
        written += n;
    }
}

// Every sample of channel 1 through libltc's float feed; the frames decoded.
long plain_full_decode(const std::string& path) {
    SF_INFO info{};
    ltctools::SndfileHandle f(sf_open(path.c_str(), SFM_READ, &info));
    LTCDecoder* d = ltc_decoder_create(kRate / 25, 32);
    std::vector<float> interleaved(16384 * static_cast<std::size_t>(info.channels)), mono(16384);
    long found = 0;
    ltc_off_t position = 0;
    for (;;) {
        const sf_count_t n = sf_readf_float(f.get(), interleaved.data(), 16384);
        if (n <= 0) break;
        for (sf_count_t i = 0; i < n; ++i) mono[static_cast<std::size_t>(i)] = interleaved[static_cast<std::size_t>(i * info.channels)];
        ltc_decoder_write_float(d, mono.data(), static_cast<std::size_t>(n), position);
        position += n;
        LTCFrameExt frame;
        while (ltc_decoder_read(d, &frame)) ++found;
    }
    ltc_decoder_free(d);
    return found;
}

// The argument: 0 for the file on the frame grid, 1 for the trimmed one.
void BM_plain_libltc_full_decode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(plain_full_decode(bench_file(state.range(0) != 0)));
}
void BM_ltcscan_precise(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ltcscan_scan(bench_file(state.range(0) != 0), true));
}
void BM_ltcscan_fast(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ltcscan_scan(bench_file(state.range(0) != 0), false));
}

BENCHMARK(BM_plain_libltc_full_decode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ltcscan_precise)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ltcscan_fast)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

extern "C" __attribute__((noinline)) long measured_scan(const char* mode, const char* path) {
    if (std::strcmp(mode, "plain") == 0) return plain_full_decode(path);
    return ltcscan_scan(path, std::strcmp(mode, "precise") == 0);
}

int main(int argc, char** argv) {
    make_file(bench_file(), bench_seconds(), 0);
    make_file(bench_file(true), bench_seconds(), kTrimmed);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--run") == 0) {
        const bool trimmed = argc == 4 && std::strcmp(argv[3], "trimmed") == 0;
        std::printf("%ld\n", measured_scan(argv[2], bench_file(trimmed).c_str()));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
