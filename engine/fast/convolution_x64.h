// The convolution forward pass and the input-gradient rows of the backward
// pass of the group network's first layer on x86-64 with AVX2, written as
// inline assembly so that every one of the sixteen vector registers holds
// what the kernel needs: compilers spill a sum or two in these loops, and
// each spill costs a store and a load per term.
//
// Forward: lanes are eight neighbouring outputs of one filter, in storage
// order (a vector may run over a row end). Each weight is broadcast from
// memory, which on these processors is a plain load. Every output sums its 75
// terms in the order i, j, then z innermost, one rounded product and one
// rounded add each, exactly like the plain loops.
//
// Pass A covers filters 0-5 with blocks of 2 output vectors (12 sums, 8 loads
// per 24 operations); pass B covers filters 6 and 7 with blocks of 5 output
// vectors (10 sums, 7 loads per 20 operations).
//
// Include this only from the AVX2 variant's file, after its vector header.
#pragma once

#include "engine/architecture.h"

#if NN_X86_64

#include <array>
#include <cstdint>

#include "engine/fast/convolution_tables.h"

namespace {

struct X64ConvolutionForward {
  using G = GroupConvolution;
  static constexpr int32_t IN_X = G::IN_X, IN_Y = G::IN_Y, D = G::DEPTH, K = G::KERNEL,
                           F = G::FILTERS, W = 8;
  static constexpr int32_t OUT_X = G::OUT_X, OUT_Y = G::OUT_Y;
  static constexpr int32_t PLANE = OUT_X * OUT_Y;  // 784 outputs, 98 vectors
  static constexpr int32_t VECTORS = PLANE / W;
  static constexpr int32_t FILTERS_A = 6, FILTERS_B = F - FILTERS_A;
  static constexpr int32_t ROWS_A = 2, ROWS_B = 5;

  // The byte offsets written into the assembly below.
  static_assert(PLANE % W == 0);
  static_assert(IN_X * IN_Y * 4 == 4096, "input plane stride");
  static_assert(IN_X * 4 == 128, "input row stride");
  static_assert(PLANE * 4 == 3136, "output plane stride");
  static_assert((IN_Y - 1) * K * W * 4 == 4960 && K * W * 4 == 160 && W * 4 == 32,
                "seam table strides per depth, row and shift");
  static_assert(K == 5 && D == 3, "term loops");

  // A vector that runs over a row end takes its last lanes from the next
  // input row, IN_X - OUT_X floats further on than a straight load would. In
  // this geometry every such vector starts at column 24: lanes 4-7 come from
  // 4 floats further on than a straight load, which the seam table holds.
  static constexpr bool crossesRowEnd(int32_t v) { return (v * W) % OUT_X > OUT_X - W; }
  static constexpr bool everyCrossingSplitsAtLaneFour() {
    for (int32_t v = 0; v < VECTORS; ++v)
      if (crossesRowEnd(v) && (v * W) % OUT_X != OUT_X - 4) return false;
    return IN_X - OUT_X == 4;
  }
  // A block holds at most one crossing vector.
  static constexpr bool crossingsAreFarApart() {
    for (int32_t v = 0; v < VECTORS; ++v)
      for (int32_t u = v + 1; u < v + ROWS_B && u < VECTORS; ++u)
        if (crossesRowEnd(v) && crossesRowEnd(u)) return false;
    return true;
  }

  // The output vectors of a block, a vector that runs over a row end first.
  template <int32_t ROWS>
  struct Block {
    int32_t vectors[ROWS];
    bool split;
  };
  // Blocks of ROWS consecutive vectors; the last one is moved back to end at
  // the last vector, and recomputes some outputs of its neighbour with the
  // very same operations.
  template <int32_t ROWS>
  static constexpr auto blocks() {
    constexpr int32_t COUNT = (VECTORS + ROWS - 1) / ROWS;
    std::array<Block<ROWS>, COUNT> table{};
    for (int32_t b = 0; b < COUNT; ++b) {
      const int32_t first = b * ROWS + ROWS <= VECTORS ? b * ROWS : VECTORS - ROWS;
      int32_t n = 0;
      for (int32_t r = 0; r < ROWS; ++r)
        if (crossesRowEnd(first + r)) table[b].vectors[n++] = first + r;
      table[b].split = n > 0;
      for (int32_t r = 0; r < ROWS; ++r)
        if (!crossesRowEnd(first + r)) table[b].vectors[n++] = first + r;
    }
    return table;
  }

