// Four-lane vectors on WebAssembly's 128-bit SIMD.
#pragma once

#include <wasm_simd128.h>

namespace {

struct WasmSimd {
  static constexpr int W = 4;
  using V = v128_t;

  static V load(const float* p) { return wasm_v128_load(p); }
  static void store(float* p, V v) { wasm_v128_store(p, v); }
  static V set1(float x) { return wasm_f32x4_splat(x); }
  static V broadcast(const float* p) { return wasm_f32x4_splat(*p); }
  static V zero() { return wasm_f32x4_splat(0.0f); }
  // The engine keeps a value where it was put: nothing to do.
  static void keepInRegister(V&) {}
  static V add(V a, V b) { return wasm_f32x4_add(a, b); }
  static V sub(V a, V b) { return wasm_f32x4_sub(a, b); }
  static V mul(V a, V b) { return wasm_f32x4_mul(a, b); }
  // v > m ? v : m, lane by lane (a NaN in v keeps m). Not f32x4.max, which
  // returns a NaN from either side.
  static V maxKeep(V v, V m) { return wasm_v128_bitselect(v, m, wasm_f32x4_gt(v, m)); }
  // 0 > v ? +0 : v
  static V relu(V v) { return wasm_v128_andnot(v, wasm_f32x4_gt(zero(), v)); }
  // in < 0 ? +0 : g
  static V reluGradient(V in, V g) { return wasm_v128_andnot(g, wasm_f32x4_lt(in, zero())); }
  // a == b ? 1 : 0
  static V equalAsOne(V a, V b) { return wasm_v128_and(wasm_f32x4_eq(a, b), set1(1.0f)); }
  // Two sums side by side in the low lanes of a vector.
  using Pair = v128_t;
  static Pair pairZero() { return zero(); }
  static Pair pairLoad(const float* p) { return wasm_f32x4_make(p[0], p[1], 0.0f, 0.0f); }
  static Pair pairAdd(Pair a, Pair b) { return wasm_f32x4_add(a, b); }
  static void pairStore(float* p, Pair v) {
    p[0] = wasm_f32x4_extract_lane(v, 0);
    p[1] = wasm_f32x4_extract_lane(v, 1);
  }
  // a and b element by element as pairs in element order: a0 b0 a1 b1 ...
  static void interleave(V a, V b, V& first, V& second) {
    first = wasm_i32x4_shuffle(a, b, 0, 4, 1, 5);
    second = wasm_i32x4_shuffle(a, b, 2, 6, 3, 7);
  }
  // The even and the odd elements of lo:hi, already in element order.
  static void splitPairs(V lo, V hi, V& even, V& odd) {
    even = wasm_i32x4_shuffle(lo, hi, 0, 2, 4, 6);
    odd = wasm_i32x4_shuffle(lo, hi, 1, 3, 5, 7);
  }
  static V orderPairs(V v) { return v; }
  // p[0] p[0] p[1] p[1], reading p[0..1] alone.
  static V loadDuplicated(const float* p) {
    const V v = wasm_v128_load64_zero(p);
    return wasm_i32x4_shuffle(v, v, 0, 0, 1, 1);
  }
  static V duplicateLow(V v) { return wasm_i32x4_shuffle(v, v, 0, 0, 1, 1); }
  static V duplicateHigh(V v) { return wasm_i32x4_shuffle(v, v, 2, 2, 3, 3); }
  // rows[q] lane l <-> rows[l] lane q
  static void transpose(V* rows) {
    const V t0 = wasm_i32x4_shuffle(rows[0], rows[1], 0, 4, 1, 5);
    const V t1 = wasm_i32x4_shuffle(rows[0], rows[1], 2, 6, 3, 7);
    const V t2 = wasm_i32x4_shuffle(rows[2], rows[3], 0, 4, 1, 5);
    const V t3 = wasm_i32x4_shuffle(rows[2], rows[3], 2, 6, 3, 7);
    rows[0] = wasm_i32x4_shuffle(t0, t2, 0, 1, 4, 5);
    rows[1] = wasm_i32x4_shuffle(t0, t2, 2, 3, 6, 7);
    rows[2] = wasm_i32x4_shuffle(t1, t3, 0, 1, 4, 5);
    rows[3] = wasm_i32x4_shuffle(t1, t3, 2, 3, 6, 7);
  }
};

}  // namespace
