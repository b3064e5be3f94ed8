// How a variant's kernels become its table: the one place that decides, for
// every pass, whether a kernel made for one geometry serves a layer or the
// general kernel does, and where the convolution and its rectifier run as one
// pass, and the max-pooling and the rectifier before it in the backward
// direction. Layer code calls one entry per pass (or pair of passes) and
// never sees these rules; the group step calls the variant's kernels of the
// group geometry itself, as the table hands them on.
//
// A variant lists its kernels in a constexpr KernelSet (general kernels for
// every geometry, and those of single geometries where it has them) and gets
// its table from buildKernelTable<SET>(). Include this only from a variant's own
// file: everything here has internal linkage, so that the entries compiled
// for one instruction set never stand in for those of another.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/group_layout.h"
#include "engine/kernel_table.h"
#include "engine/plain/plain_kernels.h"

namespace {

// The group network's first layer (GroupLayout), its forward pass alone.
using GroupForwardKernel = void (*)(const float* input, GroupFilters filters, float* output);
// The halving max-pooling's backward pass (engine/kernel_table.h), then the
// rectifier's backward pass over its input gradient:
// reluInputGradient = reluInput < 0 ? 0 : inputGradient, element by element.
using HalvingReluBackwardKernel = void (*)(const float* reluInput, const float* input,
                                           const float* output, const float* nextGradient,
                                           float* inputGradient, float* reluInputGradient,
                                           int32_t outX, int32_t outY, int32_t depth);

// A variant's kernels. Every general pass starts as its plain kernel, so a
// default KernelSet is the plain loops and a variant replaces only the
// entries it has kernels for.
struct KernelSet {
  // ---- every geometry ----
#define NN_GENERAL_KERNEL(name, Kernel) Kernel name = plain::name;
  NN_KERNEL_PASSES(NN_GENERAL_KERNEL)
#undef NN_GENERAL_KERNEL
  // Null: the backward pass, then the update.
  DenseBackwardUpdateKernel denseBackwardUpdate = nullptr;
  // ---- one geometry each; null where the variant has none ----
  GroupForwardKernel groupConvolutionForward = nullptr;
  GroupReluForwardKernel groupConvolutionReluForward = nullptr;
  HalvingForwardKernel halvingMaxPoolForward = nullptr;
  HalvingReluBackwardKernel halvingMaxPoolReluBackward = nullptr;
  GroupPooledFilterGradientKernel groupPooledFilterGradients = nullptr;
};

// ---- the geometry rules ----

bool isGroupConvolution(const ConvolutionShape& s) {
  using G = GroupLayout;
  return s.inX == G::IN_X && s.inY == G::IN_Y && s.depth == G::DEPTH && s.kernelSize == G::KERNEL &&
         s.stride == G::STRIDE && s.filterCount == G::FILTERS && s.outX == G::OUT_X &&
         s.outY == G::OUT_Y;
}

// Window 2 and stride 2 over an input of exactly twice the output's extents.
bool isHalving(const PoolShape& s) {
  return s.windowSize == 2 && s.stride == 2 && s.inX == 2 * s.outX && s.inY == 2 * s.outY;
}

// The group kernels take the filters as one pointer per filter.
struct GroupFilterPointers {
  const float* filters[GroupLayout::FILTERS];
  GradientPair* grads[GroupLayout::FILTERS];
  GroupFilterPointers(const Volume* volumes, GradientVolume* gradients) {
    for (int32_t k = 0; k < GroupLayout::FILTERS; ++k) {
      filters[k] = volumes == nullptr ? nullptr : volumes[k].data.data();
      grads[k] = gradients == nullptr ? nullptr : gradients[k].data.data();
    }
  }
};

// ---- the entries ----

template <const KernelSet& K>
struct ChosenKernels {
  static void convolutionForward(const ConvolutionShape& s, const float* input,
                                 const Volume* filters, float* output) {
    if constexpr (K.groupConvolutionForward != nullptr)
      if (isGroupConvolution(s)) {
        K.groupConvolutionForward(input, GroupFilterPointers(filters, nullptr).filters, output);
        return;
      }
    K.convolutionForward(s, input, filters, output);
  }

  static void convolutionReluForward(const ConvolutionShape& s, const float* input,
                                     const Volume* filters, float* output, float* reluOutput) {
    if constexpr (K.groupConvolutionReluForward != nullptr)
      if (isGroupConvolution(s)) {
        K.groupConvolutionReluForward(input, GroupFilterPointers(filters, nullptr).filters, output,
                                      reluOutput);
        return;
      }
    convolutionForward(s, input, filters, output);
    K.reluForward(output, reluOutput, s.outX * s.outY * s.filterCount);
  }