  // The input point of output vector v's first lane, for term (0, 0, 0).
  static const float* origin(const float* in, int32_t v) {
    const int32_t p = v * W;
    return in + (p / OUT_X) * IN_X + p % OUT_X;
  }

// clang-format off
#define NN_X64_ZERO(r) "vmovaps %%ymm0, %%ymm" #r "\n\t"

// The term loops of a block: i = 0..4 (outer, off = 4i bytes), j = 0..4
// (off += 128 bytes, one input row; the seam offset soff = 32i + 160j), and
// the three depths z unrolled in TERMS; the weights advance 3 terms per j.
// Ends with ymm15 = +0 for the stores.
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
  "vxorps %%xmm15, %%xmm15, %%xmm15\n\t"

// ---- pass A: rows p0, p1 in ymm12, ymm13; weight ymm14; product ymm15 ----
#define NN_X64_A_LOAD(z)                           \
  "vmovups " #z "*4096(%[p0],%[off]), %%ymm12\n\t" \
  "vmovups " #z "*4096(%[p1],%[off]), %%ymm13\n\t"
// The row that runs over a row end comes from the seam table instead (p0 then
// points at its part of the table; see `run`).
#define NN_X64_A_LOAD_SPLIT(z)                      \
  "vmovaps " #z "*4960(%[p0],%[soff]), %%ymm12\n\t" \
  "vmovups " #z "*4096(%[p1],%[off]), %%ymm13\n\t"
#define NN_X64_A_FILTER(z, c, a0, a1)                  \
  "vbroadcastss " #z "*32+" #c "*4(%[w]), %%ymm14\n\t" \
  "vmulps %%ymm12, %%ymm14, %%ymm15\n\t"               \
  "vaddps %%ymm15, %%ymm" #a0 ", %%ymm" #a0 "\n\t"     \
  "vmulps %%ymm13, %%ymm14, %%ymm15\n\t"               \
  "vaddps %%ymm15, %%ymm" #a1 ", %%ymm" #a1 "\n\t"
#define NN_X64_A_TERM(LOAD, z)  \
  LOAD(z)                       \
  NN_X64_A_FILTER(z, 0, 0, 1)   \
  NN_X64_A_FILTER(z, 1, 2, 3)   \
  NN_X64_A_FILTER(z, 2, 4, 5)   \
  NN_X64_A_FILTER(z, 3, 6, 7)   \
  NN_X64_A_FILTER(z, 4, 8, 9)   \
  NN_X64_A_FILTER(z, 5, 10, 11)
// Sum 2c + r is row r of filter c. With the rectifier, each sum is stored
// again, as max(+0, sum), `relu` bytes further on; VMAXPS gives its second
// operand unless the first (+0) is greater, which keeps -0 and NaN.
#define NN_X64_A_STORE(c, a0, a1)                \
  "vmovups %%ymm" #a0 ", " #c "*3136(%[o0])\n\t" \
  "vmovups %%ymm" #a1 ", " #c "*3136(%[o1])\n\t"
#define NN_X64_A_STORE_RELU(c, a0, a1)                   \
  NN_X64_A_STORE(c, a0, a1)                              \
  "vmaxps %%ymm" #a0 ", %%ymm15, %%ymm" #a0 "\n\t"       \
  "vmaxps %%ymm" #a1 ", %%ymm15, %%ymm" #a1 "\n\t"       \
  "vmovups %%ymm" #a0 ", " #c "*3136(%[o0],%[relu])\n\t" \
  "vmovups %%ymm" #a1 ", " #c "*3136(%[o1],%[relu])\n\t"
#define NN_X64_A_STORES(STORE) \
  STORE(0, 0, 1)               \
  STORE(1, 2, 3)               \
  STORE(2, 4, 5)               \
  STORE(3, 6, 7)               \
  STORE(4, 8, 9)               \
  STORE(5, 10, 11)
#define NN_X64_A_KERNEL(LOAD, STORE)                                                      \
  "vxorps %%xmm0, %%xmm0, %%xmm0\n\t"                                                     \
  NN_X64_ZERO(1) NN_X64_ZERO(2) NN_X64_ZERO(3) NN_X64_ZERO(4) NN_X64_ZERO(5)              \
  NN_X64_ZERO(6) NN_X64_ZERO(7) NN_X64_ZERO(8) NN_X64_ZERO(9) NN_X64_ZERO(10)             \
  NN_X64_ZERO(11)                                                                         \
  NN_X64_TERM_LOOPS(NN_X64_A_TERM(LOAD, 0) NN_X64_A_TERM(LOAD, 1) NN_X64_A_TERM(LOAD, 2)) \
  NN_X64_A_STORES(STORE)

// ---- pass B: weights of the two filters in ymm10, ymm11; each row in turn
// in ymm12; product ymm13 (the second product goes into ymm12 itself) ----
// Sum 5c + r is row r of filter c.
#define NN_X64_B_ROW(z, p, a0, a1)                     \
  "vmovups " #z "*4096(%[" #p "],%[off]), %%ymm12\n\t" \
  "vmulps %%ymm12, %%ymm10, %%ymm13\n\t"               \
  "vaddps %%ymm13, %%ymm" #a0 ", %%ymm" #a0 "\n\t"     \
  "vmulps %%ymm12, %%ymm11, %%ymm12\n\t"               \
  "vaddps %%ymm12, %%ymm" #a1 ", %%ymm" #a1 "\n\t"
#define NN_X64_B_FIRST_ROW(z) NN_X64_B_ROW(z, p0, 0, 5)
#define NN_X64_B_FIRST_ROW_SPLIT(z)                 \
  "vmovaps " #z "*4960(%[p0],%[soff]), %%ymm12\n\t" \
  "vmulps %%ymm12, %%ymm10, %%ymm13\n\t"            \
  "vaddps %%ymm13, %%ymm0, %%ymm0\n\t"              \
  "vmulps %%ymm12, %%ymm11, %%ymm12\n\t"            \
  "vaddps %%ymm12, %%ymm5, %%ymm5\n\t"
#define NN_X64_B_TERM(FIRST_ROW, z)             \
  "vbroadcastss " #z "*32(%[w]), %%ymm10\n\t"   \
  "vbroadcastss " #z "*32+4(%[w]), %%ymm11\n\t" \
  FIRST_ROW(z)                                  \
  NN_X64_B_ROW(z, p1, 1, 6)                     \
  NN_X64_B_ROW(z, p2, 2, 7)                     \
  NN_X64_B_ROW(z, p3, 3, 8)                     \
  NN_X64_B_ROW(z, p4, 4, 9)
// Row r's output pointer is read from outs[r] once the loops are done, into
// the loop counter's register.
#define NN_X64_B_STORE(r, a0, a1)        \
  "mov " #r "*8(%[outs]), %[i]\n\t"      \
  "vmovups %%ymm" #a0 ", (%[i])\n\t"     \
  "vmovups %%ymm" #a1 ", 3136(%[i])\n\t"
#define NN_X64_B_STORE_RELU(r, a0, a1)             \
  NN_X64_B_STORE(r, a0, a1)                        \
  "vmaxps %%ymm" #a0 ", %%ymm15, %%ymm" #a0 "\n\t" \
  "vmaxps %%ymm" #a1 ", %%ymm15, %%ymm" #a1 "\n\t" \
  "vmovups %%ymm" #a0 ", (%[i],%[relu])\n\t"       \
  "vmovups %%ymm" #a1 ", 3136(%[i],%[relu])\n\t"
#define NN_X64_B_STORES(STORE) \
  STORE(0, 0, 5)               \
  STORE(1, 1, 6)               \
  STORE(2, 2, 7)               \
  STORE(3, 3, 8)               \
  STORE(4, 4, 9)
#define NN_X64_B_KERNEL(LOAD, STORE)                                                      \
  "vxorps %%xmm0, %%xmm0, %%xmm0\n\t"                                                     \
  NN_X64_ZERO(1) NN_X64_ZERO(2) NN_X64_ZERO(3) NN_X64_ZERO(4) NN_X64_ZERO(5)              \
  NN_X64_ZERO(6) NN_X64_ZERO(7) NN_X64_ZERO(8) NN_X64_ZERO(9)                             \
  NN_X64_TERM_LOOPS(NN_X64_B_TERM(LOAD, 0) NN_X64_B_TERM(LOAD, 1) NN_X64_B_TERM(LOAD, 2)) \
  NN_X64_B_STORES(STORE)

#define NN_X64_CLOBBERS                                                                           \
  "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", \
      "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"

#define NN_X64_A_ASM(LOAD, STORE)                                                                  \
  __asm__ volatile(NN_X64_A_KERNEL(LOAD, STORE)                                                    \
                   : [w] "+r"(w), [i] "=&r"(i), [j] "=&r"(j), [off] "=&r"(off), [soff] "=&r"(soff) \
                   : [p0] "r"(p0), [p1] "r"(p1), [o0] "r"(o0), [o1] "r"(o1), [relu] "r"(relu)      \
                   : NN_X64_CLOBBERS)
#define NN_X64_B_ASM(LOAD, STORE)                                                                  \
  __asm__ volatile(NN_X64_B_KERNEL(LOAD, STORE)                                                    \
                   : [w] "+r"(w), [i] "=&r"(i), [j] "=&r"(j), [off] "=&r"(off), [soff] "=&r"(soff) \
                   : [p0] "r"(p[0]), [p1] "r"(p[1]), [p2] "r"(p[2]), [p3] "r"(p[3]),               \
                     [p4] "r"(p[4]), [outs] "r"(o), [relu] "r"(relu)                               \
                   : NN_X64_CLOBBERS)
  // clang-format on

