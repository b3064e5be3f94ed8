// The convolution's heaviest loops of the group network's first layer for
// SSE2 on 32-bit x86, which has eight vector registers, written as inline
// assembly: the general kernels' sums and their operands do not fit there, and
// every spill costs a store and a load per term. Every sum takes its terms in
// the order of the plain loops, one rounded product and one rounded add each.
//
// Forward: lanes are four neighbouring outputs of one filter, in storage
// order; every output row is seven whole vectors, so no vector runs over a
// row end. A block is two output vectors of two filters: four sums, the two
// input vectors, a weight and a product, all eight registers. The weights are
// stored four times over, so that each is one plain load, and copied in a
// register before their first product (SSE2 multiplies in place). Every
// output sums its 75 terms in the order i, j, then z innermost.
//
// Include this only from the SSE2 variant's file, after its vector header.
#pragma once

#include "engine/architecture.h"

#if NN_I386

#include <cstdint>

#include "engine/fast/kernel_support.h"

namespace {

struct I386Sse2ConvolutionForward {
  using G = GroupConvolution;
  static constexpr int32_t IN_X = G::IN_X, IN_Y = G::IN_Y, D = G::DEPTH, K = G::KERNEL,
                           F = G::FILTERS, W = 4;
  static constexpr int32_t OUT_X = G::OUT_X, OUT_Y = G::OUT_Y;
  static constexpr int32_t PLANE = OUT_X * OUT_Y;  // 784 outputs, 196 vectors
  static constexpr int32_t VECTORS = PLANE / W;
  static constexpr int32_t PAIRS = VECTORS / 2;   // blocks of two output vectors
  static constexpr int32_t FILTER_PAIRS = F / 2;  // blocks of two filters
  static constexpr int32_t TERMS = G::TERMS;

  // The byte offsets written into the assembly below.
  static_assert(OUT_X % W == 0, "no vector runs over a row end");
  static_assert(VECTORS % 2 == 0 && F % 2 == 0);
  static_assert(IN_X * IN_Y * 4 == 4096, "input plane stride");
  static_assert(IN_X * 4 == 128, "input row stride");
  static_assert(PLANE * 4 == 3136, "output plane stride");
  static_assert(W * 4 == 16, "next output vector");
  static_assert(F * W * 4 == 128 && K * D * F * W * 4 == 1920, "stored weights per term and per i");
  static_assert(K == 5 && D == 3, "term loops");

// clang-format off
// Sums: xmm0, xmm1 filter 0 of the two vectors; xmm2, xmm3 filter 1. Input
// vectors xmm4, xmm5; weight xmm6; product xmm7 (the second product goes into
// the weight's register).
#define NN_SSE2_FILTER(t, c, a0, a1)            \
  "movaps " #t "*128+" #c "*16(%[w]), %%xmm6\n\t" \
  "movaps %%xmm6, %%xmm7\n\t"                   \
  "mulps %%xmm4, %%xmm7\n\t"                    \
  "addps %%xmm7, %%xmm" #a0 "\n\t"              \
  "mulps %%xmm5, %%xmm6\n\t"                    \
  "addps %%xmm6, %%xmm" #a1 "\n\t"
// Term t = 3j + z of the current i; p0 and p1 already include i.
#define NN_SSE2_TERM(j, z, t)                              \
  "movups " #z "*4096+" #j "*128(%[p0]), %%xmm4\n\t"       \
  "movups " #z "*4096+" #j "*128(%[p1]), %%xmm5\n\t"       \
  NN_SSE2_FILTER(t, 0, 0, 1)                               \
  NN_SSE2_FILTER(t, 1, 2, 3)
#define NN_SSE2_ROW(j, t0, t1, t2) \
  NN_SSE2_TERM(j, 0, t0)           \
  NN_SSE2_TERM(j, 1, t1)           \
  NN_SSE2_TERM(j, 2, t2)
// Sum of filter c, vector r at out + c * 3136 + r * 16.
#define NN_SSE2_STORE                   \
  "movups %%xmm0, (%[out])\n\t"         \
  "movups %%xmm1, 16(%[out])\n\t"       \
  "movups %%xmm2, 3136(%[out])\n\t"     \
  "movups %%xmm3, 3136+16(%[out])\n\t"
// With the rectifier, each sum is stored again, as max(+0, sum), `relu`
// bytes further on; MAXPS gives its source operand (the sum) unless the
// destination (+0) is greater, which keeps -0 and NaN.
#define NN_SSE2_RELU_ONE(a, at)                   \
  "xorps %%xmm6, %%xmm6\n\t"                      \
  "maxps %%xmm" #a ", %%xmm6\n\t"                 \
  "movups %%xmm6, " #at "(%[out],%[relu])\n\t"
#define NN_SSE2_STORE_RELU      \
  NN_SSE2_STORE                 \
  NN_SSE2_RELU_ONE(0, 0)        \
  NN_SSE2_RELU_ONE(1, 16)       \
  NN_SSE2_RELU_ONE(2, 3136)     \
  NN_SSE2_RELU_ONE(3, 3136+16)
// The loop over i (five times); the j and z of each i are unrolled.
#define NN_SSE2_KERNEL(STORE)                                       \
  "xorps %%xmm0, %%xmm0\n\t"                                        \
  "xorps %%xmm1, %%xmm1\n\t"                                        \
  "xorps %%xmm2, %%xmm2\n\t"                                        \
  "xorps %%xmm3, %%xmm3\n\t"                                        \
  "mov $5, %[i]\n"                                                  \
  "1:\n\t"                                                          \
  NN_SSE2_ROW(0, 0, 1, 2)                                           \
  NN_SSE2_ROW(1, 3, 4, 5)                                           \
  NN_SSE2_ROW(2, 6, 7, 8)                                           \
  NN_SSE2_ROW(3, 9, 10, 11)                                         \
  NN_SSE2_ROW(4, 12, 13, 14)                                        \
  "add $4, %[p0]\n\t"                                               \
  "add $4, %[p1]\n\t"                                               \
  "add $1920, %[w]\n\t"                                             \
  "dec %[i]\n\t"                                                    \
  "jnz 1b\n\t"                                                      \
  STORE
#define NN_SSE2_ASM(STORE)                                                                    \
  __asm__ volatile(NN_SSE2_KERNEL(STORE)                                                      \
                   : [p0] "+r"(p0), [p1] "+r"(p1), [w] "+r"(w), [i] "=&r"(i)                  \
                   : [out] "r"(out), [relu] "r"(relu)                                         \
                   : "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", \
                     "xmm7")
  // clang-format on