  static void denseBackwardUpdate(const DenseShape& s, const float* input, float* weights,
                                  const float* sums, const float* output, const float* nextGradient,
                                  GradientPair* gradients, float* inputGradient) {
    if constexpr (K.denseBackwardUpdate != nullptr) {
      K.denseBackwardUpdate(s, input, weights, sums, output, nextGradient, gradients,
                            inputGradient);
    } else {
      K.denseBackward(s, weights, sums, output, nextGradient, gradients, inputGradient);
      K.denseUpdate(s, input, weights, gradients);
    }
  }

  static void maxPoolForward(const PoolShape& s, const float* input, float* output) {
    if constexpr (K.halvingMaxPoolForward != nullptr)
      if (isHalving(s)) {
        K.halvingMaxPoolForward(input, output, s.outX, s.outY, s.depth);
        return;
      }
    K.maxPoolForward(s, input, output);
  }

  static void maxPoolReluBackward(const PoolShape& s, const float* reluInput,
                                  const float* poolInput, const float* poolOutput,
                                  const float* nextGradient, float* poolInputGradient,
                                  float* reluInputGradient) {
    if constexpr (K.halvingMaxPoolReluBackward != nullptr)
      if (isHalving(s)) {
        K.halvingMaxPoolReluBackward(reluInput, poolInput, poolOutput, nextGradient,
                                     poolInputGradient, reluInputGradient, s.outX, s.outY, s.depth);
        return;
      }
    K.maxPoolBackward(s, poolInput, poolOutput, nextGradient, poolInputGradient);
    K.reluBackward(reluInput, poolInputGradient, reluInputGradient, s.inX * s.inY * s.depth);
  }

  // The pooling that feeds on the group convolution's rectified output
  // halves it: 28 x 28 x 8 into 14 x 14 x 8.
  static bool poolsGroupConvolution(const ConvolutionShape& cs, const PoolShape& ps) {
    return isGroupConvolution(cs) && isHalving(ps) && ps.inX == cs.outX && ps.inY == cs.outY &&
           ps.depth == cs.filterCount;
  }

  static void maxPoolReluFilterGradients(const ConvolutionShape& cs, const PoolShape& ps,
                                         const float* input, const float* reluInput,
                                         const float* poolInput, const float* poolOutput,
                                         const float* nextGradient,
                                         GradientVolume* filterGradients) {
    if constexpr (K.groupPooledFilterGradients != nullptr)
      if (poolsGroupConvolution(cs, ps)) {
        const GroupFilterPointers p(nullptr, filterGradients);
        K.groupPooledFilterGradients(input, reluInput, poolInput, poolOutput, nextGradient,
                                     p.grads);
        return;
      }
    // The two gradients in between, in buffers of this thread's own.
    thread_local std::vector<float> poolInputGradient, reluInputGradient;
    const size_t count =
        static_cast<size_t>(ps.inX) * static_cast<size_t>(ps.inY) * static_cast<size_t>(ps.depth);
    if (poolInputGradient.size() < count) {
      poolInputGradient.resize(count);
      reluInputGradient.resize(count);
    }
    maxPoolReluBackward(ps, reluInput, poolInput, poolOutput, nextGradient,
                        poolInputGradient.data(), reluInputGradient.data());
    K.convolutionFilterGradients(cs, input, reluInputGradient.data(), filterGradients);
  }
};

// Every general pass's entry is the variant's kernel as it stands, but for
// those the rules above choose; every fold is its rule.
template <const KernelSet& K>
KernelTable buildKernelTable() {
  using C = ChosenKernels<K>;
  KernelTable t{};
#define NN_GENERAL_ENTRY(name, Kernel) t.name = K.name;
  NN_KERNEL_PASSES(NN_GENERAL_ENTRY)
#undef NN_GENERAL_ENTRY
  t.convolutionForward = C::convolutionForward;
  t.maxPoolForward = C::maxPoolForward;
#define NN_FOLD_ENTRY(name, Kernel) t.name = C::name;
  NN_KERNEL_FOLDS(NN_FOLD_ENTRY)
#undef NN_FOLD_ENTRY
  // A fold the variant has a kernel for is that kernel, with nothing between.
  if constexpr (K.denseBackwardUpdate != nullptr) t.denseBackwardUpdate = K.denseBackwardUpdate;
  // The group step's own entries: the kernels the rules above choose for
  // the group geometry. The pooled filter gradients are the ones
  // maxPoolReluFilterGradients takes for the group's pooling.
  t.groupConvolutionReluForward = K.groupConvolutionReluForward;
  t.halvingMaxPoolForward = K.halvingMaxPoolForward;
  t.groupPooledFilterGradients = K.groupPooledFilterGradients;
  return t;
}

}  // namespace
