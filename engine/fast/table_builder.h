// A fast variant's table: the plain table with the entries replaced that the
// kernels over vector type S cover.
//
// Include this only from a variant's own file, after its vector header.
#pragma once

#include "engine/fast/convolution_kernels.h"
#include "engine/fast/dense_kernels.h"
#include "engine/fast/element_kernels.h"
#include "engine/plain/plain_kernels.h"

namespace {

template <class S>
KernelTable makeKernelTable() {
  using C = ConvolutionKernels<S>;
  using E = ElementKernels<S>;
  using D = DenseKernels<S>;
  KernelTable t = plainKernels();
  t.groupConvolutionForward = C::forward;
  t.groupConvolutionReluForward = C::forwardThenRelu;
  t.groupConvolutionBackward = C::backward;
  t.reluForward = E::reluForward;
  t.reluBackward = E::reluBackward;
  t.halvingMaxPoolForward = E::halvingMaxPoolForward;
  t.halvingMaxPoolBackward = E::halvingMaxPoolBackward;
  t.denseForward = D::forward;
  t.denseBackward = D::backward;
  t.denseUpdate = D::update;
  return t;
}

}  // namespace
