// What the inline-assembly kernels of the group network's first layer share,
// whatever the build's register count: the instruction forms of the file's
// vector width, the clobber lists, the layer's geometry and the byte strides
// written into the assembly, the plan of forward blocks over the output
// vectors and the seam table of the vectors that run over a row end.
//
// The AVX2 variant's file is compiled for AVX2 and gets the three-operand
// forms on 256-bit registers (eight lanes); the SSE2 variant's file gets the
// two-operand forms on 128-bit registers (four lanes). A kernel written with
// the forms below is therefore one text for both widths; only the registers
// it names and the byte strides of its vectors differ.
//
// Include this only from a variant's file, through the assembly headers.
#pragma once

#include "engine/architecture.h"

#if NN_X86

#include <immintrin.h>

#include <array>
#include <cstdint>

#include "engine/fast/kernel_support.h"

// clang-format off
#if defined(__AVX2__)
#define NN_ASM_LANES 8
#define NN_ASM_VECTOR_BYTES "32"
// One weight as the kernels read it: broadcast from one float.
#define NN_ASM_WEIGHT_FLOATS 1
#define NN_ASM_WEIGHT_BYTES "4"
#define NN_ASM_ZERO(r) "vxorps %%xmm" #r ", %%xmm" #r ", %%xmm" #r "\n\t"
#define NN_ASM_LOAD(m, r) "vmovups " m ", %%ymm" #r "\n\t"
#define NN_ASM_LOAD_ALIGNED(m, r) "vmovaps " m ", %%ymm" #r "\n\t"
#define NN_ASM_STORE(r, m) "vmovups %%ymm" #r ", " m "\n\t"
#define NN_ASM_WEIGHT(m, r) "vbroadcastss " m ", %%ymm" #r "\n\t"
// sum s += product p = x * w.
#define NN_ASM_MULADD(x, w, p, s)                  \
  "vmulps %%ymm" #x ", %%ymm" #w ", %%ymm" #p "\n\t" \
  "vaddps %%ymm" #p ", %%ymm" #s ", %%ymm" #s "\n\t"
// The same with the product in w's register.
#define NN_ASM_MULADD_INTO(x, w, s) NN_ASM_MULADD(x, w, w, s)
// The same with x read from memory.
#define NN_ASM_MULADD_MEMORY(m, w, p, s)        \
  "vmulps " m ", %%ymm" #w ", %%ymm" #p "\n\t"  \
  "vaddps %%ymm" #p ", %%ymm" #s ", %%ymm" #s "\n\t"
// Stores max(+0, sum s) at m, with `zero` = +0 (NN_ASM_ZERO) kept: VMAXPS
// gives its second operand unless the first (+0) is greater, which keeps -0
// and NaN.
#define NN_ASM_STORE_RECTIFIED(s, zero, m)             \
  "vmaxps %%ymm" #s ", %%ymm" #zero ", %%ymm" #s "\n\t" \
  NN_ASM_STORE(s, m)
#else
#define NN_ASM_LANES 4
#define NN_ASM_VECTOR_BYTES "16"
// One weight as the kernels read it: stored once a lane, one plain aligned
// load.
#define NN_ASM_WEIGHT_FLOATS 4
#define NN_ASM_WEIGHT_BYTES "16"
#define NN_ASM_ZERO(r) "xorps %%xmm" #r ", %%xmm" #r "\n\t"
#define NN_ASM_LOAD(m, r) "movups " m ", %%xmm" #r "\n\t"
#define NN_ASM_LOAD_ALIGNED(m, r) "movaps " m ", %%xmm" #r "\n\t"
#define NN_ASM_STORE(r, m) "movups %%xmm" #r ", " m "\n\t"
#define NN_ASM_WEIGHT(m, r) "movaps " m ", %%xmm" #r "\n\t"
// SSE2 multiplies in place: the weight is copied into the product first.
#define NN_ASM_MULADD(x, w, p, s)       \
  "movaps %%xmm" #w ", %%xmm" #p "\n\t" \
  "mulps %%xmm" #x ", %%xmm" #p "\n\t"  \
  "addps %%xmm" #p ", %%xmm" #s "\n\t"
#define NN_ASM_MULADD_INTO(x, w, s)    \
  "mulps %%xmm" #x ", %%xmm" #w "\n\t" \
  "addps %%xmm" #w ", %%xmm" #s "\n\t"
