// Eight-lane vectors on AVX2 (no fused multiply-add: products and sums are
// rounded on their own, as in the plain loops).
#pragma once

#include <immintrin.h>

namespace {

struct Avx2Simd {
  static constexpr int W = 8;
  using V = __m256;

  static V load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
  static V set1(float x) { return _mm256_set1_ps(x); }
  static V broadcast(const float* p) { return _mm256_broadcast_ss(p); }
  static V zero() { return _mm256_setzero_ps(); }
  static V add(V a, V b) { return _mm256_add_ps(a, b); }
  static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
  static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
  // VMAXPS returns its second operand unless the first is greater.
  static V maxKeep(V v, V m) { return _mm256_max_ps(v, m); }
  static V relu(V v) {
    return _mm256_andnot_ps(_mm256_cmp_ps(_mm256_setzero_ps(), v, _CMP_GT_OQ), v);
  }
  static V reluGradient(V in, V g) {
    return _mm256_andnot_ps(_mm256_cmp_ps(in, _mm256_setzero_ps(), _CMP_LT_OQ), g);
  }
  static V equalAsOne(V a, V b) {
    return _mm256_and_ps(_mm256_cmp_ps(a, b, _CMP_EQ_OQ), _mm256_set1_ps(1.0f));
  }
  static void deinterleave(V lo, V hi, V& even, V& odd) {
    // Within each 128-bit half, then the 64-bit quarters back in order.
    const V e = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    const V o = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    even = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(e), _MM_SHUFFLE(3, 1, 2, 0)));
    odd = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(o), _MM_SHUFFLE(3, 1, 2, 0)));
  }
  static V duplicateLow(V v) {
    return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
  }
  static V duplicateHigh(V v) {
    return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7));
  }
};

}  // namespace
