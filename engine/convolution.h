// Convolution layer: square filters slid over the input, one output plane per
// filter, no bias and no activation. Also the output range rule shared with
// max-pooling's backward pass.
#pragma once

#include "engine/layer.h"
#include "engine/random.h"

struct ConvolutionLayer : Layer {
  std::vector<Volume> filters;                  // filterCount x (kernelSize, kernelSize, depth)
  std::vector<GradientVolume> filterGradients;  // one per filter, same extents
  uint16_t stride;
  uint16_t kernelSize;

  // Draws every weight of filter 0 (x outer, y, depth inner), then filter 1, ...
  ConvolutionLayer(uint16_t stride, uint16_t kernelSize, int32_t filterCount, VolumeSize inputSize,
                   RandomSource& random = sharedRandomSource());
};

// Inclusive box of output indices; empty in a direction where min > max.
struct OutputRange {
  int32_t minX, minY, minZ, maxX, maxY, maxZ;
};

// The outputs whose window of side `windowSide` covers input point (x, y).
OutputRange outputRangeFor(int32_t x, int32_t y, uint16_t stride, uint16_t windowSide,
                           VolumeSize outputSize, int32_t maxZ);

void forwardConvolution(ConvolutionLayer& layer);                               // input -> output
void backwardConvolution(ConvolutionLayer& layer, const Volume& nextGradient);  // -> grads
void updateConvolution(ConvolutionLayer& layer);                                // -> filters
