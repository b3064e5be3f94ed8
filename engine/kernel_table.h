// The arithmetic behind every layer pass, as functions on flat arrays and
// sizes: one entry per pass, each serving every geometry. Variant 0 is the
// plain loops (engine/plain/); the faster variants (engine/fast/) replace
// entries, and every entry gives the same bits as the plain one. Which kernel
// an entry runs for a given geometry (one made for that geometry or the
// general one) is decided inside the entry: engine/kernel_table_builder.h
// holds those rules. Volumes are stored x fastest, then y, then z: element
// (i, j, k) of extents (X, Y, Z) is at (k * Y + j) * X + i.
#pragma once

#include <cstdint>

#include "engine/volume.h"

// A convolution: input (inX, inY, depth), filterCount filters of
// (kernelSize, kernelSize, depth), output (outX, outY, filterCount).
struct ConvolutionShape {
  int32_t inX, inY, depth;
  int32_t kernelSize, stride, filterCount;
  int32_t outX, outY;
};

// A max-pooling: input (inX, inY, depth), output (outX, outY, depth).
struct PoolShape {
  int32_t inX, inY, depth;
  int32_t windowSize, stride;
  int32_t outX, outY;
};

// A dense layer: input (inX, inY, inZ) of inputs = inX * inY * inZ elements,
// `outputs` outputs; weight row n starts at n * inputs.
struct DenseShape {
  int32_t inX, inY, inZ;
  int32_t inputs;
  int32_t outputs;
};

using ConvolutionForwardKernel = void (*)(const ConvolutionShape& s, const float* input,
                                          const Volume* filters, float* output);
// The forward pass, then the rectifier over its outputs: reluOutput =
// max(+0, output) element by element, as the rectifier's forward pass gives it.
using ConvolutionReluForwardKernel = void (*)(const ConvolutionShape& s, const float* input,
                                              const Volume* filters, float* output,
                                              float* reluOutput);
// Writes inputGradient and the grad of every filter weight.
using ConvolutionBackwardKernel = void (*)(const ConvolutionShape& s, const float* input,
                                           const Volume* filters, const float* nextGradient,
                                           float* inputGradient, GradientVolume* filterGradients);
// Writes the grad of every filter weight, as the backward pass gives it, and
// no input gradient: for a first layer, whose input gradient nothing reads.
using ConvolutionFilterGradientKernel = void (*)(const ConvolutionShape& s, const float* input,
                                                 const float* nextGradient,
                                                 GradientVolume* filterGradients);
// One filter's `count` weights and their gradient pairs.
using ConvolutionUpdateKernel = void (*)(float* weights, GradientPair* gradients, int32_t count);

using ReluForwardKernel = void (*)(const float* input, float* output, int32_t count);
using ReluBackwardKernel = void (*)(const float* input, const float* nextGradient,
                                    float* inputGradient, int32_t count);

using MaxPoolForwardKernel = void (*)(const PoolShape& s, const float* input, float* output);
using MaxPoolBackwardKernel = void (*)(const PoolShape& s, const float* input, const float* output,
                                       const float* nextGradient, float* inputGradient);

// The max-pooling's backward pass, then the backward pass of the rectifier
// that fed it: poolInput is the rectifier's output, poolInputGradient the
// gradient it is handed; reluInputGradient is what the rectifier's backward
// pass gives from reluInput and that gradient.
using MaxPoolReluBackwardKernel = void (*)(const PoolShape& s, const float* reluInput,
                                           const float* poolInput, const float* poolOutput,
                                           const float* nextGradient, float* poolInputGradient,
                                           float* reluInputGradient);

// The max-pooling's and the rectifier's backward passes as
// maxPoolReluBackward gives them, then the convolution's filter gradients
// from the rectifier's input gradient, as convolutionFilterGradients gives
// them. Neither gradient in between is handed back: a kernel may take the
// filter gradients' operand straight from the pooling's next gradient.
// reluInput is the convolution's output, poolInput the rectifier's.
using MaxPoolReluFilterGradientKernel = void (*)(const ConvolutionShape& cs, const PoolShape& ps,
                                                 const float* input, const float* reluInput,
                                                 const float* poolInput, const float* poolOutput,
                                                 const float* nextGradient,
                                                 GradientVolume* filterGradients);

// Takes `count` draws from the shared random source.
using DropoutForwardKernel = void (*)(const float* input, float* output, uint8_t* keepMask,
                                      int32_t count, float keepProbability);
using DropoutBackwardKernel = void (*)(const uint8_t* keepMask, const float* nextGradient,
                                       float* inputGradient, int32_t count);

