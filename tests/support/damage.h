// SPDX-License-Identifier: MIT
// What the world does to LTC between the generator and the host: AC
// coupling, band limits, lossy codecs, tape speed errors, hum, crosstalk,
// quantisation, overdrive, ringing, drop-outs and fades. Each is applied to
// a signal whose frames are known and keeps the frame positions right: a
// filter's or a codec's delay is measured (cross-correlation against the
// signal before, to the sample) and a time warp maps the frame boundaries
// through the same warp as the samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ltctest {

struct KnownSignal;

enum class Damage {
    none,
    ac_10hz,         // AC coupling: first-order high-pass at 10 Hz
    ac_50hz,
    ac_200hz,
    lowpass_4khz,    // 4th-order Butterworth low-pass at 4 kHz
    telephone,       // 300-3400 Hz band-pass (2nd-order Butterworth each side)
    mp3,             // lame at 128 kbit/s and back
    opus,            // opusenc at 64 kbit/s and back (48 kHz only)
    wow_flutter,     // 0.5 Hz +-0.3 % wow and 8 Hz +-0.1 % flutter
    varispeed_fast,  // played 15 % fast
    varispeed_slow,  // played 15 % slow
    hum_50hz,        // 50 Hz hum 6 dB below the LTC's amplitude
    hum_60hz,
    hum_50hz_loud,   // 50 Hz hum as loud as the LTC
    hum_60hz_loud,
    crosstalk,       // music 20 dB below the LTC (RMS)
    crosstalk_loud,  // music 10 dB below the LTC
    bits_8,          // quantised to 8 bits, no dither
    overdrive,       // x8 and clipped hard at +-1
    overdrive_soft,  // tanh(8x)
    ringing,         // a +12 dB, Q 5 resonance at 7 kHz
    dropouts,        // 1-3 ms stretches at -40 dB, every 150-450 ms
    fade_in,         // 200 ms linear fade from silence at the signal's start
    // Digital clicks: a sample (or three) thrown to +-0.5..+-1.0 of full
    // scale, one in eight of them NaN, +inf or -inf, at random places.
    clicks_1,        // one sample, one click per 100 ms on average
    clicks_3,        // three samples, one per 100 ms
    clicks_1_dense,  // one sample, one per 20 ms
    clicks_3_dense,  // three samples, one per 20 ms
    non_finite,      // one sample of NaN, +inf or -inf, one per 20 ms
};

const char* damage_name(Damage damage);
// Every damage but none, in the order the report lists them.
std::vector<Damage> all_damages();
// The clicks, swept at 16 to 192 kHz apart from the other damage.
std::vector<Damage> click_damages();
bool is_click(Damage damage);
// How many samples a click of `damage` spans.
int click_length(Damage damage);
// Those a decoder should read through nearly always, and those where it is
// only held to doing as well as plain libltc.
std::vector<Damage> held_damages();
std::vector<Damage> harsh_damages();

bool is_codec(Damage damage);
// The sample rates a damage is swept at: 44.1 to 96 kHz, a codec only at the
// rates it carries unchanged (MP3 44.1 and 48 kHz, Opus 48 kHz).
std::vector<double> damage_rates(Damage damage);
// A constant speed the damage plays the signal at (1 for most).
double damage_speed(Damage damage);

// Why a damage cannot be made on this machine (a codec's programs missing),
// or nothing when it can.
std::optional<std::string> damage_unavailable(Damage damage);

// Applies `damage` to `signal` (sampled at `rate`, LTC of peak `amplitude`),
// moving or dropping its known frames to match. Random choices (phases,
// places) come from `seed`. Throws std::runtime_error when a codec fails.
void apply_damage(KnownSignal& signal, double rate, Damage damage, float amplitude,
                  std::uint32_t seed);

// --- The pieces, for the tests of the damage itself ------------------------

// The lag, in samples, at which `damaged` best matches `original`
// (damaged[i + lag] ~ original[i]), searched within +-max_lag: the peak of
// their cross-correlation. Right for a delay that keeps the waveform (a
// codec's).
long find_delay(const std::vector<float>& original, const std::vector<float>& damaged,
                long max_lag);

// The lag by which `damaged` crosses its mean later than `original` does,
// edge for edge (the median, to the nearest sample), edges paired within
// +-max_lag; with `near`, only the edges of `original` within a sample of
// those places (sorted). A filter that is not linear in phase moves the
// centre of the waveform and the level changes a decoder sees by different
// amounts, and the level changes by amounts that depend on the cells before
// them: the level change at a frame's first sample is what places the frame.
long find_edge_delay(const std::vector<float>& original, const std::vector<float>& damaged,
                     long max_lag, const std::vector<std::size_t>* near = nullptr);

// Reads `signal` with a time-varying speed: output sample n is the input at
// source time tau(n / rate), where tau' is the speed. Frame boundaries are
// mapped through tau's inverse; frames that no longer fit are dropped.
struct SpeedWobble {
    double depth = 0.0;  // peak speed deviation (0.003 is +-0.3 %)
    double hz = 0.0;
    double phase = 0.0;  // radians
};
void warp_speed(KnownSignal& signal, double rate, const std::vector<SpeedWobble>& wobbles);

// A round trip through a codec's encoder and decoder programs, with the
// codec's delay measured and taken out of the samples. Throws
// std::runtime_error when the programs fail.
std::vector<float> codec_round_trip(const std::vector<float>& samples, double rate, Damage codec);

// 16-bit PCM mono WAV files, and a reader for 16-bit PCM or 32-bit float
// (what the codecs' decoders write).
void write_wav16(const std::string& path, const std::vector<float>& samples, double rate);
std::vector<float> read_wav_mono(const std::string& path, double* rate = nullptr);

}  // namespace ltctest
