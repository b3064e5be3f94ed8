/*
 * Runs the rectifier's and the max-pooling's passes by unpacking each layer's storage into the raw
 * pointers, counts and shapes that the kernel table takes. A forward pass writes the layer's
 * output; the backward pass reads the fed input again through a view that owns nothing, so that
 * volume must still be alive and unchanged.
 */
#include "engine/pooling.h"

ReluLayer::ReluLayer(VolumeSize inputSize) : Layer(LayerKind::Relu, inputSize, inputSize) {}

namespace {
// Only whole windows count, since the division drops the remainder: 7 wide with window 2 and
// stride 2 gives 5 / 2 + 1 = 3, and the last column is in no window. The stride must not be 0.
VolumeSize poolOutputSize(uint16_t stride, uint16_t windowSize, VolumeSize in) {
  return {(in.x - windowSize) / stride + 1, (in.y - windowSize) / stride + 1, in.z};
}
}  // namespace

MaxPoolLayer::MaxPoolLayer(uint16_t stride_, uint16_t windowSize_, VolumeSize inputSize)
    : Layer(LayerKind::MaxPool, inputSize, poolOutputSize(stride_, windowSize_, inputSize)),
      stride(stride_),
      windowSize(windowSize_) {}

PoolShape shapeOf(const MaxPoolLayer& layer) {
  const VolumeView& in = layer.input;
  return {in.x, in.y, in.z, layer.windowSize, layer.stride, layer.output.x, layer.output.y};
}

void forwardRelu(const KernelTable& kernels, ReluLayer& layer) {
  kernels.reluForward(layer.input.data, layer.output.data.data(), layer.input.elementCount());
}

void backwardRelu(const KernelTable& kernels, ReluLayer& layer, const Volume& nextGradient) {
  kernels.reluBackward(layer.input.data, nextGradient.data.data(), layer.inputGradient.data.data(),
                       layer.input.elementCount());
}

void forwardMaxPool(const KernelTable& kernels, MaxPoolLayer& layer) {
  kernels.maxPoolForward(shapeOf(layer), layer.input.data, layer.output.data.data());
}

void backwardMaxPool(const KernelTable& kernels, MaxPoolLayer& layer, const Volume& nextGradient) {
  // The plain kernel finds each window's maxima by comparing the input with the output for
  // equality, so both must come from the same forward pass.
  kernels.maxPoolBackward(shapeOf(layer), layer.input.data, layer.output.data.data(),
                          nextGradient.data.data(), layer.inputGradient.data.data());
}

void backwardMaxPoolThenRelu(const KernelTable& kernels, ReluLayer& relu, MaxPoolLayer& pool,
                             const Volume& nextGradient) {
  kernels.maxPoolReluBackward(shapeOf(pool), relu.input.data, pool.input.data,
                              pool.output.data.data(), nextGradient.data.data(),
                              pool.inputGradient.data.data(), relu.inputGradient.data.data());
}
