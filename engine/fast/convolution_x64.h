// The convolution forward pass and the filter gradients of the backward pass
// of the group network's first layer on x86-64
// with AVX2, written as inline assembly so that every one of the sixteen
// vector registers holds what the kernel needs: compilers spill a sum or two
// in these loops, and each spill costs a store and a load per term. Built on
// the forms and plans of convolution_asm.h.
//
// Forward: lanes are eight neighbouring outputs of one filter, in storage
// order (a vector may run over a row end). Each weight is broadcast from
// memory, which on these processors is a plain load. Every output sums its 75
// terms in the order i, j, then z innermost, one rounded product and one
// rounded add each, exactly like the plain loops.
//
// Filters 0-5 take blocks of 2 output vectors by 6 filters (12 sums, 8 loads
// per 24 operations); filters 6 and 7 take blocks of 5 output vectors by 2
// filters (10 sums, 7 loads per 20 operations).
//
// Include this only from the AVX2 variant's file, after its vector header.
#pragma once

#include "engine/architecture.h"

#if NN_X86_64

#include <cstdint>

#include "engine/fast/convolution_asm.h"

// clang-format off
// The term loops of a block: i = 0..4 (outer, off = 4i bytes), j = 0..4
// (off += 128 bytes, one input row; the seam offset soff = 32i + 160j), and
// the three depths z unrolled in TERMS; the weights advance 3 terms per j.
// Ends with ymm15 = +0 for the rectifier.
#define NN_X64_TERM_LOOPS(TERMS)         \
  "xor %k[i], %k[i]\n"                   \
  "1:\n\t"                               \
  "mov %[i], %[off]\n\t"                 \
  "lea (,%[i],8), %[soff]\n\t"           \
  "mov $5, %k[j]\n"                      \
  "2:\n\t"                               \
  TERMS                                  \
  "add $128, %[off]\n\t"                 \
  "add $160, %[soff]\n\t"                \
  "add $96, %[w]\n\t"                    \
  "dec %k[j]\n\t"                        \
  "jnz 2b\n\t"                           \
  "add $4, %[i]\n\t"                     \
  "cmp $20, %[i]\n\t"                    \
  "jne 1b\n\t"                           \
  NN_ASM_ZERO(15)
#define NN_X64_LOAD(z, p, r) NN_ASM_LOAD(#z "*4096(%[" #p "],%[off])", r)
// The vector that runs over a row end comes from the seam table instead (p0
// then points at its part of the table; see `run`).
#define NN_X64_LOAD_SEAM(z, p, r) NN_ASM_LOAD_ALIGNED(#z "*4960(%[" #p "],%[soff])", r)

