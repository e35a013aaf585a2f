// SPDX-License-Identifier: MIT
#include "samples.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LTCEXTRACT_HAVE_SSE2 1
#endif

namespace ltcextract::detail {
namespace {

// NaN to 0, then within +-1.0.
inline float clean(float x) noexcept {
    x = x == x ? x : 0.0f;
    x = x > 1.0f ? 1.0f : x;
    return x < -1.0f ? -1.0f : x;
}

// 1..255, exact through int. Built without FMA contraction, so that the
// vector path rounds as this one does.
inline std::uint8_t to_byte(float y) noexcept {
    y = y > 1.0f ? 1.0f : y;
    y = y < -1.0f ? -1.0f : y;
    return static_cast<std::uint8_t>(static_cast<int>(128.0f + y * 127.0f));
}

// The extremes of one baseline step.
struct Extremes {
    float low = 0.0f;
    float high = 0.0f;
};

Extremes extremes_of(const float* in, std::uint32_t count) noexcept {
    Extremes e{clean(in[0]), clean(in[0])};
    for (std::uint32_t i = 1; i < count; ++i) {
        const float x = clean(in[i]);
        e.low = x < e.low ? x : e.low;
        e.high = x > e.high ? x : e.high;
    }
    return e;
}

float median_of_three(float a, float b, float c) noexcept {
    const float low = a < b ? a : b;
    const float high = a < b ? b : a;
    return c < low ? low : c > high ? high : c;
}

// The baseline steps of a block, three at a time: the one a sample is in and
// one on either side, or, at the block's ends, the three nearest. A step of
// two bits always holds both levels; the baseline is the middle between the
// median of the three steps' highs and the median of their lows, so that a
// click or a clamped infinity in one step does not move it, while hum and
// DC, the same in neighbouring steps, do.
class Baseline {
public:
    Baseline(const float* block, std::uint32_t block_count, std::uint32_t chunk,
             std::uint64_t first) noexcept
        : block_(block), count_(block_count), chunk_(chunk),
          last_((static_cast<std::uint64_t>(block_count) - 1) / chunk) {
        step_ = first;
        from_ = window_start(first);
        for (std::uint64_t k = from_; k < from_ + kSteps && k <= last_; ++k) load(k);
        loaded_ = from_ + kSteps - 1 < last_ ? from_ + kSteps - 1 : last_;
    }
    float middle() const noexcept {
        if (last_ + 1 < kSteps) {  // a block of one or two steps
            float low = 2.0f, high = -2.0f;
            for (std::uint64_t k = 0; k <= last_; ++k) {
                low = ring_[k].low < low ? ring_[k].low : low;
                high = ring_[k].high > high ? ring_[k].high : high;
            }
            return 0.5f * (low + high);
        }
        const Extremes& a = ring_[from_ % kSteps];
        const Extremes& b = ring_[(from_ + 1) % kSteps];
        const Extremes& c = ring_[(from_ + 2) % kSteps];
        return 0.5f * (median_of_three(a.low, b.low, c.low) + median_of_three(a.high, b.high, c.high));
    }
    void advance() noexcept {
        ++step_;
        from_ = window_start(step_);
        while (loaded_ < from_ + kSteps - 1 && loaded_ < last_) load(++loaded_);
    }

private:
    static constexpr std::uint64_t kSteps = 3;
    std::uint64_t window_start(std::uint64_t step) const noexcept {
        const std::uint64_t latest = last_ >= kSteps - 1 ? last_ - (kSteps - 1) : 0;
        const std::uint64_t from = step >= 1 ? step - 1 : 0;
        return from < latest ? from : latest;
    }
    void load(std::uint64_t step) noexcept {
        const std::uint64_t from = step * chunk_;
        const std::uint64_t n = count_ - from < chunk_ ? count_ - from : chunk_;
        ring_[step % kSteps] = extremes_of(block_ + from, static_cast<std::uint32_t>(n));
    }