  // One block: the output vectors read from p0 and p1, stored at out and out
  // + 16 bytes, of two filters whose stored weights start at w (16-byte
  // aligned). With RELU the rectified sums also go `relu` bytes after the
  // sums.
  template <bool RELU>
  __attribute__((noinline)) static void block(const float* p0, const float* p1, const float* w,
                                              float* out, int32_t relu) {
    int32_t i;
    if constexpr (RELU)
      NN_SSE2_ASM(NN_SSE2_STORE_RELU);
    else
      NN_SSE2_ASM(NN_SSE2_STORE);
  }

  // The input point of output vector v's first lane, for term (0, 0, 0).
  static const float* origin(const float* in, int32_t v) {
    const int32_t p = v * W;
    return in + (p / OUT_X) * IN_X + p % OUT_X;
  }

  template <bool RELU>
  static void run(const float* in, const float* const* filters, float* out, float* reluOut) {
    // Byte distance from a sum to its rectified copy; only read when RELU.
    const int32_t relu = RELU ? static_cast<int32_t>(reinterpret_cast<uintptr_t>(reluOut) -
                                                     reinterpret_cast<uintptr_t>(out))
                              : 0;
    alignas(64) float packed[TERMS * F];
    packTermWeights(filters, packed);
    // Every packed weight four times over: stored[(t * F + k) * W + lane].
    alignas(64) float stored[TERMS * F * W];
    for (int32_t e = 0; e < TERMS * F; ++e)
      for (int32_t lane = 0; lane < W; ++lane) stored[e * W + lane] = packed[e];
    for (int32_t u = 0; u < PAIRS; ++u) {
      const int32_t v = 2 * u;
      for (int32_t c = 0; c < FILTER_PAIRS; ++c)
        block<RELU>(origin(in, v), origin(in, v + 1), stored + 2 * c * W,
                    out + 2 * c * PLANE + v * W, relu);
    }
  }

