// The arithmetic behind every layer pass, as functions on flat arrays and
// sizes. Variant 0 is the plain loops (engine/plain/); the faster variants
// (engine/fast/) start from its table and replace entries, and every entry
// gives the same bits as the plain one. Volumes are stored x fastest, then y,
// then z: element (i, j, k) of extents (X, Y, Z) is at (k * Y + j) * X + i.
#pragma once

#include <cstdint>

#include "engine/group_convolution.h"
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

struct KernelTable {
  // ---- every geometry ----------------------------------------------------
  void (*convolutionForward)(const ConvolutionShape& s, const float* input, const Volume* filters,
                             float* output);
  // Writes inputGradient and the grad of every filter weight.
  void (*convolutionBackward)(const ConvolutionShape& s, const float* input, const Volume* filters,
                              const float* nextGradient, float* inputGradient,
                              GradientVolume* filterGradients);
  // One filter's `count` weights and their gradient pairs.
  void (*convolutionUpdate)(float* weights, GradientPair* gradients, int32_t count);

  void (*reluForward)(const float* input, float* output, int32_t count);
  void (*reluBackward)(const float* input, const float* nextGradient, float* inputGradient,
                       int32_t count);

  void (*maxPoolForward)(const PoolShape& s, const float* input, float* output);
  void (*maxPoolBackward)(const PoolShape& s, const float* input, const float* output,
                          const float* nextGradient, float* inputGradient);

  // Takes `count` draws from the shared random source.
  void (*dropoutForward)(const float* input, float* output, uint8_t* keepMask, int32_t count,
                         float keepProbability);
  void (*dropoutBackward)(const uint8_t* keepMask, const float* nextGradient, float* inputGradient,
                          int32_t count);

  // sums[n], output[n] = sigmoid(sums[n]).
  void (*denseForward)(const DenseShape& s, const float* input, const float* weights, float* sums,
                       float* output);
  // Writes every gradients[n].grad and inputGradient.
  void (*denseBackward)(const DenseShape& s, const float* weights, const float* sums,
                        const float* nextGradient, GradientPair* gradients, float* inputGradient);
  // Writes the weights and every gradients[n].velocity.
  void (*denseUpdate)(const DenseShape& s, const float* input, float* weights,
                      GradientPair* gradients);

  // ---- the group convolution only; null where a variant has no kernel of
  // its own for it. filters[k] and grads[k] point at filter k's elements.
  using GroupFilters = const float* const*;
  void (*groupConvolutionForward)(const float* input, GroupFilters filters, float* output);
  // The same, followed by a rectifier that reads `output`: reluOutput =
  // max(+0, output) element by element, as the rectifier's forward pass gives it.
  void (*groupConvolutionReluForward)(const float* input, GroupFilters filters, float* output,
                                      float* reluOutput);
  // Exact only while every filter weight is finite (the caller checks): the
  // kernel adds the products of weights with zeros where the plain loops
  // leave terms out.
  void (*groupConvolutionBackward)(const float* input, GroupFilters filters,
                                   const float* nextGradient, float* inputGradient,
                                   GradientPair* const* grads);

  // ---- max-pooling with window 2 and stride 2 on an input of exactly twice
  // the output's x and y extents; null where a variant has none.
  void (*halvingMaxPoolForward)(const float* input, float* output, int32_t outX, int32_t outY,
                                int32_t depth);
  void (*halvingMaxPoolBackward)(const float* input, const float* output, const float* nextGradient,
                                 float* inputGradient, int32_t outX, int32_t outY, int32_t depth);
};
