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

PieceLevels convert(const float* in, std::uint8_t* out, std::uint32_t count) noexcept {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 minus_one = _mm_set1_ps(-1.0f);
    const __m128 scale = _mm_set1_ps(127.0f);
    const __m128 centre = _mm_set1_ps(128.0f);
    __m128i low = _mm_set1_epi8(static_cast<char>(0xff));
    __m128i high = _mm_setzero_si128();
    PieceLevels levels;

    // Four samples a step: cleaning is a mask and two clamps, the mapping a
    // multiply and an add; sixteen bytes are packed and stored at a time.
    __m128 bad = _mm_setzero_ps();
    auto clean4 = [&](const float* p) noexcept {
        const __m128 x = _mm_loadu_ps(p);
        const __m128 ordered = _mm_cmpord_ps(x, x);  // false for NaN
        // Beyond +-1.0 (infinities too): the block is damaged there.
        bad = _mm_or_ps(bad, _mm_or_ps(_mm_cmpgt_ps(x, one), _mm_cmplt_ps(x, minus_one)));
        __m128 c = _mm_and_ps(x, ordered);
        c = _mm_min_ps(_mm_max_ps(c, minus_one), one);
        return _mm_cvttps_epi32(_mm_add_ps(centre, _mm_mul_ps(c, scale)));
    };

    std::uint32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_packs_epi32(clean4(in + i), clean4(in + i + 4));
        const __m128i b = _mm_packs_epi32(clean4(in + i + 8), clean4(in + i + 12));
        const __m128i bytes = _mm_packus_epi16(a, b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
        low = _mm_min_epu8(low, bytes);
        high = _mm_max_epu8(high, bytes);
        if (_mm_movemask_ps(bad) != 0) {  // rare: where, to sixteen samples
            note_damage(levels, i, i + 15);
            bad = _mm_setzero_ps();
        }
    }

    alignas(16) std::uint8_t lows[16];
    alignas(16) std::uint8_t highs[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
    _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
    for (int k = 0; k < 16; ++k) {
        levels.low = lows[k] < levels.low ? lows[k] : levels.low;
        levels.high = highs[k] > levels.high ? highs[k] : levels.high;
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
