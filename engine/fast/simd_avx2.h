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
  // Keeps a loaded vector in a register, so that the compiler does not fold
  // the load into each instruction that uses it (an empty asm).
  static void keepInRegister(V& v) {
#if defined(__GNUC__)
    __asm__("" : "+x"(v));
#else
    (void)v;
#endif
  }
  static V add(V a, V b) {
    return _mm256_add_ps(a, b);
  }
  static V sub(V a, V b) {
    return _mm256_sub_ps(a, b);
  }
  static V mul(V a, V b) {
    return _mm256_mul_ps(a, b);
  }
  // VMAXPS returns its second operand unless the first is greater.
  static V maxKeep(V v, V m) {
    return _mm256_max_ps(v, m);
  }
  static V relu(V v) {
    return _mm256_andnot_ps(_mm256_cmp_ps(_mm256_setzero_ps(), v, _CMP_GT_OQ), v);
  }
  static V reluGradient(V in, V g) {
    return _mm256_andnot_ps(_mm256_cmp_ps(in, _mm256_setzero_ps(), _CMP_LT_OQ), g);
  }
  static V equalAsOne(V a, V b) {
    return _mm256_and_ps(_mm256_cmp_ps(a, b, _CMP_EQ_OQ), _mm256_set1_ps(1.0f));
  }
  // The even and the odd elements of lo:hi, each in the lane order
  // 0 2 8 10 | 4 6 12 14 (element numbers); orderPairs puts a vector in that
  // order back into element order. Element-wise work can run in between.
  static void splitPairs(V lo, V hi, V& even, V& odd) {
    even = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    odd = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
  }
  static V orderPairs(V v) {
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(v), _MM_SHUFFLE(3, 1, 2, 0)));
  }
  // Two sums side by side in the low lanes of a 128-bit register.
  using Pair = __m128;
  static Pair pairZero() {
    return _mm_setzero_ps();
  }
  static Pair pairLoad(const float* p) {
    return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)));
  }
  static Pair pairAdd(Pair a, Pair b) {
    return _mm_add_ps(a, b);
  }
  static void pairStore(float* p, Pair v) {
    _mm_store_sd(reinterpret_cast<double*>(p), _mm_castps_pd(v));
  }
  // a and b element by element as pairs in element order: a0 b0 a1 b1 ...
  // into first (elements 0-3) and second (4-7).
  static void interleave(V a, V b, V& first, V& second) {
    const V lo = _mm256_unpacklo_ps(a, b), hi = _mm256_unpackhi_ps(a, b);
    first = _mm256_permute2f128_ps(lo, hi, 0x20);
    second = _mm256_permute2f128_ps(lo, hi, 0x31);
  }
  // p[0] p[0] p[1] p[1] p[2] p[2] p[3] p[3], reading p[0..3] alone.
  static V loadDuplicated(const float* p) {
    return _mm256_permutevar8x32_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)),
                                    _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
  }
  static V duplicateLow(V v) {
    return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
  }
  static V duplicateHigh(V v) {
    return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7));
  }
  static void transpose(V* r) {
    const V t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const V t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const V t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const V t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const V u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const V u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const V u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const V u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const V u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const V u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const V u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const V u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
  }
};

}  // namespace