  // Row p0 may run over a row end (SPLIT); p1 never does. RELU also stores
  // the rectified sums `relu` bytes after the sums.
  template <bool SPLIT, bool RELU>
  static void blockA(const float* p0, const float* p1, const float* w, float* o0, float* o1,
                     int64_t relu) {
    int64_t i, j, off, soff;
    if constexpr (SPLIT && RELU)
      NN_X64_A_ASM(NN_X64_A_LOAD_SPLIT, NN_X64_A_STORE_RELU);
    else if constexpr (SPLIT)
      NN_X64_A_ASM(NN_X64_A_LOAD_SPLIT, NN_X64_A_STORE);
    else if constexpr (RELU)
      NN_X64_A_ASM(NN_X64_A_LOAD, NN_X64_A_STORE_RELU);
    else
      NN_X64_A_ASM(NN_X64_A_LOAD, NN_X64_A_STORE);
  }

  // Row p[0] may run over a row end (SPLIT); p[1]-p[4] never do.
  template <bool SPLIT, bool RELU>
  static void blockB(const float* const* p, const float* w, float* const* o, int64_t relu) {
    int64_t i, j, off, soff;
    if constexpr (SPLIT && RELU)
      NN_X64_B_ASM(NN_X64_B_FIRST_ROW_SPLIT, NN_X64_B_STORE_RELU);
    else if constexpr (SPLIT)
      NN_X64_B_ASM(NN_X64_B_FIRST_ROW_SPLIT, NN_X64_B_STORE);
    else if constexpr (RELU)
      NN_X64_B_ASM(NN_X64_B_FIRST_ROW, NN_X64_B_STORE_RELU);
    else
      NN_X64_B_ASM(NN_X64_B_FIRST_ROW, NN_X64_B_STORE);
  }