    const float* block_;
    std::uint64_t count_;
    std::uint64_t chunk_;
    std::uint64_t last_;
    std::uint64_t step_ = 0;
    std::uint64_t from_ = 0;    // the first step of the three
    std::uint64_t loaded_ = 0;  // the latest step loaded
    Extremes ring_[kSteps];
};

inline void note(PieceLevels& levels, std::uint8_t b) noexcept {
    levels.low = b < levels.low ? b : levels.low;
    levels.high = b > levels.high ? b : levels.high;
}

// Samples [from, from + count) less `base`, times `gain`.
void map_scalar(const float* in, std::uint32_t count, float base, float gain, std::uint8_t* out,
                PieceLevels& levels) noexcept {
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t b = to_byte((clean(in[i]) - base) * gain);
        out[i] = b;
        note(levels, b);
    }
}

#if LTCEXTRACT_HAVE_SSE2
// The same bytes, sixteen samples a step.
void map_vector(const float* in, std::uint32_t count, float base, float gain, std::uint8_t* out,
                PieceLevels& levels) noexcept {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 minus_one = _mm_set1_ps(-1.0f);
    const __m128 scale = _mm_set1_ps(127.0f);
    const __m128 centre = _mm_set1_ps(128.0f);
    const __m128 b = _mm_set1_ps(base);
    const __m128 g = _mm_set1_ps(gain);
    __m128i low = _mm_set1_epi8(static_cast<char>(0xff));
    __m128i high = _mm_setzero_si128();
    std::uint32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i q[4];
        for (int k = 0; k < 4; ++k) {
            const __m128 v = _mm_loadu_ps(in + i + 4 * k);
            const __m128 x = _mm_and_ps(v, _mm_cmpord_ps(v, v));  // NaN to 0
            const __m128 c = _mm_min_ps(_mm_max_ps(x, minus_one), one);
            const __m128 y = _mm_mul_ps(_mm_sub_ps(c, b), g);
            const __m128 z = _mm_min_ps(_mm_max_ps(y, minus_one), one);
            q[k] = _mm_cvttps_epi32(_mm_add_ps(centre, _mm_mul_ps(z, scale)));
        }
        const __m128i bytes =
            _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
        low = _mm_min_epu8(low, bytes);
        high = _mm_max_epu8(high, bytes);
    }
    if (i > 0) {
        alignas(16) std::uint8_t lows[16];
        alignas(16) std::uint8_t highs[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
        _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
        for (int k = 0; k < 16; ++k) {
            note(levels, lows[k]);
            note(levels, highs[k]);
        }
    }
    map_scalar(in + i, count - i, base, gain, out + i, levels);
}
#endif

using MapFn = void (*)(const float*, std::uint32_t, float, float, std::uint8_t*, PieceLevels&);

PieceLevels condition_with(MapFn map, const float* block, std::uint32_t block_count,
                           std::uint32_t from, std::uint32_t count, const Conditioning& how,
                           std::uint8_t* out) noexcept {
    PieceLevels levels;
    if (count == 0) return levels;
    if (how.chunk == 0) {
        map(block + from, count, how.centre, how.gain, out, levels);
        return levels;
    }
    const std::uint32_t chunk = how.chunk;
    Baseline baseline(block, block_count, chunk, from / chunk);
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint32_t at = from + done;
        const std::uint32_t step_end = (at / chunk + 1) * chunk;
        const std::uint32_t left = count - done;
        const std::uint32_t n = step_end - at < left ? step_end - at : left;
        map(block + at, n, baseline.middle(), how.gain, out + done, levels);
        done += n;
        baseline.advance();
    }
    return levels;
}

}  // namespace

SampleStats measure(const float* in, std::uint32_t count) noexcept {
    SampleStats s;
    if (count == 0) return s;
    s.low = s.high = clean(in[0]);
    double sum = 0.0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const float x = clean(in[i]);
        s.low = x < s.low ? x : s.low;
        s.high = x > s.high ? x : s.high;
        sum += x;
    }
    s.mean = sum / count;
    return s;
}

std::uint32_t baseline_chunk(double bit_length) noexcept {
    const auto two_bits = static_cast<std::uint32_t>(2.0 * bit_length + 0.5);
    return two_bits < 2 ? 2 : two_bits;
}

PieceLevels condition_scalar(const float* block, std::uint32_t block_count, std::uint32_t from,
                             std::uint32_t count, const Conditioning& how,
                             std::uint8_t* out) noexcept {
    return condition_with(map_scalar, block, block_count, from, count, how, out);
}

PieceLevels condition(const float* block, std::uint32_t block_count, std::uint32_t from,
                      std::uint32_t count, const Conditioning& how, std::uint8_t* out) noexcept {
#if LTCEXTRACT_HAVE_SSE2
    return condition_with(map_vector, block, block_count, from, count, how, out);
#else
    return condition_with(map_scalar, block, block_count, from, count, how, out);
#endif
}

}  // namespace ltcextract::detail
