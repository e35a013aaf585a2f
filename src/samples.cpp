// SPDX-License-Identifier: MIT
#include "samples.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LTCEXTRACT_HAVE_SSE2 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define LTCEXTRACT_HAVE_NEON 1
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

#if LTCEXTRACT_HAVE_NEON
// clean() on four samples: NaN (unordered with itself) to +0, then within
// +-1.0, as the SSE2 path does with cmpord, and, min and max.
inline float32x4_t clean4(float32x4_t v) noexcept {
    const float32x4_t x = vreinterpretq_f32_u32(vandq_u32(vreinterpretq_u32_f32(v), vceqq_f32(v, v)));
    return vminq_f32(vmaxq_f32(x, vdupq_n_f32(-1.0f)), vdupq_n_f32(1.0f));
}
#endif

using Extremes = SampleExtremes;

Extremes extremes_scalar(const float* in, std::uint32_t count) noexcept {
    Extremes e{clean(in[0]), clean(in[0])};
    for (std::uint32_t i = 1; i < count; ++i) {
        const float x = clean(in[i]);
        e.low = x < e.low ? x : e.low;
        e.high = x > e.high ? x : e.high;
    }
    return e;
}

#if LTCEXTRACT_HAVE_SSE2
// Four lanes of lows and highs into `e`.
inline void take_lanes(__m128 low, __m128 high, Extremes& e) noexcept {
    alignas(16) float lows[4], highs[4];
    _mm_store_ps(lows, low);
    _mm_store_ps(highs, high);
    for (int k = 0; k < 4; ++k) {
        e.low = lows[k] < e.low ? lows[k] : e.low;
        e.high = highs[k] > e.high ? highs[k] : e.high;
    }
}
#endif

// The extremes of four samples in every `stride` (4: all of them), then of
// the few left after the last whole stride. Cleaned as clean() does; min
// and max are exact, so the vector path gives the scalar one's result.
Extremes extremes_taking(const float* in, std::uint32_t count, std::uint32_t stride) noexcept {
    std::uint32_t i = 0;
    Extremes e{1.0f, -1.0f};  // every cleaned sample lies within
#if LTCEXTRACT_HAVE_SSE2
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 minus_one = _mm_set1_ps(-1.0f);
    __m128 low = one, high = minus_one;
    for (; i + stride <= count; i += stride) {
        const __m128 v = _mm_loadu_ps(in + i);
        const __m128 x = _mm_min_ps(_mm_max_ps(_mm_and_ps(v, _mm_cmpord_ps(v, v)), minus_one), one);
        low = _mm_min_ps(low, x);
        high = _mm_max_ps(high, x);
    }
    take_lanes(low, high, e);
#elif LTCEXTRACT_HAVE_NEON
    float32x4_t low = vdupq_n_f32(1.0f), high = vdupq_n_f32(-1.0f);
    for (; i + stride <= count; i += stride) {
        const float32x4_t x = clean4(vld1q_f32(in + i));
        low = vminq_f32(low, x);
        high = vmaxq_f32(high, x);
    }
    e.low = vminvq_f32(low);
    e.high = vmaxvq_f32(high);
#else
    for (; i + stride <= count; i += stride) {
        const Extremes group = extremes_scalar(in + i, 4);
        e.low = group.low < e.low ? group.low : e.low;
        e.high = group.high > e.high ? group.high : e.high;
    }
#endif
    for (; i < count; ++i) {
        const float x = clean(in[i]);
        e.low = x < e.low ? x : e.low;
        e.high = x > e.high ? x : e.high;
    }
    return e;
}