  // The sums into `out`; with RELU also max(+0, sum) into `reluOut`, which
  // has the same layout.
  template <bool RELU>
  static void run(const float* in, const float* const* filters, float* out, float* reluOut);
  static void forward(const float* in, const float* const* filters, float* out) {
    run<false>(in, filters, out, nullptr);
  }
  static void forwardWithRelu(const float* in, const float* const* filters, float* out,
                              float* reluOut) {
    run<true>(in, filters, out, reluOut);
  }
};

// ---- input gradient -------------------------------------------------------
// Lanes are 8 neighbouring input x; one row y takes 4 vectors (x = 0..31) of
// 3 depths: 12 sums. Each term (a, j, k) multiplies the next gradient d(i, j,
// k) of the 4 vectors (from the rows padded with zeros, i = x - 4 + a) by
// the weight of each depth, broadcast from memory. Vectors 1 and 3 of d sit
// in ymm12 and ymm13, vectors 0 and 2 are read by their products; the weight
// is ymm14 and the product ymm15: 11 loads per 24 operations. The padded rows
// start on 64-byte lines, so for the shifts a = 0..4 only the loads of
// vectors 1 and 3, made once per term, can straddle two lines.
// Sum 3b + z is vector b of depth z. The terms of every sum come in the order
// i, then j, then k innermost, as in the plain loops.
// clang-format off
#define NN_X64_G_DEPTH(k, z, a0, a1, a2, a3)           \
  "vbroadcastss " #k "*12+" #z "*4(%[w]), %%ymm14\n\t" \
  "vmulps %%ymm12, %%ymm14, %%ymm15\n\t"               \
  "vaddps %%ymm15, %%ymm" #a1 ", %%ymm" #a1 "\n\t"     \
  "vmulps %%ymm13, %%ymm14, %%ymm15\n\t"               \
  "vaddps %%ymm15, %%ymm" #a3 ", %%ymm" #a3 "\n\t"     \
  "vmulps " #k "*5376(%[d]), %%ymm14, %%ymm15\n\t"     \
  "vaddps %%ymm15, %%ymm" #a0 ", %%ymm" #a0 "\n\t"     \
  "vmulps " #k "*5376+64(%[d]), %%ymm14, %%ymm14\n\t"  \
  "vaddps %%ymm14, %%ymm" #a2 ", %%ymm" #a2 "\n\t"
#define NN_X64_G_TERM(k)                      \
  "vmovups " #k "*5376+32(%[d]), %%ymm12\n\t" \
  "vmovups " #k "*5376+96(%[d]), %%ymm13\n\t" \
  NN_X64_G_DEPTH(k, 0, 0, 3, 6, 9)            \
  NN_X64_G_DEPTH(k, 1, 1, 4, 7, 10)           \
  NN_X64_G_DEPTH(k, 2, 2, 5, 8, 11)
#define NN_X64_G_STORE(z, a0, a1, a2, a3)            \
  "vmovups %%ymm" #a0 ", " #z "*4096(%[out])\n\t"    \
  "vmovups %%ymm" #a1 ", " #z "*4096+32(%[out])\n\t" \
  "vmovups %%ymm" #a2 ", " #z "*4096+64(%[out])\n\t" \
  "vmovups %%ymm" #a3 ", " #z "*4096+96(%[out])\n\t"
// clang-format on

struct X64InputGradient {
  using G = GroupConvolution;
  static constexpr int32_t IN_X = G::IN_X, IN_Y = G::IN_Y, D = G::DEPTH, K = G::KERNEL,
                           F = G::FILTERS, W = 8;
  static constexpr int32_t OUT_Y = G::OUT_Y;
  static constexpr int32_t PADDED_X = 48;
  // The byte offsets written into the assembly above and below.
  static_assert(OUT_Y * PADDED_X * 4 == 5376, "padded plane stride (per k)");
  static_assert(PADDED_X * 4 == 192, "padded row stride (per j)");
  static_assert(D * 4 == 12, "packed weights per filter");
  static_assert(K * F * D * 4 == 480, "packed weights per fy");
  static_assert(F * D * 4 == 96, "packed weights per fx");
  static_assert(IN_X * IN_Y * 4 == 4096 && IN_X == 4 * W, "input gradient planes and rows");
  static_assert(F == 8 && D == 3, "unrolled terms");

