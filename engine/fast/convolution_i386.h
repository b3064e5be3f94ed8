// The convolution forward pass of the group network's first layer for AVX2 on
// 32-bit x86, which has eight vector registers, written as inline assembly:
// compilers spill a sum or an operand in these loops, and every spill costs a
// store and a load per term.
//
// Lanes are eight neighbouring outputs of one filter, in storage order (a
// vector may run over a row end). A block is two consecutive output vectors
// of two filters: four sums, the two input vectors, the broadcast weight and
// a product, all eight registers. Per term that is four loads (two input
// vectors, two weights) for four products and four sums, which the two load
// ports of these processors keep up with. Every output sums its 75 terms in
// the order i, j, then z innermost, one rounded product and one rounded add
// each, exactly like the plain loops.
//
// Include this only from the AVX2 variant's file, after its vector header.
#pragma once

#include "engine/architecture.h"

#if NN_I386

#include <cstdint>

#include "engine/fast/convolution_tables.h"

namespace {

struct I386ConvolutionForward {
  using G = GroupConvolution;
  static constexpr int32_t IN_X = G::IN_X, IN_Y = G::IN_Y, D = G::DEPTH, K = G::KERNEL,
                           F = G::FILTERS, W = 8;
  static constexpr int32_t OUT_X = G::OUT_X, OUT_Y = G::OUT_Y;
  static constexpr int32_t PLANE = OUT_X * OUT_Y;  // 784 outputs, 98 vectors
  static constexpr int32_t VECTORS = PLANE / W;
  static constexpr int32_t PAIRS = VECTORS / 2;   // blocks of two output vectors
  static constexpr int32_t FILTER_PAIRS = F / 2;  // blocks of two filters

  // The byte offsets written into the assembly below.
  static_assert(PLANE % (2 * W) == 0 && F % 2 == 0);
  static_assert(IN_X * IN_Y * 4 == 4096, "input plane stride");
  static_assert(IN_X * 4 == 128, "input row stride");
  static_assert(PLANE * 4 == 3136, "output plane stride");
  static_assert(W * 4 == 32, "next output vector");
  static_assert((IN_Y - 1) * K * W * 4 == 4960 && K * W * 4 == 160 && W * 4 == 32,
                "seam table strides per depth, row and shift");
  static_assert(K * D * F * 4 == 480 && F * 4 == 32, "packed weights per i and per term");
  static_assert(K == 5 && D == 3, "term loops");