// The extremes of samples [from, to) of a block of `count`, each sample that
// lies beyond both its neighbours on one side (a click, a flipped bit of a
// single sample) taken as the nearer of them. Where a half cell is several
// samples long only an edge or a spike is one sample long, and an edge lies
// between its neighbours: the spikes alone are left out. A sample so taken
// is the larger of its two pairs' lesser samples, and the highest of them is
// the highest lesser sample of any pair of neighbours that holds one of the
// stretch's samples (the lowest likewise): each pair is looked at once. A
// block's first and last samples have one neighbour, a block of one sample
// none. NaN counts as 0, and the clamp to +-1.0 is taken after the extremes
// (it keeps their order), as clean() does.
float unordered_to_zero(float x) noexcept { return x == x ? x : 0.0f; }
void take_pair(const float* at, Extremes& e) noexcept {
    const float x = unordered_to_zero(at[0]), y = unordered_to_zero(at[1]);
    const float lesser = x < y ? x : y, greater = x < y ? y : x;
    e.high = lesser > e.high ? lesser : e.high;
    e.low = greater < e.low ? greater : e.low;
}
Extremes extremes_without_spikes(const float* block, std::uint64_t count, std::uint64_t from,
                                 std::uint64_t to) noexcept {
    if (count < 2) return extremes_scalar(block, 1);
    // The pairs (j, j + 1) from the one that ends at sample `from` (or
    // starts at the block's first) to the one that ends at `last`.
    std::uint64_t j = from > 0 ? from - 1 : 0;
    const std::uint64_t last = to < count ? to : count - 1;
    Extremes e{1.0f, -1.0f};
#if LTCEXTRACT_HAVE_SSE2
    // First as if there were no NaN, with a sum of the samples beside: NaN
    // stays in a sum, and where it turns up (or infinities of both signs)
    // the stretch is read again with NaN as 0.
    const std::uint64_t first = j;
    __m128 low = _mm_set1_ps(1.0f), high = _mm_set1_ps(-1.0f);
    __m128 sum = _mm_set1_ps(block[j]);
    for (; j + 4 <= last; j += 4) {
        const __m128 x = _mm_loadu_ps(block + j), y = _mm_loadu_ps(block + j + 1);
        high = _mm_max_ps(high, _mm_min_ps(x, y));
        low = _mm_min_ps(low, _mm_max_ps(x, y));
        sum = _mm_add_ps(sum, y);
    }
    if (_mm_movemask_ps(_mm_cmpunord_ps(sum, sum)) != 0) {
        j = first;
        low = _mm_set1_ps(1.0f);
        high = _mm_set1_ps(-1.0f);
        const auto load = [&](std::uint64_t k) {
            const __m128 v = _mm_loadu_ps(block + k);
            return _mm_and_ps(v, _mm_cmpord_ps(v, v));
        };
        for (; j + 4 <= last; j += 4) {
            const __m128 x = load(j), y = load(j + 1);
            high = _mm_max_ps(high, _mm_min_ps(x, y));
            low = _mm_min_ps(low, _mm_max_ps(x, y));
        }
    }
    take_lanes(low, high, e);
#elif LTCEXTRACT_HAVE_NEON
    float32x4_t low = vdupq_n_f32(1.0f), high = vdupq_n_f32(-1.0f);
    const auto load = [&](std::uint64_t k) {
        const float32x4_t v = vld1q_f32(block + k);
        return vreinterpretq_f32_u32(vandq_u32(vreinterpretq_u32_f32(v), vceqq_f32(v, v)));
    };
    for (; j + 4 <= last; j += 4) {
        const float32x4_t x = load(j), y = load(j + 1);
        high = vmaxq_f32(high, vminq_f32(x, y));
        low = vminq_f32(low, vmaxq_f32(x, y));
    }
    e.low = vminvq_f32(low);
    e.high = vmaxvq_f32(high);
#endif
    for (; j < last; ++j) take_pair(block + j, e);
    e.low = clean(e.low);
    e.high = clean(e.high);
    return e;
}

// From this many samples a baseline step (two bits: 8 samples a bit), a
// half cell is several samples long.
constexpr std::uint64_t kStepWithoutSpikes = 16;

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
        for (auto& t : middle_tag_) t = UINT64_MAX;
    }
    std::uint64_t steps() const noexcept { return last_ + 1; }
    double centre(std::uint64_t step) const noexcept {
        return (static_cast<double>(step) + 0.5) * static_cast<double>(chunk_);
    }
    // The first sample at or after a step's centre, and the step whose
    // centre is the last at or before `at` (at or after the first centre):
    // in whole numbers, as a step is a whole number of samples.
    std::uint64_t first_sample_from_centre(std::uint64_t step) const noexcept {
        return step * chunk_ + (chunk_ + 1) / 2;
    }
    std::uint64_t step_before(std::uint64_t at) const noexcept { return (2 * at - chunk_) / (2 * chunk_); }
    // Each step's baseline is asked for twice, once at either end of a
    // stretch: the last two are kept.
    float middle(std::uint64_t step) noexcept {
        const std::uint64_t slot = step % 2;
        if (middle_tag_[slot] != step) {
            middle_[slot] = middle_of(step);
            middle_tag_[slot] = step;
        }
        return middle_[slot];
    }

