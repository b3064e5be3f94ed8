// The rectifier, the halving max-pooling (window 2, stride 2) and the
// convolution's filter update, written once against a vector type S and
// compiled once per instruction set.
//
// Include this only from a variant's own file (through table_builder.h):
// everything here has internal linkage.
#pragma once

#include <cstdint>

#include "engine/constants.h"
#include "engine/fast/kernel_support.h"
#include "engine/rectifier.h"
#include "engine/volume.h"  // GradientPair

namespace {

template <class S>
struct ElementKernels {
  using V = typename S::V;
  static constexpr int32_t W = S::W;

  static void reluForward(const float* in, float* out, int32_t count) {
    int32_t e = 0;
    for (; e + W <= count; e += W) S::store(out + e, S::relu(S::load(in + e)));
    for (; e < count; ++e) out[e] = rectified(in[e]);
  }

  // One filter's update, weight by weight as the plain loops make it:
  // velocity = velocity * MOMENTUM + grad, then weight -= velocity *
  // LEARNING_RATE + weight * DECAY_FACTOR. The pairs are split into their
  // gradients and velocities W at a time and put back together.
  static void convolutionUpdate(float* weights, GradientPair* gradients, int32_t count) {
    static_assert(sizeof(GradientPair) == 2 * sizeof(float));
    float* pairs = &gradients[0].grad;  // grad, velocity, grad, velocity, ...
    const V momentum = S::set1(MOMENTUM), rate = S::set1(LEARNING_RATE);
    const V decay = S::set1(DECAY_FACTOR);
    int32_t e = 0;
    for (; e + W <= count; e += W) {
      V grad, velocity;
      S::splitPairs(S::load(pairs + 2 * e), S::load(pairs + 2 * e + W), grad, velocity);
      grad = S::orderPairs(grad);
      velocity = S::add(S::mul(S::orderPairs(velocity), momentum), grad);
      const V w = S::load(weights + e);
      S::store(weights + e, S::sub(w, S::add(S::mul(velocity, rate), S::mul(w, decay))));
      V first, second;
      S::interleave(grad, velocity, first, second);
      S::store(pairs + 2 * e, first);
      S::store(pairs + 2 * e + W, second);
    }
    for (; e < count; ++e) {
      GradientPair& p = gradients[e];
      const float velocity = p.velocity * MOMENTUM + p.grad;
      weights[e] = weights[e] - (velocity * LEARNING_RATE + weights[e] * DECAY_FACTOR);
      p.velocity = velocity;
    }
  }

  // Window 2, stride 2: output (x, y) is the maximum of input (2x, 2y),
  // (2x, 2y+1), (2x+1, 2y), (2x+1, 2y+1), taken in that order.
  static void halvingMaxPoolForward(const float* in, float* out, int32_t outX, int32_t outY,
                                    int32_t depth) {
    const int32_t inX = 2 * outX, inY = 2 * outY;
    for (int32_t z = 0; z < depth; ++z)
      for (int32_t y = 0; y < outY; ++y) {
        const float* rowA = in + (z * inY + 2 * y) * inX;
        const float* rowB = rowA + inX;
        float* dst = out + (z * outY + y) * outX;
        if (outX < W) {
          for (int32_t x = 0; x < outX; ++x) {
            float m = -3.4028235e38f;
            const float v[4] = {rowA[2 * x], rowB[2 * x], rowA[2 * x + 1], rowB[2 * x + 1]};
            for (float value : v)
              if (value > m) m = value;
            dst[x] = m;
          }
          continue;
        }
        for (int32_t b = 0; b * W < outX; ++b) {
          const int32_t x0 = blockStart(b, W, outX);
          V evenA, oddA, evenB, oddB;
          // The four candidates of every window share one lane order.
          S::splitPairs(S::load(rowA + 2 * x0), S::load(rowA + 2 * x0 + W), evenA, oddA);
          S::splitPairs(S::load(rowB + 2 * x0), S::load(rowB + 2 * x0 + W), evenB, oddB);
          V m = S::set1(-3.4028235e38f);
          m = S::maxKeep(evenA, m);
          m = S::maxKeep(evenB, m);
          m = S::maxKeep(oddA, m);
          m = S::maxKeep(oddB, m);
          S::store(dst + x0, S::orderPairs(m));
        }
      }
  }

  // The pooling's backward pass, each input point in exactly one window:
  // gradient = +0 + e * next, e = 1 where the input equals its window's
  // maximum, else 0; and from each gradient while it is in a register the
  // backward pass of the rectifier whose output the pooling was fed.
  static void halvingMaxPoolReluBackward(const float* reluIn, const float* in, const float* out,
                                         const float* next, float* gradient, float* reluGradient,
                                         int32_t outX, int32_t outY, int32_t depth) {
    halvingBackward(reluIn, in, out, next, gradient, reluGradient, outX, outY, depth);
  }

  static void halvingBackward(const float* reluIn, const float* in, const float* out,
                              const float* next, float* gradient, float* reluGradient, int32_t outX,
                              int32_t outY, int32_t depth) {
    const int32_t inX = 2 * outX, inY = 2 * outY;
    for (int32_t z = 0; z < depth; ++z)
      for (int32_t y = 0; y < inY; ++y) {
        const int32_t row = (z * inY + y) * inX;
        const float* src = in + row;
        const float* o = out + (z * outY + y / 2) * outX;
        const float* d = next + (z * outY + y / 2) * outX;
        float* dst = gradient + row;
        if (outX < W) {
          for (int32_t x = 0; x < inX; ++x) {
            const float e = src[x] == o[x / 2] ? 1.0f : 0.0f;
            dst[x] = 0.0f + e * d[x / 2];
            reluGradient[row + x] = reluIn[row + x] < 0.0f ? 0.0f : dst[x];
          }
          continue;
        }
        for (int32_t b = 0; b * W < outX; ++b) {
          const int32_t x0 = blockStart(b, W, outX);  // W outputs, 2W inputs
          const V ov = S::load(o + x0), dv = S::load(d + x0);
          const V lowE = S::equalAsOne(S::load(src + 2 * x0), S::duplicateLow(ov));
          const V highE = S::equalAsOne(S::load(src + 2 * x0 + W), S::duplicateHigh(ov));
          const V low = S::add(S::zero(), S::mul(lowE, S::duplicateLow(dv)));
          const V high = S::add(S::zero(), S::mul(highE, S::duplicateHigh(dv)));
          S::store(dst + 2 * x0, low);
          S::store(dst + 2 * x0 + W, high);
          const int32_t at = row + 2 * x0;
          S::store(reluGradient + at, S::reluGradient(S::load(reluIn + at), low));
          S::store(reluGradient + at + W, S::reluGradient(S::load(reluIn + at + W), high));
        }
      }
  }
};

}  // namespace