  // padded[(k * OUT_Y + j) * PADDED_X + K - 1 + i] = d(i, j, k), zeros around.
  static void rows(const float* const* filters, const float* padded, float* inputGradient) {
    // The weights in the order the terms take them: (fy, fx), filter k, depth z.
    alignas(64) float weights[K * K * F * D];
    forEachGradientWeight(filters, [&](int32_t e, float w) { weights[e] = w; });
    for (int32_t y = 0; y < IN_Y; ++y) {
      const OutputRows outputs = outputRowsOf(y);
      const int32_t minJ = outputs.first;
      const int64_t rowsOfJ = outputs.count;
      const float* d = padded + minJ * PADDED_X;                    // a = 0, k = 0
      const float* w = weights + ((y - minJ) * K + K - 1) * F * D;  // fx = K - 1
      float* out = inputGradient + y * IN_X;
      int64_t columns, rowCount, dj, wj;
      __asm__ volatile(
          "vxorps %%xmm0, %%xmm0, %%xmm0\n\t" NN_X64_ZERO(1) NN_X64_ZERO(2) NN_X64_ZERO(3)
              NN_X64_ZERO(4) NN_X64_ZERO(5) NN_X64_ZERO(6) NN_X64_ZERO(7) NN_X64_ZERO(8)
                  NN_X64_ZERO(9) NN_X64_ZERO(10) NN_X64_ZERO(11)
          "mov $5, %k[columns]\n"
          "1:\n\t"
          "mov %[da], %[d]\n\t"
          "mov %[wa], %[w]\n\t"
          "mov %[rowsOfJ], %[rowCount]\n"
          "2:\n\t" NN_X64_G_TERM(0) NN_X64_G_TERM(1) NN_X64_G_TERM(2) NN_X64_G_TERM(3)
              NN_X64_G_TERM(4) NN_X64_G_TERM(5) NN_X64_G_TERM(6) NN_X64_G_TERM(7)
          "add $192, %[d]\n\t"
          "sub $480, %[w]\n\t"
          "dec %[rowCount]\n\t"
          "jnz 2b\n\t"
          "add $4, %[da]\n\t"
          "sub $96, %[wa]\n\t"
          "dec %k[columns]\n\t"
          "jnz 1b\n\t" NN_X64_G_STORE(0, 0, 3, 6, 9) NN_X64_G_STORE(1, 1, 4, 7, 10)
              NN_X64_G_STORE(2, 2, 5, 8, 11)
          : [da] "+r"(d), [wa] "+r"(w), [columns] "=&r"(columns), [rowCount] "=&r"(rowCount),
            [d] "=&r"(dj), [w] "=&r"(wj)
          : [rowsOfJ] "r"(rowsOfJ), [out] "r"(out)
          : NN_X64_CLOBBERS);
    }
  }
};

// ---- filter gradients ------------------------------------------------------
// grad of filter k at (fx, fy, z) = sum over outputs (i outer, j inner) of
// input(i + fx, j + fy, z) * d(i, j, k): the order in which the plain loops
// visit the input points. Lanes are the eight filters. A block is three
// columns c = (fx, z) of R rows fy0 .. fy0 + R - 1 (R = 3 or 2): input point
// (i + fx, s, z) serves row fy at output (i, s - fy), so the block walks the
// input rows s with one broadcast per column for R products, and reads the
// next gradient transposed, d(i, j, 0..7) at transposed + (i * OUT_Y + j) * 8,
// one aligned load per row. Sum 3r + c (ymm0-8) is column c of row fy0 + r;
// the broadcasts are ymm9-11, the gradient vector ymm12 and the product
// ymm13: 6 loads per 9 products and sums. The first and last R - 1 input
// rows of each i serve only some rows fy.
// clang-format off
#define NN_X64_F_BROADCASTS                                  \
  "vbroadcastss %c[o0](%[in],%[s],4), %%ymm9\n\t"            \
  "vbroadcastss %c[o1](%[in],%[s],4), %%ymm10\n\t"           \
  "vbroadcastss %c[o2](%[in],%[s],4), %%ymm11\n\t"
// Row fy0 + r takes output j = s - fy0 - r, 32 bytes before row r - 1's.
#define NN_X64_F_ROW(r, a0, a1, a2)                          \
  "vmovaps -" #r "*32(%[d],%[s]), %%ymm12\n\t"               \
  "vmulps %%ymm9, %%ymm12, %%ymm13\n\t"                      \
  "vaddps %%ymm13, %%ymm" #a0 ", %%ymm" #a0 "\n\t"           \
  "vmulps %%ymm10, %%ymm12, %%ymm13\n\t"                     \
  "vaddps %%ymm13, %%ymm" #a1 ", %%ymm" #a1 "\n\t"           \
  "vmulps %%ymm11, %%ymm12, %%ymm12\n\t"                     \
  "vaddps %%ymm12, %%ymm" #a2 ", %%ymm" #a2 "\n\t"
#define NN_X64_F_ROW0 NN_X64_F_ROW(0, 0, 1, 2)
#define NN_X64_F_ROW1 NN_X64_F_ROW(1, 3, 4, 5)
#define NN_X64_F_ROW2 NN_X64_F_ROW(2, 6, 7, 8)
// One input row: the broadcasts, the rows it serves, the next row (s counts
// 32 bytes a row: the gradient's stride, and a quarter of the input's).
#define NN_X64_F_STEP(ROWS) NN_X64_F_BROADCASTS ROWS "add $32, %[s]\n\t"
#define NN_X64_F_ZERO(r) "vxorps %%xmm" #r ", %%xmm" #r ", %%xmm" #r "\n\t"
#define NN_X64_F_STORE(r) "vmovups %%ymm" #r ", " #r "*32(%[sums])\n\t"
// The outputs i outer (28 of them); per i, the input rows s = fy0 .. fy0 +
// 27 + R - 1: a lead-in, STEADY_PAIRS twice two steps with every row (plus
// STEADY_ONE), a lead-out.
#define NN_X64_F_KERNEL(ZEROS, LEAD_IN, STEADY_ONE, STEADY, LEAD_OUT, STORES) \
  ZEROS                                                                       \
  "mov $28, %k[i]\n"                                                          \
  "1:\n\t"                                                                    \
  "xor %k[s], %k[s]\n\t"                                                      \
  LEAD_IN                                                                     \
  STEADY_ONE                                                                  \
  "mov %[steadyPairs], %k[count]\n"                                           \
  "2:\n\t"                                                                    \
  NN_X64_F_STEP(STEADY)                                                       \
  NN_X64_F_STEP(STEADY)                                                       \
  "dec %k[count]\n\t"                                                         \
  "jnz 2b\n\t"                                                                \
  LEAD_OUT                                                                    \
  "add $4, %[in]\n\t"                                                         \
  "add $896, %[d]\n\t"                                                        \
  "dec %k[i]\n\t"                                                             \
  "jnz 1b\n\t"                                                                \
  STORES
#define NN_X64_F_ASM(...)                                                                      \
  __asm__ volatile(NN_X64_F_KERNEL(__VA_ARGS__)                                                \
                   : [in] "+r"(in), [d] "+r"(d), [i] "=&r"(i), [s] "=&r"(s), [count] "=&r"(count) \
                   : [o0] "i"(O0), [o1] "i"(O1), [o2] "i"(O2), [steadyPairs] "i"(STEADY_PAIRS),  \
                     [sums] "r"(sums)                                                            \
                   : NN_X64_CLOBBERS)
// clang-format on

struct X64FilterGradient {
  using G = GroupConvolution;
  static constexpr int32_t IN_X = G::IN_X, IN_Y = G::IN_Y, D = G::DEPTH, K = G::KERNEL,
                           F = G::FILTERS, W = 8;
  static constexpr int32_t OUT_X = G::OUT_X, OUT_Y = G::OUT_Y;
  static constexpr int32_t COLUMNS = K * D;  // c = z * K + fx
  static constexpr int32_t BLOCK_COLUMNS = 3;
  // The byte offsets written into the assembly above.
  static_assert(F == W && F * 4 == 32, "one transposed output is one vector");
  static_assert(OUT_Y * F * 4 == 896, "transposed outputs per i");
  static_assert(IN_X * 4 == 4 * 32, "an input row is four times the gradient's stride");
  static_assert(COLUMNS % BLOCK_COLUMNS == 0 && K == 3 + 2, "blocks of 3 columns of 3 and 2 rows");
  static_assert(OUT_Y == 28, "steady steps");

