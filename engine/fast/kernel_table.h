// The per-variant kernels, as plain functions on raw arrays. Each variant is
// compiled in its own file with its own instruction-set flags and exports
// nothing but its table, so no inline code compiled for one instruction set
// can end up in another.
#pragma once

#include <cstdint>

#include "engine/volume.h"

// The one convolution shape with dedicated kernels: the group network's
// first layer (32 x 32 x 3 input, stride 1, 5 x 5 filters, 8 filters).
constexpr int32_t FAST_CONV_INPUT_X = 32;
constexpr int32_t FAST_CONV_INPUT_Y = 32;
constexpr int32_t FAST_CONV_DEPTH = 3;
constexpr int32_t FAST_CONV_KERNEL = 5;
constexpr int32_t FAST_CONV_FILTERS = 8;

struct KernelTable {
  // Convolution of the shape above; filters[k] and grads[k] point at filter k.
  void (*convolutionForward)(const float* input, const float* const* filters, float* output);
  // The same, followed by a rectifier: reluOutput = max(+0, output) element
  // by element, as the rectifier's forward pass gives it.
  void (*convolutionReluForward)(const float* input, const float* const* filters, float* output,
                                 float* reluOutput);
  // Writes inputGradient and every grad. Exact only while every filter weight
  // is finite (the caller checks): the kernel adds the products of the
  // weights with zeros where the plain loops leave terms out.
  void (*convolutionBackward)(const float* input, const float* const* filters,
                              const float* nextGradient, float* inputGradient,
                              GradientPair* const* grads);

  void (*reluForward)(const float* input, float* output, int32_t count);
  void (*reluBackward)(const float* input, const float* nextGradient, float* inputGradient,
                       int32_t count);

  // Max-pooling with window 2 and stride 2 on an input of exactly twice the
  // output's x and y extents.
  void (*maxPoolForward)(const float* input, float* output, int32_t outX, int32_t outY,
                         int32_t depth);
  void (*maxPoolBackward)(const float* input, const float* output, const float* nextGradient,
                          float* inputGradient, int32_t outX, int32_t outY, int32_t depth);

  // sums[n] for n < outputs over an input of extents (inX, inY, inZ), weights
  // row n at weights + n * inX * inY * inZ; the sigmoid is the caller's.
  void (*denseForward)(const float* input, int32_t inX, int32_t inY, int32_t inZ,
                       const float* weights, int32_t outputs, float* sums);
  // inputGradient[m] = 0 + weights[0][m] * g[0] + weights[1][m] * g[1] + ...
  void (*denseBackward)(const float* weights, int32_t inputs, int32_t outputs, const float* g,
                        float* inputGradient);
  // weights[n][m] -= step[n] * input[m] + weights[n][m] * DECAY_FACTOR, where
  // step[n] is (velocity * MOMENTUM + grad) * LEARNING_RATE of output n.
  void (*denseUpdate)(const float* input, float* weights, int32_t inputs, int32_t outputs,
                      const float* step);
};

const KernelTable& portableKernels();
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define NN_FAST_X86 1
const KernelTable& sse2Kernels();
const KernelTable& avx2Kernels();
#endif