private:
    static constexpr std::uint64_t kCached = 8;
    float middle_of(std::uint64_t step) noexcept {
        if (last_ + 1 < 3) {  // a block of one or two steps
            float low = 2.0f, high = -2.0f;
            for (std::uint64_t k = 0; k <= last_; ++k) {
                const Extremes e = extremes(k);
                low = e.low < low ? e.low : low;
                high = e.high > high ? e.high : high;
            }
            return 0.5f * (low + high);
        }
        const std::uint64_t first = step == 0 ? 0 : step == last_ ? last_ - 2 : step - 1;
        return median_of_three(own_middle(first), own_middle(first + 1), own_middle(first + 2));
    }

    // A click in two steps of three would move the median of their middles:
    // where a half cell is several samples long, single-sample spikes are
    // left out of a step's extremes. Shorter, a half cell may be one sample
    // too, beyond both its neighbours, which then lie at the other level; a
    // click lies on a run of its own level or at its edge, with a neighbour
    // past the centre of the samples around on its side.
    Extremes extremes_of(std::uint64_t from, std::uint64_t n) const noexcept {
        if (chunk_ >= kStepWithoutSpikes) return extremes_without_spikes(block_, count_, from, from + n);
        return extremes_without_clicks(from, n);
    }
    Extremes extremes_without_clicks(std::uint64_t from, std::uint64_t n) const noexcept {
        const std::uint64_t around = from >= chunk_ ? from - chunk_ : 0;
        const std::uint64_t to = from + n + chunk_ < count_ ? from + n + chunk_ : count_;
        float sum = 0.0f;
        for (std::uint64_t i = around; i < to; ++i) sum += clean(block_[i]);
        const float centre = sum / static_cast<float>(to - around);
        Extremes e{1.0f, -1.0f};
        for (std::uint64_t i = from; i < from + n; ++i) {
            float x = clean(block_[i]);
            if (i > 0 && i + 1 < count_) {
                const float a = clean(block_[i - 1]), b = clean(block_[i + 1]);
                const float lesser = a < b ? a : b, greater = a < b ? b : a;
                if (x > greater && greater > centre) x = greater;
                if (x < lesser && lesser < centre) x = lesser;
            }
            e.low = x < e.low ? x : e.low;
            e.high = x > e.high ? x : e.high;
        }
        return e;
    }
    // Each step's own middle is asked for by the step and both its
    // neighbours: the last few are kept.
    float own_middle(std::uint64_t step) noexcept {
        const std::uint64_t slot = step % kCached;
        if (tag_[slot] != step) {
            const Extremes e = extremes(step);
            own_[slot] = 0.5f * (e.low + e.high);
            tag_[slot] = step;
        }
        return own_[slot];
    }
    Extremes extremes(std::uint64_t step) const noexcept {
        const std::uint64_t from = step * chunk_;
        const std::uint64_t n = count_ - from < chunk_ ? count_ - from : chunk_;
        return extremes_of(from, n);
    }

    const float* block_;
    std::uint64_t count_;
    std::uint64_t chunk_;
    std::uint64_t last_;
    float own_[kCached];
    std::uint64_t tag_[kCached];
    float middle_[2];
    std::uint64_t middle_tag_[2];
};

inline void note(PieceLevels& levels, std::uint8_t b) noexcept {
    levels.low = b < levels.low ? b : levels.low;
    levels.high = b > levels.high ? b : levels.high;
}

// The baseline from one step's centre to the next: `base` at sample
// `start`, rising by `slope` a sample, for the samples before `stop`.
struct Stretch {
    std::uint64_t start = 0;
    std::uint64_t stop = 0;
    float base = 0.0f;
    float slope = 0.0f;
};

Stretch stretch_at(Baseline& baseline, std::uint64_t at, double chunk) noexcept {
    Stretch st;
    const double position = static_cast<double>(at);
    if (position < baseline.centre(0)) {
        st.stop = baseline.first_sample_from_centre(0);
        st.base = baseline.middle(0);
        return st;
    }
    const std::uint64_t before = baseline.step_before(at);
    st.start = baseline.first_sample_from_centre(before);
    if (st.start > at) st.start = at;  // rounding at a centre
    st.base = baseline.middle(before);
    st.stop = UINT64_MAX;
    if (before + 1 < baseline.steps()) {
        const float next = baseline.middle(before + 1);
        const double rise = (next - st.base) / chunk;
        st.base = static_cast<float>(st.base + rise * (static_cast<double>(st.start) - baseline.centre(before)));
        st.slope = static_cast<float>(rise);
        st.stop = baseline.first_sample_from_centre(before + 1);
    }
    return st;
}

