/*
 * Builds the weightless layers and hands their passes to the active kernel table. Each function
 * only unpacks a layer's buffers and extents into raw pointers and counts; the arithmetic is in
 * the kernels. A forward pass leaves its results in the layer, and the backward pass reads them
 * there, so the layer must have been fed and run forward first, with its input still alive.
 */
#include "engine/pooling.h"

#include "engine/kernel_variant.h"

ReluLayer::ReluLayer(VolumeSize inputSize) : Layer(LayerKind::Relu, inputSize, inputSize) {}

namespace {
VolumeSize poolOutputSize(uint16_t stride, uint16_t windowSize, VolumeSize in) {
  // Division rounds down, so only whole windows count: extent 5 with window 2 and stride 2 gives
  // (5 - 2) / 2 + 1 = 2 outputs, and the last input is in no window.
  return {(in.x - windowSize) / stride + 1, (in.y - windowSize) / stride + 1, in.z};
}
}  // namespace

MaxPoolLayer::MaxPoolLayer(uint16_t stride_, uint16_t windowSize_, VolumeSize inputSize)
    : Layer(LayerKind::MaxPool, inputSize, poolOutputSize(stride_, windowSize_, inputSize)),
      stride(stride_),
      windowSize(windowSize_) {}

// The mask starts as all zeros, which reads as every element dropped until a forward pass fills
// it.
DropoutLayer::DropoutLayer(VolumeSize inputSize, float keepProbability_)
    : Layer(LayerKind::Dropout, inputSize, inputSize),
      keepMask(inputSize),
      keepProbability(keepProbability_) {}

PoolShape shapeOf(const MaxPoolLayer& layer) {
  const VolumeView& in = layer.input;
  return {in.x, in.y, in.z, layer.windowSize, layer.stride, layer.output.x, layer.output.y};
}

void forwardRelu(ReluLayer& layer) {
  activeKernels().reluForward(layer.input.data, layer.output.data.data(),
                              layer.input.elementCount());
}

void backwardRelu(ReluLayer& layer, const Volume& nextGradient) {
  activeKernels().reluBackward(layer.input.data, nextGradient.data.data(),
                               layer.inputGradient.data.data(), layer.input.elementCount());
}

void forwardMaxPool(MaxPoolLayer& layer) {
  activeKernels().maxPoolForward(shapeOf(layer), layer.input.data, layer.output.data.data());
}

void backwardMaxPool(MaxPoolLayer& layer, const Volume& nextGradient) {
  // The forward pass's output is needed here because an input gets gradient only where it equals
  // its window's maximum.
  activeKernels().maxPoolBackward(shapeOf(layer), layer.input.data, layer.output.data.data(),
                                  nextGradient.data.data(), layer.inputGradient.data.data());
}

void backwardMaxPoolThenRelu(ReluLayer& relu, MaxPoolLayer& pool, const Volume& nextGradient) {
  // Both input gradients are written, the pooling's and the rectifier's, as the two separate
  // passes would.
  activeKernels().maxPoolReluBackward(
      shapeOf(pool), relu.input.data, pool.input.data, pool.output.data.data(),
      nextGradient.data.data(), pool.inputGradient.data.data(), relu.inputGradient.data.data());
}

void forwardDropout(DropoutLayer& layer) {
  activeKernels().dropoutForward(layer.input.data, layer.output.data.data(),
                                 layer.keepMask.data.data(), layer.input.elementCount(),
                                 layer.keepProbability);
}

void backwardDropout(DropoutLayer& layer, const Volume& nextGradient) {
  activeKernels().dropoutBackward(layer.keepMask.data.data(), nextGradient.data.data(),
                                  layer.inputGradient.data.data(), layer.input.elementCount());
}
