// The dense layer's kernels, written once against a vector type S and
// compiled once per instruction set. Each sum takes its terms in the order of
// the plain loops; the sigmoid is the engine's own (not inlined here).
//
// Include this only from a variant's own file (through table_builder.h):
// everything here has internal linkage.
#pragma once

#include <cstdint>

#include "engine/constants.h"
#include "engine/fast/kernel_support.h"
#include "engine/kernel_table.h"
#include "engine/sigmoid.h"

namespace {

template <class S>
struct DenseKernels {
  using V = typename S::V;
  static constexpr int32_t W = S::W;

  // Latency-bound chains: up to MAX_CHAINS outputs' sums advance side by
  // side. The outputs go MAX_CHAINS at a time, the last group with fewer.
  static constexpr int32_t MAX_CHAINS = 8;

  // C outputs' sums, each a scalar chain in its own register. Input value
  // (i, j, k) is at in + i * si + j * sj + k * sk.
  // Pairing the chains into vectors would need a gather of their weights per
  // term, slower than the scalar chains themselves.
  template <int32_t C>
  NN_NO_SLP static void scalarChains(const float* in, int32_t si, int32_t sj, int32_t sk,
                                     int32_t inX, int32_t inY, int32_t inZ, const float* rows,
                                     float* sums) {
    const int32_t n = inX * inY * inZ;
    const int32_t plane = inX * inY;
    float s[C];
    for (int32_t q = 0; q < C; ++q) s[q] = 0.0f;
    for (int32_t i = 0; i < inX; ++i)
      for (int32_t j = 0; j < inY; ++j) {
        // Weight m = (k * inY + j) * inX + i for k = 0, 1, ...: one plane apart.
        const float* v = in + i * si + j * sj;
        const float* w = rows + j * inX + i;
        for (int32_t k = 0; k < inZ; ++k, v += sk, w += plane)
          for (int32_t q = 0; q < C; ++q) s[q] = s[q] + *v * w[q * n];
      }
    for (int32_t q = 0; q < C; ++q) sums[q] = s[q];
  }

  // The products do not depend on the order of the sums, so they are formed
  // first, with vectors in storage order, and the chains then only add, in
  // their own order. Outputs go in pairs, their products interleaved, so that
  // one 2-lane add advances two sums: the chains are bound by the latency of
  // an add, and this halves the number of adds competing for the adders.
  // twoLaneChains<C>: C outputs' sums in C / 2 two-lane pairs and, for an
  // odd C, one scalar chain. Pair p's products are at products + 2 * p * n,
  // interleaved; an odd last output's at products + 2 * (C / 2) * n. They
  // are formed W inputs by up to MAX_CHAINS outputs at a time.
  static constexpr int32_t MAX_PRODUCTS = 8192;

  template <int32_t C>
  NN_NO_SLP static void twoLaneChains(const float* products, int32_t inX, int32_t inY, int32_t inZ,
                                      float* sums) {
    constexpr int32_t PAIRS = C / 2;
    const int32_t n = inX * inY * inZ;
    const int32_t plane = inX * inY;
    typename S::Pair pairs[PAIRS > 0 ? PAIRS : 1];
    for (int32_t p = 0; p < PAIRS; ++p) pairs[p] = S::pairZero();
    float single = 0.0f;
    const float* last = products + 2 * PAIRS * n;
    for (int32_t i = 0; i < inX; ++i)
      for (int32_t j = 0; j < inY; ++j)
        for (int32_t k = 0, m = j * inX + i; k < inZ; ++k, m += plane) {
          for (int32_t p = 0; p < PAIRS; ++p)
            pairs[p] = S::pairAdd(pairs[p], S::pairLoad(products + 2 * (p * n + m)));
          if constexpr (C % 2 == 1) single = single + last[m];
        }
    for (int32_t p = 0; p < PAIRS; ++p) S::pairStore(sums + 2 * p, pairs[p]);
    if constexpr (C % 2 == 1) sums[C - 1] = single;
  }

