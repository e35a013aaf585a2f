// SPDX-License-Identifier: MIT
#include "accuracy.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <random>
#include <stdexcept>
#include <thread>

#include "tape.h"

namespace ltctest {

// The switch has no default, so a value outside the enumerators falls through to the "?" at the
// end. Each string goes as it stands into the line that trace prints.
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
        case SignalKind::hard_edges: return "hard edges";
        case SignalKind::dc_offset: return "DC offset";
        case SignalKind::faintest: return "-60 dBFS";
    }
    return "?";
}

// The kinds left out here, heavy_noise and faintest, are the ones hard_kinds returns, so the two
// lists together cover each case of kind_name once.
std::vector<SignalKind> target_kinds() {
    return {SignalKind::clean,      SignalKind::noisy,       SignalKind::fast,
            SignalKind::slow,       SignalKind::inverted,    SignalKind::sharp_edges,
            SignalKind::soft_edges, SignalKind::hard_edges,  SignalKind::dc_offset,
            SignalKind::quiet,      SignalKind::very_quiet,  SignalKind::reversed};
}

std::vector<SignalKind> hard_kinds() { return {SignalKind::heavy_noise, SignalKind::faintest}; }

std::vector<double> sweep_rates() {
    return {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
}

// The two fractional rates are exact ratios, about 23.976 and 29.970. Of the five, only 30000/1001
// is within 0.01 of 29.97, so make_known_signal counts in drop-frame for that one alone.
std::vector<double> sweep_fps() { return {24000.0 / 1001.0, 24, 25, 30000.0 / 1001.0, 30}; }

namespace {

// Peak level in dBFS. Kinds that alter something other than loudness share the default of -6.
double level_of(SignalKind kind) {
    switch (kind) {
        case SignalKind::quiet: return -30.0;
        case SignalKind::very_quiet: return -40.0;
        case SignalKind::faintest: return -60.0;
        default: return -6.0;
    }
}

double speed_of(SignalKind kind) {
    if (kind == SignalKind::fast) return 1.1;
    if (kind == SignalKind::slow) return 0.9;
    return 1.0;
}

}  // namespace

// Builds a signal together with the list of what it holds: times[i], starts[i] and ends[i]
// describe frame i, in ascending sample order. One generator supplies the start time, the user
// bits and then the noise, so the same arguments give the same signal, and adding or moving a draw
// changes what each seed yields.
KnownSignal make_known_signal(double rate, double fps, SignalKind kind, int frames,
                              std::uint32_t seed, Damage damage) {
    std::mt19937 rng(seed);
    const bool drop_frame = std::fabs(fps - 29.97) < 0.01;
    const int whole = whole_fps(fps);
    // Played faster, a frame takes fewer samples: the encoder runs at a lower rate.
    const double speed = speed_of(kind) * damage_speed(damage);
    // At 48000 Hz, 25 fps and a speed of 1.1 the writer runs at about 43636 Hz, so a frame takes
    // about 1745 samples where it would take 1920 at normal speed.
    LtcWriter writer(rate / speed, fps);
    if (kind == SignalKind::sharp_edges) writer.set_rise_time(25);
    if (kind == SignalKind::soft_edges) writer.set_rise_time(100);
    if (kind == SignalKind::hard_edges) writer.set_rise_time(0);
    // Braced initialisers are evaluated left to right, which fixes the order of the four draws for
    // a given seed.
    Timecode start{static_cast<int>(rng() % 24), static_cast<int>(rng() % 60),
                   static_cast<int>(rng() % 60), static_cast<int>(rng() % whole)};
    // Drop-frame counting skips frame numbers 0 and 1 at the start of each minute that is not a
    // multiple of ten. A drawn 10:01:00:00 does not exist and becomes 10:01:00:02, while
    // 10:10:00:00 stands.
    if (drop_frame && start.seconds == 0 && start.minutes % 10 != 0 && start.frames < 2) {
        start.frames = 2;
    }
    writer.set_timecode(start, drop_frame);
    writer.set_user_bits(rng());

    KnownSignal s;
    s.samples_per_bit = rate / speed / fps / 80.0;
    // The sign carries the inversion, so later steps that need the amplitude take fabs(gain).
    const float gain = db_to_gain(level_of(kind)) * (kind == SignalKind::inverted ? -1.0f : 1.0f);
    for (int i = 0; i < frames; ++i) {
        s.times.push_back(time_of(writer.frame()));
        s.starts.push_back(writer.write_frame(s.samples, gain));
        // The size after the append is one past the frame's last sample, so the range from starts
        // to ends is half-open.
        s.ends.push_back(s.samples.size());
    }
    const double noise_db = kind == SignalKind::noisy ? -20.0
                            : kind == SignalKind::heavy_noise ? -6.0 : 0.0;
    if (noise_db < 0.0) {
        // Noise relative to the signal's RMS (a square wave's RMS is its peak).
        std::normal_distribution<float> noise(0.0f, std::fabs(gain) * db_to_gain(noise_db));
        for (float& x : s.samples) x += noise(rng);
    }
    // The shift is half the peak: a signal between -g and +g then runs from -0.5g to +1.5g and
    // still crosses zero.
    if (kind == SignalKind::dc_offset) {
        for (float& x : s.samples) x += 0.5f * std::fabs(gain);
    }
    if (kind == SignalKind::reversed) {
        const std::size_t n = s.samples.size();
        std::reverse(s.samples.begin(), s.samples.end());
        std::vector<std::size_t> starts, ends;
        std::vector<Timecode> times;
        // Walking from the last frame back keeps the lists ascending, which judge and frame_at
        // rely on. A half-open range [a, b) turns into [n - b, n - a): with n = 5760, the frame at
        // [0, 1920) ends up last, at [3840, 5760).
        for (std::size_t i = s.starts.size(); i-- > 0;) {
            starts.push_back(n - s.ends[i]);
            ends.push_back(n - s.starts[i]);
            times.push_back(s.times[i]);
        }
        s.starts = std::move(starts);
        s.ends = std::move(ends);
        s.times = std::move(times);
    }
    // The damage draws from a generator of its own, so the undamaged signal
    // is the same for a seed with or without it.
    apply_damage(s, rate, damage, std::fabs(gain), seed ^ 0x9e3779b9u);
    return s;
}

// Rates an answer for the block of `length` samples from `first`. With frames starting at 0, 1920
// and 3840, a block from 100 to 4100 has two right answers: the frame it cuts at 0 and the first
// whole one at 1920. The time of the frame at 3840 counts as later_frame.
Verdict judge(const KnownSignal& signal, std::size_t first, std::size_t length,
              const std::optional<Timecode>& answer) {
    if (!answer) return Verdict::none;
    const std::size_t last = first + length;  // one past the block
    for (std::size_t k = 0; k < signal.starts.size(); ++k) {
        // A block that starts exactly on a frame boundary cuts nothing, since both comparisons are
        // strict.
        const bool cut = signal.starts[k] < first && signal.ends[k] > first;
        // The end must lie strictly inside the block, so that the sample where the next bit
        // begins, and with it the edge that closes the frame's last bit, is included. The test on
        // the previous start lets only one frame count as the first.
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
            // Made relative to the block, because frames_on_tape is handed a pointer to the
            // block's first sample and its positions are compared with this one.
            first_whole = signal.starts[k] - first;
            break;
        }
    }
    Verdict verdict = Verdict::not_carried;
    // A match beyond the first whole frame does not end the search: the same time may turn up
    // again at a position that counts as on target.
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

// A baseline reading by libltc alone. Each call creates and frees its own decoder, so nothing
// learned from one block carries over to the next.
std::optional<Timecode> plain_libltc(const float* samples, std::size_t count) {
    LTCDecoder* decoder = ltc_decoder_create(1920, 32);
    if (decoder == nullptr) throw std::runtime_error("ltc_decoder_create failed");
    // libltc's float feed turns a sample into a byte by a conversion that C
    // leaves undefined beyond about +-1.008: GCC's code wraps such a sample
    // round (a loud one becomes a quiet one of the other sign), clang's
    // saturates it. A host clamps its samples first, so the plain reading
    // does too, and reads the same whichever compiler built libltc.
    std::vector<float> clamped(samples, samples + count);
    // NaN is handled first because it fails every ordering comparison: the clamp alone would turn
    // it into -1, a full-scale sample.
    for (float& x : clamped) x = std::isnan(x) ? 0.0f : std::min(1.0f, std::max(-1.0f, x));
    ltc_decoder_write_float(decoder, clamped.data(), clamped.size(), 0);
    LTCFrameExt frame{};
    std::optional<Timecode> result;
    // Only one frame is taken from the decoder's queue, the oldest it holds. An empty queue leaves
    // the result unset.
    if (ltc_decoder_read(decoder, &frame) > 0) result = time_of(frame.ltc);
    ltc_decoder_free(decoder);
    return result;
}

namespace {

// Samples in one frame of the cell's signal, with the same speed factors that make_known_signal
// applies, so block lengths fit the signal they are cut from.
double frame_length(const SweepCell& cell) {
    return cell.rate / (cell.fps * speed_of(cell.kind) * damage_speed(cell.damage));
}

}  // namespace

double samples_per_bit(const SweepCell& cell) { return frame_length(cell) / 80.0; }

// A plain flag that the worker threads read without a lock, so it must not be changed while
// compare_cells is running.
bool trace_ = false;

void trace_misses(bool on) { trace_ = on; }

void Comparison::add(const Comparison& c) {
    library.add(c.library);
    plain.add(c.plain);
    later_where_plain_on_target += c.later_where_plain_on_target;
}

namespace {

// The index of the frame `at` is in (the first frame when before it).
std::size_t frame_at(const KnownSignal& signal, std::size_t at) {
    // Needs ascending starts. A position past the last start gives the last frame, and an empty
    // list gives 0, which callers must not use as an index.
    std::size_t k = 0;
    while (k + 1 < signal.starts.size() && signal.starts[k + 1] <= at) ++k;
    return k;
}

// One line a block, written whole: the cells are read on several threads.
void trace(const SweepCell& cell, const KnownSignal& signal, std::uint32_t signal_seed,
           std::size_t first, std::size_t length, Verdict verdict, bool plain_on_target = false) {
    const std::size_t k = frame_at(signal, first);
    // Both positions become doubles before the subtraction, since `first` may lie before the first
    // frame and an unsigned difference would wrap instead of going negative.
    const double into = (static_cast<double>(first) - static_cast<double>(signal.starts[k])) /
                        samples_per_bit(cell);
    std::fprintf(stderr,
                 "%s%s%s %.0f Hz %.3f fps %zu samples: signal %u, block at %zu (%.2f bits into "
                 "%02d:%02d:%02d:%02d) gave %s%s\n",
                 kind_name(cell.kind), cell.damage == Damage::none ? "" : ", ",
                 cell.damage == Damage::none ? "" : damage_name(cell.damage), cell.rate, cell.fps,
                 length, signal_seed, first, into, signal.times[k].hours, signal.times[k].minutes,
                 signal.times[k].seconds, signal.times[k].frames,
                 verdict == Verdict::none          ? "false"
                 : verdict == Verdict::later_frame ? "a later frame"
                                                   : "a time not carried",
                 plain_on_target ? " (plain libltc on target there)" : "");
}

// The blocks of a cell, each read by `visit(signal, first, length)`.
template <typename Visit>
void for_each_block(const SweepCell& cell, int blocks, std::uint32_t seed, Visit&& visit) {
    const auto nominal =
        static_cast<std::size_t>(std::ceil(cell.block_frames * frame_length(cell)));
    // The small allowance stops a rounding error from adding a frame: 3.0000000001 gives 3, while
    // 3.5 gives 4.
    const int whole = static_cast<int>(std::ceil(cell.block_frames - 1e-9));
    // A codec's round trip is slow: one signal serves several blocks.
    const int per_signal = is_codec(cell.damage) ? 8 : 1;
    // Enough frames for every block to sit at a random place away from the ends.
    const int frames = static_cast<int>(cell.block_frames) + 8 + (per_signal > 1 ? 16 : 0);
    // Supplies both the signal seeds and the block positions, so a cell and a seed always give the
    // same blocks.
    std::mt19937 rng(seed);
    KnownSignal signal;
    std::uint32_t signal_seed = 0;
    for (int b = 0; b < blocks; ++b) {
        if (b % per_signal == 0) {
            signal_seed = rng();
            signal = make_known_signal(cell.rate, cell.fps, cell.kind, frames, signal_seed,
                                       cell.damage);
        }
        // Frames a damage dropped at the ends leave fewer to start in.
        const std::size_t count = signal.starts.size();
        // With at least whole + 3 frames, count - whole - 1 is 2 or more. That keeps the unsigned
        // subtractions below from wrapping, the divisors of the random draws above zero and the
        // index up to 2 in the mixed case valid.
        if (count < static_cast<std::size_t>(whole) + 3) {
            throw std::runtime_error(std::string("too few frames left after ") +
                                     damage_name(cell.damage));
        }
        std::size_t first = 0, length = nominal;
        switch (cell.placement) {
            case Placement::mixed: {
                // Half the blocks start on a frame boundary, half anywhere.
                first = rng() % (signal.samples.size() - length);
                if (b % 2 == 0) first = signal.starts[rng() % 3];
                break;
            }
            case Placement::anywhere:
                // From the first frame to the start of one with `whole` more after it.
                first = signal.starts[0] +
                        rng() % (signal.starts[count - static_cast<std::size_t>(whole) - 1] -
                                 signal.starts[0]);
                break;
            case Placement::on_grid:
                // With 11 frames and whole = 3 the index runs from 0 to 6, so the frame `whole`
                // places further on is still in the list.
                first = signal.starts[rng() % (count - static_cast<std::size_t>(whole) - 1)];
                break;
        }
        if (cell.whole_frames) {
            // Measured between real frame starts, because a frame need not be a whole number of
            // samples: at 48000 Hz and 30000/1001 fps it is 1601.6, and a rounded nominal length
            // could miss the boundary.
            const std::size_t k = frame_at(signal, first);
            length = signal.starts[k + static_cast<std::size_t>(whole)] - signal.starts[k];
        }
        length += static_cast<std::size_t>(cell.extra_samples);
        // Keeps the reader within the signal when the block would run past its end.
        length = std::min(length, signal.samples.size() - first);
        visit(signal, signal_seed, first, length);
    }
}

}  // namespace

// Both readers get the very same blocks, so their tallies can be compared directly. The second one
// runs only when its reader and its tally are both given.
Tally sweep_cell(const SweepCell& cell, int blocks, std::uint32_t seed, const Reader& reader,
                 const Reader* second, Tally* second_tally) {
    Tally tally;
    for_each_block(cell, blocks, seed,
                   [&](const KnownSignal& signal, std::uint32_t signal_seed, std::size_t first,
                       std::size_t length) {
                       const float* p = signal.samples.data() + first;
                       const Verdict verdict = judge(signal, first, length, reader(p, length));
                       tally.add(verdict);
                       if (trace_ && verdict != Verdict::on_target) {
                           trace(cell, signal, signal_seed, first, length, verdict);
                       }
                       if (second != nullptr && second_tally != nullptr) {
                           second_tally->add(judge(signal, first, length, (*second)(p, length)));
                       }
                   });
    return tally;
}

// Reads each block with the library and, if asked, with plain libltc. Without with_plain the plain
// tally receives no verdicts.
Comparison compare_cell(const SweepCell& cell, int blocks, std::uint32_t seed, bool with_plain) {
    Comparison c;
    for_each_block(cell, blocks, seed,
                   [&](const KnownSignal& signal, std::uint32_t signal_seed, std::size_t first,
                       std::size_t length) {
                       const float* p = signal.samples.data() + first;
                       const Verdict ours = judge(signal, first, length, extract(p, length));
                       c.library.add(ours);
                       bool plain_on_target = false;
                       if (with_plain) {
                           const Verdict theirs =
                               judge(signal, first, length, plain_libltc(p, length));
                           c.plain.add(theirs);
                           plain_on_target = theirs == Verdict::on_target;
                           // Counts the blocks where the library skipped ahead although plain
                           // libltc found the time at the start.
                           if (plain_on_target && ours == Verdict::later_frame) {
                               ++c.later_where_plain_on_target;
                           }
                       }
                       if (trace_ && ours != Verdict::on_target) {
                           trace(cell, signal, signal_seed, first, length, ours,
                                 plain_on_target);
                       }
                   });
    return c;
}

// Spreads the cells over threads. Cell i is seeded with seed + i and stored in results[i], so the
// outcome does not depend on the number of threads or on which one takes a cell.
std::vector<Comparison> compare_cells(const std::vector<SweepCell>& cells, int blocks,
                                      std::uint32_t seed, bool with_plain, unsigned threads) {
    // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<Comparison> results(cells.size());
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    auto work = [&] {
        // The atomic increment hands each index to one thread, so the result slots need no lock.
        // After a failure no thread starts another cell.
        for (std::size_t i; !failed && (i = next++) < cells.size();) {
            try {
                results[i] = compare_cell(cells[i], blocks,
                                          seed + static_cast<std::uint32_t>(i), with_plain);
            } catch (...) {
                // Only the thread that flips the flag first stores its exception, so `failure` has
                // a single writer. It is read after the joins.
                if (!failed.exchange(true)) failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread works too: four threads means three new ones.
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    // Every thread must be joined before the rethrow, since destroying a joinable std::thread ends
    // the program.
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
    return results;
}

}  // namespace ltctest
