// The fast passes on 256-bit AVX2 vectors.
// Built with -mavx2 (and on 32-bit x86 -mstackrealign) for this file alone.
#include "engine/architecture.h"
#include "engine/fast/simd_avx2.h"
// The kernels are templates over the vector type included above.
#include "engine/fast/table_builder.h"
// On x86-64, the convolution's heaviest loops in assembly (16 vector
// registers).
#include "engine/fast/convolution_x64.h"
// On 32-bit x86, the forward pass laid out for eight vector registers.
#include "engine/fast/convolution_i386.h"

namespace {
constexpr KernelSet avx2KernelSet() {
  KernelSet k = fastKernelSet<Avx2Simd>();
#if NN_X86_64
  using Conv = ConvolutionKernels<Avx2Simd>;
  k.groupConvolutionForward = X64ConvolutionForward::forward;
  k.groupConvolutionReluForward = X64ConvolutionForward::forwardWithRelu;
  k.groupPooledFilterGradients =
      Conv::pooledFilterGradientsWith<X64FilterGradient::filterGradients>;
#endif
#if NN_I386
  k.groupConvolutionForward = I386ConvolutionForward::forward;
  k.groupConvolutionReluForward = I386ConvolutionForward::forwardWithRelu;
#endif
  return k;
}
constexpr KernelSet AVX2_SET = avx2KernelSet();
}  // namespace

const KernelTable& avx2Kernels() {
  static const KernelTable table = buildKernelTable<AVX2_SET>();
  return table;
}
