// Convolution layer: square filters slid over the input, one output plane per
// filter, no bias and no activation.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/kernel_table.h"
#include "engine/layer.h"
#include "engine/random.h"

struct ReluLayer;
struct MaxPoolLayer;

struct ConvolutionLayer : Layer {
  std::vector<Volume> filters;                  // filterCount x (kernelSize, kernelSize, depth)
  std::vector<GradientVolume> filterGradients;  // one per filter, same extents
  uint16_t stride = 0;
  uint16_t kernelSize = 0;

  // An empty layer, without filters.
  ConvolutionLayer() : Layer(LayerKind::Convolution) {}

  // Draws every weight of filter 0 (x outer, y, depth inner), then filter 1, ...
  ConvolutionLayer(uint16_t stride, uint16_t kernelSize, int32_t filterCount, VolumeSize inputSize,
                   RandomSource& random = sharedRandomSource());
};

// Every pass runs the kernels of the table it is handed (engine/kernel_variant.h
// gives the active one).
void forwardConvolution(const KernelTable& kernels, ConvolutionLayer& layer);  // input -> output
void backwardConvolution(const KernelTable& kernels, ConvolutionLayer& layer,
                         const Volume& nextGradient);                         // -> grads
void updateConvolution(const KernelTable& kernels, ConvolutionLayer& layer);  // -> filters
// The backward pass's filter gradients alone, leaving the input gradient as
// it was: for a first layer, whose input gradient nothing reads.
void convolutionFilterGradients(const KernelTable& kernels, ConvolutionLayer& layer,
                                const Volume& nextGradient);

// The convolution fed `fed` and the rectifier fed its output, as
// forwardConvolution and forwardRelu would leave them, through the kernels'
// one entry for the pair (which runs them as one pass where it can). The
// rectifier must have the convolution's output extents.
void forwardConvolutionWithRelu(const KernelTable& kernels, ConvolutionLayer& conv, ReluLayer& relu,
                                const Volume& fed);

// backwardMaxPoolThenRelu, then convolutionFilterGradients from the
// rectifier's input gradient, through the kernels' one entry for the three
// (which takes the filter gradients straight from the pooling's gradient
// where it can). Neither the pooling's nor the rectifier's input gradient is
// written: this is for the group network's first layers, where nothing reads
// them. The rectifier must have been fed the convolution's output and the
// pooling the rectifier's.
void convolutionFilterGradientsThroughPooling(const KernelTable& kernels, ConvolutionLayer& conv,
                                              const ReluLayer& relu, const MaxPoolLayer& pool,
                                              const Volume& nextGradient);
