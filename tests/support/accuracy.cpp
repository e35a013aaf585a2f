// SPDX-License-Identifier: MIT
#include "accuracy.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <cstdio>
#include <stdexcept>

#include "tape.h"

namespace ltctest {

const char* kind_name(SignalKind kind) {
    switch (kind) {
        case SignalKind::clean: return "clean";
        case SignalKind::noisy: return "noise -20 dB";
        case SignalKind::fast: return "10 % fast";
        case SignalKind::slow: return "10 % slow";
        case SignalKind::inverted: return "inverted";
        case SignalKind::sharp_edges: return "25 us edges";
        case SignalKind::soft_edges: return "100 us edges";
        case SignalKind::quiet: return "-30 dBFS";
        case SignalKind::reversed: return "reversed";
        case SignalKind::very_quiet: return "-40 dBFS";
        case SignalKind::heavy_noise: return "noise -6 dB";
    }
    return "?";
}

std::vector<SignalKind> target_kinds() {
    return {SignalKind::clean,       SignalKind::noisy,      SignalKind::fast,
            SignalKind::slow,        SignalKind::inverted,   SignalKind::sharp_edges,
            SignalKind::soft_edges,  SignalKind::quiet,      SignalKind::reversed};
}

std::vector<SignalKind> hard_kinds() { return {SignalKind::very_quiet, SignalKind::heavy_noise}; }

std::vector<double> sweep_rates() {
    return {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
}

std::vector<double> sweep_fps() { return {24000.0 / 1001.0, 24, 25, 30000.0 / 1001.0, 30}; }

namespace {

double level_of(SignalKind kind) {
    switch (kind) {
        case SignalKind::quiet: return -30.0;
        case SignalKind::very_quiet: return -40.0;
        default: return -6.0;
    }
}

double speed_of(SignalKind kind) {
    if (kind == SignalKind::fast) return 1.1;
    if (kind == SignalKind::slow) return 0.9;
    return 1.0;
}

}  // namespace

KnownSignal make_known_signal(double rate, double fps, SignalKind kind, int frames,
                              std::uint32_t seed) {
    std::mt19937 rng(seed);
    const bool drop_frame = std::fabs(fps - 29.97) < 0.01;
    const int whole = whole_fps(fps);
    // Played faster, a frame takes fewer samples: the encoder runs at a lower rate.
    LtcWriter writer(rate / speed_of(kind), fps);
    if (kind == SignalKind::sharp_edges) writer.set_rise_time(25);
    if (kind == SignalKind::soft_edges) writer.set_rise_time(100);
    Timecode start{static_cast<int>(rng() % 24), static_cast<int>(rng() % 60),
                   static_cast<int>(rng() % 60), static_cast<int>(rng() % whole)};
    if (drop_frame && start.seconds == 0 && start.minutes % 10 != 0 && start.frames < 2) {
        start.frames = 2;
    }
    writer.set_timecode(start, drop_frame);
    writer.set_user_bits(rng());

    KnownSignal s;
    s.samples_per_bit = rate / speed_of(kind) / fps / 80.0;
    const float gain = db_to_gain(level_of(kind)) * (kind == SignalKind::inverted ? -1.0f : 1.0f);
    for (int i = 0; i < frames; ++i) {
        s.times.push_back(time_of(writer.frame()));
        s.starts.push_back(writer.write_frame(s.samples, gain));
        s.ends.push_back(s.samples.size());
    }
    const double noise_db = kind == SignalKind::noisy ? -20.0
                            : kind == SignalKind::heavy_noise ? -6.0 : 0.0;
    if (noise_db < 0.0) {
        // Noise relative to the signal's RMS (a square wave's RMS is its peak).
        std::normal_distribution<float> noise(0.0f, std::fabs(gain) * db_to_gain(noise_db));
        for (float& x : s.samples) x += noise(rng);
    }
    if (kind == SignalKind::reversed) {
        const std::size_t n = s.samples.size();
        std::reverse(s.samples.begin(), s.samples.end());
        std::vector<std::size_t> starts, ends;
        std::vector<Timecode> times;
        for (std::size_t i = s.starts.size(); i-- > 0;) {
            starts.push_back(n - s.ends[i]);
            ends.push_back(n - s.starts[i]);
            times.push_back(s.times[i]);
        }
        s.starts = std::move(starts);
        s.ends = std::move(ends);
        s.times = std::move(times);
    }
    return s;
}

Verdict judge(const KnownSignal& signal, std::size_t first, std::size_t length,
              const std::optional<Timecode>& answer) {
    if (!answer) return Verdict::none;
    const std::size_t last = first + length;  // one past the block
    for (std::size_t k = 0; k < signal.starts.size(); ++k) {
        const bool cut = signal.starts[k] < first && signal.ends[k] > first;
        const bool first_whole = signal.starts[k] >= first && signal.ends[k] < last &&
                                 (k == 0 || signal.starts[k - 1] < first);
        if ((cut || first_whole) && signal.times[k] == *answer) return Verdict::on_target;
    }
    const bool carried =
        std::find(signal.times.begin(), signal.times.end(), *answer) != signal.times.end();
    if (carried) return Verdict::later_frame;
    // Not a frame the encoder wrote: it is right only if the block carries it.
    // Its position against the block's first whole frame (the block's end
    // when none is whole) says which frame it stands for.
    std::size_t first_whole = length;
    for (std::size_t k = 0; k < signal.starts.size(); ++k) {
        if (signal.starts[k] >= first && signal.ends[k] < last) {
            first_whole = signal.starts[k] - first;
            break;
        }
    }
    Verdict verdict = Verdict::not_carried;
    for (const TapeFrame& f :
         frames_on_tape(signal.samples.data() + first, length, signal.samples_per_bit)) {
        if (f.time != *answer) continue;
        if (f.start <= first_whole) return Verdict::on_target;
        verdict = Verdict::later_frame;
    }
    return verdict;
}

void Tally::add(Verdict v) {
    switch (v) {
        case Verdict::on_target: ++on_target; break;
        case Verdict::later_frame: ++later_frame; break;
        case Verdict::not_carried: ++not_carried; break;
        case Verdict::none: ++none; break;
    }
}

void Tally::add(const Tally& t) {
    on_target += t.on_target;
    later_frame += t.later_frame;
    not_carried += t.not_carried;
    none += t.none;
}

std::optional<Timecode> plain_libltc(const float* samples, std::size_t count) {
    LTCDecoder* decoder = ltc_decoder_create(1920, 32);
    if (decoder == nullptr) throw std::runtime_error("ltc_decoder_create failed");
    ltc_decoder_write_float(decoder, const_cast<float*>(samples), count, 0);
    LTCFrameExt frame{};
    std::optional<Timecode> result;
    if (ltc_decoder_read(decoder, &frame) > 0) result = time_of(frame.ltc);
    ltc_decoder_free(decoder);
    return result;
}

double samples_per_bit(const SweepCell& cell) {
    return cell.rate / (cell.fps * speed_of(cell.kind)) / 80.0;
}

bool trace_ = false;

void trace_misses(bool on) { trace_ = on; }

Tally sweep_cell(const SweepCell& cell, int blocks, std::uint32_t seed, const Reader& reader,
                 const Reader* second, Tally* second_tally) {
    const double frame_length = cell.rate / (cell.fps * speed_of(cell.kind));
    const auto length = static_cast<std::size_t>(std::ceil(cell.block_frames * frame_length));
    // Enough frames for every block to sit at a random place away from the ends.
    const int frames = static_cast<int>(cell.block_frames) + 8;
    Tally tally;
    std::mt19937 rng(seed);
    for (int b = 0; b < blocks; ++b) {
        const std::uint32_t signal_seed = rng();
        const KnownSignal signal = make_known_signal(cell.rate, cell.fps, cell.kind, frames, signal_seed);
        const std::size_t span = signal.samples.size() - length;
        // Half the blocks start on a frame boundary, half anywhere.
        std::size_t first = rng() % span;
        if (b % 2 == 0) {
            const std::size_t k = rng() % 3;
            first = signal.starts[k];
        }
        const float* p = signal.samples.data() + first;
        const auto answer = reader(p, length);
        const Verdict verdict = judge(signal, first, length, answer);
        tally.add(verdict);
        if (trace_ && verdict != Verdict::on_target) {
            std::size_t k = 0;
            while (k + 1 < signal.starts.size() && signal.starts[k + 1] <= first) ++k;
            std::fprintf(stderr, "%s %.0f Hz %.3f fps %.1f frames: signal %u, block at %zu (%.2f bits into %02d:%02d:%02d:%02d) gave %s\n",
                         kind_name(cell.kind), cell.rate, cell.fps, cell.block_frames, signal_seed, first,
                         (first - signal.starts[k]) * 80.0 / frame_length, signal.times[k].hours,
                         signal.times[k].minutes, signal.times[k].seconds, signal.times[k].frames,
                         verdict == Verdict::none ? "false" : verdict == Verdict::later_frame ? "a later frame" : "a time not carried");
        }
        if (second != nullptr && second_tally != nullptr) {
            second_tally->add(judge(signal, first, length, (*second)(p, length)));
        }
    }
    return tally;
}

}  // namespace ltctest
