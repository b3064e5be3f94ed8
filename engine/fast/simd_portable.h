// Four-lane vectors in standard C++: each operation is the scalar operation on
// every lane, so the kernels written against these vectors run anywhere.
#pragma once

#include <cstdint>

#include "engine/rectifier.h"

namespace {

struct PortableSimd {
  static constexpr int W = 4;
  struct V {
    float lane[4];
  };

  static V load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
  static void store(float* p, const V& v) {
    for (int l = 0; l < W; ++l) p[l] = v.lane[l];
  }
  static V set1(float x) { return {{x, x, x, x}}; }
  static V broadcast(const float* p) { return set1(*p); }
  static V zero() { return set1(0.0f); }
  static void keepInRegister(V&) {}
  static V add(const V& a, const V& b) {
    V r;
    for (int l = 0; l < W; ++l) r.lane[l] = a.lane[l] + b.lane[l];
    return r;
  }
  static V sub(const V& a, const V& b) {
    V r;
    for (int l = 0; l < W; ++l) r.lane[l] = a.lane[l] - b.lane[l];
    return r;
  }
  static V mul(const V& a, const V& b) {
    V r;
    for (int l = 0; l < W; ++l) r.lane[l] = a.lane[l] * b.lane[l];
    return r;
  }
  // v > m ? v : m, lane by lane (a NaN in v keeps m).
  static V maxKeep(const V& v, const V& m) {
    V r;
    for (int l = 0; l < W; ++l) r.lane[l] = v.lane[l] > m.lane[l] ? v.lane[l] : m.lane[l];
    return r;
  }
  // 0 > v ? +0 : v
  static V relu(const V& v) {
    V r;
    for (int l = 0; l < W; ++l) r.lane[l] = rectified(v.lane[l]);
    return r;
  }
  // in < 0 ? +0 : g
  static V reluGradient(const V& in, const V& g) {
    V r;
    for (int l = 0; l < W; ++l) r.lane[l] = in.lane[l] < 0.0f ? 0.0f : g.lane[l];
    return r;
  }
  // a == b ? 1 : 0
  static V equalAsOne(const V& a, const V& b) {
    V r;
    for (int l = 0; l < W; ++l) r.lane[l] = a.lane[l] == b.lane[l] ? 1.0f : 0.0f;
    return r;
  }
  // Lanes 0, 2, 4, ... and 1, 3, 5, ... of the 2W floats lo:hi, in order.
  // Two sums side by side.
  struct Pair {
    float a, b;
  };
  static Pair pairZero() { return {0.0f, 0.0f}; }
  static Pair pairLoad(const float* p) { return {p[0], p[1]}; }
  static Pair pairAdd(const Pair& x, const Pair& y) { return {x.a + y.a, x.b + y.b}; }
  static void pairStore(float* p, const Pair& v) {
    p[0] = v.a;
    p[1] = v.b;
  }
  // a and b element by element as pairs in element order: a0 b0 a1 b1 ...
  static void interleave(const V& a, const V& b, V& first, V& second) {
    first = {{a.lane[0], b.lane[0], a.lane[1], b.lane[1]}};
    second = {{a.lane[2], b.lane[2], a.lane[3], b.lane[3]}};
  }
  // The even and the odd elements of lo:hi, already in element order.
  static V orderPairs(const V& v) { return v; }
  static void splitPairs(const V& lo, const V& hi, V& even, V& odd) {
    even = {{lo.lane[0], lo.lane[2], hi.lane[0], hi.lane[2]}};
    odd = {{lo.lane[1], lo.lane[3], hi.lane[1], hi.lane[3]}};
  }
  // Each lane twice: lanes 0,0,1,1,... (low half) and W/2,W/2,... (high half).
  // p[0] p[0] p[1] p[1], reading p[0..1] alone.
  static V loadDuplicated(const float* p) { return {{p[0], p[0], p[1], p[1]}}; }
  static V duplicateLow(const V& v) { return {{v.lane[0], v.lane[0], v.lane[1], v.lane[1]}}; }
  static V duplicateHigh(const V& v) { return {{v.lane[2], v.lane[2], v.lane[3], v.lane[3]}}; }
  // rows[q].lane[l] <-> rows[l].lane[q]
  static void transpose(V* rows) {
    for (int q = 0; q < W; ++q)
      for (int l = q + 1; l < W; ++l) {
        const float t = rows[q].lane[l];
        rows[q].lane[l] = rows[l].lane[q];
        rows[l].lane[q] = t;
      }
  }
};

}  // namespace
