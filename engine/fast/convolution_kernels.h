// The group convolution's kernels, written once against a vector type S
// (S::V with S::W lanes) and compiled once per instruction set. Lanes only
// ever hold independent sums (neighbouring outputs, neighbouring input
// positions, the filters' gradients), and each sum takes its terms in the
// order of the plain loops, one rounded multiply and one rounded add per term.
//
// Include this only from a variant's own file (through table_builder.h):
// everything here has internal linkage.
#pragma once

#include <cstdint>

#include "engine/fast/kernel_support.h"
#include "engine/volume.h"  // GradientPair

namespace {

template <class S>
struct ConvolutionKernels {
  using V = typename S::V;
  static constexpr int32_t W = S::W;
  using G = GroupLayout;
  static constexpr int32_t IN_X = G::IN_X, IN_Y = G::IN_Y, D = G::DEPTH, K = G::KERNEL,
                           F = G::FILTERS;
  static constexpr int32_t OUT_X = G::OUT_X, OUT_Y = G::OUT_Y;
  static_assert(OUT_X >= W && IN_X >= W, "rows must hold a whole vector");
  static_assert(F % W == 0, "the filters fill whole vectors");
  static constexpr int32_t LANE_GROUPS = F / W;  // vectors per set of F filter values

  // ---- forward: lanes are the filters, W outputs side by side ------------
  // Output p = (x, y) sums input(x+i, y+j, z) * filter k (i, j, z) over the
  // terms t = (i, j, z), z innermost. W neighbouring outputs (in storage
  // order, across row ends) run together on the same packed filter vector;
  // a W x W transpose then turns their filter lanes back into output planes.
  static constexpr int32_t TERMS = G::TERMS;
  static constexpr int32_t PLANE = G::PLANE;
  static_assert(PLANE >= W);

  // The input rows that the current blocks read, each value stored W times
  // over so that it is one plain vector load (a broadcast from memory costs
  // an extra shuffle on some processors, as much as a product). Input row y
  // lives in slot y % RING; a block of outputs reads rows y0 .. y0 + K.
  static constexpr int32_t RING = K + 1;
  static constexpr int32_t SLOT = D * IN_X * W;  // floats per slot

  static void forward(const float* in, const float* const* filters, float* out) {
    alignas(64) float packed[TERMS * F];
    packTermWeights(filters, packed);

    alignas(64) float ring[RING * SLOT];
    int32_t rowsLoaded = 0;
    for (int32_t b = 0; b * W < PLANE; ++b) {
      const int32_t p0 = blockStart(b, W, PLANE);
      const int32_t y0 = p0 / OUT_X, x0 = p0 % OUT_X;
      for (; rowsLoaded <= minOf(y0 + K, IN_Y - 1); ++rowsLoaded) {
        float* slot = ring + (rowsLoaded % RING) * SLOT;
        for (int32_t z = 0; z < D; ++z)
          for (int32_t x = 0; x < IN_X; ++x)
            S::store(slot + (z * IN_X + x) * W, S::set1(in[(z * IN_Y + rowsLoaded) * IN_X + x]));
      }
      // Lanes from `split` on lie in the next output row (a block runs over
      // at most one row end), which starts at column 0.
      const int32_t split = minOf(W, OUT_X - x0);
      const float* lo[K];
      const float* hi[K];
      for (int32_t j = 0; j < K; ++j) {
        lo[j] = ring + ((y0 + j) % RING) * SLOT + x0 * W;
        hi[j] = ring + ((y0 + 1 + j) % RING) * SLOT;
      }
      withCount<W>(split, [&](auto c) { forwardTileWxF<c.value>(lo, hi, packed, out + p0); });
    }
  }

  // A tile of W outputs by the F filters: W * F sums, F / W vectors per output.
  template <int32_t SPLIT>
  static void forwardTileWxF(const float* const* lo, const float* const* hi, const float* packed,
                             float* out) {
    // One term per iteration, not unrolled, so that the accumulators stay in
    // registers.
    V acc[LANE_GROUPS][W];
    for (int32_t g = 0; g < LANE_GROUPS; ++g)
      for (int32_t r = 0; r < W; ++r) acc[g][r] = S::zero();
    const float* f = packed;
#pragma GCC unroll 1
    for (int32_t i = 0; i < K; ++i)
#pragma GCC unroll 1
      for (int32_t j = 0; j < K; ++j) {
        const float* rowLo = lo[j] + i * W;
        const float* rowHi = hi[j] + i * W;
#pragma GCC unroll 1
        for (int32_t z = 0; z < D; ++z, f += F, rowLo += IN_X * W, rowHi += IN_X * W) {
          V fv[LANE_GROUPS];
          for (int32_t g = 0; g < LANE_GROUPS; ++g) fv[g] = S::load(f + g * W);
          for (int32_t r = 0; r < W; ++r) {
            const V v = S::load(r < SPLIT ? rowLo + r * W : rowHi + (r - SPLIT) * W);
            for (int32_t g = 0; g < LANE_GROUPS; ++g)
              acc[g][r] = S::add(acc[g][r], S::mul(v, fv[g]));
          }
        }
      }
    for (int32_t g = 0; g < LANE_GROUPS; ++g) {
      S::transpose(acc[g]);
      for (int32_t q = 0; q < W; ++q) S::store(out + (g * W + q) * PLANE, acc[g][q]);
    }
  }