#define NN_ASM_MULADD_MEMORY(m, w, p, s) \
  "movups " m ", %%xmm" #p "\n\t"        \
  "mulps %%xmm" #w ", %%xmm" #p "\n\t"   \
  "addps %%xmm" #p ", %%xmm" #s "\n\t"
// MAXPS gives its source operand (the sum) unless the destination (+0) is
// greater; the destination is the zero register, zeroed again each time.
#define NN_ASM_STORE_RECTIFIED(s, zero, m) \
  NN_ASM_ZERO(zero)                        \
  "maxps %%xmm" #s ", %%xmm" #zero "\n\t"  \
  NN_ASM_STORE(zero, m)
#endif

// Every vector register the build has, for the kernels that use them all.
#if NN_X86_64
#define NN_ASM_CLOBBERS                                                                           \
  "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", \
      "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"
#else
#define NN_ASM_CLOBBERS \
  "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#endif

// The loops of one input-gradient row, for operands named da, wa (the
// laid-out next gradient and the weights at shift a = 0), d, w (their
// running copies), columns, rowCount and rowsOfJ: the shifts a (five) outer,
// the output rows j that see the row (rowsOfJ) inner, the eight filters k
// unrolled in TERMS. d steps ROW_BYTES, one laid-out row, per j and 4 bytes
// per a; the weights step back one fy per j and one fx per a.
#define NN_ASM_GRADIENT_LOOPS(TERMS, ROW_BYTES)            \
  "movl $5, %k[columns]\n"                                 \
  "1:\n\t"                                                 \
  "mov %[da], %[d]\n\t"                                    \
  "mov %[wa], %[w]\n\t"                                    \
  "mov %[rowsOfJ], %[rowCount]\n"                          \
  "2:\n\t"                                                 \
  TERMS                                                    \
  "add $" ROW_BYTES ", %[d]\n\t"                           \
  "sub $120*" NN_ASM_WEIGHT_BYTES ", %[w]\n\t"             \
  "dec %[rowCount]\n\t"                                    \
  "jnz 2b\n\t"                                             \
  "add $4, %[da]\n\t"                                      \
  "sub $24*" NN_ASM_WEIGHT_BYTES ", %[wa]\n\t"             \
  "decl %k[columns]\n\t"                                   \
  "jnz 1b\n\t"
// clang-format on

namespace {

// The group convolution as the assembly sees it, with vectors of W lanes.
template <int32_t LANES>
struct AsmConvolution {
  using G = GroupLayout;
  static constexpr int32_t IN_X = G::IN_X, IN_Y = G::IN_Y, D = G::DEPTH, K = G::KERNEL,
                           F = G::FILTERS, W = LANES;
  static constexpr int32_t OUT_X = G::OUT_X, OUT_Y = G::OUT_Y, TERMS = G::TERMS;
  static constexpr int32_t PLANE = OUT_X * OUT_Y;  // 784 outputs
  static constexpr int32_t VECTORS = PLANE / W;    // of outputs, in storage order

  // The byte offsets written into the assembly.
  static_assert(PLANE % W == 0);
  static_assert(IN_X * IN_Y * 4 == 4096, "input plane stride");
  static_assert(IN_X * 4 == 128, "input row stride");
  static_assert(PLANE * 4 == 3136, "output plane stride");
  static_assert(K == 5 && D == 3 && F == 8, "term loops and unrolled filters");

  // A vector that runs over a row end takes its last lanes from the next
  // input row, IN_X - OUT_X floats further on than a straight load would; it
  // reads the seam table instead. In this geometry every such vector starts
  // at column OUT_X - 4.
  static constexpr bool crossesRowEnd(int32_t v) { return (v * W) % OUT_X > OUT_X - W; }
  static constexpr bool everyCrossingSplitsAtLaneFour() {
    for (int32_t v = 0; v < VECTORS; ++v)
      if (crossesRowEnd(v) && (v * W) % OUT_X != OUT_X - 4) return false;
    return IN_X - OUT_X == 4;
  }

  // The input point of output vector v's first lane, for term (0, 0, 0).
  static const float* origin(const float* in, int32_t v) {
    const int32_t p = v * W;
    return in + (p / OUT_X) * IN_X + p % OUT_X;
  }

