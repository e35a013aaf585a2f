// SPDX-License-Identifier: MIT
#include "samples.h"

#include <cmath>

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

// The baseline of a block, in steps of two bits (any two bits of LTC hold
// both levels). A step's own middle lies between its highest and lowest
// sample; its baseline is the median of its own middle and its two
// neighbours' (the three nearest steps at the block's ends), so that a click
// or a clamped infinity in one step, or a step half silence and half LTC,
// does not move it, while hum and DC, alike in neighbouring steps, do.
// Between the centres of two steps the baseline runs straight from one to
// the next.
class Baseline {
public:
    Baseline(const float* block, std::uint32_t block_count, std::uint32_t chunk) noexcept
        : block_(block), count_(block_count), chunk_(chunk),
          last_((static_cast<std::uint64_t>(block_count) - 1) / chunk) {
        for (auto& t : tag_) t = UINT64_MAX;
    }
    std::uint64_t steps() const noexcept { return last_ + 1; }
    double centre(std::uint64_t step) const noexcept {
        return (static_cast<double>(step) + 0.5) * static_cast<double>(chunk_);
    }
    float middle(std::uint64_t step) noexcept {
        if (last_ + 1 < 3) {  // a block of one or two steps
            float low = 2.0f, high = -2.0f;
            for (std::uint64_t k = 0; k <= last_; ++k) {
                const Extremes& e = extremes(k);
                low = e.low < low ? e.low : low;
                high = e.high > high ? e.high : high;
            }
            return 0.5f * (low + high);
        }
        const std::uint64_t first = step == 0 ? 0 : step == last_ ? last_ - 2 : step - 1;
        return median_of_three(own_middle(first), own_middle(first + 1), own_middle(first + 2));
    }

private:
    static constexpr std::uint64_t kCached = 8;
    float own_middle(std::uint64_t step) noexcept {
        const Extremes& e = extremes(step);
        return 0.5f * (e.low + e.high);
    }
    const Extremes& extremes(std::uint64_t step) noexcept {
        const std::uint64_t slot = step % kCached;
        if (tag_[slot] != step) {
            const std::uint64_t from = step * chunk_;
            const std::uint64_t n = count_ - from < chunk_ ? count_ - from : chunk_;
            cache_[slot] = extremes_of(block_ + from, static_cast<std::uint32_t>(n));
            tag_[slot] = step;
        }
        return cache_[slot];
    }

    const float* block_;
    std::uint64_t count_;
    std::uint64_t chunk_;
    std::uint64_t last_;
    Extremes cache_[kCached];
    std::uint64_t tag_[kCached];
};

inline void note(PieceLevels& levels, std::uint8_t b) noexcept {
    levels.low = b < levels.low ? b : levels.low;
    levels.high = b > levels.high ? b : levels.high;
}

// `count` samples less a baseline that is `base` `skip` samples before the
// first and rises by `slope` a sample, times `gain`.
void map_scalar(const float* in, std::uint32_t count, float base, float slope, std::uint32_t skip,
                float gain, std::uint8_t* out, PieceLevels& levels) noexcept {
    for (std::uint32_t i = 0; i < count; ++i) {
        const float baseline = base + slope * static_cast<float>(skip + i);
        const std::uint8_t b = to_byte((clean(in[i]) - baseline) * gain);
        out[i] = b;
        note(levels, b);
    }
}

#if LTCEXTRACT_HAVE_SSE2
// The same bytes, sixteen samples a step.
void map_vector(const float* in, std::uint32_t count, float base, float slope, std::uint32_t skip,
                float gain, std::uint8_t* out, PieceLevels& levels) noexcept {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 minus_one = _mm_set1_ps(-1.0f);
    const __m128 scale = _mm_set1_ps(127.0f);
    const __m128 centre = _mm_set1_ps(128.0f);
    const __m128 b = _mm_set1_ps(base);
    const __m128 rise = _mm_set1_ps(slope);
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
            const float at = static_cast<float>(skip + i + 4 * static_cast<std::uint32_t>(k));
            const __m128 steps = _mm_add_ps(_mm_set1_ps(at), _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f));
            const __m128 baseline = _mm_add_ps(b, _mm_mul_ps(rise, steps));
            const __m128 y = _mm_mul_ps(_mm_sub_ps(c, baseline), g);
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
    // The tail, with the baseline where it has got to (the same floats).
    for (; i < count; ++i) {
        const float baseline = base + slope * static_cast<float>(skip + i);
        const std::uint8_t byte = to_byte((clean(in[i]) - baseline) * gain);
        out[i] = byte;
        note(levels, byte);
    }
}
#endif

using MapFn = void (*)(const float*, std::uint32_t, float, float, std::uint32_t, float,
                       std::uint8_t*, PieceLevels&);

PieceLevels condition_with(MapFn map, const float* block, std::uint32_t block_count,
                           std::uint32_t from, std::uint32_t count, const Conditioning& how,
                           std::uint8_t* out) noexcept {
    PieceLevels levels;
    if (count == 0) return levels;
    if (how.chunk == 0) {
        map(block + from, count, how.centre, 0.0f, 0, how.gain, out, levels);
        return levels;
    }
    Baseline baseline(block, block_count, how.chunk);
    const double chunk = how.chunk;
    const std::uint64_t end = static_cast<std::uint64_t>(from) + count;
    std::uint64_t at = from;
    while (at < end) {
        // The stretch from one step's centre to the next that `at` lies in
        // (before the first centre and after the last the baseline stays
        // level). Its baseline is worked out from the stretch's own first
        // sample, so that any part of the block gets the same bytes.
        const double position = static_cast<double>(at);
        std::uint64_t start = 0, stop = end;
        float base = baseline.middle(0);
        float slope = 0.0f;
        if (position >= baseline.centre(0)) {
            const auto before = static_cast<std::uint64_t>((position - 0.5 * chunk) / chunk);
            start = static_cast<std::uint64_t>(std::ceil(baseline.centre(before)));
            base = baseline.middle(before);
            if (before + 1 < baseline.steps()) {
                const float next = baseline.middle(before + 1);
                const double rise = (next - base) / chunk;
                base = static_cast<float>(base + rise * (static_cast<double>(start) - baseline.centre(before)));
                slope = static_cast<float>(rise);
                stop = static_cast<std::uint64_t>(std::ceil(baseline.centre(before + 1)));
            }
        } else {
            stop = static_cast<std::uint64_t>(std::ceil(baseline.centre(0)));
        }
        if (start > at) start = at;  // rounding at a centre
        if (stop <= at) stop = at + 1;
        if (stop > end) stop = end;
        const auto n = static_cast<std::uint32_t>(stop - at);
        const auto skip = static_cast<std::uint32_t>(at - start);
        map(block + at, n, base, slope, skip, how.gain, out + (at - from), levels);
        at = stop;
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