  // Byte offset of column c's input point (fx, 0, z).
  static constexpr int32_t columnOffset(int32_t c) { return ((c / K) * IN_Y * IN_X + c % K) * 4; }

  // Columns 3T .. 3T + 2 of R rows from fy0: in points at input (0, fy0, 0),
  // d at the transposed gradient; sums[(3r + c) * 8 + k].
  template <int32_t T, int32_t R>
  __attribute__((noinline)) static void block(const float* in, const float* d, float* sums) {
    constexpr int32_t O0 = columnOffset(3 * T), O1 = columnOffset(3 * T + 1),
                      O2 = columnOffset(3 * T + 2);
    // Steps with every row: s = R - 1 .. OUT_Y - 1.
    constexpr int32_t STEADY_PAIRS = (OUT_Y - R + 1) / 2;
    int64_t i, s, count;
    if constexpr (R == 3) {
      static_assert((OUT_Y - R + 1) % 2 == 0);
      NN_X64_F_ASM(
          NN_X64_F_ZERO(0) NN_X64_F_ZERO(1) NN_X64_F_ZERO(2) NN_X64_F_ZERO(3) NN_X64_F_ZERO(4)
              NN_X64_F_ZERO(5) NN_X64_F_ZERO(6) NN_X64_F_ZERO(7) NN_X64_F_ZERO(8),
          NN_X64_F_STEP(NN_X64_F_ROW0) NN_X64_F_STEP(NN_X64_F_ROW0 NN_X64_F_ROW1), "",
          NN_X64_F_ROW0 NN_X64_F_ROW1 NN_X64_F_ROW2,
          NN_X64_F_STEP(NN_X64_F_ROW1 NN_X64_F_ROW2) NN_X64_F_STEP(NN_X64_F_ROW2),
          NN_X64_F_STORE(0) NN_X64_F_STORE(1) NN_X64_F_STORE(2) NN_X64_F_STORE(3) NN_X64_F_STORE(4)
              NN_X64_F_STORE(5) NN_X64_F_STORE(6) NN_X64_F_STORE(7) NN_X64_F_STORE(8));
    } else {
      static_assert(R == 2 && (OUT_Y - R + 1) % 2 == 1);
      NN_X64_F_ASM(NN_X64_F_ZERO(0) NN_X64_F_ZERO(1) NN_X64_F_ZERO(2) NN_X64_F_ZERO(3)
                       NN_X64_F_ZERO(4) NN_X64_F_ZERO(5),
                   NN_X64_F_STEP(NN_X64_F_ROW0), NN_X64_F_STEP(NN_X64_F_ROW0 NN_X64_F_ROW1),
                   NN_X64_F_ROW0 NN_X64_F_ROW1, NN_X64_F_STEP(NN_X64_F_ROW1),
                   NN_X64_F_STORE(0) NN_X64_F_STORE(1) NN_X64_F_STORE(2) NN_X64_F_STORE(3)
                       NN_X64_F_STORE(4) NN_X64_F_STORE(5));
    }
  }