  static void forward(const float* in, const float* const* filters, float* out) {
    run<false>(in, filters, out, nullptr);
  }
  static void forwardWithRelu(const float* in, const float* const* filters, float* out,
                              float* reluOut) {
    run<true>(in, filters, out, reluOut);
  }
};

// ---- input gradient -------------------------------------------------------
// Lanes are 4 neighbouring input x; one row y is 8 vectors (x = 0..31) of 3
// depths: 24 sums, in six passes of four. Each term (a, j, k) multiplies the
// next gradient d(i, j, k) of a vector (i = x - 4 + a) by the weight of each
// depth, stored four times over. Four passes take two vectors of depths 0 and
// 1 each (both gradient vectors and the weight in registers); two take four
// vectors of depth 2 (the weight in a register). The terms of every sum come
// in the order i (that is, a), then j, then k innermost, as in the plain
// loops.
//
// The next gradient is laid out in blocks: for each row (j, k) and each
// vector b of input x, the 8 values d(4b - 4 .. 4b + 3) that its five shifts
// read, zeros outside the row, 32 bytes on a 32-byte boundary: a load of any
// shift stays within one 64-byte line.
// clang-format off
#define NN_SSE2_G_PAIR(k)                              \
  "movups " #k "*7168(%[d]), %%xmm4\n\t"               \
  "movups " #k "*7168+32(%[d]), %%xmm5\n\t"            \
  "movaps " #k "*48(%[w]), %%xmm6\n\t"                 \
  "movaps %%xmm6, %%xmm7\n\t"                          \
  "mulps %%xmm4, %%xmm7\n\t"                           \
  "addps %%xmm7, %%xmm0\n\t"                           \
  "mulps %%xmm5, %%xmm6\n\t"                           \
  "addps %%xmm6, %%xmm1\n\t"                           \
  "movaps " #k "*48+16(%[w]), %%xmm6\n\t"              \
  "movaps %%xmm6, %%xmm7\n\t"                          \
  "mulps %%xmm4, %%xmm7\n\t"                           \
  "addps %%xmm7, %%xmm2\n\t"                           \
  "mulps %%xmm5, %%xmm6\n\t"                           \
  "addps %%xmm6, %%xmm3\n\t"
#define NN_SSE2_G_QUAD_ONE(k, b, a)                    \
  "movups " #k "*7168+" #b "*32(%[d]), %%xmm7\n\t"     \
  "mulps %%xmm6, %%xmm7\n\t"                           \
  "addps %%xmm7, %%xmm" #a "\n\t"
#define NN_SSE2_G_QUAD(k)                              \
  "movaps " #k "*48+32(%[w]), %%xmm6\n\t"              \
  NN_SSE2_G_QUAD_ONE(k, 0, 0)                          \
  NN_SSE2_G_QUAD_ONE(k, 1, 1)                          \
  NN_SSE2_G_QUAD_ONE(k, 2, 2)                          \
  NN_SSE2_G_QUAD_ONE(k, 3, 3)
// Pairs: sum 2z + b is vector b of depth z. Quad: sum b is vector b.
#define NN_SSE2_G_STORE_PAIR               \
  "movups %%xmm0, (%[d])\n\t"              \
  "movups %%xmm1, 16(%[d])\n\t"            \
  "movups %%xmm2, 4096(%[d])\n\t"          \
  "movups %%xmm3, 4096+16(%[d])\n\t"
#define NN_SSE2_G_STORE_QUAD               \
  "movups %%xmm0, (%[d])\n\t"              \
  "movups %%xmm1, 16(%[d])\n\t"            \
  "movups %%xmm2, 32(%[d])\n\t"            \
  "movups %%xmm3, 48(%[d])\n\t"
// The columns a (five) outer, the rows j inner, the filters k unrolled; the
// sums are stored through `out` once both loops are done.
#define NN_SSE2_G_KERNEL(TERM, STORE)                                                     \
  "xorps %%xmm0, %%xmm0\n\t"                                                              \
  "xorps %%xmm1, %%xmm1\n\t"                                                              \
  "xorps %%xmm2, %%xmm2\n\t"                                                              \
  "xorps %%xmm3, %%xmm3\n\t"                                                              \
  "movl $5, %[columns]\n"                                                                 \
  "1:\n\t"                                                                                \
  "mov %[da], %[d]\n\t"                                                                   \
  "mov %[wa], %[w]\n\t"                                                                   \
  "mov %[rowsOfJ], %[rowCount]\n"                                                         \
  "2:\n\t"                                                                                \
  TERM(0) TERM(1) TERM(2) TERM(3) TERM(4) TERM(5) TERM(6) TERM(7)                         \
  "add $256, %[d]\n\t"                                                                    \
  "sub $1920, %[w]\n\t"                                                                   \
  "dec %[rowCount]\n\t"                                                                   \
  "jnz 2b\n\t"                                                                            \
  "add $4, %[da]\n\t"                                                                     \
  "sub $384, %[wa]\n\t"                                                                   \
  "decl %[columns]\n\t"                                                                   \
  "jnz 1b\n\t"                                                                            \
  "mov %[out], %[d]\n\t"                                                                  \
  STORE
#define NN_SSE2_G_ASM(TERM, STORE)                                                          \
  __asm__ volatile(NN_SSE2_G_KERNEL(TERM, STORE)                                            \
                   : [da] "+r"(d), [wa] "+r"(w), [rowCount] "=&r"(rowCount), [d] "=&r"(dj), \
                     [w] "=&r"(wj), [columns] "=m"(columns)                                 \
                   : [rowsOfJ] "m"(rowsOfJ), [out] "m"(out)                                 \
                   : "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5",      \
                     "xmm6", "xmm7")

// ---- filter gradients ------------------------------------------------------
// grad of filter k at (fx, fy, z) = sum over outputs (i outer, j inner) of
// input(i + fx, j + fy, z) * d(i, j, k). Lanes are four filters; a block is
// one row fy of two columns c = (fx, z), for both groups of four filters:
// four sums, the two input values broadcast, the gradient vector and a
// product. The next gradient is read transposed, d(i, j, 0..7) at
// transposed + (i * OUT_Y + j) * 8, so one pointer runs through all outputs
// in the order the sums take them.
#define NN_SSE2_F_GROUP(q, g, a0, a1)          \
  "movaps " #q "*32+" #g "*16(%[d]), %%xmm6\n\t" \
  "movaps %%xmm6, %%xmm7\n\t"                  \
  "mulps %%xmm4, %%xmm7\n\t"                   \
  "addps %%xmm7, %%xmm" #a0 "\n\t"             \
  "mulps %%xmm5, %%xmm6\n\t"                   \
  "addps %%xmm6, %%xmm" #a1 "\n\t"
#define NN_SSE2_F_GROUP_SINGLE(q, g, a0)       \
  "movaps " #q "*32+" #g "*16(%[d]), %%xmm6\n\t" \
  "mulps %%xmm4, %%xmm6\n\t"                   \
  "addps %%xmm6, %%xmm" #a0 "\n\t"
// Output j + q of the current i: input row j + q + fy, 128 bytes a row.
#define NN_SSE2_F_STEP(q)                                        \
  "movss " #q "*128(%[p0]), %%xmm4\n\t"                          \
  "shufps $0, %%xmm4, %%xmm4\n\t"                                \
  "movss " #q "*128(%[p1]), %%xmm5\n\t"                          \
  "shufps $0, %%xmm5, %%xmm5\n\t"                                \
  NN_SSE2_F_GROUP(q, 0, 0, 1)                                    \
  NN_SSE2_F_GROUP(q, 1, 2, 3)
#define NN_SSE2_F_STEP_SINGLE(q)                                 \
  "movss " #q "*128(%[p0]), %%xmm4\n\t"                          \
  "shufps $0, %%xmm4, %%xmm4\n\t"                                \
  NN_SSE2_F_GROUP_SINGLE(q, 0, 0)                                \
  NN_SSE2_F_GROUP_SINGLE(q, 1, 2)
// Sums: xmm0, xmm2 column 0 (filters 0-3, 4-7); xmm1, xmm3 column 1. The
// outputs i outer (28), j inner (28, four at a time).
#define NN_SSE2_F_KERNEL(STEP)                                            \
  "xorps %%xmm0, %%xmm0\n\t"                                              \
  "xorps %%xmm1, %%xmm1\n\t"                                              \
  "xorps %%xmm2, %%xmm2\n\t"                                              \
  "xorps %%xmm3, %%xmm3\n\t"                                              \
  "movl $28, %[columns]\n"                                                \
  "1:\n\t"                                                                \
  "mov $7, %[rowCount]\n"                                                 \
  "2:\n\t"                                                                \
  STEP(0) STEP(1) STEP(2) STEP(3)                                         \
  "add $512, %[p0]\n\t"                                                   \
  "add $512, %[p1]\n\t"                                                   \
  "add $128, %[d]\n\t"                                                    \
  "dec %[rowCount]\n\t"                                                   \
  "jnz 2b\n\t"                                                            \
  "sub $3580, %[p0]\n\t"                                                  \
  "sub $3580, %[p1]\n\t"                                                  \
  "decl %[columns]\n\t"                                                   \
  "jnz 1b\n\t"                                                            \
  "mov %[sums], %[d]\n\t"                                                 \
  "movups %%xmm0, (%[d])\n\t"                                             \
  "movups %%xmm1, 16(%[d])\n\t"                                           \
  "movups %%xmm2, 32(%[d])\n\t"                                           \
  "movups %%xmm3, 48(%[d])\n\t"
#define NN_SSE2_F_ASM(STEP)                                                                  \
  __asm__ volatile(NN_SSE2_F_KERNEL(STEP)                                                    \
                   : [p0] "+r"(p0), [p1] "+r"(p1), [d] "+r"(d), [rowCount] "=&r"(rowCount), \
                     [columns] "=m"(columns)                                                 \
                   : [sums] "m"(sums)                                                        \
                   : "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5",       \
                     "xmm6", "xmm7")
// clang-format on

struct I386Sse2Backward {
  using G = GroupConvolution;
  static constexpr int32_t IN_X = G::IN_X, IN_Y = G::IN_Y, D = G::DEPTH, K = G::KERNEL,
                           F = G::FILTERS, W = 4;
  static constexpr int32_t OUT_X = G::OUT_X, OUT_Y = G::OUT_Y;
  static constexpr int32_t VECTORS = IN_X / W;  // per input row
  static constexpr int32_t SLOT = 8;            // floats per block
  static constexpr int32_t BLOCKED_ROW = VECTORS * SLOT;
  static constexpr int32_t BLOCKED_FLOATS = F * OUT_Y * BLOCKED_ROW;
  static constexpr int32_t COLUMNS = K * D;  // c = z * K + fx
  // The byte offsets written into the assembly above.
  static_assert(SLOT == W + K - 1, "a block holds what the five shifts read");
  static_assert(OUT_Y * BLOCKED_ROW * 4 == 7168, "blocked plane stride (per k)");
  static_assert(BLOCKED_ROW * 4 == 256 && SLOT * 4 == 32, "blocked row and block strides");
  static_assert(D * W * 4 == 48, "stored weights per filter");
  static_assert(K * F * D * W * 4 == 1920, "stored weights per fy");
  static_assert(F * D * W * 4 == 384, "stored weights per fx");
  static_assert(IN_X * IN_Y * 4 == 4096 && IN_X == VECTORS * W, "input gradient planes and rows");
  static_assert(F == 2 * W && D == 3 && VECTORS == 8, "unrolled terms and passes");
  static_assert(IN_X * 4 == 128 && OUT_Y % 4 == 0 && OUT_Y * IN_X * 4 - 4 == 3580,
                "filter gradients: input rows, four outputs a step, the next i");
  static_assert(F * 4 * 4 == 128, "filter gradients: four transposed outputs a step");

