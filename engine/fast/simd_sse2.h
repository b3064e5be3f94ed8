// Four-lane vectors on SSE2.
#pragma once

#include <emmintrin.h>

namespace {

struct Sse2Simd {
  static constexpr int W = 4;
  using V = __m128;

  static V load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, V v) { _mm_storeu_ps(p, v); }
  static V set1(float x) { return _mm_set1_ps(x); }
  static V broadcast(const float* p) { return _mm_load1_ps(p); }
  static V zero() { return _mm_setzero_ps(); }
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
    return _mm_add_ps(a, b);
  }
  static V sub(V a, V b) {
    return _mm_sub_ps(a, b);
  }
  static V mul(V a, V b) {
    return _mm_mul_ps(a, b);
  }
  // MAXPS returns its second operand unless the first is greater.
  static V maxKeep(V v, V m) {
    return _mm_max_ps(v, m);
  }
  static V relu(V v) {
    return _mm_andnot_ps(_mm_cmpgt_ps(_mm_setzero_ps(), v), v);
  }
  static V reluGradient(V in, V g) {
    return _mm_andnot_ps(_mm_cmplt_ps(in, _mm_setzero_ps()), g);
  }
  static V equalAsOne(V a, V b) {
    return _mm_and_ps(_mm_cmpeq_ps(a, b), _mm_set1_ps(1.0f));
  }
  // Two sums side by side in the low lanes of a register.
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
  static void interleave(V a, V b, V& first, V& second) {
    first = _mm_unpacklo_ps(a, b);
    second = _mm_unpackhi_ps(a, b);
  }
  // The even and the odd elements of lo:hi, already in element order.
  static void splitPairs(V lo, V hi, V& even, V& odd) {
    even = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    odd = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
  }
  static V orderPairs(V v) {
    return v;
  }
  // p[0] p[0] p[1] p[1], reading p[0..1] alone.
  static V loadDuplicated(const float* p) {
    const V v = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)));
    return _mm_unpacklo_ps(v, v);
  }
  static V duplicateLow(V v) {
    return _mm_unpacklo_ps(v, v);
  }
  static V duplicateHigh(V v) {
    return _mm_unpackhi_ps(v, v);
  }
  static void transpose(V* rows) {
    _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
  }
};

}  // namespace