  static void weightedSums(const float* in, int32_t inX, int32_t inY, int32_t inZ,
                           const float* weights, int32_t outputs, float* sums) {
    const int32_t n = inX * inY * inZ;
    if (n < W || static_cast<int64_t>(n) * minOf(MAX_CHAINS, outputs) > MAX_PRODUCTS) {
      directSums(in, inX, inY, inZ, weights, outputs, sums);
      return;
    }
    alignas(64) float products[MAX_PRODUCTS];
    for (int32_t n0 = 0; n0 < outputs; n0 += MAX_CHAINS) {
      const int32_t c = minOf(MAX_CHAINS, outputs - n0);
      const float* rows = weights + n0 * n;
      for (int32_t b = 0; b * W < n; ++b) {
        const int32_t m = blockStart(b, W, n);
        const V v = S::load(in + m);
        int32_t q = 0;
        for (; q + 1 < c; q += 2) {
          V first, second;
          S::interleave(S::mul(v, S::load(rows + q * n + m)),
                        S::mul(v, S::load(rows + (q + 1) * n + m)), first, second);
          S::store(products + q * n + 2 * m, first);
          S::store(products + q * n + 2 * m + W, second);
        }
        if (q < c) S::store(products + q * n + m, S::mul(v, S::load(rows + q * n + m)));
      }
      withCount<MAX_CHAINS>(
          c, [&](auto n) { twoLaneChains<n.value>(products, inX, inY, inZ, sums + n0); });
    }
  }

  // Inputs up to this many are first copied in the order the sums take them,
  // which leaves more of the first-level cache to the weight rows that the
  // chains read across (the group network: 1568 inputs, 31 KB of weights).
  static constexpr int32_t ORDERED_INPUTS = 2048;

  static void directSums(const float* in, int32_t inX, int32_t inY, int32_t inZ,
                         const float* weights, int32_t outputs, float* sums) {
    const int32_t n = inX * inY * inZ;
    alignas(64) float ordered[ORDERED_INPUTS];
    const float* v = in;
    int32_t si = 1, sj = inX, sk = inX * inY;
    if (n <= ORDERED_INPUTS) {
      float* o = ordered;
      for (int32_t i = 0; i < inX; ++i)
        for (int32_t j = 0; j < inY; ++j)
          for (int32_t k = 0; k < inZ; ++k) *o++ = in[(k * inY + j) * inX + i];
      v = ordered;
      si = inY * inZ;
      sj = inZ;
      sk = 1;
    }
    for (int32_t n0 = 0; n0 < outputs; n0 += MAX_CHAINS) {
      const float* rows = weights + n0 * n;
      withCount<MAX_CHAINS>(minOf(MAX_CHAINS, outputs - n0), [&](auto n) {
        scalarChains<n.value>(v, si, sj, sk, inX, inY, inZ, rows, sums + n0);
      });
    }
  }

  // sums and output = sigmoid(sums), as the plain pass.
  static void forward(const DenseShape& s, const float* in, const float* weights, float* sums,
                      float* output) {
    weightedSums(in, s.inX, s.inY, s.inZ, weights, s.outputs, sums);
    for (int32_t n = 0; n < s.outputs; ++n) output[n] = sigmoid(sums[n]);
  }

  // grad[n] first, then inputGradient[m] = 0 + weights[0][m] * grad[0] +
  // weights[1][m] * grad[1] + ..., W inputs at a time. Each sigmoid of the
  // sums is read from the forward pass's output: the very value computed
  // again, without the exponential's cost.
  static void backward(const DenseShape& s, const float* weights, const float*, const float* output,
                       const float* next, GradientPair* gradients, float* inputGradient) {
    for (int32_t n = 0; n < s.outputs; ++n) {
      const float v = output[n];
      gradients[n].grad = ((1.0f - v) * v) * next[n];
    }
    const int32_t inputs = s.inputs;
    int32_t m = 0;
    for (; m + W <= inputs; m += W) {
      V acc = S::zero();
      for (int32_t q = 0; q < s.outputs; ++q)
        acc = S::add(acc, S::mul(S::load(weights + q * inputs + m), S::set1(gradients[q].grad)));
      S::store(inputGradient + m, acc);
    }
    for (; m < inputs; ++m) {
      float acc = 0.0f;
      for (int32_t q = 0; q < s.outputs; ++q)
        acc = acc + weights[q * inputs + m] * gradients[q].grad;
      inputGradient[m] = acc;
    }
  }