  // blocked[((k * OUT_Y + j) * VECTORS + b) * SLOT + t] = d(4b - 4 + t, j, k),
  // 0 outside the row.
  static void layOut(const float* nextGradient, float* blocked) {
    const __m128 zero = _mm_setzero_ps();
    for (int32_t r = 0; r < F * OUT_Y; ++r) {
      const float* src = nextGradient + r * OUT_X;
      float* dst = blocked + r * BLOCKED_ROW;
      _mm_store_ps(dst, zero);
      for (int32_t q = 0; q < OUT_X / W; ++q) {
        const __m128 v = _mm_loadu_ps(src + q * W);
        _mm_store_ps(dst + q * SLOT + W, v);
        _mm_store_ps(dst + (q + 1) * SLOT, v);
      }
      _mm_store_ps(dst + (VECTORS - 1) * SLOT + W, zero);
    }
  }

  // One pass over row y: d is the blocked gradient of a = 0, k = 0 at the
  // pass's first vector, w the stored weights of fx = K - 1 and the first
  // row's fy.
  template <bool QUAD>
  __attribute__((noinline)) static void pass(const float* d, const float* w, int32_t rowsOfJ,
                                             float* out) {
    int32_t rowCount, columns;
    const float *dj, *wj;
    if constexpr (QUAD)
      NN_SSE2_G_ASM(NN_SSE2_G_QUAD, NN_SSE2_G_STORE_QUAD);
    else
      NN_SSE2_G_ASM(NN_SSE2_G_PAIR, NN_SSE2_G_STORE_PAIR);
  }

