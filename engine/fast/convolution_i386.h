// The convolution forward pass of the group network's first layer for AVX2 on
// 32-bit x86, which has eight vector registers: the general kernel's eight
// sums and their operands do not fit there, and spilling costs a store and a
// load per term.
//
// Lanes are eight neighbouring outputs of one filter, in storage order (a
// vector may run over a row end). Each output vector runs four filters at a
// time: four sums, the input vector, the broadcast weight and a product,
// seven registers. Every output sums its 75 terms in the order i, j, then z
// innermost, one rounded product and one rounded add each, exactly like the
// plain loops.
//
// Include this only from the AVX2 variant's file, after its vector header.
#pragma once

#if defined(__i386__)
#define NN_I386_CONVOLUTION 1

#include <cstdint>

#include "engine/fast/convolution_tables.h"

namespace {

struct I386ConvolutionForward {
  using S = Avx2Simd;
  using V = S::V;
  using G = GroupConvolution;
  static constexpr int32_t IN_X = G::IN_X, IN_Y = G::IN_Y, D = G::DEPTH, K = G::KERNEL,
                           F = G::FILTERS, W = 8;
  static constexpr int32_t OUT_X = G::OUT_X, OUT_Y = G::OUT_Y;
  static constexpr int32_t PLANE = OUT_X * OUT_Y;
  static constexpr int32_t VECTORS = PLANE / W;
  static constexpr int32_t GROUP = 4;  // filters per pass over an output vector
  static_assert(PLANE % W == 0 && F % GROUP == 0);
  // A vector that runs over a row end starts at column OUT_X - 4 and takes
  // lanes 4-7 from the start of the next row.
  static_assert(IN_X - OUT_X == 4 && OUT_X % 4 == 0 && W == 8);

  static void forward(const float* in, const float* const* filters, float* out) {
    float packed[ConvolutionTables::PACKED_FLOATS];
    packTermWeights(filters, packed);
    alignas(32) float seam[ConvolutionTables::SEAM_FLOATS];
    ConvolutionTables::buildSeam(in, seam);

    for (int32_t v = 0; v < VECTORS; ++v) {
      const int32_t p = v * W, y = p / OUT_X, x = p % OUT_X;
      // Term (i, j, z) reads base + z * zStride + j * jStride + i * iStride.
      const bool split = x > OUT_X - W;
      const float* base = split ? ConvolutionTables::seamRow(seam, y) : in + y * IN_X + x;
      const int32_t zStride = split ? (IN_Y - 1) * K * W : IN_Y * IN_X;
      const int32_t jStride = split ? K * W : IN_X;
      const int32_t iStride = split ? W : 1;
      for (int32_t k0 = 0; k0 < F; k0 += GROUP) {
        V acc0 = S::zero(), acc1 = S::zero(), acc2 = S::zero(), acc3 = S::zero();
        const float* w = packed + k0;
        // One term per iteration, not unrolled, so that the sums stay in
        // registers.
#pragma GCC unroll 1
        for (int32_t i = 0; i < K; ++i)
#pragma GCC unroll 1
          for (int32_t j = 0; j < K; ++j)
#pragma GCC unroll 1
            for (int32_t z = 0; z < D; ++z, w += F) {
              V a = S::load(base + z * zStride + j * jStride + i * iStride);
              S::keepInRegister(a);  // one load for the four products
              acc0 = S::add(acc0, S::mul(a, S::broadcast(w)));
              acc1 = S::add(acc1, S::mul(a, S::broadcast(w + 1)));
              acc2 = S::add(acc2, S::mul(a, S::broadcast(w + 2)));
              acc3 = S::add(acc3, S::mul(a, S::broadcast(w + 3)));
            }
        float* o = out + k0 * PLANE + p;
        S::store(o, acc0);
        S::store(o + PLANE, acc1);
        S::store(o + 2 * PLANE, acc2);
        S::store(o + 3 * PLANE, acc3);
      }
    }
  }

  static void forwardWithRelu(const float* in, const float* const* filters, float* out,
                              float* reluOut) {
    forward(in, filters, out);
    for (int32_t e = 0; e < PLANE * F; e += W) S::store(reluOut + e, S::relu(S::load(out + e)));
  }
};

}  // namespace

#endif