// ---- 2 vectors x 6 filters: vectors p0, p1 in ymm12, ymm13; weight ymm14;
// product ymm15. Sum 2c + r is vector r of filter c ----
#define NN_X64_2X6_FILTER(z, c, a0, a1)                     \
  NN_ASM_WEIGHT(#z "*32+" #c "*4(%[w])", 14)                \
  NN_ASM_MULADD(12, 14, 15, a0)                             \
  NN_ASM_MULADD(13, 14, 15, a1)
#define NN_X64_2X6_TERM(LOAD0, z)  \
  LOAD0(z, p0, 12)                 \
  NN_X64_LOAD(z, p1, 13)           \
  NN_X64_2X6_FILTER(z, 0, 0, 1)    \
  NN_X64_2X6_FILTER(z, 1, 2, 3)    \
  NN_X64_2X6_FILTER(z, 2, 4, 5)    \
  NN_X64_2X6_FILTER(z, 3, 6, 7)    \
  NN_X64_2X6_FILTER(z, 4, 8, 9)    \
  NN_X64_2X6_FILTER(z, 5, 10, 11)
// With the rectifier, each sum is stored again, as max(+0, sum), `relu`
// bytes further on.
#define NN_X64_2X6_STORE(c, a0, a1)              \
  NN_ASM_STORE(a0, #c "*3136(%[o0])")            \
  NN_ASM_STORE(a1, #c "*3136(%[o1])")
#define NN_X64_2X6_STORE_RELU(c, a0, a1)                        \
  NN_X64_2X6_STORE(c, a0, a1)                                   \
  NN_ASM_STORE_RECTIFIED(a0, 15, #c "*3136(%[o0],%[relu])")     \
  NN_ASM_STORE_RECTIFIED(a1, 15, #c "*3136(%[o1],%[relu])")
#define NN_X64_2X6_KERNEL(LOAD0, STORE)                                                     \
  NN_ASM_ZERO(0) NN_ASM_ZERO(1) NN_ASM_ZERO(2) NN_ASM_ZERO(3) NN_ASM_ZERO(4) NN_ASM_ZERO(5) \
  NN_ASM_ZERO(6) NN_ASM_ZERO(7) NN_ASM_ZERO(8) NN_ASM_ZERO(9) NN_ASM_ZERO(10)               \
  NN_ASM_ZERO(11)                                                                           \
  NN_X64_TERM_LOOPS(NN_X64_2X6_TERM(LOAD0, 0) NN_X64_2X6_TERM(LOAD0, 1)                     \
                    NN_X64_2X6_TERM(LOAD0, 2))                                              \
  STORE(0, 0, 1) STORE(1, 2, 3) STORE(2, 4, 5) STORE(3, 6, 7) STORE(4, 8, 9) STORE(5, 10, 11)

// ---- 5 vectors x 2 filters: weights of the two filters in ymm10, ymm11;
// each vector in turn in ymm12; product ymm13 (the second product goes into
// ymm12 itself). Sum 5c + r is vector r of filter c ----
#define NN_X64_5X2_VECTOR(LOAD, z, p, a0, a1) \
  LOAD(z, p, 12)                              \
  NN_ASM_MULADD(12, 10, 13, a0)               \
  NN_ASM_MULADD(12, 11, 12, a1)
#define NN_X64_5X2_TERM(LOAD0, z)                \
  NN_ASM_WEIGHT(#z "*32(%[w])", 10)              \
  NN_ASM_WEIGHT(#z "*32+4(%[w])", 11)            \
  NN_X64_5X2_VECTOR(LOAD0, z, p0, 0, 5)          \
  NN_X64_5X2_VECTOR(NN_X64_LOAD, z, p1, 1, 6)    \
  NN_X64_5X2_VECTOR(NN_X64_LOAD, z, p2, 2, 7)    \
  NN_X64_5X2_VECTOR(NN_X64_LOAD, z, p3, 3, 8)    \
  NN_X64_5X2_VECTOR(NN_X64_LOAD, z, p4, 4, 9)
// Vector r's output pointer is read from outs[r] once the loops are done,
// into the loop counter's register.
#define NN_X64_5X2_STORE(r, a0, a1)        \
  "mov " #r "*8(%[outs]), %[i]\n\t"        \
  NN_ASM_STORE(a0, "(%[i])")               \
  NN_ASM_STORE(a1, "3136(%[i])")
#define NN_X64_5X2_STORE_RELU(r, a0, a1)                  \
  NN_X64_5X2_STORE(r, a0, a1)                             \
  NN_ASM_STORE_RECTIFIED(a0, 15, "(%[i],%[relu])")        \
  NN_ASM_STORE_RECTIFIED(a1, 15, "3136(%[i],%[relu])")
#define NN_X64_5X2_KERNEL(LOAD0, STORE)                                                     \
  NN_ASM_ZERO(0) NN_ASM_ZERO(1) NN_ASM_ZERO(2) NN_ASM_ZERO(3) NN_ASM_ZERO(4) NN_ASM_ZERO(5) \
  NN_ASM_ZERO(6) NN_ASM_ZERO(7) NN_ASM_ZERO(8) NN_ASM_ZERO(9)                               \
  NN_X64_TERM_LOOPS(NN_X64_5X2_TERM(LOAD0, 0) NN_X64_5X2_TERM(LOAD0, 1)                     \
                    NN_X64_5X2_TERM(LOAD0, 2))                                              \
  STORE(0, 0, 5) STORE(1, 1, 6) STORE(2, 2, 7) STORE(3, 3, 8) STORE(4, 4, 9)

#define NN_X64_FORWARD_ASM(KERNEL, ...)                                                    \
  __asm__ volatile(KERNEL                                                                  \
                   : [w] "+r"(w), [i] "=&r"(i), [j] "=&r"(j), [off] "=&r"(off), [soff] "=&r"(soff) \
                   : __VA_ARGS__, [relu] "r"(relu)                                         \
                   : NN_ASM_CLOBBERS)
// clang-format on

namespace {

struct X64ConvolutionForward : AsmConvolution<8>, ForwardEntries<X64ConvolutionForward> {
  static constexpr int32_t FILTERS_2X6 = 6;  // filters 0-5 in blocks of 2 vectors x 6 filters
  static constexpr int32_t VECTORS_2X6 = 2, VECTORS_5X2 = 5;
  static_assert(F - FILTERS_2X6 == 2, "filters 6, 7 in blocks of 5 vectors x 2 filters");
  static_assert(K * W * 4 == 160 && W * 4 == 32 && F * D * 4 == 96, "seam and weight strides");

  // Vector p0 may run over a row end (SPLIT); p1 never does. RELU also
  // stores the rectified sums `relu` bytes after the sums.
  template <bool SPLIT, bool RELU>
  static void block2x6(const float* p0, const float* p1, const float* w, float* o0, float* o1,
                       intptr_t relu) {
    int64_t i, j, off, soff;
#define NN_X64_2X6(LOAD0, STORE) \
  NN_X64_FORWARD_ASM(            \
      NN_X64_2X6_KERNEL(LOAD0, STORE), [p0] "r"(p0), [p1] "r"(p1), [o0] "r"(o0), [o1] "r"(o1))
    if constexpr (SPLIT && RELU)
      NN_X64_2X6(NN_X64_LOAD_SEAM, NN_X64_2X6_STORE_RELU);
    else if constexpr (SPLIT)
      NN_X64_2X6(NN_X64_LOAD_SEAM, NN_X64_2X6_STORE);
    else if constexpr (RELU)
      NN_X64_2X6(NN_X64_LOAD, NN_X64_2X6_STORE_RELU);
    else
      NN_X64_2X6(NN_X64_LOAD, NN_X64_2X6_STORE);
#undef NN_X64_2X6
  }

  // Vector p[0] may run over a row end (SPLIT); p[1]-p[4] never do.
  template <bool SPLIT, bool RELU>
  static void block5x2(const float* const* p, const float* w, float* const* o, intptr_t relu) {
    int64_t i, j, off, soff;
#define NN_X64_5X2(LOAD0, STORE)                                                      \
  NN_X64_FORWARD_ASM(NN_X64_5X2_KERNEL(LOAD0, STORE), [p0] "r"(p[0]), [p1] "r"(p[1]), \
                     [p2] "r"(p[2]), [p3] "r"(p[3]), [p4] "r"(p[4]), [outs] "r"(o))
    if constexpr (SPLIT && RELU)
      NN_X64_5X2(NN_X64_LOAD_SEAM, NN_X64_5X2_STORE_RELU);
    else if constexpr (SPLIT)
      NN_X64_5X2(NN_X64_LOAD_SEAM, NN_X64_5X2_STORE);
    else if constexpr (RELU)
      NN_X64_5X2(NN_X64_LOAD, NN_X64_5X2_STORE_RELU);
    else
      NN_X64_5X2(NN_X64_LOAD, NN_X64_5X2_STORE);
#undef NN_X64_5X2
  }

  template <bool RELU>
  static void run(const float* in, const float* const* filters, float* out, float* reluOut) {
    static constexpr auto BLOCKS_2X6 = blocks<VECTORS_2X6>();
    static constexpr auto BLOCKS_5X2 = blocks<VECTORS_5X2>();
    // Only read when RELU.
    const intptr_t relu = RELU ? bytesBetween(out, reluOut) : 0;
    alignas(64) float packed[TERMS * F];
    packTermWeights(filters, packed);
    // Vectors that run over a row end read the seam table instead of two
    // loads and a blend per term.
    const ForwardSources sources(in);
    for (const Block<VECTORS_2X6>& block : BLOCKS_2X6) {
      const int32_t a = block.vectors[0], b = block.vectors[1];
      if (block.split >= 0)
        block2x6<true, RELU>(sources.of(a), sources.of(b), packed, out + a * W, out + b * W, relu);
      else
        block2x6<false, RELU>(sources.of(a), sources.of(b), packed, out + a * W, out + b * W, relu);
    }
    for (const Block<VECTORS_5X2>& block : BLOCKS_5X2) {
      const float* p[VECTORS_5X2];
      float* o[VECTORS_5X2];
      for (int32_t r = 0; r < VECTORS_5X2; ++r) {
        p[r] = sources.of(block.vectors[r]);
        o[r] = out + FILTERS_2X6 * PLANE + block.vectors[r] * W;
      }
      if (block.split >= 0)
        block5x2<true, RELU>(p, packed + FILTERS_2X6, o, relu);
      else
        block5x2<false, RELU>(p, packed + FILTERS_2X6, o, relu);
    }
  }
};

// ---- filter gradients ------------------------------------------------------
// grad of filter k at (fx, fy, z) = sum over outputs (i outer, j inner) of
// input(i + fx, j + fy, z) * d(i, j, k): the order in which the plain loops
// visit the input points. Lanes are the eight filters. A block is 3 columns
// c = (fx, z) by R rows fy0 .. fy0 + R - 1 (R = 3 or 2): input point
// (i + fx, s, z) serves row fy at output (i, s - fy), so the block walks the
// input rows s with one broadcast per column for R products, and reads the
// next gradient transposed, d(i, j, 0..7) at transposed + (i * OUT_Y + j) * 8,
// one aligned load per row. Sum 3r + c (ymm0-8) is column c of row fy0 + r;
// the broadcasts are ymm9-11, the gradient vector ymm12 and the product
// ymm13: 6 loads per 9 products and sums. The first and last R - 1 input
// rows of each i serve only some rows fy.
// Columns 0-11 go in blocks of 2 columns by all 5 rows instead (below), which
// timed 6 % faster over the pass: per input row they make ten products from
// two broadcasts and five loads, where a block of 3 columns by 2 rows makes
// six from three and two, and runs well above the floor of its arithmetic.
// Columns 12-14 take one block of 3 rows and one of 2.
// clang-format off
// Row fy0 + r takes output j = s - fy0 - r, 32 bytes before row r - 1's.
#define NN_X64_3XR_ROW(r, a0, a1, a2)                        \
  NN_ASM_LOAD_ALIGNED("-" #r "*32(%[d],%[s])", 12)           \
  NN_ASM_MULADD(9, 12, 13, a0)                               \
  NN_ASM_MULADD(10, 12, 13, a1)                              \
  NN_ASM_MULADD(11, 12, 12, a2)
#define NN_X64_3XR_ROW0 NN_X64_3XR_ROW(0, 0, 1, 2)
#define NN_X64_3XR_ROW1 NN_X64_3XR_ROW(1, 3, 4, 5)
#define NN_X64_3XR_ROW2 NN_X64_3XR_ROW(2, 6, 7, 8)
// One input row: the broadcasts, the rows it serves, the next row (s counts
// 32 bytes a row: the gradient's stride, and a quarter of the input's).
#define NN_X64_3XR_STEP(ROWS)                        \
  NN_ASM_WEIGHT("%c[o0](%[in],%[s],4)", 9)           \
  NN_ASM_WEIGHT("%c[o1](%[in],%[s],4)", 10)          \
  NN_ASM_WEIGHT("%c[o2](%[in],%[s],4)", 11)          \
  ROWS "add $32, %[s]\n\t"
#define NN_X64_3XR_STORE(r) NN_ASM_STORE(r, #r "*32(%[sums])")
// The outputs i outer (28 of them); per i, the input rows s = fy0 .. fy0 +
// 27 + R - 1: a lead-in, STEADY_PAIRS twice two steps with every row (plus
// STEADY_ONE), a lead-out.
#define NN_X64_3XR_KERNEL(ZEROS, LEAD_IN, STEADY_ONE, STEADY, LEAD_OUT, STORES) \
  ZEROS                                                                         \
  "mov $28, %k[i]\n"                                                            \
  "1:\n\t"                                                                      \
  "xor %k[s], %k[s]\n\t"                                                        \
  LEAD_IN                                                                       \
  STEADY_ONE                                                                    \
  "mov %[steadyPairs], %k[count]\n"                                             \
  "2:\n\t"                                                                      \
  NN_X64_3XR_STEP(STEADY)                                                       \
  NN_X64_3XR_STEP(STEADY)                                                       \
  "dec %k[count]\n\t"                                                           \
  "jnz 2b\n\t"                                                                  \
  LEAD_OUT                                                                      \
  "add $4, %[in]\n\t"                                                           \
  "add $896, %[d]\n\t"                                                          \
  "dec %k[i]\n\t"                                                               \
  "jnz 1b\n\t"                                                                  \
  STORES
#define NN_X64_3XR_ASM(...)                                                                     \
  __asm__ volatile(NN_X64_3XR_KERNEL(__VA_ARGS__)                                               \
                   : [in] "+r"(in), [d] "+r"(d), [i] "=&r"(i), [s] "=&r"(s), [count] "=&r"(count) \
                   : [o0] "i"(O0), [o1] "i"(O1), [o2] "i"(O2), [steadyPairs] "i"(STEADY_PAIRS),  \
                     [sums] "r"(sums)                                                            \
                   : NN_ASM_CLOBBERS)
// clang-format on

// clang-format off
// ---- 2 columns x 5 rows: every row of two columns in one block, so that the
// two broadcasts of each input row serve ten products (a block of two rows
// spends as many broadcasts on four). Sum 2r + c (ymm0-9) is column c of row
// r; the broadcasts are ymm10, ymm11, the gradient vector ymm12 and the
// product ymm13 (the second product goes into ymm12 itself).
#define NN_X64_2X5_ROW(r, a0, a1)                            \
  NN_ASM_LOAD_ALIGNED("-" #r "*32(%[d],%[s])", 12)           \
  NN_ASM_MULADD(10, 12, 13, a0)                              \
  NN_ASM_MULADD(11, 12, 12, a1)
#define NN_X64_2X5_ROW0 NN_X64_2X5_ROW(0, 0, 1)
#define NN_X64_2X5_ROW1 NN_X64_2X5_ROW(1, 2, 3)
#define NN_X64_2X5_ROW2 NN_X64_2X5_ROW(2, 4, 5)
#define NN_X64_2X5_ROW3 NN_X64_2X5_ROW(3, 6, 7)
#define NN_X64_2X5_ROW4 NN_X64_2X5_ROW(4, 8, 9)
#define NN_X64_2X5_STEP(ROWS)                        \
  NN_ASM_WEIGHT("%c[o0](%[in],%[s],4)", 10)          \
  NN_ASM_WEIGHT("%c[o1](%[in],%[s],4)", 11)          \
  ROWS "add $32, %[s]\n\t"
#define NN_X64_2X5_ALL \
  NN_X64_2X5_ROW0 NN_X64_2X5_ROW1 NN_X64_2X5_ROW2 NN_X64_2X5_ROW3 NN_X64_2X5_ROW4
// Per output i, the input rows s = 0 .. 31: four lead-in steps (rows 0 .. s),
// 24 steps with every row (6 times 4), four lead-out steps (rows s - 27 ..
// 4).
#define NN_X64_2X5_KERNEL                                                        \
  NN_ASM_ZERO(0) NN_ASM_ZERO(1) NN_ASM_ZERO(2) NN_ASM_ZERO(3) NN_ASM_ZERO(4)      \
  NN_ASM_ZERO(5) NN_ASM_ZERO(6) NN_ASM_ZERO(7) NN_ASM_ZERO(8) NN_ASM_ZERO(9)      \
  "mov $28, %k[i]\n"                                                             \
  "1:\n\t"                                                                       \
  "xor %k[s], %k[s]\n\t"                                                         \
  NN_X64_2X5_STEP(NN_X64_2X5_ROW0)                                               \
  NN_X64_2X5_STEP(NN_X64_2X5_ROW0 NN_X64_2X5_ROW1)                               \
  NN_X64_2X5_STEP(NN_X64_2X5_ROW0 NN_X64_2X5_ROW1 NN_X64_2X5_ROW2)               \
  NN_X64_2X5_STEP(NN_X64_2X5_ROW0 NN_X64_2X5_ROW1 NN_X64_2X5_ROW2 NN_X64_2X5_ROW3) \
  "mov $6, %k[count]\n"                                                          \
  "2:\n\t"                                                                       \
  NN_X64_2X5_STEP(NN_X64_2X5_ALL) NN_X64_2X5_STEP(NN_X64_2X5_ALL)                \
  NN_X64_2X5_STEP(NN_X64_2X5_ALL) NN_X64_2X5_STEP(NN_X64_2X5_ALL)                \
  "dec %k[count]\n\t"                                                            \
  "jnz 2b\n\t"                                                                   \
  NN_X64_2X5_STEP(NN_X64_2X5_ROW1 NN_X64_2X5_ROW2 NN_X64_2X5_ROW3 NN_X64_2X5_ROW4) \
  NN_X64_2X5_STEP(NN_X64_2X5_ROW2 NN_X64_2X5_ROW3 NN_X64_2X5_ROW4)               \
  NN_X64_2X5_STEP(NN_X64_2X5_ROW3 NN_X64_2X5_ROW4)                               \
  NN_X64_2X5_STEP(NN_X64_2X5_ROW4)                                               \
  "add $4, %[in]\n\t"                                                            \
  "add $896, %[d]\n\t"                                                           \
  "dec %k[i]\n\t"                                                                \
  "jnz 1b\n\t"                                                                   \
  NN_X64_3XR_STORE(0) NN_X64_3XR_STORE(1) NN_X64_3XR_STORE(2) NN_X64_3XR_STORE(3) \
  NN_X64_3XR_STORE(4) NN_X64_3XR_STORE(5) NN_X64_3XR_STORE(6) NN_X64_3XR_STORE(7) \
  NN_X64_3XR_STORE(8) NN_X64_3XR_STORE(9)
// clang-format on

struct X64FilterGradient : AsmConvolution<8> {
  static constexpr int32_t BLOCK_COLUMNS = 3;
  // The byte offsets written into the assembly above.
  static_assert(F == W && F * 4 == 32, "one transposed output is one vector");
  static_assert(OUT_Y * F * 4 == 896, "transposed outputs per i");
  static_assert(IN_X * 4 == 4 * 32, "an input row is four times the gradient's stride");
  static_assert(COLUMNS % BLOCK_COLUMNS == 0 && K == 3 + 2, "blocks of 3 columns of 3 and 2 rows");
  static_assert(K == 5, "blocks of 2 columns of every row");
  static_assert(OUT_Y == 28, "steady steps");

  // Columns 3T .. 3T + 2 of R rows from fy0: in points at input (0, fy0, 0),
  // d at the transposed gradient; sums[(3r + c) * 8 + k].
  template <int32_t T, int32_t R>
  __attribute__((noinline)) static void block3xR(const float* in, const float* d, float* sums) {
    constexpr int32_t O0 = columnPoint(3 * T, 0) * 4, O1 = columnPoint(3 * T + 1, 0) * 4,
                      O2 = columnPoint(3 * T + 2, 0) * 4;
    // Steps with every row: s = R - 1 .. OUT_Y - 1.
    constexpr int32_t STEADY_PAIRS = (OUT_Y - R + 1) / 2;
    int64_t i, s, count;
    if constexpr (R == 3) {
      static_assert((OUT_Y - R + 1) % 2 == 0);
      NN_X64_3XR_ASM(
          NN_ASM_ZERO(0) NN_ASM_ZERO(1) NN_ASM_ZERO(2) NN_ASM_ZERO(3) NN_ASM_ZERO(4) NN_ASM_ZERO(5)
              NN_ASM_ZERO(6) NN_ASM_ZERO(7) NN_ASM_ZERO(8),
          NN_X64_3XR_STEP(NN_X64_3XR_ROW0) NN_X64_3XR_STEP(NN_X64_3XR_ROW0 NN_X64_3XR_ROW1), "",
          NN_X64_3XR_ROW0 NN_X64_3XR_ROW1 NN_X64_3XR_ROW2,
          NN_X64_3XR_STEP(NN_X64_3XR_ROW1 NN_X64_3XR_ROW2) NN_X64_3XR_STEP(NN_X64_3XR_ROW2),
          NN_X64_3XR_STORE(0) NN_X64_3XR_STORE(1) NN_X64_3XR_STORE(2) NN_X64_3XR_STORE(3)
              NN_X64_3XR_STORE(4) NN_X64_3XR_STORE(5) NN_X64_3XR_STORE(6) NN_X64_3XR_STORE(7)
                  NN_X64_3XR_STORE(8));
    } else {
      static_assert(R == 2 && (OUT_Y - R + 1) % 2 == 1);
      NN_X64_3XR_ASM(
          NN_ASM_ZERO(0) NN_ASM_ZERO(1) NN_ASM_ZERO(2) NN_ASM_ZERO(3) NN_ASM_ZERO(4) NN_ASM_ZERO(5),
          NN_X64_3XR_STEP(NN_X64_3XR_ROW0), NN_X64_3XR_STEP(NN_X64_3XR_ROW0 NN_X64_3XR_ROW1),
          NN_X64_3XR_ROW0 NN_X64_3XR_ROW1, NN_X64_3XR_STEP(NN_X64_3XR_ROW1),
          NN_X64_3XR_STORE(0) NN_X64_3XR_STORE(1) NN_X64_3XR_STORE(2) NN_X64_3XR_STORE(3)
              NN_X64_3XR_STORE(4) NN_X64_3XR_STORE(5));
    }
  }

  template <int32_t T, int32_t R>
  static void blockInto(const float* in, const float* transposed, GradientPair* const* grads,
                        int32_t fy0) {
    alignas(64) float sums[9 * W];
    block3xR<T, R>(in + fy0 * IN_X, transposed, sums);
    for (int32_t r = 0; r < R; ++r)
      for (int32_t c = 0; c < BLOCK_COLUMNS; ++c) {
        const int32_t at = weightIndex(3 * T + c, fy0 + r);
        for (int32_t k = 0; k < F; ++k) grads[k][at].grad = sums[(3 * r + c) * W + k];
      }
  }

  // Columns 2P, 2P + 1 of every row: in points at input (0, 0, 0), d at the
  // transposed gradient; sums[(2r + c) * 8 + k].
  template <int32_t P>
  __attribute__((noinline)) static void block2x5(const float* in, const float* d, float* sums) {
    constexpr int32_t O0 = columnPoint(2 * P, 0) * 4, O1 = columnPoint(2 * P + 1, 0) * 4;
    int64_t i, s, count;
    __asm__ volatile(NN_X64_2X5_KERNEL
                     : [in] "+r"(in), [d] "+r"(d), [i] "=&r"(i), [s] "=&r"(s), [count] "=&r"(count)
                     : [o0] "i"(O0), [o1] "i"(O1), [sums] "r"(sums)
                     : NN_ASM_CLOBBERS);
  }

  template <int32_t P>
  static void pairInto(const float* in, const float* transposed, GradientPair* const* grads) {
    alignas(64) float sums[10 * W];
    block2x5<P>(in, transposed, sums);
    for (int32_t r = 0; r < K; ++r)
      for (int32_t c = 0; c < 2; ++c) {
        const int32_t at = weightIndex(2 * P + c, r);
        for (int32_t k = 0; k < F; ++k) grads[k][at].grad = sums[(2 * r + c) * W + k];
      }
  }

  // Columns 0 .. 11 in pairs of every row; the last three columns in a block
  // of three rows and one of two.
  static constexpr int32_t PAIRS = 6, LAST_T = 4;
  static_assert(2 * PAIRS == 3 * LAST_T && 3 * (LAST_T + 1) == COLUMNS);
  template <int32_t P>
  static void pairs(const float* in, const float* transposed, GradientPair* const* grads) {
    pairInto<P>(in, transposed, grads);
    if constexpr (P + 1 < PAIRS) pairs<P + 1>(in, transposed, grads);
  }

  static void filterGradients(const float* in, const float* transposed,
                              GradientPair* const* grads) {
    pairs<0>(in, transposed, grads);
    blockInto<LAST_T, 3>(in, transposed, grads, 0);
    blockInto<LAST_T, 2>(in, transposed, grads, 3);
  }
};

}  // namespace

#undef NN_X64_TERM_LOOPS
#undef NN_X64_LOAD
#undef NN_X64_LOAD_SEAM
#undef NN_X64_2X6_FILTER
#undef NN_X64_2X6_TERM
#undef NN_X64_2X6_STORE
#undef NN_X64_2X6_STORE_RELU
#undef NN_X64_2X6_KERNEL
#undef NN_X64_5X2_VECTOR
#undef NN_X64_5X2_TERM
#undef NN_X64_5X2_STORE
#undef NN_X64_5X2_STORE_RELU
#undef NN_X64_5X2_KERNEL
#undef NN_X64_FORWARD_ASM
#undef NN_X64_3XR_ROW
#undef NN_X64_3XR_ROW0
#undef NN_X64_3XR_ROW1
#undef NN_X64_3XR_ROW2
#undef NN_X64_3XR_STEP
#undef NN_X64_3XR_STORE
#undef NN_X64_3XR_KERNEL
#undef NN_X64_3XR_ASM
#undef NN_X64_2X5_ROW
#undef NN_X64_2X5_ROW0
#undef NN_X64_2X5_ROW1
#undef NN_X64_2X5_ROW2
#undef NN_X64_2X5_ROW3
#undef NN_X64_2X5_ROW4
#undef NN_X64_2X5_STEP
#undef NN_X64_2X5_ALL
#undef NN_X64_2X5_KERNEL

#endif