  static void rows(const float* const* filters, const float* blocked, float* inputGradient) {
    // The weights in the order the terms take them, (fy, fx), filter k, depth
    // z, each four times over.
    alignas(64) float weights[K * K * F * D * W];
    forEachGradientWeight(filters, [&](int32_t e, float w) {
      for (int32_t lane = 0; lane < W; ++lane) weights[e * W + lane] = w;
    });
    for (int32_t y = 0; y < IN_Y; ++y) {
      const OutputRows outputs = outputRowsOf(y);
      const int32_t minJ = outputs.first;
      const int32_t rowsOfJ = outputs.count;
      const float* d = blocked + minJ * BLOCKED_ROW;                    // a = 0, k = 0
      const float* w = weights + ((y - minJ) * K + K - 1) * F * D * W;  // fx = K - 1
      float* out = inputGradient + y * IN_X;
      for (int32_t b = 0; b < VECTORS; b += 2)  // vectors b, b + 1; depths 0, 1
        pass<false>(d + b * SLOT, w, rowsOfJ, out + b * W);
      for (int32_t b = 0; b < VECTORS; b += 4)  // vectors b .. b + 3; depth 2
        pass<true>(d + b * SLOT, w, rowsOfJ, out + 2 * IN_X * IN_Y + b * W);
    }
  }

