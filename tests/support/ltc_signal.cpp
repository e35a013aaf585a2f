// SPDX-License-Identifier: MIT
#include "ltc_signal.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <stdexcept>

#include "ltcextract.h"

namespace ltctest {

// Makes LTC test signals with libltc's encoder and decodes blocks in two ways, through plain
// libltc and through the library under test, so that both answers come back as comparable Timecode
// values. make_ltc drives an LtcWriter frame by frame and notes where each frame starts and which
// time it carries. A block without a readable frame gives an empty optional, and the functions
// share no state.
std::ostream& operator<<(std::ostream& os, const Timecode& tc) {
    const auto fill = os.fill('0');
    os << std::setw(2) << tc.hours << ':' << std::setw(2) << tc.minutes << ':' << std::setw(2)
       << tc.seconds << ':' << std::setw(2) << tc.frames;
    os.fill(fill);
    return os;
}

// Rounds up, so 29.97 gives 30; taking off 0.01 first keeps a rate a hair above a whole number,
// such as 25.001, at 25.
int whole_fps(double fps) { return static_cast<int>(std::ceil(fps - 0.01)); }

Timecode advance(Timecode tc, int count, int fps) {
    const long day = 24L * 3600L * fps;
    long n = ((tc.hours * 60L + tc.minutes) * 60L + tc.seconds) * fps + tc.frames + count;
    // The remainder of a negative number is negative in C++, hence the second wrap: one frame
    // before 00:00:00:00 at 25 fps is n = -1, which becomes 2159999, or 23:59:59:24.
    n = ((n % day) + day) % day;
    tc.frames = static_cast<int>(n % fps);
    n /= fps;
    tc.seconds = static_cast<int>(n % 60);
    n /= 60;
    tc.minutes = static_cast<int>(n % 60);
    tc.hours = static_cast<int>(n / 60);
    return tc;
}

namespace {

float clean(float x) {
    // NaN has to be caught first: std::max returns its first argument when the comparison fails,
    // so the clamp would turn NaN into -1.
    if (std::isnan(x)) return 0.0f;
    return std::min(1.0f, std::max(-1.0f, x));
}

}  // namespace

void LtcWriter::set_timecode(const Timecode& tc, bool drop_frame, bool set_parity) {
    SMPTETimecode t{};
    std::copy_n("+0000", 6, t.timezone);
    t.years = 26;
    t.months = 12;
    t.days = 22;
    t.hours = static_cast<unsigned char>(tc.hours);
    t.mins = static_cast<unsigned char>(tc.minutes);
    t.secs = static_cast<unsigned char>(tc.seconds);
    t.frame = static_cast<unsigned char>(tc.frames);
    set_timecode(t, drop_frame, set_parity);
}

float db_to_gain(double dbfs) { return static_cast<float>(std::pow(10.0, dbfs / 20.0)); }

Timecode time_of(const LTCFrame& frame) {
    LTCFrame copy = frame;
    SMPTETimecode t{};
    ltc_frame_to_time(&t, &copy, LTC_USE_DATE);
    return Timecode{t.hours, t.mins, t.secs, t.frame};
}

std::vector<float> make_ltc(const SignalParams& params, std::vector<std::size_t>* starts,
                            std::vector<Timecode>* times) {
    LtcWriter writer(params.rate, params.fps);
    writer.set_timecode(params.start, params.drop_frame, !params.parity_before_flag);
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(params.frames * (params.rate / params.fps + 2)));
    const float gain = db_to_gain(params.dbfs);
    for (int i = 0; i < params.frames; ++i) {
        // Read before write_frame, so that the time belongs to the samples about to be appended.
        if (times != nullptr) times->push_back(time_of(writer.frame()));
        const std::size_t first = writer.write_frame(out, gain);
        if (starts != nullptr) starts->push_back(first);
    }
    return out;
}

std::vector<float> reversed(std::vector<float> samples) {
    std::reverse(samples.begin(), samples.end());
    return samples;
}

std::optional<Timecode> libltc_first_frame(const float* samples, std::size_t count) {
    // A frame needs at least 40 samples (two bits per level change at most).
    const int queue = static_cast<int>(count / 40 + 2);
    // A block of 48000 samples gets a queue of 1202 frames, as the whole block is written before
    // anything is read.
    LTCDecoder* decoder = ltc_decoder_create(1920, queue);
    if (decoder == nullptr) throw std::runtime_error("ltc_decoder_create failed");
    std::vector<float> cleaned(samples, samples + count);
    std::transform(cleaned.begin(), cleaned.end(), cleaned.begin(), clean);
    ltc_decoder_write_float(decoder, cleaned.data(), cleaned.size(), 0);
    LTCFrameExt frame{};
    std::optional<Timecode> result;
    // One read is enough, since the queue hands out its oldest frame first.
    if (ltc_decoder_read(decoder, &frame) > 0) {
        SMPTETimecode t{};
        ltc_frame_to_time(&t, &frame.ltc, LTC_USE_DATE);
        result = Timecode{t.hours, t.mins, t.secs, t.frame};
    }
    ltc_decoder_free(decoder);
    return result;
}

std::optional<Timecode> extract(const float* samples, std::size_t count) {
    int32_t h = -1, m = -1, s = -1, f = -1;
    if (!ConvertBufferToTime(samples, static_cast<uint32_t>(count), &h, &m, &s, &f)) {
        return std::nullopt;
    }
    return Timecode{h, m, s, f};
}

}  // namespace ltctest
