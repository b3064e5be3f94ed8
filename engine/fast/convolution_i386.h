// The convolution's heaviest loops of the group network's first layer on
// 32-bit x86, which has eight vector registers, written as inline assembly:
// compilers spill a sum or an operand in these loops, and every spill costs a
// store and a load per term. One text serves the AVX2 and the SSE2 variants
// through the instruction forms of convolution_asm.h (eight lanes or four;
// the weights broadcast from one float or stored once a lane); every sum
// takes its terms in the order of the plain loops, one rounded product and
// one rounded add each.
//
// Forward: lanes are neighbouring outputs of one filter, in storage order (an
// eight-lane vector may run over a row end). A block is 2 output vectors by 2
// filters: four sums, the two input vectors, a weight and a product, all
// eight registers. Per term that is four loads (two input vectors, two
// weights) for four products and four sums, which the two load ports of
// these processors keep up with. Every output sums its 75 terms in the order
// i, j, then z innermost.
//
// Include this only from a variant's file, after its vector header.
#pragma once

#include "engine/architecture.h"

#if NN_I386

#include <cstdint>

#include "engine/fast/convolution_asm.h"

// clang-format off
// Input vector r of term (i, j, z): p0 and p1 already include i (4 bytes per
// i, or 32 in the seam table).
#define NN_I386_LOAD(p, r, z, j) NN_ASM_LOAD(#z "*4096+" #j "*128(%[" #p "])", r)
#define NN_I386_LOAD_SEAM(p, r, z, j) NN_ASM_LOAD_ALIGNED(#z "*4960+" #j "*160(%[" #p "])", r)
// Sums: 0, 1 filter 0 of the two vectors; 2, 3 filter 1. Input vectors 4, 5;
// weight 6; product 7 (the second product goes into the weight's register).
#define NN_I386_FILTER(t, c, a0, a1)                                                    \
  NN_ASM_WEIGHT(#t "*8*" NN_ASM_WEIGHT_BYTES "+" #c "*" NN_ASM_WEIGHT_BYTES "(%[w])", 6) \
  NN_ASM_MULADD(4, 6, 7, a0)                                                            \
  NN_ASM_MULADD_INTO(5, 6, a1)
// Term t = 3j + z of the current i.
#define NN_I386_TERM(LOAD0, LOAD1, j, z, t) \
  LOAD0(p0, 4, z, j)                        \
  LOAD1(p1, 5, z, j)                        \
  NN_I386_FILTER(t, 0, 0, 1)                \
  NN_I386_FILTER(t, 1, 2, 3)
#define NN_I386_ROW(LOAD0, LOAD1, j, t0, t1, t2) \
  NN_I386_TERM(LOAD0, LOAD1, j, 0, t0)           \
  NN_I386_TERM(LOAD0, LOAD1, j, 1, t1)           \
  NN_I386_TERM(LOAD0, LOAD1, j, 2, t2)
// Sum of filter c, vector r at out + c * 3136 + r * (vector bytes). With
// the rectifier, each sum is stored again, as max(+0, sum), `relu` bytes
// further on.
#define NN_I386_STORE                                      \
  NN_ASM_STORE(0, "(%[out])")                              \
  NN_ASM_STORE(1, NN_ASM_VECTOR_BYTES "(%[out])")          \
  NN_ASM_STORE(2, "3136(%[out])")                          \
  NN_ASM_STORE(3, "3136+" NN_ASM_VECTOR_BYTES "(%[out])")
#define NN_I386_STORE_RELU                                                       \
  NN_I386_STORE                                                                  \
  NN_ASM_STORE_RECTIFIED(0, 6, "(%[out],%[relu])")                               \
  NN_ASM_STORE_RECTIFIED(1, 6, NN_ASM_VECTOR_BYTES "(%[out],%[relu])")           \
  NN_ASM_STORE_RECTIFIED(2, 6, "3136(%[out],%[relu])")                           \
  NN_ASM_STORE_RECTIFIED(3, 6, "3136+" NN_ASM_VECTOR_BYTES "(%[out],%[relu])")
// The loop over i (five times); the j and z of each i are unrolled. After
// it, register 6 = +0 for the rectifier.
#define NN_I386_2X2_KERNEL(LOAD0, LOAD1, STEP0, STEP1, STORE)                    \
  NN_ASM_ZERO(0) NN_ASM_ZERO(1) NN_ASM_ZERO(2) NN_ASM_ZERO(3)                    \
  "mov $5, %[i]\n"                                                               \
  "1:\n\t"                                                                       \
  NN_I386_ROW(LOAD0, LOAD1, 0, 0, 1, 2)                                          \
  NN_I386_ROW(LOAD0, LOAD1, 1, 3, 4, 5)                                          \
  NN_I386_ROW(LOAD0, LOAD1, 2, 6, 7, 8)                                          \
  NN_I386_ROW(LOAD0, LOAD1, 3, 9, 10, 11)                                        \
  NN_I386_ROW(LOAD0, LOAD1, 4, 12, 13, 14)                                       \
  "add $" #STEP0 ", %[p0]\n\t"                                                   \
  "add $" #STEP1 ", %[p1]\n\t"                                                   \
  "add $120*" NN_ASM_WEIGHT_BYTES ", %[w]\n\t"                                   \
  "dec %[i]\n\t"                                                                 \
  "jnz 1b\n\t"                                                                   \
  NN_ASM_ZERO(6)                                                                 \
  STORE
#define NN_I386_2X2_ASM(LOAD0, LOAD1, STEP0, STEP1, STORE)                       \
  __asm__ volatile(NN_I386_2X2_KERNEL(LOAD0, LOAD1, STEP0, STEP1, STORE)         \
                   : [p0] "+r"(p0), [p1] "+r"(p1), [w] "+r"(w), [i] "=&r"(i)     \
                   : [out] "r"(out), [relu] "r"(relu)                            \
                   : NN_ASM_CLOBBERS)
// clang-format on

namespace {

struct I386ConvolutionForward : AsmConvolution<NN_ASM_LANES>,
                                ForwardEntries<I386ConvolutionForward> {
  static constexpr int32_t VECTORS_2X2 = 2, FILTERS_2X2 = 2;
  static constexpr int32_t WEIGHT_FLOATS = NN_ASM_WEIGHT_FLOATS;
  static_assert(VECTORS % VECTORS_2X2 == 0 && F % FILTERS_2X2 == 0);
  static_assert(K * D * F * 4 == 480 && F == 8, "weights per i and per term");

  // One block: output vectors v, v + 1 (read from p0, p1; SPLIT = 0 or 1
  // says which one reads the seam table, -1 neither) of two filters, whose
  // weights start at w. With RELU the rectified sums also go `relu` bytes
  // after the sums.
  template <int32_t SPLIT, bool RELU>
  __attribute__((noinline)) static void block2x2(const float* p0, const float* p1, const float* w,
                                                 float* out, intptr_t relu) {
    int32_t i;
    if constexpr (SPLIT == 0 && RELU)
      NN_I386_2X2_ASM(NN_I386_LOAD_SEAM, NN_I386_LOAD, 32, 4, NN_I386_STORE_RELU);
    else if constexpr (SPLIT == 0)
      NN_I386_2X2_ASM(NN_I386_LOAD_SEAM, NN_I386_LOAD, 32, 4, NN_I386_STORE);
    else if constexpr (SPLIT == 1 && RELU)
      NN_I386_2X2_ASM(NN_I386_LOAD, NN_I386_LOAD_SEAM, 4, 32, NN_I386_STORE_RELU);
    else if constexpr (SPLIT == 1)
      NN_I386_2X2_ASM(NN_I386_LOAD, NN_I386_LOAD_SEAM, 4, 32, NN_I386_STORE);
    else if constexpr (RELU)
      NN_I386_2X2_ASM(NN_I386_LOAD, NN_I386_LOAD, 4, 4, NN_I386_STORE_RELU);
    else
      NN_I386_2X2_ASM(NN_I386_LOAD, NN_I386_LOAD, 4, 4, NN_I386_STORE);
  }

  template <bool RELU>
  static void run(const float* in, const float* const* filters, float* out, float* reluOut) {
    static constexpr auto BLOCKS = blocks<VECTORS_2X2>();
    // Only read when RELU.
    const intptr_t relu = RELU ? bytesBetween(out, reluOut) : 0;
    alignas(64) float packed[TERMS * F];
    packTermWeights(filters, packed);
    // weights[(t * F + k) * WEIGHT_FLOATS + copy]
    alignas(64) float copies[WEIGHT_FLOATS == 1 ? 1 : TERMS * F * WEIGHT_FLOATS];
    const float* weights = packed;
    if constexpr (WEIGHT_FLOATS > 1) {
      for (int32_t e = 0; e < TERMS * F; ++e)
        for (int32_t copy = 0; copy < WEIGHT_FLOATS; ++copy)
          copies[e * WEIGHT_FLOATS + copy] = packed[e];
      weights = copies;
    }
    const ForwardSources sources(in);
    for (const Block<VECTORS_2X2>& block : BLOCKS) {
      const int32_t v = block.first;
      const float* p0 = sources.of(v);
      const float* p1 = sources.of(v + 1);
      for (int32_t c = 0; c < F / FILTERS_2X2; ++c) {
        const float* w = weights + FILTERS_2X2 * c * WEIGHT_FLOATS;
        float* o = out + FILTERS_2X2 * c * PLANE + v * W;
        if constexpr (ForwardSources::HAS_SEAM) {
          if (block.split == 0) {
            block2x2<0, RELU>(p0, p1, w, o, relu);
            continue;
          }
          if (block.split == 1) {
            block2x2<1, RELU>(p0, p1, w, o, relu);
            continue;
          }
        }
        block2x2<-1, RELU>(p0, p1, w, o, relu);
      }
    }
  }
};

}  // namespace

#if !defined(__AVX2__)
// ---- filter gradients (SSE2) -----------------------------------------------
// grad of filter k at (fx, fy, z) = sum over outputs (i outer, j inner) of
// input(i + fx, j + fy, z) * d(i, j, k). Lanes are four filters; a block is
// one row fy of 2 columns c = (fx, z) by 2 groups of four filters: four sums,
// the two input values broadcast, the gradient vector and a product. The next
// gradient is read transposed, d(i, j, 0..7) at transposed + (i * OUT_Y + j)
// * 8, so one pointer runs through all outputs in the order the sums take
// them.
// clang-format off
#define NN_I386_F_GROUP(q, g, a0, a1)                  \
  NN_ASM_LOAD_ALIGNED(#q "*32+" #g "*16(%[d])", 6)     \
  NN_ASM_MULADD(4, 6, 7, a0)                           \
  NN_ASM_MULADD_INTO(5, 6, a1)
#define NN_I386_F_GROUP_ONE(q, g, a0)                  \
  NN_ASM_LOAD_ALIGNED(#q "*32+" #g "*16(%[d])", 6)     \
  NN_ASM_MULADD_INTO(4, 6, a0)
#define NN_I386_F_BROADCAST(q, p, r)                   \
  "movss " #q "*128(%[" #p "]), %%xmm" #r "\n\t"      \
  "shufps $0, %%xmm" #r ", %%xmm" #r "\n\t"
// Output j + q of the current i: input row j + q + fy, 128 bytes a row.
#define NN_I386_F_STEP_2(q)                            \
  NN_I386_F_BROADCAST(q, p0, 4)                        \
  NN_I386_F_BROADCAST(q, p1, 5)                        \
  NN_I386_F_GROUP(q, 0, 0, 1)                          \
  NN_I386_F_GROUP(q, 1, 2, 3)
#define NN_I386_F_STEP_1(q)                            \
  NN_I386_F_BROADCAST(q, p0, 4)                        \
  NN_I386_F_GROUP_ONE(q, 0, 0)                         \
  NN_I386_F_GROUP_ONE(q, 1, 2)
// Sums: xmm0, xmm2 column 0 (filters 0-3, 4-7); xmm1, xmm3 column 1. The
// outputs i outer (28), j inner (28, four at a time).
#define NN_I386_F_KERNEL(STEP)                                  \
  NN_ASM_ZERO(0) NN_ASM_ZERO(1) NN_ASM_ZERO(2) NN_ASM_ZERO(3)   \
  "movl $28, %[columns]\n"                                      \
  "1:\n\t"                                                      \
  "mov $7, %[rowCount]\n"                                       \
  "2:\n\t"                                                      \
  STEP(0) STEP(1) STEP(2) STEP(3)                               \
  "add $512, %[p0]\n\t"                                         \
  "add $512, %[p1]\n\t"                                         \
  "add $128, %[d]\n\t"                                          \
  "dec %[rowCount]\n\t"                                         \
  "jnz 2b\n\t"                                                  \
  "sub $3580, %[p0]\n\t"                                        \
  "sub $3580, %[p1]\n\t"                                        \
  "decl %[columns]\n\t"                                         \
  "jnz 1b\n\t"                                                  \
  "mov %[sums], %[d]\n\t"                                       \
  NN_ASM_STORE(0, "(%[d])") NN_ASM_STORE(1, "16(%[d])")         \
  NN_ASM_STORE(2, "32(%[d])") NN_ASM_STORE(3, "48(%[d])")
#define NN_I386_F_ASM(STEP)                                                                  \
  __asm__ volatile(NN_I386_F_KERNEL(STEP)                                                    \
                   : [p0] "+r"(p0), [p1] "+r"(p1), [d] "+r"(d), [rowCount] "=&r"(rowCount), \
                     [columns] "=m"(columns)                                                 \
                   : [sums] "m"(sums)                                                        \
                   : NN_ASM_CLOBBERS)
// clang-format on

namespace {

struct I386FilterGradient : AsmConvolution<4> {
  static_assert(F == 2 * W, "two groups of four filters");
  static_assert(IN_X * 4 == 128 && OUT_Y % 4 == 0 && OUT_Y * IN_X * 4 - 4 == 3580,
                "input rows, four outputs a step, the next i");
  static_assert(F * 4 * 4 == 128, "four transposed outputs a step");

  // One row fy of COLUMNS_OF_BLOCK = 2 columns (p0, p1) or 1 (p0): p0 and p1
  // point at input (fx, fy, z) of each column, d at the transposed
  // gradient's start. sums[16]: column 0 filters 0-3, column 1 filters 0-3,
  // column 0 filters 4-7, column 1 filters 4-7.
  template <int32_t COLUMNS_OF_BLOCK>
  __attribute__((noinline)) static void block(const float* p0, const float* p1, const float* d,
                                              float* sums) {
    int32_t rowCount, columns;
    if constexpr (COLUMNS_OF_BLOCK == 2)
      NN_I386_F_ASM(NN_I386_F_STEP_2);
    else
      NN_I386_F_ASM(NN_I386_F_STEP_1);
  }

  static void filterGradients(const float* in, const float* transposed,
                              GradientPair* const* grads) {
    auto store = [&](int32_t c, int32_t fy, const float* lanes) {
      const int32_t at = weightIndex(c, fy);
      for (int32_t k = 0; k < F; ++k) grads[k][at].grad = lanes[(k / W) * 2 * W + k % W];
    };
    alignas(64) float sums[4 * W];
    for (int32_t fy = 0; fy < K; ++fy) {
      int32_t c = 0;
      for (; c + 2 <= COLUMNS; c += 2) {
        block<2>(in + columnPoint(c, fy), in + columnPoint(c + 1, fy), transposed, sums);
        store(c, fy, sums);
        store(c + 1, fy, sums + W);
      }
      if (c < COLUMNS) {
        block<1>(in + columnPoint(c, fy), in + columnPoint(c, fy), transposed, sums);
        store(c, fy, sums);
      }
    }
  }
};

}  // namespace

#undef NN_I386_F_GROUP
#undef NN_I386_F_GROUP_ONE
#undef NN_I386_F_BROADCAST
#undef NN_I386_F_STEP_2
#undef NN_I386_F_STEP_1
#undef NN_I386_F_KERNEL
#undef NN_I386_F_ASM
#endif

#undef NN_I386_LOAD
#undef NN_I386_LOAD_SEAM
#undef NN_I386_FILTER
#undef NN_I386_TERM
#undef NN_I386_ROW
#undef NN_I386_STORE
#undef NN_I386_STORE_RELU
#undef NN_I386_2X2_KERNEL
#undef NN_I386_2X2_ASM

#endif