  template <int32_t T, int32_t R>
  static void blockInto(const float* in, const float* transposed, GradientPair* const* grads,
                        int32_t fy0) {
    alignas(64) float sums[9 * W];
    block<T, R>(in + fy0 * IN_X, transposed, sums);
    for (int32_t r = 0; r < R; ++r)
      for (int32_t c = 0; c < BLOCK_COLUMNS; ++c) {
        const int32_t column = 3 * T + c;
        const int32_t at = ((column / K) * K + fy0 + r) * K + column % K;  // (z, fy, fx)
        for (int32_t k = 0; k < F; ++k) grads[k][at].grad = sums[(3 * r + c) * W + k];
      }
  }

  template <int32_t T>
  static void columns(const float* in, const float* transposed, GradientPair* const* grads) {
    blockInto<T, 3>(in, transposed, grads, 0);
    blockInto<T, 2>(in, transposed, grads, 3);
    if constexpr (T + 1 < COLUMNS / BLOCK_COLUMNS) columns<T + 1>(in, transposed, grads);
  }

  static void filterGradients(const float* in, const float* transposed,
                              GradientPair* const* grads) {
    columns<0>(in, transposed, grads);
  }
};

#undef NN_X64_F_BROADCASTS
#undef NN_X64_F_ROW
#undef NN_X64_F_ROW0
#undef NN_X64_F_ROW1
#undef NN_X64_F_ROW2
#undef NN_X64_F_STEP
#undef NN_X64_F_ZERO
#undef NN_X64_F_STORE
#undef NN_X64_F_KERNEL
#undef NN_X64_F_ASM

static_assert(X64ConvolutionForward::everyCrossingSplitsAtLaneFour());
constexpr auto BLOCKS_A = X64ConvolutionForward::blocks<X64ConvolutionForward::ROWS_A>();
constexpr auto BLOCKS_B = X64ConvolutionForward::blocks<X64ConvolutionForward::ROWS_B>();

template <bool RELU>
void X64ConvolutionForward::run(const float* in, const float* const* filters, float* out,
                                float* reluOut) {
  // Byte distance from a sum to its rectified copy, added to every store
  // address; only read when RELU.
  const int64_t relu = RELU ? static_cast<int64_t>(reinterpret_cast<uintptr_t>(reluOut) -
                                                   reinterpret_cast<uintptr_t>(out))
                            : 0;
  alignas(64) float packed[ConvolutionTables::PACKED_FLOATS];
  packTermWeights(filters, packed);
  const float* packedB = packed + FILTERS_A;
  // Vectors that run over a row end read the seam table instead of two loads
  // and a blend per term.
  alignas(64) float seam[ConvolutionTables::SEAM_FLOATS];
  ConvolutionTables::buildSeam(in, seam);
  // A split vector of output row y starts its terms at seam row y.
  auto seamOf = [&](int32_t v) { return ConvolutionTables::seamRow(seam, v * W / OUT_X); };

  for (const Block<ROWS_A>& block : BLOCKS_A) {
    const int32_t a = block.vectors[0], b = block.vectors[1];
    if (block.split)
      blockA<true, RELU>(seamOf(a), origin(in, b), packed, out + a * W, out + b * W, relu);
    else
      blockA<false, RELU>(origin(in, a), origin(in, b), packed, out + a * W, out + b * W, relu);
  }
  for (const Block<ROWS_B>& block : BLOCKS_B) {
    const float* p[ROWS_B];
    float* o[ROWS_B];
    for (int32_t r = 0; r < ROWS_B; ++r) {
      p[r] = origin(in, block.vectors[r]);
      o[r] = out + FILTERS_A * PLANE + block.vectors[r] * W;
    }
    if (block.split) p[0] = seamOf(block.vectors[0]);
    if (block.split)
      blockB<true, RELU>(p, packedB, o, relu);
    else
      blockB<false, RELU>(p, packedB, o, relu);
  }
}
static_assert(X64ConvolutionForward::crossingsAreFarApart());

#undef NN_X64_ZERO
#undef NN_X64_TERM_LOOPS
#undef NN_X64_A_LOAD
#undef NN_X64_A_LOAD_SPLIT
#undef NN_X64_A_FILTER
#undef NN_X64_A_TERM
#undef NN_X64_A_STORE
#undef NN_X64_A_STORE_RELU
#undef NN_X64_A_STORES
#undef NN_X64_A_ASM
#undef NN_X64_A_KERNEL
#undef NN_X64_B_ROW
#undef NN_X64_B_FIRST_ROW
#undef NN_X64_B_FIRST_ROW_SPLIT
#undef NN_X64_B_TERM
#undef NN_X64_B_STORE
#undef NN_X64_B_STORE_RELU
#undef NN_X64_B_STORES
#undef NN_X64_B_ASM
#undef NN_X64_B_KERNEL
#undef NN_X64_CLOBBERS
#undef NN_X64_G_DEPTH
#undef NN_X64_G_TERM
#undef NN_X64_G_STORE

}  // namespace

#endif
