// The fast passes on 128-bit SSE2 vectors.
#include "engine/architecture.h"
#include "engine/fast/simd_sse2.h"
// The kernels are templates over the vector type included above.
#include "engine/fast/table_builder.h"
// On 32-bit x86, the convolution's forward pass and filter gradients laid out
// for eight vector registers.
#include "engine/fast/convolution_i386.h"

namespace {
constexpr KernelSet sse2KernelSet() {
  KernelSet k = fastKernelSet<Sse2Simd>();
#if NN_I386
  k.groupConvolutionForward = I386ConvolutionForward::forward;
  k.groupConvolutionReluForward = I386ConvolutionForward::forwardWithRelu;
  using Conv = ConvolutionKernels<Sse2Simd>;
  k.groupPooledFilterGradients =
      Conv::pooledFilterGradientsWith<I386FilterGradient::filterGradients>;
#endif
  return k;
}
constexpr KernelSet SSE2_SET = sse2KernelSet();
}  // namespace

const KernelTable& sse2Kernels() {
  static const KernelTable table = buildKernelTable<SSE2_SET>();
  return table;
}
