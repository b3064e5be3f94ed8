// The fast passes, written once against a vector type S (S::V with S::W lanes)
// and compiled once per instruction set. Lanes only ever hold independent
// sums (neighbouring outputs, neighbouring input positions, the filters'
// gradients), and each sum takes its terms in the order of the plain loops,
// one rounded multiply and one rounded add per term.
//
// Include this only from a variant's own file, after its vector header:
// everything here has internal linkage.
#pragma once

#include <cstdint>

#include "engine/fast/kernel_table.h"
#include "engine/layer.h"  // the training constants

namespace {

#if defined(__GNUC__) && !defined(__clang__)
#define NN_NO_SLP __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define NN_NO_SLP
#endif

// 64-bit x86 has sixteen vector registers, 32-bit x86 eight: the blocks of
// sums are sized to fit.
constexpr bool SIXTEEN_VECTOR_REGISTERS = sizeof(void*) == 8;

constexpr int32_t minOf(int32_t a, int32_t b) {
  return a < b ? a : b;
}
constexpr int32_t maxOf(int32_t a, int32_t b) {
  return a > b ? a : b;
}

// Start of vector block b over a row of `length` (>= W) floats: the last block
// is moved back to end at the row's end, so it overlaps its neighbour and
// recomputes some elements with the very same operations.
constexpr int32_t blockStart(int32_t b, int32_t w, int32_t length) {
  return minOf(b * w, length - w);
}

template <class S, int32_t IN_X, int32_t IN_Y, int32_t D, int32_t K, int32_t F>
struct ConvolutionKernels {
  using V = typename S::V;
  static constexpr int32_t W = S::W;
  static constexpr int32_t OUT_X = IN_X - K + 1;
  static constexpr int32_t OUT_Y = IN_Y - K + 1;
  static_assert(OUT_X >= W && IN_X >= W, "rows must hold a whole vector");
  static_assert(F % W == 0, "the filters fill whole vectors");
  static constexpr int32_t LANE_GROUPS = F / W;  // vectors per set of F filter values

  // ---- forward: lanes are the filters, W outputs side by side ------------
  // Output p = (x, y) sums input(x+i, y+j, z) * filter k (i, j, z) over the
  // terms t = (i, j, z), z innermost. W neighbouring outputs (in storage
  // order, across row ends) run together on the same packed filter vector;
  // a W x W transpose then turns their filter lanes back into output planes.
  static constexpr int32_t TERMS = K * K * D;
  static constexpr int32_t PLANE = OUT_X * OUT_Y;
  static_assert(PLANE >= W);

  // The input rows that the current blocks read, each value stored W times
  // over so that it is one plain vector load (a broadcast from memory costs
  // an extra shuffle on some processors, as much as a product). Input row y
  // lives in slot y % RING; a block of outputs reads rows y0 .. y0 + K.
  static constexpr int32_t RING = K + 1;
  static constexpr int32_t SLOT = D * IN_X * W;  // floats per slot

  static void forward(const float* in, const float* const* filters, float* out) {
    float packed[TERMS * F];  // packed[t * F + k]: term t = (i * K + j) * D + z of filter k
    for (int32_t i = 0, t = 0; i < K; ++i)
      for (int32_t j = 0; j < K; ++j)
        for (int32_t z = 0; z < D; ++z, ++t)
          for (int32_t k = 0; k < F; ++k) packed[t * F + k] = filters[k][(z * K + j) * K + i];

    float ring[RING * SLOT];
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
      switch (split) {
        case 1:
          forwardBlock<1>(lo, hi, packed, out + p0);
          break;
        case 2:
          forwardBlock<2>(lo, hi, packed, out + p0);
          break;
        case 3:
          forwardBlock<3>(lo, hi, packed, out + p0);
          break;
        case 4:
          forwardBlock<4>(lo, hi, packed, out + p0);
          break;
        case 5:
          forwardBlock<5>(lo, hi, packed, out + p0);
          break;
        case 6:
          forwardBlock<6>(lo, hi, packed, out + p0);
          break;
        case 7:
          forwardBlock<7>(lo, hi, packed, out + p0);
          break;
        default:
          forwardBlock<W>(lo, hi, packed, out + p0);
          break;
      }
    }
  }

