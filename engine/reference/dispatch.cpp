/*
 * Checks that a layer and the volume handed to it fit together, then casts the layer by its kind
 * and runs the matching pass with the active kernels. The forward pass leaves in the layer a view
 * of the fed volume, which the backward pass and the dense update read again; so a step goes
 * forward, backward, update, and the fed volume must outlive it. The pair functions test
 * everything before they touch a layer, so that a caller told false can still run the two one by
 * one.
 */
#include "engine/reference/dispatch.h"

#include <cassert>

#include "engine/convolution.h"
#include "engine/dense.h"
#include "engine/kernel_variant.h"
#include "engine/pooling.h"
#include "engine/reference/dropout.h"

namespace {
// The bound goes with the five cases of the switches below: a kind added to the enumeration is
// skipped without a word until it is raised.
bool isKnownKind(LayerKind kind) {
  const auto k = static_cast<int32_t>(kind);
  return k >= 0 && k <= 4;
}
}  // namespace

void forwardLayer(Layer& layer, const Volume& fed) {
  if (!isKnownKind(layer.kind)) return;
  // A volume of other extents than the layer was built for would be read out
  // of bounds; callers never do this, so it is a programming error.
  assert(fed.size() == layer.inputGradient.size());
  // Repeats the assertion for builds that define NDEBUG. Extents are compared, not counts: a layer
  // built for 8 x 8 x 1 refuses 4 x 16 x 1, though both have 64 elements.
  if (fed.size() != layer.inputGradient.size()) return;
  // Set before the switch because the passes called below get no volume of their own and take
  // their input from the layer.
  layer.input = VolumeView(fed);
  const KernelTable& kernels = activeKernels();
  switch (layer.kind) {
    case LayerKind::Convolution:
      forwardConvolution(kernels, static_cast<ConvolutionLayer&>(layer));
      break;
    case LayerKind::Dense:
      forwardDense(kernels, static_cast<DenseLayer&>(layer));
      break;
    case LayerKind::Relu:
      forwardRelu(kernels, static_cast<ReluLayer&>(layer));
      break;
    case LayerKind::MaxPool:
      forwardMaxPool(kernels, static_cast<MaxPoolLayer&>(layer));
      break;
    case LayerKind::Dropout:
      forwardDropout(kernels, static_cast<DropoutLayer&>(layer));
      break;
  }
}

void backwardLayer(Layer& layer, const Volume& nextGradient) {
  if (!isKnownKind(layer.kind)) return;
  assert(nextGradient.size() == layer.output.size());
  if (nextGradient.size() != layer.output.size()) return;
  // The passes read the fed volume again; without a forward pass there is none.
  assert(layer.input.data != nullptr || layer.input.elementCount() == 0);
  // A layer not yet fed may hold a view with extents but no data. A view of no elements may pass
  // with a null pointer, as an empty vector may have no storage.
  if (layer.input.data == nullptr && layer.input.elementCount() != 0) return;
  const KernelTable& kernels = activeKernels();
  switch (layer.kind) {
    case LayerKind::Convolution:
      backwardConvolution(kernels, static_cast<ConvolutionLayer&>(layer), nextGradient);
      break;
    case LayerKind::Dense:
      backwardDense(kernels, static_cast<DenseLayer&>(layer), nextGradient);
      break;
    case LayerKind::Relu:
      backwardRelu(kernels, static_cast<ReluLayer&>(layer), nextGradient);
      break;
    case LayerKind::MaxPool:
      backwardMaxPool(kernels, static_cast<MaxPoolLayer&>(layer), nextGradient);
      break;
    case LayerKind::Dropout:
      backwardDropout(kernels, static_cast<DropoutLayer&>(layer), nextGradient);
      break;
  }
}

// Comes after backwardLayer, whose gradients it applies. The plain dense kernel does not clear
// them, so a second call would apply the same gradient again and add it to the velocity once more.
void updateLayer(Layer& layer) {
  // The dense update reads the fed volume again; without a forward pass there is none.
  const bool needsInput = layer.kind == LayerKind::Dense && layer.input.elementCount() != 0;
  assert(!needsInput || layer.input.data != nullptr);
  if (needsInput && layer.input.data == nullptr) return;
  const KernelTable& kernels = activeKernels();
  switch (layer.kind) {
    case LayerKind::Convolution:
      updateConvolution(kernels, static_cast<ConvolutionLayer&>(layer));
      break;
    case LayerKind::Dense:
      updateDense(kernels, static_cast<DenseLayer&>(layer));
      break;
    case LayerKind::Relu:
    case LayerKind::MaxPool:
    case LayerKind::Dropout:
      break;  // no weights
  }
}

bool backwardLayerPair(Layer& first, Layer& second, const Volume& nextGradient) {
  // The arguments stand in forward order, although the pooling's backward pass comes first: its
  // input gradient is what the rectifier then receives.
  if (first.kind != LayerKind::Relu || second.kind != LayerKind::MaxPool) return false;
  if (nextGradient.size() != second.output.size()) return false;
  // The pooling reads the rectifier's output, as the forward passes left it.
  if (second.input.data != first.output.data.data() || second.input.size() != first.output.size())
    return false;
  // The rectifier's backward pass tests the sign of its own input, which the check on the
  // pooling's view does not cover.
  if (first.input.data == nullptr) return false;
  backwardMaxPoolThenRelu(activeKernels(), static_cast<ReluLayer&>(first),
                          static_cast<MaxPoolLayer&>(second), nextGradient);
  return true;
}

bool forwardLayerPair(Layer& first, Layer& second, const Volume& fed) {
  if (first.kind != LayerKind::Convolution || second.kind != LayerKind::Relu) return false;
  // The rectifier must have been built for the convolution's output extents. A misfit is not
  // asserted here; it returns false, and forwardLayer then meets it.
  if (fed.size() != first.inputGradient.size() ||
      second.inputGradient.size() != first.output.size())
    return false;
  // The fed volume is handed on because neither layer's input view has been set here, and the
  // later backward passes need both.
  forwardConvolutionWithRelu(activeKernels(), static_cast<ConvolutionLayer&>(first),
                             static_cast<ReluLayer&>(second), fed);
  return true;
}