  // ---- backward, filter gradients: lanes are the F filters ---------------
  // grad of filter k at (fx, fy, z) = sum over outputs (i outer, j inner) of
  // input(i+fx, j+fy, z) * d(i, j, k): the order in which the plain loops
  // visit the input points. Rows (fx, fy, z) are independent sums.
  // A tile holds CN columns c = (fx, z) by the K rows fy = 0 .. K-1, each
  // row the F filters' lanes: CN * K * F / W vectors of sums. Input point
  // (i+fx, s, z) serves row fy at output (i, s - fy), so the tile walks
  // the input rows s with one broadcast for K products; for every row j still
  // rises within i.
  static constexpr int32_t COLUMNS = K * D;  // c = z * K + fx
  // Two columns where the filters fill one vector and there are 16 registers.
  static constexpr int32_t FILTER_GRADIENT_CN = LANE_GROUPS == 1 && X86_64 ? 2 : 1;
  static_assert(OUT_Y >= K);

  // Input row s: rows fy = LO .. HI take output j = s - fy (those in range).
  template <int32_t CN, int32_t LO, int32_t HI>
  static void filterGradientStep(V (&acc)[CN][K][LANE_GROUPS], const float* const* point,
                                 const float* d, int32_t s) {
    V v[CN];
    for (int32_t c = 0; c < CN; ++c) v[c] = S::broadcast(point[c] + s * IN_X);
    for (int32_t fy = LO; fy <= HI; ++fy)
      for (int32_t g = 0; g < LANE_GROUPS; ++g) {
        const V dv = S::load(d + (s - fy) * F + g * W);
        for (int32_t c = 0; c < CN; ++c) acc[c][fy][g] = S::add(acc[c][fy][g], S::mul(v[c], dv));
      }
  }

  // The first input rows s = 0 .. HI, where rows fy > s have no output yet.
  template <int32_t CN, int32_t HI>
  static void filterGradientLeadIn(V (&acc)[CN][K][LANE_GROUPS], const float* const* point,
                                   const float* d) {
    if constexpr (HI > 0) filterGradientLeadIn<CN, HI - 1>(acc, point, d);
    filterGradientStep<CN, 0, HI>(acc, point, d, HI);
  }

  // The last input rows s = OUT_Y - 1 + LO .., where rows fy < LO are done.
  template <int32_t CN, int32_t LO>
  static void filterGradientLeadOut(V (&acc)[CN][K][LANE_GROUPS], const float* const* point,
                                    const float* d) {
    filterGradientStep<CN, LO, K - 1>(acc, point, d, OUT_Y - 1 + LO);
    if constexpr (LO < K - 1) filterGradientLeadOut<CN, LO + 1>(acc, point, d);
  }

  template <int32_t CN>
  NN_NO_PREDICTIVE_COMMONING static void filterGradientTileCNxK(const float* in,
                                                                const float* transposed,
                                                                GradientPair* const* grads,
                                                                int32_t c0) {
    V acc[CN][K][LANE_GROUPS];
    for (int32_t c = 0; c < CN; ++c)
      for (int32_t fy = 0; fy < K; ++fy)
        for (int32_t g = 0; g < LANE_GROUPS; ++g) acc[c][fy][g] = S::zero();
    for (int32_t i = 0; i < OUT_X; ++i) {
      const float* point[CN];  // input (i + fx, 0, z) of each column
      for (int32_t c = 0; c < CN; ++c)
        point[c] = in + ((c0 + c) / K * IN_Y) * IN_X + i + (c0 + c) % K;
      const float* d = transposed + i * OUT_Y * F;  // d(i, 0, k)
      if constexpr (K > 1) filterGradientLeadIn<CN, K - 2>(acc, point, d);
#pragma GCC unroll 1
      for (int32_t s = K - 1; s < OUT_Y; ++s) filterGradientStep<CN, 0, K - 1>(acc, point, d, s);
      if constexpr (K > 1) filterGradientLeadOut<CN, 1>(acc, point, d);
    }
    for (int32_t c = 0; c < CN; ++c)
      for (int32_t fy = 0; fy < K; ++fy) {
        const int32_t fx = (c0 + c) % K, z = (c0 + c) / K;
        const int32_t at = (z * K + fy) * K + fx;
        alignas(64) float lanes[F];
        for (int32_t g = 0; g < LANE_GROUPS; ++g) S::store(lanes + g * W, acc[c][fy][g]);
        for (int32_t k = 0; k < F; ++k) grads[k][at].grad = lanes[k];
      }
  }