// Samples go sixteen at a time, aligned in the block, and the sixteen take
// the stretch their first lies in (past its end the line goes on): the bytes
// are the same whichever part of the block is conditioned, and whichever
// path does it.
constexpr std::uint64_t kGroup = 16;

// Follows the stretches group by group.
class Stretches {
public:
    Stretches(Baseline* baseline, double chunk, float centre) noexcept
        : baseline_(baseline), chunk_(chunk) {
        if (baseline_ == nullptr) {
            current_.stop = UINT64_MAX;
            current_.base = centre;
        }
    }
    const Stretch& for_group(std::uint64_t group) noexcept {
        if (baseline_ != nullptr && (group >= current_.stop || group < current_.start || !known_)) {
            current_ = stretch_at(*baseline_, group, chunk_);
            known_ = true;
        }
        return current_;
    }

private:
    Baseline* baseline_;
    double chunk_;
    Stretch current_;
    bool known_ = false;
};

// A NaN sample carries no level: it is put on the baseline, where it tells
// neither level (at raw 0 it would be a level of its own wherever the signal
// is off centre).
inline std::uint8_t conditioned_byte(float x, const Stretch& st, std::uint64_t i, float gain) noexcept {
    const float baseline = st.base + st.slope * static_cast<float>(i - st.start);
    return x == x ? to_byte((clean(x) - baseline) * gain) : to_byte(0.0f);
}

void map_scalar(const float* block, std::uint64_t from, std::uint64_t end, Stretches& stretches,
                float gain, std::uint8_t* out, PieceLevels& levels) noexcept {
    for (std::uint64_t i = from; i < end; ++i) {
        const Stretch& st = stretches.for_group(i & ~(kGroup - 1));
        const std::uint8_t b = conditioned_byte(block[i], st, i, gain);
        out[i - from] = b;
        note(levels, b);
    }
}