  // One row fy of columns c0 and c1 (PAIR) or of c0 alone: p0 and p1 point at
  // input (fx, fy, z) of each column, d at the transposed gradient's start.
  // sums[16]: column 0 filters 0-3, column 1 filters 0-3, column 0 filters
  // 4-7, column 1 filters 4-7.
  template <bool PAIR>
  __attribute__((noinline)) static void filterBlock(const float* p0, const float* p1,
                                                    const float* d, float* sums) {
    int32_t rowCount, columns;
    if constexpr (PAIR)
      NN_SSE2_F_ASM(NN_SSE2_F_STEP);
    else
      NN_SSE2_F_ASM(NN_SSE2_F_STEP_SINGLE);
  }

  static void filterGradients(const float* in, const float* transposed,
                              GradientPair* const* grads) {
    auto point = [&](int32_t c, int32_t fy) { return in + ((c / K) * IN_Y + fy) * IN_X + c % K; };
    auto store = [&](int32_t c, int32_t fy, const float* lanes) {
      const int32_t at = ((c / K) * K + fy) * K + c % K;  // (z * K + fy) * K + fx
      for (int32_t k = 0; k < F; ++k) grads[k][at].grad = lanes[(k / W) * 2 * W + k % W];
    };
    alignas(64) float sums[4 * W];
    for (int32_t fy = 0; fy < K; ++fy) {
      int32_t c = 0;
      for (; c + 2 <= COLUMNS; c += 2) {
        filterBlock<true>(point(c, fy), point(c + 1, fy), transposed, sums);
        store(c, fy, sums);
        store(c + 1, fy, sums + W);
      }
      if (c < COLUMNS) {
        filterBlock<false>(point(c, fy), point(c, fy), transposed, sums);
        store(c, fy, sums);
      }
    }
  }
};

#undef NN_SSE2_FILTER
#undef NN_SSE2_TERM
#undef NN_SSE2_ROW
#undef NN_SSE2_STORE
#undef NN_SSE2_RELU_ONE
#undef NN_SSE2_STORE_RELU
#undef NN_SSE2_KERNEL
#undef NN_SSE2_ASM
#undef NN_SSE2_G_PAIR
#undef NN_SSE2_G_QUAD_ONE
#undef NN_SSE2_G_QUAD
#undef NN_SSE2_G_STORE_PAIR
#undef NN_SSE2_G_STORE_QUAD
#undef NN_SSE2_G_KERNEL
#undef NN_SSE2_G_ASM
#undef NN_SSE2_F_GROUP
#undef NN_SSE2_F_GROUP_SINGLE
#undef NN_SSE2_F_STEP
#undef NN_SSE2_F_STEP_SINGLE
#undef NN_SSE2_F_KERNEL
#undef NN_SSE2_F_ASM

}  // namespace

#endif