  // Every filter gradient, from the input and the next gradient transposed
  // (below).
  static void filterGradients(const float* in, const float* transposed,
                              GradientPair* const* grads) {
    int32_t c0 = 0;
    for (; c0 + FILTER_GRADIENT_CN <= COLUMNS; c0 += FILTER_GRADIENT_CN)
      filterGradientTileCNxK<FILTER_GRADIENT_CN>(in, transposed, grads, c0);
    for (; c0 < COLUMNS; ++c0) filterGradientTileCNxK<1>(in, transposed, grads, c0);
  }

  // The filter gradients of a convolution whose rectified output is pooled
  // two by two (the group network): the gradient they take is the
  // rectifier's backward pass of the pooling's, computed here as those two
  // passes compute it and stored transposed at once, so that neither pass's
  // gradient is written out and read back. reluIn is the convolution's
  // output, pooled the rectifier's, poolOut the pooling's and poolNext the
  // gradient the pooling is handed.
  template <void (*FILTER_GRADIENTS)(const float* in, const float* transposed,
                                     GradientPair* const* grads)>
  static void pooledFilterGradientsWith(const float* in, const float* reluIn, const float* pooled,
                                        const float* poolOut, const float* poolNext,
                                        GradientPair* const* grads) {
    alignas(64) float transposed[OUT_X * OUT_Y * F];
    transposePooledGradient(reluIn, pooled, poolOut, poolNext, transposed);
    FILTER_GRADIENTS(in, transposed, grads);
  }
  static void pooledFilterGradients(const float* in, const float* reluIn, const float* pooled,
                                    const float* poolOut, const float* poolNext,
                                    GradientPair* const* grads) {
    pooledFilterGradientsWith<filterGradients>(in, reluIn, pooled, poolOut, poolNext, grads);
  }

  // transposed[(i * OUT_Y + j) * F + k] = d(i, j, k) with d the rectifier's
  // gradient: +0 where reluIn < 0, else +0 + e * poolNext(i / 2, j / 2, k),
  // e = 1 where the rectified output equals its window's maximum, else 0.
  // W x W tiles at a time; a tile's W columns start at an even i, so they
  // take W / 2 windows, each value twice.
  static constexpr int32_t POOLED_X = OUT_X / 2, POOLED_Y = OUT_Y / 2;
  static_assert(OUT_X % 2 == 0 && OUT_Y % 2 == 0 && W % 2 == 0, "whole windows per tile");
  static void transposePooledGradient(const float* reluIn, const float* pooled,
                                      const float* poolOut, const float* poolNext,
                                      float* transposed) {
    // Rows 2 j2 and 2 j2 + 1 share their windows: each window's maximum and
    // gradient are spread over its columns once for both.
    for (int32_t j2 = 0; j2 < POOLED_Y; ++j2)
      for (int32_t b = 0; b * W < OUT_X; ++b) {
        const int32_t i0 = blockStart(b, W, OUT_X);
        for (int32_t g = 0; g < LANE_GROUPS; ++g) {
          V maxima[W], gradients[W];
          for (int32_t q = 0; q < W; ++q) {
            const int32_t window = ((g * W + q) * POOLED_Y + j2) * POOLED_X + i0 / 2;
            maxima[q] = S::loadDuplicated(poolOut + window);
            gradients[q] = S::loadDuplicated(poolNext + window);
          }
          for (int32_t j = 2 * j2; j < 2 * j2 + 2; ++j) {
            V tile[W];
            for (int32_t q = 0; q < W; ++q) {
              const int32_t at = ((g * W + q) * OUT_Y + j) * OUT_X + i0;
              const V e = S::equalAsOne(S::load(pooled + at), maxima[q]);
              const V d = S::add(S::zero(), S::mul(e, gradients[q]));
              tile[q] = S::reluGradient(S::load(reluIn + at), d);
            }
            S::transpose(tile);
            for (int32_t q = 0; q < W; ++q)
              S::store(transposed + ((i0 + q) * OUT_Y + j) * F + g * W, tile[q]);
          }
        }
      }
  }

  // The forward pass, then the rectifier over its outputs.
  static void forwardThenRelu(const float* in, const float* const* filters, float* out,
                              float* reluOut) {
    forward(in, filters, out);
    constexpr int32_t COUNT = PLANE * F;
    static_assert(COUNT % W == 0);
    for (int32_t e = 0; e < COUNT; e += W) S::store(reluOut + e, S::relu(S::load(out + e)));
  }
};

}  // namespace