#if LTCEXTRACT_HAVE_SSE2
// The groups of sixteen samples from `first_group` to `last_group`, four
// samples a step.
void map_groups(const float* block, std::uint64_t from, std::uint64_t first_group,
                std::uint64_t last_group, Stretches& stretches, float gain, std::uint8_t* out,
                PieceLevels& levels) noexcept {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 minus_one = _mm_set1_ps(-1.0f);
    const __m128 scale = _mm_set1_ps(127.0f);
    const __m128 centre = _mm_set1_ps(128.0f);
    const __m128 lanes = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
    const __m128 four = _mm_set1_ps(4.0f);
    const __m128 g = _mm_set1_ps(gain);
    __m128i low = _mm_set1_epi8(static_cast<char>(0xff));
    __m128i high = _mm_setzero_si128();
    for (std::uint64_t i = first_group; i < last_group; i += kGroup) {
        const Stretch& st = stretches.for_group(i);
        const __m128 base = _mm_set1_ps(st.base);
        const __m128 slope = _mm_set1_ps(st.slope);
        // The samples' offsets into the stretch, whole numbers, exact in a
        // float however they are summed.
        __m128 steps = _mm_add_ps(_mm_set1_ps(static_cast<float>(i - st.start)), lanes);
        __m128i q[4];
        for (int k = 0; k < 4; ++k, steps = _mm_add_ps(steps, four)) {
            const __m128 baseline = _mm_add_ps(base, _mm_mul_ps(slope, steps));
            const __m128 v = _mm_loadu_ps(block + i + 4 * k);
            const __m128 ordered = _mm_cmpord_ps(v, v);
            // maxps gives its second operand where the first is NaN: NaN
            // comes out as -1 here, and as 0 from the mask below.
            const __m128 x = _mm_min_ps(_mm_max_ps(v, minus_one), one);
            const __m128 y = _mm_and_ps(_mm_mul_ps(_mm_sub_ps(x, baseline), g), ordered);
            const __m128 z = _mm_min_ps(_mm_max_ps(y, minus_one), one);
            q[k] = _mm_cvttps_epi32(_mm_add_ps(centre, _mm_mul_ps(z, scale)));
        }
        const __m128i bytes =
            _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (i - from)), bytes);
        low = _mm_min_epu8(low, bytes);
        high = _mm_max_epu8(high, bytes);
    }
    alignas(16) std::uint8_t lows[16];
    alignas(16) std::uint8_t highs[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
    _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
    for (int k = 0; k < 16; ++k) {
        note(levels, lows[k]);
        note(levels, highs[k]);
    }
}
#elif LTCEXTRACT_HAVE_NEON
// The same with NEON: the same operations in the same order (no fused
// multiply-add), truncated to int as cvttps does; the bytes are 1..255, so
// narrowing them needs no saturation.
void map_groups(const float* block, std::uint64_t from, std::uint64_t first_group,
                std::uint64_t last_group, Stretches& stretches, float gain, std::uint8_t* out,
                PieceLevels& levels) noexcept {
    const float32x4_t one = vdupq_n_f32(1.0f);
    const float32x4_t minus_one = vdupq_n_f32(-1.0f);
    const float32x4_t scale = vdupq_n_f32(127.0f);
    const float32x4_t centre = vdupq_n_f32(128.0f);
    alignas(16) static constexpr float kLanes[4] = {0.0f, 1.0f, 2.0f, 3.0f};
    const float32x4_t lanes = vld1q_f32(kLanes);
    const float32x4_t g = vdupq_n_f32(gain);
    uint8x16_t low = vdupq_n_u8(0xff);
    uint8x16_t high = vdupq_n_u8(0);
    for (std::uint64_t i = first_group; i < last_group; i += kGroup) {
        const Stretch& st = stretches.for_group(i);
        const float32x4_t base = vdupq_n_f32(st.base);
        const float32x4_t slope = vdupq_n_f32(st.slope);
        const auto offset = static_cast<float>(i - st.start);
        uint16x4_t q[4];
        for (int k = 0; k < 4; ++k) {
            const float32x4_t steps = vaddq_f32(vdupq_n_f32(offset + static_cast<float>(4 * k)), lanes);
            const float32x4_t baseline = vaddq_f32(base, vmulq_f32(slope, steps));
            const float32x4_t v = vld1q_f32(block + i + 4 * k);
            const float32x4_t x = clean4(v);
            const float32x4_t y = vreinterpretq_f32_u32(vandq_u32(
                vreinterpretq_u32_f32(vmulq_f32(vsubq_f32(x, baseline), g)), vceqq_f32(v, v)));
            const float32x4_t z = vminq_f32(vmaxq_f32(y, minus_one), one);
            const int32x4_t t = vcvtq_s32_f32(vaddq_f32(centre, vmulq_f32(z, scale)));
            q[k] = vmovn_u32(vreinterpretq_u32_s32(t));
        }
        const uint8x16_t bytes =
            vcombine_u8(vmovn_u16(vcombine_u16(q[0], q[1])), vmovn_u16(vcombine_u16(q[2], q[3])));
        vst1q_u8(out + (i - from), bytes);
        low = vminq_u8(low, bytes);
        high = vmaxq_u8(high, bytes);
    }
    note(levels, vminvq_u8(low));
    note(levels, vmaxvq_u8(high));
}
#endif

#if LTCEXTRACT_HAVE_SSE2 || LTCEXTRACT_HAVE_NEON
#define LTCEXTRACT_HAVE_VECTOR 1
// The same bytes as map_scalar, the whole groups of sixteen a vector step.
void map_vector(const float* block, std::uint64_t from, std::uint64_t end, Stretches& stretches,
                float gain, std::uint8_t* out, PieceLevels& levels) noexcept {
    const std::uint64_t first_group = (from + kGroup - 1) & ~(kGroup - 1);
    const std::uint64_t last_group = end & ~(kGroup - 1);
    if (first_group >= last_group) {
        map_scalar(block, from, end, stretches, gain, out, levels);
        return;
    }
    map_scalar(block, from, first_group, stretches, gain, out, levels);
    map_groups(block, from, first_group, last_group, stretches, gain, out, levels);
    map_scalar(block, last_group, end, stretches, gain, out + (last_group - from), levels);
}
#endif

using MapFn = void (*)(const float*, std::uint64_t, std::uint64_t, Stretches&, float, std::uint8_t*,
                       PieceLevels&);

