// The fast passes on 256-bit AVX2 vectors.
// Built with -mavx2 (and on 32-bit x86 -mstackrealign) for this file alone.
#include "engine/fast/simd_avx2.h"
// The kernels are templates over the vector type included above.
#include "engine/fast/kernels.h"
// On x86-64, the convolution's two heaviest loops in assembly (16 vector
// registers).
#include "engine/fast/convolution_x64.h"
// On 32-bit x86, a convolution forward pass that fits eight vector registers.
#include "engine/fast/convolution_i386.h"

const KernelTable& avx2Kernels() {
  static const KernelTable table = [] {
    KernelTable t = makeKernelTable<Avx2Simd>();
#if defined(NN_X64_CONVOLUTION)
    using Conv = ConvolutionKernels<Avx2Simd, FAST_CONV_INPUT_X, FAST_CONV_INPUT_Y, FAST_CONV_DEPTH,
                                    FAST_CONV_KERNEL, FAST_CONV_FILTERS>;
    static_assert(X64ConvolutionForward::IN_X == FAST_CONV_INPUT_X &&
                  X64ConvolutionForward::IN_Y == FAST_CONV_INPUT_Y &&
                  X64ConvolutionForward::D == FAST_CONV_DEPTH &&
                  X64ConvolutionForward::K == FAST_CONV_KERNEL &&
                  X64ConvolutionForward::F == FAST_CONV_FILTERS);
    static_assert(X64InputGradient::IN_X == FAST_CONV_INPUT_X &&
                  X64InputGradient::IN_Y == FAST_CONV_INPUT_Y &&
                  X64InputGradient::PADDED_X == Conv::PADDED_X);
    t.convolutionForward = X64ConvolutionForward::forward;
    t.convolutionReluForward = X64ConvolutionForward::forwardWithRelu;
    t.convolutionBackward = Conv::backwardWith<X64InputGradient::rows>;
#endif
#if defined(NN_I386_CONVOLUTION)
    static_assert(I386ConvolutionForward::IN_X == FAST_CONV_INPUT_X &&
                  I386ConvolutionForward::IN_Y == FAST_CONV_INPUT_Y &&
                  I386ConvolutionForward::D == FAST_CONV_DEPTH &&
                  I386ConvolutionForward::K == FAST_CONV_KERNEL &&
                  I386ConvolutionForward::F == FAST_CONV_FILTERS);
    t.convolutionForward = I386ConvolutionForward::forward;
    t.convolutionReluForward = I386ConvolutionForward::forwardWithRelu;
#endif
    return t;
  }();
  return table;
}