  template <int32_t SPLIT>
  static void forwardBlock(const float* const* lo, const float* const* hi, const float* packed,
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

  // ---- backward, input gradient: lanes are W neighbouring input x --------
  // The outputs that feed input x are i = x-K+1 .. x, clipped to the output.
  // The next gradient is copied into rows padded with K-1 zeros at each end,
  // so every lane runs over the full K columns; the extra terms are
  // weight * 0 = +-0 (the weights are finite), which leaves the sum as it is:
  // a sum that starts at +0 can never become -0 in round-to-nearest, and
  // s + (+-0) = s for every other s.
  // Rows are rounded up to whole 64-byte lines, so that every row starts on
  // one and fewer of the vector loads straddle two lines.
  static constexpr int32_t PADDED_X = (OUT_X + 2 * (K - 1) + 15) / 16 * 16;
  static constexpr int32_t IN_BLOCKS = (IN_X + W - 1) / W;
  static constexpr int32_t BACKWARD_BLOCKS =
      minOf(IN_BLOCKS, W == 8 && SIXTEEN_VECTOR_REGISTERS ? 4 : 2);

  template <int32_t NB>
  static void inputGradientBlocks(const float* weights, const float* padded, float* inputGradient,
                                  int32_t y, int32_t firstBlock) {
    V acc[NB][D];
    int32_t xs[NB];
    for (int32_t b = 0; b < NB; ++b) {
      xs[b] = blockStart(firstBlock + b, W, IN_X);
      for (int32_t z = 0; z < D; ++z) acc[b][z] = S::zero();
    }
    const int32_t minJ = maxOf(0, y - K + 1);
    const int32_t maxJ = minOf(y, OUT_Y - 1);
    for (int32_t a = 0; a < K; ++a) {  // output column i = x - (K-1) + a
      const int32_t fx = K - 1 - a;
      for (int32_t j = minJ; j <= maxJ; ++j) {
        const int32_t fy = y - j;
        const float* wk = weights + (fy * K + fx) * F * D * W;
        for (int32_t k = 0; k < F; ++k, wk += D * W) {
          const float* dRow = padded + (k * OUT_Y + j) * PADDED_X + a;
          // The gradient vector stays in a register for the D products and
          // the stored weights come straight from memory, which leaves
          // registers for all NB * D sums (no spills, no broadcasts).
          for (int32_t b = 0; b < NB; ++b) {
            V d = S::load(dRow + xs[b]);
            S::keepInRegister(d);
            for (int32_t z = 0; z < D; ++z)
              acc[b][z] = S::add(acc[b][z], S::mul(S::load(wk + z * W), d));
          }
        }
      }
    }
    for (int32_t b = 0; b < NB; ++b)
      for (int32_t z = 0; z < D; ++z)
        S::store(inputGradient + (z * IN_Y + y) * IN_X + xs[b], acc[b][z]);
  }

  // ---- backward, filter gradients: lanes are the F filters ---------------
  // grad of filter k at (fx, fy, z) = sum over outputs (i outer, j inner) of
  // input(i+fx, j+fy, z) * d(i, j, k): the order in which the plain loops
  // visit the input points. Rows (fx, fy, z) are independent sums.
  // A block holds the K rows fy = 0 .. K-1 of NC columns c = (fx, z). Input
  // point (i+fx, s, z) serves row fy at output (i, s - fy), so the block walks
  // the input rows s with one broadcast for K products; for every row j still
  // rises within i.
  static constexpr int32_t COLUMNS = K * D;  // c = z * K + fx
  static constexpr int32_t NC = LANE_GROUPS == 1 && SIXTEEN_VECTOR_REGISTERS ? 2 : 1;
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
  static void filterGradientBlock(const float* in, const float* transposed,
                                  GradientPair* const* grads, int32_t c0) {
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
        float lanes[F];
        for (int32_t g = 0; g < LANE_GROUPS; ++g) S::store(lanes + g * W, acc[c][fy][g]);
        for (int32_t k = 0; k < F; ++k) grads[k][at].grad = lanes[k];
      }
  }

