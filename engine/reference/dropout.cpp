/*
 * Hands the dropout layer's arrays to the kernel table. The forward pass records in the mask which
 * elements it kept and the backward pass reads only that mask, so it must follow the forward pass
 * it belongs to.
 */
#include "engine/reference/dropout.h"

DropoutLayer::DropoutLayer(VolumeSize inputSize, float keepProbability_)
    : Layer(LayerKind::Dropout, inputSize, inputSize),
      keepMask(inputSize),
      keepProbability(keepProbability_) {}

void forwardDropout(const KernelTable& kernels, DropoutLayer& layer) {
  kernels.dropoutForward(layer.input.data, layer.output.data.data(), layer.keepMask.data.data(),
                         layer.input.elementCount(), layer.keepProbability);
}

void backwardDropout(const KernelTable& kernels, DropoutLayer& layer, const Volume& nextGradient) {
  kernels.dropoutBackward(layer.keepMask.data.data(), nextGradient.data.data(),
                          layer.inputGradient.data.data(), layer.input.elementCount());
}