// sums[n], output[n] = sigmoid(sums[n]).
using DenseForwardKernel = void (*)(const DenseShape& s, const float* input, const float* weights,
                                    float* sums, float* output);
// Writes every gradients[n].grad and inputGradient. output is what the
// forward pass left from sums: output[n] = sigmoid(sums[n]), which a kernel
// may read in place of computing it again.
using DenseBackwardKernel = void (*)(const DenseShape& s, const float* weights, const float* sums,
                                     const float* output, const float* nextGradient,
                                     GradientPair* gradients, float* inputGradient);
// Writes the weights and every gradients[n].velocity.
using DenseUpdateKernel = void (*)(const DenseShape& s, const float* input, float* weights,
                                   GradientPair* gradients);
// The backward pass, then the update, as the two entries above give them:
// each weight is read once for its input gradient term and its new value.
using DenseBackwardUpdateKernel = void (*)(const DenseShape& s, const float* input, float* weights,
                                           const float* sums, const float* output,
                                           const float* nextGradient, GradientPair* gradients,
                                           float* inputGradient);

// Every general pass: its entry's name and its kernel type. From this one
// list come the table's entries, a variant's general kernels
// (engine/kernel_table_builder.h) and their plain defaults, which are the
// functions of the same names in namespace plain (engine/plain/). Adding a
// pass is a line here, its kernel type above and its plain kernel.
#define NN_KERNEL_PASSES(PASS)                                      \
  PASS(convolutionForward, ConvolutionForwardKernel)                \
  PASS(convolutionBackward, ConvolutionBackwardKernel)              \
  PASS(convolutionFilterGradients, ConvolutionFilterGradientKernel) \
  PASS(convolutionUpdate, ConvolutionUpdateKernel)                  \
  PASS(reluForward, ReluForwardKernel)                              \
  PASS(reluBackward, ReluBackwardKernel)                            \
  PASS(maxPoolForward, MaxPoolForwardKernel)                        \
  PASS(maxPoolBackward, MaxPoolBackwardKernel)                      \
  PASS(dropoutForward, DropoutForwardKernel)                        \
  PASS(dropoutBackward, DropoutBackwardKernel)                      \
  PASS(denseForward, DenseForwardKernel)                            \
  PASS(denseBackward, DenseBackwardKernel)                          \
  PASS(denseUpdate, DenseUpdateKernel)

// The entries that run two or three passes as one: each is what its passes
// give one after the other, which the table builder composes where a variant
// has no kernel for them. Adding one is a line here and its rule in the
// builder.
#define NN_KERNEL_FOLDS(FOLD)                                       \
  FOLD(convolutionReluForward, ConvolutionReluForwardKernel)        \
  FOLD(maxPoolReluBackward, MaxPoolReluBackwardKernel)              \
  FOLD(maxPoolReluFilterGradients, MaxPoolReluFilterGradientKernel) \
  FOLD(denseBackwardUpdate, DenseBackwardUpdateKernel)

// The kernels made for the group network's own geometry (engine/group_layout.h),
// which its training step calls itself: filters[k] and grads[k] point at
// filter k's elements.
using GroupFilters = const float* const*;
// The group convolution, then reluOutput = max(+0, output).
using GroupReluForwardKernel = void (*)(const float* input, GroupFilters filters, float* output,
                                        float* reluOutput);
// Max-pooling with window 2 and stride 2 over an input of exactly twice the
// output's x and y extents.
using HalvingForwardKernel = void (*)(const float* input, float* output, int32_t outX, int32_t outY,
                                      int32_t depth);
// The group convolution's filter gradients when its rectified output is
// pooled by a halving max-pooling: reluInput is the convolution's output,
// poolInput the rectifier's, nextGradient the pooling's.
using GroupPooledFilterGradientKernel = void (*)(const float* input, const float* reluInput,
                                                 const float* poolInput, const float* poolOutput,
                                                 const float* nextGradient,
                                                 GradientPair* const* grads);

struct KernelTable {
#define NN_TABLE_ENTRY(name, Kernel) Kernel name;
  NN_KERNEL_PASSES(NN_TABLE_ENTRY)
  NN_KERNEL_FOLDS(NN_TABLE_ENTRY)
#undef NN_TABLE_ENTRY
  // The variant's kernels of the group geometry, the very ones the entries
  // above choose for a layer of that geometry; null where the variant has
  // none (the group step then takes the entries above).
  GroupReluForwardKernel groupConvolutionReluForward;
  HalvingForwardKernel halvingMaxPoolForward;
  GroupPooledFilterGradientKernel groupPooledFilterGradients;
};