  // A vector that runs over a row end reads the seam table (see
  // convolution_tables.h): in this geometry it starts at column OUT_X - 4.
  static constexpr bool crossesRowEnd(int32_t v) { return (v * W) % OUT_X > OUT_X - W; }
  static constexpr bool crossingsAreOnePerPair() {
    for (int32_t u = 0; u < PAIRS; ++u)
      if (crossesRowEnd(2 * u) && crossesRowEnd(2 * u + 1)) return false;
    for (int32_t v = 0; v < VECTORS; ++v)
      if (crossesRowEnd(v) && (v * W) % OUT_X != OUT_X - 4) return false;
    return IN_X - OUT_X == 4;
  }

// clang-format off
// Input vector r of term (i, j, z): p0 and p1 already include i (4 bytes per
// i, or 32 in the seam table).
#define NN_I386_LOAD(p, r, z, j) "vmovups " #z "*4096+" #j "*128(%[" #p "]), %%ymm" #r "\n\t"
#define NN_I386_LOAD_SEAM(p, r, z, j) "vmovaps " #z "*4960+" #j "*160(%[" #p "]), %%ymm" #r "\n\t"
// Sums: ymm0, ymm1 filter 0 of the two vectors; ymm2, ymm3 filter 1. Input
// vectors ymm4, ymm5; weight ymm6; product ymm7 (the second product goes into
// the weight's register).
#define NN_I386_FILTER(t, c, a0, a1)                \
  "vbroadcastss " #t "*32+" #c "*4(%[w]), %%ymm6\n\t" \
  "vmulps %%ymm4, %%ymm6, %%ymm7\n\t"               \
  "vaddps %%ymm7, %%ymm" #a0 ", %%ymm" #a0 "\n\t"   \
  "vmulps %%ymm5, %%ymm6, %%ymm6\n\t"               \
  "vaddps %%ymm6, %%ymm" #a1 ", %%ymm" #a1 "\n\t"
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
// The loop over i (five times); the j and z of each i are unrolled. After it,
// ymm6 = +0 for the rectifier.
#define NN_I386_KERNEL(LOAD0, LOAD1, STEP0, STEP1, STORE)                                 \
  "vxorps %%xmm0, %%xmm0, %%xmm0\n\t"                                                     \
  "vxorps %%xmm1, %%xmm1, %%xmm1\n\t"                                                     \
  "vxorps %%xmm2, %%xmm2, %%xmm2\n\t"                                                     \
  "vxorps %%xmm3, %%xmm3, %%xmm3\n\t"                                                     \
  "mov $5, %[i]\n"                                                                        \
  "1:\n\t"                                                                                \
  NN_I386_ROW(LOAD0, LOAD1, 0, 0, 1, 2)                                                   \
  NN_I386_ROW(LOAD0, LOAD1, 1, 3, 4, 5)                                                   \
  NN_I386_ROW(LOAD0, LOAD1, 2, 6, 7, 8)                                                   \
  NN_I386_ROW(LOAD0, LOAD1, 3, 9, 10, 11)                                                 \
  NN_I386_ROW(LOAD0, LOAD1, 4, 12, 13, 14)                                                \
  "add $" #STEP0 ", %[p0]\n\t"                                                            \
  "add $" #STEP1 ", %[p1]\n\t"                                                            \
  "add $480, %[w]\n\t"                                                                    \
  "dec %[i]\n\t"                                                                          \
  "jnz 1b\n\t"                                                                            \
  "vxorps %%xmm6, %%xmm6, %%xmm6\n\t"                                                     \
  STORE
// Sum of filter c, vector r at out + c * 3136 + r * 32.
#define NN_I386_STORE                     \
  "vmovups %%ymm0, (%[out])\n\t"          \
  "vmovups %%ymm1, 32(%[out])\n\t"        \
  "vmovups %%ymm2, 3136(%[out])\n\t"      \
  "vmovups %%ymm3, 3136+32(%[out])\n\t"
// With the rectifier, each sum is stored again, as max(+0, sum), `relu`
// bytes further on; VMAXPS gives its second operand unless the first (+0) is
// greater, which keeps -0 and NaN.
#define NN_I386_STORE_RELU                        \
  NN_I386_STORE                                   \
  "vmaxps %%ymm0, %%ymm6, %%ymm0\n\t"             \
  "vmaxps %%ymm1, %%ymm6, %%ymm1\n\t"             \
  "vmaxps %%ymm2, %%ymm6, %%ymm2\n\t"             \
  "vmaxps %%ymm3, %%ymm6, %%ymm3\n\t"             \
  "vmovups %%ymm0, (%[out],%[relu])\n\t"          \
  "vmovups %%ymm1, 32(%[out],%[relu])\n\t"        \
  "vmovups %%ymm2, 3136(%[out],%[relu])\n\t"      \
  "vmovups %%ymm3, 3136+32(%[out],%[relu])\n\t"

#define NN_I386_ASM(LOAD0, LOAD1, STEP0, STEP1, STORE)                                  \
  __asm__ volatile(NN_I386_KERNEL(LOAD0, LOAD1, STEP0, STEP1, STORE)                    \
                   : [p0] "+r"(p0), [p1] "+r"(p1), [w] "+r"(w), [i] "=&r"(i)            \
                   : [out] "r"(out), [relu] "r"(relu)                                   \
                   : "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5",    \
                     "xmm6", "xmm7")
  // clang-format on

