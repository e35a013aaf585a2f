// SPDX-License-Identifier: MIT
#include "samples.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LTCEXTRACT_HAVE_SSE2 1
#endif

namespace ltcextract::detail {
namespace {

// 1..255 for a clean sample, so the conversion through int is exact. Built
// without FMA contraction: libltc rounds the product before the sum.
inline std::uint8_t to_byte(float clean) noexcept {
    return static_cast<std::uint8_t>(static_cast<int>(128.0f + clean * 127.0f));
}

inline void note_damage(PieceLevels& levels, std::uint32_t first, std::uint32_t last) noexcept {
    if (!levels.damaged) {
        levels.damaged = true;
        levels.first_damaged = first;
    }
    levels.last_damaged = last;
}

// `from` covers the samples from index `offset` on.
inline void merge(PieceLevels& into, const PieceLevels& from, std::uint32_t offset) noexcept {
    into.low = from.low < into.low ? from.low : into.low;
    into.high = from.high > into.high ? from.high : into.high;
    if (from.damaged) {
        note_damage(into, offset + from.first_damaged, offset + from.last_damaged);
    }
}

}  // namespace

PieceLevels convert_scalar(const float* in, std::uint8_t* out, std::uint32_t count) noexcept {
    PieceLevels levels;
    for (std::uint32_t i = 0; i < count; ++i) {
        float x = in[i];
        const bool nan = !(x == x);
        const bool hot = x > 1.0f || x < -1.0f;
        x = nan ? 0.0f : x;
        x = x > 1.0f ? 1.0f : x;
        x = x < -1.0f ? -1.0f : x;
        const std::uint8_t b = to_byte(x);
        out[i] = b;
        levels.low = b < levels.low ? b : levels.low;
        levels.high = b > levels.high ? b : levels.high;
        if (hot) note_damage(levels, i, i);
    }
    return levels;
}

#if LTCEXTRACT_HAVE_SSE2

namespace {

// Notes where values beyond +-1.0 (infinities too; not NaN) lie, to
// sixteen samples.
void find_hot(const float* in, std::uint32_t count, PieceLevels& levels) noexcept {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 minus_one = _mm_set1_ps(-1.0f);
    for (std::uint32_t i = 0; i + 16 <= count; i += 16) {
        __m128 hot = _mm_setzero_ps();
        for (int k = 0; k < 4; ++k) {
            const __m128 x = _mm_loadu_ps(in + i + 4 * k);
            hot = _mm_or_ps(hot, _mm_or_ps(_mm_cmpgt_ps(x, one), _mm_cmplt_ps(x, minus_one)));
        }
        if (_mm_movemask_ps(hot) != 0) {
            note_damage(levels, i, i + 15);
        }
    }
}

}  // namespace

PieceLevels convert(const float* in, std::uint8_t* out, std::uint32_t count) noexcept {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 minus_one = _mm_set1_ps(-1.0f);
    const __m128 scale = _mm_set1_ps(127.0f);
    const __m128 centre = _mm_set1_ps(128.0f);
    __m128i low = _mm_set1_epi8(static_cast<char>(0xff));
    __m128i high = _mm_setzero_si128();
    PieceLevels levels;

    // Four samples a step: NaN is masked to 0, the value clamped, then
    // multiplied and added as libltc does; sixteen bytes are packed and
    // stored at a time.
    std::uint32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i q[4];
        for (int k = 0; k < 4; ++k) {
            const __m128 v = _mm_loadu_ps(in + i + 4 * k);
            const __m128 x = _mm_and_ps(v, _mm_cmpord_ps(v, v));  // NaN to 0
            const __m128 c = _mm_min_ps(_mm_max_ps(x, minus_one), one);
            q[k] = _mm_cvttps_epi32(_mm_add_ps(centre, _mm_mul_ps(c, scale)));
        }
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
        low = _mm_min_epu8(low, bytes);
        high = _mm_max_epu8(high, bytes);
    }

    alignas(16) std::uint8_t lows[16];
    alignas(16) std::uint8_t highs[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
    _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
    for (int k = 0; k < 16; ++k) {
        levels.low = lows[k] < levels.low ? lows[k] : levels.low;
        levels.high = highs[k] > levels.high ? highs[k] : levels.high;
    }
    // Only a piece that reaches the ends of the scale can hold a clamped
    // value; only there are the samples looked at again.
    if ((levels.high == 255 || levels.low <= 1) && i > 0) {
        find_hot(in, i, levels);
    }
    if (i < count) {
        merge(levels, convert_scalar(in + i, out + i, count - i), i);
    }
    return levels;
}

#else

PieceLevels convert(const float* in, std::uint8_t* out, std::uint32_t count) noexcept {
    return convert_scalar(in, out, count);
}

#endif

}  // namespace ltcextract::detail
