// SPDX-License-Identifier: MIT
// Included ahead of every C++ source of the SIMD module (-include): SSE2's
// intrinsics as emscripten gives them, with the one it gives slowly made
// again from wasm SIMD. Emscripten 3.1.6 converts _mm_cvttps_epi32's four
// lanes one by one through lrint(); the conditioning of every block runs it
// for each four samples, and it took about a third of an hour's scan.
#pragma once

#include <emmintrin.h>
#include <wasm_simd128.h>

// SSE2's truncation: toward zero, and 0x80000000 where a lane is NaN or
// beyond int's range (wasm's saturating truncation gives 0 for NaN and the
// nearest end of the range otherwise, so those lanes are put back).
static inline __m128i ltcx_cvttps_epi32(__m128 a) {
    const v128_t in_range = wasm_f32x4_lt(wasm_f32x4_abs((v128_t)a), wasm_f32x4_splat(2147483648.0f));
    return (__m128i)wasm_v128_bitselect(wasm_i32x4_trunc_sat_f32x4((v128_t)a), wasm_i32x4_splat(-2147483647 - 1),
                                        in_range);
}
#define _mm_cvttps_epi32 ltcx_cvttps_epi32