PieceLevels condition_with(MapFn map, const float* block, std::uint32_t block_count,
                           std::uint32_t from, std::uint32_t count, const Conditioning& how,
                           std::uint8_t* out) noexcept {
    PieceLevels levels;
    if (count == 0) return levels;
    const std::uint64_t end = static_cast<std::uint64_t>(from) + count;
    if (how.chunk == 0) {
        Stretches level(nullptr, 0.0, how.centre);
        map(block, from, end, level, how.gain, out, levels);
        return levels;
    }
    Baseline baseline(block, block_count, how.chunk);
    Stretches stretches(&baseline, how.chunk, 0.0f);
    map(block, from, end, stretches, how.gain, out, levels);
    return levels;
}

}  // namespace

SampleStats measure(const float* in, std::uint32_t count) noexcept {
    SampleStats s;
    if (count == 0) return s;
    std::uint32_t i = 0;
    double sum = 0.0;
    s.low = s.high = clean(in[0]);
#if LTCEXTRACT_HAVE_SSE2
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 minus_one = _mm_set1_ps(-1.0f);
    __m128 low = one, high = minus_one;
    // Sums of 256 samples in floats (exact enough for a mean), added up in
    // a double.
    while (i + 4 <= count) {
        __m128 partial = _mm_setzero_ps();
        const std::uint32_t stop = count - i >= 256 ? i + 256 : i + ((count - i) & ~3u);
        for (; i < stop; i += 4) {
            const __m128 v = _mm_loadu_ps(in + i);
            const __m128 x = _mm_min_ps(_mm_max_ps(_mm_and_ps(v, _mm_cmpord_ps(v, v)), minus_one), one);
            low = _mm_min_ps(low, x);
            high = _mm_max_ps(high, x);
            partial = _mm_add_ps(partial, x);
        }
        alignas(16) float p[4];
        _mm_store_ps(p, partial);
        sum += static_cast<double>(p[0]) + p[1] + p[2] + p[3];
    }
    Extremes lanes{s.low, s.high};
    take_lanes(low, high, lanes);
    s.low = lanes.low;
    s.high = lanes.high;
#elif LTCEXTRACT_HAVE_NEON
    // The same sums as the SSE2 path, lane by lane, so that the mean is the
    // same to the last bit on both.
    float32x4_t low = vdupq_n_f32(1.0f), high = vdupq_n_f32(-1.0f);
    while (i + 4 <= count) {
        float32x4_t partial = vdupq_n_f32(0.0f);
        const std::uint32_t stop = count - i >= 256 ? i + 256 : i + ((count - i) & ~3u);
        for (; i < stop; i += 4) {
            const float32x4_t x = clean4(vld1q_f32(in + i));
            low = vminq_f32(low, x);
            high = vmaxq_f32(high, x);
            partial = vaddq_f32(partial, x);
        }
        sum += static_cast<double>(vgetq_lane_f32(partial, 0)) + vgetq_lane_f32(partial, 1) +
               vgetq_lane_f32(partial, 2) + vgetq_lane_f32(partial, 3);
    }
    const float lowest = vminvq_f32(low), highest = vmaxvq_f32(high);
    s.low = lowest < s.low ? lowest : s.low;
    s.high = highest > s.high ? highest : s.high;
#endif
    for (; i < count; ++i) {
        const float x = clean(in[i]);
        s.low = x < s.low ? x : s.low;
        s.high = x > s.high ? x : s.high;
        sum += x;
    }
    s.mean = sum / count;
    return s;
}

SampleExtremes extremes_sparsely(const float* in, std::uint32_t count) noexcept {
    return count == 0 ? SampleExtremes{} : extremes_taking(in, count, 8);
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

VectorPath vector_path() noexcept {
#if LTCEXTRACT_HAVE_SSE2
    return VectorPath::sse2;
#elif LTCEXTRACT_HAVE_NEON
    return VectorPath::neon;
#else
    return VectorPath::none;
#endif
}

PieceLevels condition(const float* block, std::uint32_t block_count, std::uint32_t from,
                      std::uint32_t count, const Conditioning& how, std::uint8_t* out) noexcept {
#if LTCEXTRACT_HAVE_VECTOR
    return condition_with(map_vector, block, block_count, from, count, how, out);
#else
    return condition_with(map_scalar, block, block_count, from, count, how, out);
#endif
}

}  // namespace ltcextract::detail
