// A fast variant's kernels: the plain set with the entries replaced that the
// kernels over vector type S cover; the variant's file may replace more and
// then builds its table (engine/kernel_table_builder.h).
//
// Include this only from a variant's own file, after its vector header.
#pragma once

#include "engine/fast/convolution_kernels.h"
#include "engine/fast/dense_kernels.h"
#include "engine/fast/element_kernels.h"
#include "engine/kernel_table_builder.h"

namespace {

template <class S>
constexpr KernelSet fastKernelSet() {
  using C = ConvolutionKernels<S>;
  using E = ElementKernels<S>;
  using D = DenseKernels<S>;
  KernelSet k;  // the plain kernels
  k.groupConvolutionForward = C::forward;
  k.groupConvolutionReluForward = C::forwardThenRelu;
  k.groupPooledFilterGradients = C::pooledFilterGradients;
  k.convolutionUpdate = E::convolutionUpdate;
  k.reluForward = E::reluForward;
  k.halvingMaxPoolForward = E::halvingMaxPoolForward;
  k.halvingMaxPoolReluBackward = E::halvingMaxPoolReluBackward;
  k.denseForward = D::forward;
  k.denseBackward = D::backward;
  k.denseUpdate = D::update;
  k.denseBackwardUpdate = D::backwardThenUpdate;
  return k;
}

}  // namespace