  // Every row y of the input gradient, from the stored weights and the padded
  // next gradient.
  static void inputGradientRows(const float* const* filters, const float* padded,
                                float* inputGradient) {
    // Every weight stored W times over, in the order the input gradient takes
    // them: (fy, fx) of the term, then filter k, then depth z.
    alignas(32) float weights[K * K * F * D * W];
    for (int32_t fy = 0, e = 0; fy < K; ++fy)
      for (int32_t fx = 0; fx < K; ++fx)
        for (int32_t k = 0; k < F; ++k)
          for (int32_t z = 0; z < D; ++z, e += W)
            S::store(weights + e, S::set1(filters[k][(z * K + fy) * K + fx]));
    for (int32_t y = 0; y < IN_Y; ++y) {
      int32_t b = 0;
      for (; b + BACKWARD_BLOCKS <= IN_BLOCKS; b += BACKWARD_BLOCKS)
        inputGradientBlocks<BACKWARD_BLOCKS>(weights, padded, inputGradient, y, b);
      for (; b < IN_BLOCKS; ++b) inputGradientBlocks<1>(weights, padded, inputGradient, y, b);
    }
  }

  static void backward(const float* in, const float* const* filters, const float* nextGradient,
                       float* inputGradient, GradientPair* const* grads) {
    backwardWith<inputGradientRows>(in, filters, nextGradient, inputGradient, grads);
  }

  // The backward pass with another implementation of the input-gradient rows,
  // which reads `padded` as laid out here.
  template <void (*ROWS)(const float* const* filters, const float* padded, float* inputGradient)>
  static void backwardWith(const float* in, const float* const* filters, const float* nextGradient,
                           float* inputGradient, GradientPair* const* grads) {
    alignas(64) float padded[F * OUT_Y * PADDED_X];
    float transposed[OUT_X * OUT_Y * F];
    for (int32_t k = 0; k < F; ++k)
      for (int32_t j = 0; j < OUT_Y; ++j) {
        const float* src = nextGradient + (k * OUT_Y + j) * OUT_X;
        float* dst = padded + (k * OUT_Y + j) * PADDED_X;
        for (int32_t i = 0; i < K - 1; ++i) dst[i] = 0.0f;
        for (int32_t i = 0; i < OUT_X; ++i) dst[K - 1 + i] = src[i];
        for (int32_t i = 0; i < K - 1; ++i) dst[K - 1 + OUT_X + i] = 0.0f;
      }
    // transposed[(i * OUT_Y + j) * F + k] = d(i, j, k), W x W tiles at a time.
    for (int32_t j = 0; j < OUT_Y; ++j)
      for (int32_t b = 0; b * W < OUT_X; ++b) {
        const int32_t i0 = blockStart(b, W, OUT_X);
        for (int32_t g = 0; g < LANE_GROUPS; ++g) {
          V tile[W];
          for (int32_t q = 0; q < W; ++q)
            tile[q] = S::load(nextGradient + ((g * W + q) * OUT_Y + j) * OUT_X + i0);
          S::transpose(tile);
          for (int32_t q = 0; q < W; ++q)
            S::store(transposed + ((i0 + q) * OUT_Y + j) * F + g * W, tile[q]);
        }
      }

    ROWS(filters, padded, inputGradient);

    int32_t c0 = 0;
    for (; c0 + NC <= COLUMNS; c0 += NC) filterGradientBlock<NC>(in, transposed, grads, c0);
    for (; c0 < COLUMNS; ++c0) filterGradientBlock<1>(in, transposed, grads, c0);
  }
};

template <class S>
struct ElementKernels {
  using V = typename S::V;
  static constexpr int32_t W = S::W;

  static void reluForward(const float* in, float* out, int32_t count) {
    int32_t e = 0;
    for (; e + W <= count; e += W) S::store(out + e, S::relu(S::load(in + e)));
    for (; e < count; ++e) out[e] = 0.0f > in[e] ? 0.0f : in[e];
  }

  static void reluBackward(const float* in, const float* next, float* gradient, int32_t count) {
    int32_t e = 0;
    for (; e + W <= count; e += W)
      S::store(gradient + e, S::reluGradient(S::load(in + e), S::load(next + e)));
    for (; e < count; ++e) gradient[e] = in[e] < 0.0f ? 0.0f : next[e];
  }

