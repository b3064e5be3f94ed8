// The two tables that the AVX2 convolution forward passes of the group
// network's first layer build once per pass, shared by the x86-64 and the
// 32-bit kernels.
//
// Include this only from the AVX2 variant's file, after its vector header.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace {

struct ConvolutionTables {
  static constexpr int32_t IN_X = 32, IN_Y = 32, D = 3, K = 5, F = 8, W = 8;
  static constexpr int32_t OUT_X = IN_X - K + 1;
  static constexpr int32_t TERMS = K * K * D;
  static constexpr int32_t PACKED_FLOATS = TERMS * F;
  static constexpr int32_t SEAM_FLOATS = D * (IN_Y - 1) * K * W;
  // A vector of outputs that runs over a row end starts at column OUT_X - 4
  // and takes lanes 4-7 from the start of the next row.
  static_assert(IN_X - OUT_X == 4 && OUT_X % 4 == 0 && W == 8);

  // The weights of term t = (i * K + j) * D + z, in the order every output
  // sums them, as packed[t][k]; the kernels broadcast each one from memory.
  static void packWeights(const float* const* filters, float* packed) {
    for (int32_t i = 0, t = 0; i < K; ++i)
      for (int32_t j = 0; j < K; ++j)
        for (int32_t z = 0; z < D; ++z, ++t)
          for (int32_t k = 0; k < F; ++k) packed[t * F + k] = filters[k][(z * K + j) * K + i];
  }

  // seam[z][r][i], 32-byte aligned: the input vector of shift i that a vector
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
