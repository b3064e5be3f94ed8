// The seam table that the AVX2 convolution forward passes of the group
// network's first layer build once per pass, shared by the x86-64 and the
// 32-bit kernels.
//
// Include this only from the AVX2 variant's file, after its vector header.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "engine/fast/kernel_support.h"

namespace {

struct ConvolutionTables {
  using G = GroupConvolution;
  static constexpr int32_t IN_X = G::IN_X, IN_Y = G::IN_Y, D = G::DEPTH, K = G::KERNEL,
                           F = G::FILTERS, W = 8;
  static constexpr int32_t OUT_X = G::OUT_X;
  static constexpr int32_t PACKED_FLOATS = G::TERMS * F;  // packTermWeights' output
  static constexpr int32_t SEAM_FLOATS = D * (IN_Y - 1) * K * W;
  // A vector of outputs that runs over a row end starts at column OUT_X - 4
  // and takes lanes 4-7 from the start of the next row.
  static_assert(IN_X - OUT_X == 4 && OUT_X % 4 == 0 && W == 8);

  // seam[z][r][i], on a 64-byte line: the input vector of shift i that a vector
  // of outputs running over the end of row r reads, lanes 0-3 from input row
  // r at columns OUT_X - 4 + i.., lanes 4-7 from row r + 1 at columns i..
  // (IN_X floats after the same columns of row r). For every row but the
  // last, so that the kernels read it with one aligned load per term.
  static void buildSeam(const float* in, float* seam) {
    for (int32_t z = 0; z < D; ++z)
      for (int32_t r = 0; r < IN_Y - 1; ++r) {
        const float* row = in + (z * IN_Y + r) * IN_X;
        for (int32_t i = 0; i < K; ++i) {
          const __m128 low = _mm_loadu_ps(row + OUT_X - 4 + i);
          const __m128 high = _mm_loadu_ps(row + IN_X + i);
          _mm256_store_ps(seam + ((z * (IN_Y - 1) + r) * K + i) * W,
                          _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1));
        }
      }
  }
  // Where the seam rows of a vector that starts in output row y begin.
  static const float* seamRow(const float* seam, int32_t y) { return seam + y * K * W; }
};

}  // namespace