  // Window 2, stride 2: output (x, y) is the maximum of input (2x, 2y),
  // (2x, 2y+1), (2x+1, 2y), (2x+1, 2y+1), taken in that order.
  static void maxPoolForward(const float* in, float* out, int32_t outX, int32_t outY,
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

  // Each input point lies in exactly one window: gradient = +0 + e * next,
  // e = 1 where the input equals its window's maximum, else 0.
  static void maxPoolBackward(const float* in, const float* out, const float* next, float* gradient,
                              int32_t outX, int32_t outY, int32_t depth) {
    const int32_t inX = 2 * outX, inY = 2 * outY;
    for (int32_t z = 0; z < depth; ++z)
      for (int32_t y = 0; y < inY; ++y) {
        const float* src = in + (z * inY + y) * inX;
        const float* o = out + (z * outY + y / 2) * outX;
        const float* d = next + (z * outY + y / 2) * outX;
        float* dst = gradient + (z * inY + y) * inX;
        if (outX < W) {
          for (int32_t x = 0; x < inX; ++x) {
            const float e = src[x] == o[x / 2] ? 1.0f : 0.0f;
            dst[x] = 0.0f + e * d[x / 2];
          }
          continue;
        }
        for (int32_t b = 0; b * W < outX; ++b) {
          const int32_t x0 = blockStart(b, W, outX);  // W outputs, 2W inputs
          const V ov = S::load(o + x0), dv = S::load(d + x0);
          const V lowE = S::equalAsOne(S::load(src + 2 * x0), S::duplicateLow(ov));
          const V highE = S::equalAsOne(S::load(src + 2 * x0 + W), S::duplicateHigh(ov));
          S::store(dst + 2 * x0, S::add(S::zero(), S::mul(lowE, S::duplicateLow(dv))));
          S::store(dst + 2 * x0 + W, S::add(S::zero(), S::mul(highE, S::duplicateHigh(dv))));
        }
      }
  }

  // Latency-bound chains: up to eight outputs' sums advance side by side,
  // each in its own register. Input value (i, j, k) is at in + i * si + j * sj
  // + k * sk.
  // Pairing the chains into vectors would need a gather of their weights per
  // term, slower than the scalar chains themselves.
  template <int32_t C>
  NN_NO_SLP static void denseChains(const float* in, int32_t si, int32_t sj, int32_t sk,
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
  // Pair p's products are at products + 2 * p * n, interleaved; an odd last
  // output's at products + 2 * (C / 2) * n.
  static constexpr int32_t MAX_PRODUCTS = 8192;

  template <int32_t C>
  NN_NO_SLP static void productChains(const float* products, int32_t inX, int32_t inY, int32_t inZ,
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

  static void denseForward(const float* in, int32_t inX, int32_t inY, int32_t inZ,
                           const float* weights, int32_t outputs, float* sums) {
    const int32_t n = inX * inY * inZ;
    if (n < W || static_cast<int64_t>(n) * minOf(8, outputs) > MAX_PRODUCTS) {
      denseForwardDirect(in, inX, inY, inZ, weights, outputs, sums);
      return;
    }
    alignas(32) float products[MAX_PRODUCTS];
    for (int32_t n0 = 0; n0 < outputs; n0 += 8) {
      const int32_t c = minOf(8, outputs - n0);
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
      switch (c) {
        case 1:
          productChains<1>(products, inX, inY, inZ, sums + n0);
          break;
        case 2:
          productChains<2>(products, inX, inY, inZ, sums + n0);
          break;
        case 3:
          productChains<3>(products, inX, inY, inZ, sums + n0);
          break;
        case 4:
          productChains<4>(products, inX, inY, inZ, sums + n0);
          break;
        case 5:
          productChains<5>(products, inX, inY, inZ, sums + n0);
          break;
        case 6:
          productChains<6>(products, inX, inY, inZ, sums + n0);
          break;
        case 7:
          productChains<7>(products, inX, inY, inZ, sums + n0);
          break;
        default:
          productChains<8>(products, inX, inY, inZ, sums + n0);
          break;
      }
    }
  }

  // Inputs up to this many are first copied in the order the sums take them,
  // which leaves more of the first-level cache to the weight rows that the
  // chains read across (the group network: 1568 inputs, 31 KB of weights).
  static constexpr int32_t ORDERED_INPUTS = 2048;

  static void denseForwardDirect(const float* in, int32_t inX, int32_t inY, int32_t inZ,
                                 const float* weights, int32_t outputs, float* sums) {
    const int32_t n = inX * inY * inZ;
    float ordered[ORDERED_INPUTS];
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
    for (int32_t n0 = 0; n0 < outputs; n0 += 8) {
      const float* rows = weights + n0 * n;
      switch (minOf(8, outputs - n0)) {
        case 1:
          denseChains<1>(v, si, sj, sk, inX, inY, inZ, rows, sums + n0);
          break;
        case 2:
          denseChains<2>(v, si, sj, sk, inX, inY, inZ, rows, sums + n0);
          break;
        case 3:
          denseChains<3>(v, si, sj, sk, inX, inY, inZ, rows, sums + n0);
          break;
        case 4:
          denseChains<4>(v, si, sj, sk, inX, inY, inZ, rows, sums + n0);
          break;
        case 5:
          denseChains<5>(v, si, sj, sk, inX, inY, inZ, rows, sums + n0);
          break;
        case 6:
          denseChains<6>(v, si, sj, sk, inX, inY, inZ, rows, sums + n0);
          break;
        case 7:
          denseChains<7>(v, si, sj, sk, inX, inY, inZ, rows, sums + n0);
          break;
        default:
          denseChains<8>(v, si, sj, sk, inX, inY, inZ, rows, sums + n0);
          break;
      }
    }
  }

  static void denseBackward(const float* weights, int32_t inputs, int32_t outputs, const float* g,
                            float* gradient) {
    int32_t m = 0;
    for (; m + W <= inputs; m += W) {
      V acc = S::zero();
      for (int32_t q = 0; q < outputs; ++q)
        acc = S::add(acc, S::mul(S::load(weights + q * inputs + m), S::set1(g[q])));
      S::store(gradient + m, acc);
    }
    for (; m < inputs; ++m) {
      float acc = 0.0f;
      for (int32_t q = 0; q < outputs; ++q) acc = acc + weights[q * inputs + m] * g[q];
      gradient[m] = acc;
    }
  }

  static void denseUpdate(const float* in, float* weights, int32_t inputs, int32_t outputs,
                          const float* step) {
    const V decay = S::set1(DECAY_FACTOR);
    for (int32_t q = 0; q < outputs; ++q) {
      float* row = weights + q * inputs;
      const V t0 = S::set1(step[q]);
      int32_t m = 0;
      for (; m + W <= inputs; m += W) {
        const V w = S::load(row + m);
        const V t = S::mul(t0, S::load(in + m));
        S::store(row + m, S::sub(w, S::add(t, S::mul(w, decay))));
      }
      for (; m < inputs; ++m) {
        const float t = step[q] * in[m];
        const float u = row[m] * DECAY_FACTOR;
        row[m] = row[m] - (t + u);
      }
    }
  }
};

template <class S>
struct GroupConvolution {
  using Conv = ConvolutionKernels<S, FAST_CONV_INPUT_X, FAST_CONV_INPUT_Y, FAST_CONV_DEPTH,
                                  FAST_CONV_KERNEL, FAST_CONV_FILTERS>;
  static void forwardThenRelu(const float* in, const float* const* filters, float* out,
                              float* reluOut) {
    Conv::forward(in, filters, out);
    constexpr int32_t COUNT = Conv::PLANE * FAST_CONV_FILTERS;
    static_assert(COUNT % S::W == 0);
    for (int32_t e = 0; e < COUNT; e += S::W) S::store(reluOut + e, S::relu(S::load(out + e)));
  }
};

template <class S>
KernelTable makeKernelTable() {
  using G = GroupConvolution<S>;
  using E = ElementKernels<S>;
  KernelTable t;
  t.convolutionForward = G::Conv::forward;
  t.convolutionReluForward = G::forwardThenRelu;
  t.convolutionBackward = G::Conv::backward;
  t.reluForward = E::reluForward;
  t.reluBackward = E::reluBackward;
  t.maxPoolForward = E::maxPoolForward;
  t.maxPoolBackward = E::maxPoolBackward;
  t.denseForward = E::denseForward;
  t.denseBackward = E::denseBackward;
  t.denseUpdate = E::denseUpdate;
  return t;
}

}  // namespace
