/*
 * Builds a dense layer with random weights and runs its passes through a kernel table. The forward
 * pass leaves both the sums and the sigmoid outputs in the layer, and the backward pass reads them
 * to fill the gradients and the input gradient. The update then combines those gradients with the
 * layer's input, so the input must stay unchanged until it is done.
 */
#include "engine/dense.h"

#include "engine/constants.h"

namespace {
DenseShape shapeOf(const DenseLayer& layer) {
  const VolumeView& in = layer.input;
  return {in.x, in.y, in.z, layer.weights.x, layer.output.x};
}
}  // namespace

DenseLayer::DenseLayer(VolumeSize inputSize, int32_t outputCount, RandomSource& random)
    : Layer(LayerKind::Dense, inputSize, {outputCount, 1, 1}),
      sums(static_cast<size_t>(outputCount), 0.0f),
      weights({elementCount(inputSize), outputCount, 1}),
      gradients(static_cast<size_t>(outputCount)) {
  const int32_t n = elementCount(inputSize);
  // Dividing by the input count bounds the sums: with inputs from 0 to 1 and draws up to 32767, no
  // sum exceeds about 2.197, where the sigmoid is about 0.9.
  const float limit = DENSE_INIT_LIMIT / static_cast<float>(n);
  for (int32_t o = 0; o < outputCount; ++o)
    for (int32_t m = 0; m < n; ++m)
      weights[o * n + m] = (static_cast<float>(random.next()) * limit) / 32767.0f;
}

void forwardDense(const KernelTable& kernels, DenseLayer& layer) {
  kernels.denseForward(shapeOf(layer), layer.input.data, layer.weights.data.data(),
                       layer.sums.data(), layer.output.data.data());
}

void backwardDense(const KernelTable& kernels, DenseLayer& layer, const Volume& nextGradient) {
  kernels.denseBackward(shapeOf(layer), layer.weights.data.data(), layer.sums.data(),
                        layer.output.data.data(), nextGradient.data.data(), layer.gradients.data(),
                        layer.inputGradient.data.data());
}

void backwardDenseThenUpdate(const KernelTable& kernels, DenseLayer& layer,
                             const Volume& nextGradient) {
  // Takes the input as well, which the update needs. The input gradient has to come from the
  // weights as they were before this update.
  kernels.denseBackwardUpdate(shapeOf(layer), layer.input.data, layer.weights.data.data(),
                              layer.sums.data(), layer.output.data.data(), nextGradient.data.data(),
                              layer.gradients.data(), layer.inputGradient.data.data());
}

void updateDense(const KernelTable& kernels, DenseLayer& layer) {
  // The gradients also carry each output's velocity from one update to the next, so resetting them
  // between steps would lose the momentum.
  kernels.denseUpdate(shapeOf(layer), layer.input.data, layer.weights.data.data(),
                      layer.gradients.data());
}