  // backward, then update, in one pass over the weights: for W inputs at a
  // time, each weight's term of the input gradient (with its value before
  // the update) and its new value, each as the two passes compute it.
  static constexpr int32_t MAX_FUSED_OUTPUTS = 8;
  static void backwardThenUpdate(const DenseShape& s, const float* in, float* weights,
                                 const float* sums, const float* output, const float* next,
                                 GradientPair* gradients, float* inputGradient) {
    if (s.outputs > MAX_FUSED_OUTPUTS) {
      backward(s, weights, sums, output, next, gradients, inputGradient);
      update(s, in, weights, gradients);
      return;
    }
    V grad[MAX_FUSED_OUTPUTS], step[MAX_FUSED_OUTPUTS];
    float gradS[MAX_FUSED_OUTPUTS], stepS[MAX_FUSED_OUTPUTS];
    for (int32_t n = 0; n < s.outputs; ++n) {
      const float v = output[n];
      gradients[n].grad = ((1.0f - v) * v) * next[n];
      float t = gradients[n].velocity * MOMENTUM;
      t = t + gradients[n].grad;
      gradS[n] = gradients[n].grad;
      stepS[n] = t * LEARNING_RATE;
      grad[n] = S::set1(gradS[n]);
      step[n] = S::set1(stepS[n]);
    }
    const int32_t inputs = s.inputs;
    const V decay = S::set1(DECAY_FACTOR);
    int32_t m = 0;
    for (; m + W <= inputs; m += W) {
      const V x = S::load(in + m);
      V acc = S::zero();
      for (int32_t q = 0; q < s.outputs; ++q) {
        float* row = weights + q * inputs + m;
        const V w = S::load(row);
        acc = S::add(acc, S::mul(w, grad[q]));
        S::store(row, S::sub(w, S::add(S::mul(step[q], x), S::mul(w, decay))));
      }
      S::store(inputGradient + m, acc);
    }
    for (; m < inputs; ++m) {
      float acc = 0.0f;
      for (int32_t q = 0; q < s.outputs; ++q) {
        float& w = weights[q * inputs + m];
        acc = acc + w * gradS[q];
        const float p = stepS[q] * in[m];
        const float u = w * DECAY_FACTOR;
        w = w - (p + u);
      }
      inputGradient[m] = acc;
    }
    for (int32_t n = 0; n < s.outputs; ++n)
      gradients[n].velocity = gradients[n].velocity * MOMENTUM + gradients[n].grad;
  }

  // weights[n][m] -= step[n] * input[m] + weights[n][m] * DECAY_FACTOR, where
  // step[n] = (velocity * MOMENTUM + grad) * LEARNING_RATE of output n; then
  // the velocity moves on.
  static void update(const DenseShape& s, const float* in, float* weights,
                     GradientPair* gradients) {
    const int32_t inputs = s.inputs;
    const V decay = S::set1(DECAY_FACTOR);
    for (int32_t q = 0; q < s.outputs; ++q) {
      float t = gradients[q].velocity * MOMENTUM;
      t = t + gradients[q].grad;
      const float step = t * LEARNING_RATE;
      float* row = weights + q * inputs;
      const V t0 = S::set1(step);
      int32_t m = 0;
      for (; m + W <= inputs; m += W) {
        const V w = S::load(row + m);
        const V p = S::mul(t0, S::load(in + m));
        S::store(row + m, S::sub(w, S::add(p, S::mul(w, decay))));
      }
      for (; m < inputs; ++m) {
        const float p = step * in[m];
        const float u = row[m] * DECAY_FACTOR;
        row[m] = row[m] - (p + u);
      }
      gradients[q].velocity = gradients[q].velocity * MOMENTUM + gradients[q].grad;
    }
  }
};

}  // namespace
