// ConvertBufferToTime: one libltc decoder per call, fed piece by piece until
// it completes its first frame.

#include "ltcextract.h"

#include <cstddef>
#include <cstdint>

#include <ltc.h>

namespace {

// The decoder's starting estimate: 1920 samples per video frame, 24 per bit.
constexpr int kSamplesPerVideoFrame = 1920;
constexpr int kQueueLength = 32;

// Samples handed to the decoder at a time. A level change is at least one
// sample and gives at most two bits, so a piece completes at most
// kPieceSamples * 2 / 80 = 25 frames: the 32-frame queue cannot wrap before
// the first frame is read.
constexpr std::uint32_t kPieceSamples = 1024;
static_assert(kPieceSamples * 2 / LTC_FRAME_BIT_COUNT < kQueueLength,
              "a piece must not be able to fill the decoder's queue");

// libltc counts the samples since the last level change in an int. After
// 2^31 samples of one level it overflows, and a decoder whose count went
// negative never locks again. Only blocks of 2^31 samples or more can get
// there; for them the decoder is started afresh just before a flat run gets
// that long. It has long dropped any partial frame by then ("long silence"),
// and shorter runs are decoded exactly as libltc decodes them.
constexpr std::uint64_t kLongestFlatRun = (std::uint64_t{1} << 31) - (std::uint64_t{1} << 16);

LTCDecoder* create_decoder() noexcept {
    return ltc_decoder_create(kSamplesPerVideoFrame, kQueueLength);
}

// Owns the call's decoder.
class Decoder {
public:
    Decoder() noexcept : handle_(create_decoder()) {}
    ~Decoder() { ltc_decoder_free(handle_); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    explicit operator bool() const noexcept { return handle_ != nullptr; }
    LTCDecoder* get() const noexcept { return handle_; }

    // Replaces the decoder by a fresh one; false when memory ran out.
    bool restart() noexcept {
        ltc_decoder_free(handle_);
        handle_ = create_decoder();
        return handle_ != nullptr;
    }

private:
    LTCDecoder* handle_;
};

// The decoder works on 8-bit samples; libltc's float feed maps x to
// 128 + x * 127, which wraps for |x| > 1 and is undefined for NaN. So the
// samples are cleaned first (NaN to 0, clamped to +-1) and mapped here with
// the same expression, in one pass the compiler vectorises: the decoder sees
// exactly the bytes libltc's float feed would make of the cleaned samples.
inline float clean_sample(float x) noexcept {
    x = (x == x) ? x : 0.0f;
    x = (x > 1.0f) ? 1.0f : x;
    x = (x < -1.0f) ? -1.0f : x;
    return x;
}

// 1..255 for a clean sample, so the conversion through int is exact.
inline ltcsnd_sample_t to_decoder_scale(float clean) noexcept {
    return static_cast<ltcsnd_sample_t>(static_cast<int>(128.0f + clean * 127.0f));
}

void convert_piece(const float* in, ltcsnd_sample_t* out, std::uint32_t count) noexcept {
    for (std::uint32_t i = 0; i < count; ++i) {
        out[i] = to_decoder_scale(clean_sample(in[i]));
    }
}

// True when every sample of the piece equals `level`.
bool is_flat(const ltcsnd_sample_t* piece, std::uint32_t count, ltcsnd_sample_t level) noexcept {
    bool flat = true;
    for (std::uint32_t i = 0; i < count; ++i) {
        flat &= piece[i] == level;
    }
    return flat;
}

// Counts the samples of a run of one level, piece by piece.
class FlatRun {
public:
    // Adds a cleaned piece; true when the run has grown too long for libltc.
    bool add(const ltcsnd_sample_t* piece, std::uint32_t count) noexcept {
        if (length_ > 0 && is_flat(piece, count, level_)) {
            length_ += count;
        } else {
            level_ = piece[count - 1];
            length_ = is_flat(piece, count, level_) ? count : 1;
        }
        return length_ >= kLongestFlatRun;
    }
    void clear() noexcept { length_ = 0; }

private:
    ltcsnd_sample_t level_ = 0;
    std::uint64_t length_ = 0;
};

// Feeds the block until the decoder has completed a frame, then copies that
// frame (the head of the queue) into `frame`.
bool decode_first_frame(Decoder& decoder, const float* samples, std::uint32_t count,
                        LTCFrameExt& frame) noexcept {
    const bool can_overflow = count >= kLongestFlatRun;
    FlatRun flat;
    ltcsnd_sample_t piece[kPieceSamples];
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint32_t left = count - done;
        const std::uint32_t n = left < kPieceSamples ? left : kPieceSamples;
        convert_piece(samples + done, piece, n);
        if (can_overflow && flat.add(piece, n)) {
            if (!decoder.restart()) {
                return false;
            }
            flat.clear();
        }
        ltc_decoder_write(decoder.get(), piece, n, static_cast<ltc_off_t>(done));
        done += n;
        if (ltc_decoder_read(decoder.get(), &frame) > 0) {
            return true;
        }
    }
    return false;
}

inline void store(std::int32_t* out, unsigned char value) noexcept {
    if (out != nullptr) {
        *out = static_cast<std::int32_t>(value);
    }
}

}  // namespace

extern "C" LTCEXTRACT_API bool LTCEXTRACT_CALL ConvertBufferToTime(
    const float* samples, std::uint32_t sampleCount, std::int32_t* hours, std::int32_t* minutes,
    std::int32_t* seconds, std::int32_t* frames) noexcept {
    if (samples == nullptr || sampleCount == 0) {
        return false;
    }
    Decoder decoder;
    if (!decoder) {
        return false;
    }
    LTCFrameExt frame{};
    if (!decode_first_frame(decoder, samples, sampleCount, frame)) {
        return false;
    }
    SMPTETimecode time{};
    ltc_frame_to_time(&time, &frame.ltc, LTC_USE_DATE);
    store(hours, time.hours);
    store(minutes, time.mins);
    store(seconds, time.secs);
    store(frames, time.frame);
    return true;
}