  // One block: output vectors v, v + 1 (read from p0, p1; SPLIT0 or SPLIT1
  // says which one reads the seam table) of two filters, whose packed
  // weights start at w. With RELU the rectified sums also go `relu` bytes
  // after the sums.
  template <int32_t SPLIT, bool RELU>
  __attribute__((noinline)) static void block(const float* p0, const float* p1, const float* w,
                                              float* out, int32_t relu) {
    int32_t i;
    if constexpr (SPLIT == 0 && RELU)
      NN_I386_ASM(NN_I386_LOAD_SEAM, NN_I386_LOAD, 32, 4, NN_I386_STORE_RELU);
    else if constexpr (SPLIT == 0)
      NN_I386_ASM(NN_I386_LOAD_SEAM, NN_I386_LOAD, 32, 4, NN_I386_STORE);
    else if constexpr (SPLIT == 1 && RELU)
      NN_I386_ASM(NN_I386_LOAD, NN_I386_LOAD_SEAM, 4, 32, NN_I386_STORE_RELU);
    else if constexpr (SPLIT == 1)
      NN_I386_ASM(NN_I386_LOAD, NN_I386_LOAD_SEAM, 4, 32, NN_I386_STORE);
    else if constexpr (RELU)
      NN_I386_ASM(NN_I386_LOAD, NN_I386_LOAD, 4, 4, NN_I386_STORE_RELU);
    else
      NN_I386_ASM(NN_I386_LOAD, NN_I386_LOAD, 4, 4, NN_I386_STORE);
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
    alignas(64) float packed[ConvolutionTables::PACKED_FLOATS];
    packTermWeights(filters, packed);
    alignas(64) float seam[ConvolutionTables::SEAM_FLOATS];
    ConvolutionTables::buildSeam(in, seam);
    // A split vector of output row y starts its terms at seam row y.
    auto source = [&](int32_t v) {
      return crossesRowEnd(v) ? ConvolutionTables::seamRow(seam, v * W / OUT_X) : origin(in, v);
    };
    for (int32_t u = 0; u < PAIRS; ++u) {
      const int32_t v = 2 * u;
      const float* p0 = source(v);
      const float* p1 = source(v + 1);
      for (int32_t c = 0; c < FILTER_PAIRS; ++c) {
        const float* w = packed + 2 * c;
        float* o = out + 2 * c * PLANE + v * W;
        if (crossesRowEnd(v))
          block<0, RELU>(p0, p1, w, o, relu);
        else if (crossesRowEnd(v + 1))
          block<1, RELU>(p0, p1, w, o, relu);
        else
          block<-1, RELU>(p0, p1, w, o, relu);
      }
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

static_assert(I386ConvolutionForward::crossingsAreOnePerPair());

// ---- input gradient -------------------------------------------------------
// Lanes are 8 neighbouring input x; one row y is 4 vectors (x = 0..31) of 3
// depths: 12 sums, in three passes of four. Each term (a, j, k) multiplies
// the next gradient d(i, j, k) of a vector (i = x - 4 + a) by the weight of
// each depth, broadcast from memory. Passes 0 and 1 take vectors 0-1 and 2-3
// of depths 0 and 1: both gradient vectors and the weight in registers, 4
// loads per 4 products and sums. Pass 2 takes all four vectors of depth 2:
// the weight in a register and the gradient vectors read by their products,
// 5 loads per 4. The terms of every sum come in the order i (that is, a),
// then j, then k innermost, as in the plain loops.
//
// The next gradient is laid out in blocks: for each row (j, k) and each
// vector b of input x, the 12 values d(8b - 4 .. 8b + 7) that its five shifts
// read, zeros outside the row, at the start of a 64-byte line of its own. A
// load of any shift then stays within one line; in rows padded as one piece,
// every other vector's loads would straddle two lines, which costs a second
// load.
// clang-format off
#define NN_I386_G_PAIR(k)                              \
  "vmovups " #k "*7168(%[d]), %%ymm4\n\t"              \
  "vmovups " #k "*7168+64(%[d]), %%ymm5\n\t"           \
  "vbroadcastss " #k "*12(%[w]), %%ymm6\n\t"           \
  "vmulps %%ymm4, %%ymm6, %%ymm7\n\t"                  \
  "vaddps %%ymm7, %%ymm0, %%ymm0\n\t"                  \
  "vmulps %%ymm5, %%ymm6, %%ymm6\n\t"                  \
  "vaddps %%ymm6, %%ymm1, %%ymm1\n\t"                  \
  "vbroadcastss " #k "*12+4(%[w]), %%ymm6\n\t"         \
  "vmulps %%ymm4, %%ymm6, %%ymm7\n\t"                  \
  "vaddps %%ymm7, %%ymm2, %%ymm2\n\t"                  \
  "vmulps %%ymm5, %%ymm6, %%ymm6\n\t"                  \
  "vaddps %%ymm6, %%ymm3, %%ymm3\n\t"
#define NN_I386_G_QUAD(k)                              \
  "vbroadcastss " #k "*12+8(%[w]), %%ymm6\n\t"         \
  "vmulps " #k "*7168(%[d]), %%ymm6, %%ymm7\n\t"       \
  "vaddps %%ymm7, %%ymm0, %%ymm0\n\t"                  \
  "vmulps " #k "*7168+64(%[d]), %%ymm6, %%ymm7\n\t"    \
  "vaddps %%ymm7, %%ymm1, %%ymm1\n\t"                  \
  "vmulps " #k "*7168+128(%[d]), %%ymm6, %%ymm7\n\t"   \
  "vaddps %%ymm7, %%ymm2, %%ymm2\n\t"                  \
  "vmulps " #k "*7168+192(%[d]), %%ymm6, %%ymm7\n\t"   \
  "vaddps %%ymm7, %%ymm3, %%ymm3\n\t"
// Pairs: sum 2z + b is vector b of depth z. Quad: sum b is vector b.
#define NN_I386_G_STORE_PAIR               \
  "vmovups %%ymm0, (%[d])\n\t"             \
  "vmovups %%ymm1, 32(%[d])\n\t"           \
  "vmovups %%ymm2, 4096(%[d])\n\t"         \
  "vmovups %%ymm3, 4096+32(%[d])\n\t"
#define NN_I386_G_STORE_QUAD               \
  "vmovups %%ymm0, (%[d])\n\t"             \
  "vmovups %%ymm1, 32(%[d])\n\t"           \
  "vmovups %%ymm2, 64(%[d])\n\t"           \
  "vmovups %%ymm3, 96(%[d])\n\t"
// The columns a (five) outer, the rows j inner, the filters k unrolled; the
// sums are stored through `out` once both loops are done.
#define NN_I386_G_KERNEL(TERM, STORE)                                                     \
  "vxorps %%xmm0, %%xmm0, %%xmm0\n\t"                                                     \
  "vxorps %%xmm1, %%xmm1, %%xmm1\n\t"                                                     \
  "vxorps %%xmm2, %%xmm2, %%xmm2\n\t"                                                     \
  "vxorps %%xmm3, %%xmm3, %%xmm3\n\t"                                                     \
  "movl $5, %[columns]\n"                                                                 \
  "1:\n\t"                                                                                \
  "mov %[da], %[d]\n\t"                                                                   \
  "mov %[wa], %[w]\n\t"                                                                   \
  "mov %[rowsOfJ], %[rowCount]\n"                                                         \
  "2:\n\t"                                                                                \
  TERM(0) TERM(1) TERM(2) TERM(3) TERM(4) TERM(5) TERM(6) TERM(7)                         \
  "add $256, %[d]\n\t"                                                                    \
  "sub $480, %[w]\n\t"                                                                    \
  "dec %[rowCount]\n\t"                                                                   \
  "jnz 2b\n\t"                                                                            \
  "add $4, %[da]\n\t"                                                                     \
  "sub $96, %[wa]\n\t"                                                                    \
  "decl %[columns]\n\t"                                                                   \
  "jnz 1b\n\t"                                                                            \
  "mov %[out], %[d]\n\t"                                                                  \
  STORE
#define NN_I386_G_ASM(TERM, STORE)                                                          \
  __asm__ volatile(NN_I386_G_KERNEL(TERM, STORE)                                            \
                   : [da] "+r"(d), [wa] "+r"(w), [rowCount] "=&r"(rowCount), [d] "=&r"(dj), \
                     [w] "=&r"(wj), [columns] "=m"(columns)                                 \
                   : [rowsOfJ] "m"(rowsOfJ), [out] "m"(out)                                 \
                   : "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5",      \
                     "xmm6", "xmm7")
// clang-format on

struct I386InputGradient {
  using G = GroupConvolution;
  static constexpr int32_t IN_X = G::IN_X, IN_Y = G::IN_Y, D = G::DEPTH, K = G::KERNEL,
                           F = G::FILTERS, W = 8;
  static constexpr int32_t OUT_X = G::OUT_X, OUT_Y = G::OUT_Y;
  static constexpr int32_t VECTORS = IN_X / W;  // per input row
  static constexpr int32_t SLOT = 16;           // floats per block: one 64-byte line
  static constexpr int32_t WINDOW = W + K - 1;  // floats of a block that the shifts read
  static constexpr int32_t BLOCKED_ROW = VECTORS * SLOT;
  static constexpr int32_t BLOCKED_FLOATS = F * OUT_Y * BLOCKED_ROW;
  // The byte offsets written into the assembly above.
  static_assert(OUT_Y * BLOCKED_ROW * 4 == 7168, "blocked plane stride (per k)");
  static_assert(BLOCKED_ROW * 4 == 256 && SLOT * 4 == 64, "blocked row and block strides");
  static_assert(WINDOW <= SLOT);
  static_assert(D * 4 == 12, "weights per filter");
  static_assert(K * F * D * 4 == 480, "weights per fy");
  static_assert(F * D * 4 == 96, "weights per fx");
  static_assert(IN_X * IN_Y * 4 == 4096 && IN_X == 4 * W, "input gradient planes and rows");
  static_assert(F == 8 && D == 3, "unrolled terms");
  // The row copies below.
  static_assert(K == 5 && OUT_X == 28 && VECTORS == 4);

  // blocked[((k * OUT_Y + j) * VECTORS + b) * SLOT + t] = d(8b - 4 + t, j, k)
  // for t < WINDOW (0 outside the row); the rest of a block is never read.
  static void layOut(const float* nextGradient, float* blocked) {
    const __m128 zero = _mm_setzero_ps();
    for (int32_t r = 0; r < F * OUT_Y; ++r) {
      const float* src = nextGradient + r * OUT_X;
      float* dst = blocked + r * BLOCKED_ROW;
      _mm_store_ps(dst, zero);
      _mm256_storeu_ps(dst + 4, _mm256_loadu_ps(src));
      _mm256_store_ps(dst + SLOT, _mm256_loadu_ps(src + 4));
      _mm_store_ps(dst + SLOT + 8, _mm_loadu_ps(src + 12));
      _mm256_store_ps(dst + 2 * SLOT, _mm256_loadu_ps(src + 12));
      _mm_store_ps(dst + 2 * SLOT + 8, _mm_loadu_ps(src + 20));
      _mm256_store_ps(dst + 3 * SLOT, _mm256_loadu_ps(src + 20));
      _mm_store_ps(dst + 3 * SLOT + 8, zero);
    }
  }

  // One pass over row y: d is the blocked gradient of a = 0, k = 0 at the
  // pass's first vector, w the weights of fx = K - 1 and the first row's fy.
  template <bool QUAD>
  __attribute__((noinline)) static void pass(const float* d, const float* w, int32_t rowsOfJ,
                                             float* out) {
    int32_t rowCount, columns;
    const float *dj, *wj;
    if constexpr (QUAD)
      NN_I386_G_ASM(NN_I386_G_QUAD, NN_I386_G_STORE_QUAD);
    else
      NN_I386_G_ASM(NN_I386_G_PAIR, NN_I386_G_STORE_PAIR);
  }

  static void rows(const float* const* filters, const float* blocked, float* inputGradient) {
    // The weights in the order the terms take them: (fy, fx), filter k, depth z.
    alignas(64) float weights[K * K * F * D];
    forEachGradientWeight(filters, [&](int32_t e, float w) { weights[e] = w; });
    for (int32_t y = 0; y < IN_Y; ++y) {
      const OutputRows outputs = outputRowsOf(y);
      const int32_t minJ = outputs.first;
      const int32_t rowsOfJ = outputs.count;
      const float* d = blocked + minJ * BLOCKED_ROW;                // a = 0, k = 0
      const float* w = weights + ((y - minJ) * K + K - 1) * F * D;  // fx = K - 1
      float* out = inputGradient + y * IN_X;
      pass<false>(d, w, rowsOfJ, out);                     // vectors 0, 1; depths 0, 1
      pass<false>(d + 2 * SLOT, w, rowsOfJ, out + 2 * W);  // vectors 2, 3; depths 0, 1
      pass<true>(d, w, rowsOfJ, out + 2 * IN_X * IN_Y);    // depth 2
    }
  }
};

#undef NN_I386_G_PAIR
#undef NN_I386_G_QUAD
#undef NN_I386_G_STORE_PAIR
#undef NN_I386_G_STORE_QUAD
#undef NN_I386_G_KERNEL
#undef NN_I386_G_ASM

#undef NN_I386_LOAD
#undef NN_I386_LOAD_SEAM
#undef NN_I386_FILTER
#undef NN_I386_TERM
#undef NN_I386_ROW
#undef NN_I386_KERNEL
#undef NN_I386_STORE
#undef NN_I386_STORE_RELU
#undef NN_I386_ASM

}  // namespace

#endif