  // A block of ROWS consecutive output vectors from `first`: `vectors` lists
  // them with the one that runs over a row end, if any, first; `split` is
  // its place among the block's vectors in storage order, or -1.
  template <int32_t ROWS>
  struct Block {
    int32_t first, split;
    int32_t vectors[ROWS];
  };
  // Blocks of ROWS consecutive vectors; the last one is moved back to end at
  // the last vector, and recomputes some outputs of its neighbour with the
  // very same operations. A block holds at most one vector that runs over a
  // row end (checked below).
  template <int32_t ROWS>
  static constexpr auto blocks() {
    static_assert(everyCrossingSplitsAtLaneFour() && crossingsAreFarApart(ROWS));
    constexpr int32_t COUNT = (VECTORS + ROWS - 1) / ROWS;
    std::array<Block<ROWS>, COUNT> table{};
    for (int32_t b = 0; b < COUNT; ++b) {
      const int32_t first = b * ROWS + ROWS <= VECTORS ? b * ROWS : VECTORS - ROWS;
      int32_t n = 0;
      table[b].first = first;
      table[b].split = -1;
      for (int32_t r = 0; r < ROWS; ++r)
        if (crossesRowEnd(first + r)) {
          table[b].vectors[n++] = first + r;
          table[b].split = r;
        }
      for (int32_t r = 0; r < ROWS; ++r)
        if (!crossesRowEnd(first + r)) table[b].vectors[n++] = first + r;
    }
    return table;
  }
  static constexpr bool crossingsAreFarApart(int32_t rows) {
    for (int32_t v = 0; v < VECTORS; ++v)
      for (int32_t u = v + 1; u < v + rows && u < VECTORS; ++u)
        if (crossesRowEnd(v) && crossesRowEnd(u)) return false;
    return true;
  }

  // Byte distance from a sum to its rectified copy, added to store addresses.
  static intptr_t bytesBetween(const float* from, const float* to) {
    return static_cast<intptr_t>(reinterpret_cast<uintptr_t>(to) -
                                 reinterpret_cast<uintptr_t>(from));
  }

  // Filter gradients: column c = z * K + fx of the weights. The input point
  // (fx, fy, z) and the weight's index (z, fy, fx) of column c in row fy.
  static constexpr int32_t COLUMNS = K * D;
  static constexpr int32_t columnPoint(int32_t c, int32_t fy) {
    return ((c / K) * IN_Y + fy) * IN_X + c % K;
  }
  static constexpr int32_t weightIndex(int32_t c, int32_t fy) {
    return ((c / K) * K + fy) * K + c % K;
  }
};

// The two entry points of a forward kernel whose run<RELU> stores the sums
// into `out` and, with RELU, also max(+0, sum) into `reluOut`, which has the
// same layout.
template <class Kernel>
struct ForwardEntries {
  static void forward(const float* in, const float* const* filters, float* out) {
    Kernel::template run<false>(in, filters, out, nullptr);
  }
  static void forwardWithRelu(const float* in, const float* const* filters, float* out,
                              float* reluOut) {
    Kernel::template run<true>(in, filters, out, reluOut);
  }
};

// Where each output vector's terms start: the input itself, or, for a vector
// that runs over a row end (eight lanes only), the seam table built once per
// pass.
struct ForwardSources : AsmConvolution<NN_ASM_LANES> {
#if defined(__AVX2__)
  static constexpr bool HAS_SEAM = true;
  static constexpr int32_t SEAM_FLOATS = D * (IN_Y - 1) * K * W;
  static_assert(IN_X - OUT_X == 4 && OUT_X % 4 == 0 && W == 8);
  static_assert((IN_Y - 1) * K * W * 4 == 4960 && K * W * 4 == 160 && W * 4 == 32,
                "seam table strides per depth, row and shift");

  // seam[z][r][i], on a 64-byte line: the input vector of shift i that a
  // vector of outputs running over the end of row r reads, lanes 0-3 from
  // input row r at columns OUT_X - 4 + i.., lanes 4-7 from row r + 1 at
  // columns i.. (IN_X floats after the same columns of row r). For every row
  // but the last, so that the kernels read it with one aligned load per term.
  alignas(64) float seam[SEAM_FLOATS];

  explicit ForwardSources(const float* input) : in(input) {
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
  // A split vector of output row y starts its terms at seam row y.
  const float* of(int32_t v) const {
    return crossesRowEnd(v) ? seam + (v * W / OUT_X) * K * W : origin(in, v);
  }
#else
  static constexpr bool HAS_SEAM = false;
  static_assert(OUT_X % W == 0, "no vector runs over a row end");
  explicit ForwardSources(const float* input) : in(input) {}
  const float* of(int32_t v) const {
    return origin(in, v);
  }
#endif
  const float* in;
};

}  // namespace

#endif
