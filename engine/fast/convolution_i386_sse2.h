// The convolution forward pass of the group network's first layer for SSE2 on
// 32-bit x86, which has eight vector registers, written as inline assembly:
// the general kernel's eight sums and their operands do not fit there, and
// every spill costs a store and a load per term.
//
// Lanes are four neighbouring outputs of one filter, in storage order; every
// output row is seven whole vectors, so no vector runs over a row end. A block
// is two output vectors of two filters: four sums, the two input vectors, a
// weight and a product, all eight registers. The weights are stored four
// times over, so that each is one plain load, and copied in a register before
// their first product (SSE2 multiplies in place). Every output sums its 75
// terms in the order i, j, then z innermost, one rounded product and one
// rounded add each, exactly like the plain loops.
//
// Include this only from the SSE2 variant's file, after its vector header.
#pragma once

#if defined(__i386__) && defined(__GNUC__)
#define NN_I386_SSE2_CONVOLUTION 1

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
    float packed[TERMS * F];
    packTermWeights(filters, packed);
    // Every packed weight four times over: stored[(t * F + k) * W + lane].
    alignas(16) float stored[TERMS * F * W];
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

#undef NN_SSE2_FILTER
#undef NN_SSE2_TERM
#undef NN_SSE2_ROW
#undef NN_SSE2_STORE
#undef NN_SSE2_RELU_ONE
#undef NN_SSE2_STORE_RELU
#undef NN_SSE2_KERNEL
#undef NN_SSE2_ASM

}  // namespace

#endif
