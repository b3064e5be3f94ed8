/*
 * Copies a network layer by layer and compares two networks bit for bit, choosing the concrete
 * layer type by kind in both. Input views are left out of the comparison, so a fresh copy equals
 * its source although it has not been fed. The copy needs a forward pass before it can run a
 * backward one.
 */
#include "engine/reference/network_copy.h"

#include <cstring>

#include "engine/convolution.h"
#include "engine/dense.h"
#include "engine/pooling.h"
#include "engine/reference/dropout.h"
#include "engine/same_bits.h"

namespace {

// L must be the record type that belongs to the layer's kind, as the static_cast checks nothing.
// The temporary copy is moved into a record owned by the network, whose deleter is bound to L.
template <class L>
void appendCopy(Network& copy, const Layer& layer) {
  L& added = appendLayer(copy, L(static_cast<const L&>(layer)));
  // The original's input view points into what fed the original.
  added.input = VolumeView(added.inputGradient.size());
}

bool sameLayer(const Layer& x, const Layer& y) {
  if (x.kind != y.kind || !sameVolume(x.output, y.output) ||
      !sameVolume(x.inputGradient, y.inputGradient))
    return false;
  switch (x.kind) {
    case LayerKind::Convolution: {
      const auto& cx = static_cast<const ConvolutionLayer&>(x);
      const auto& cy = static_cast<const ConvolutionLayer&>(y);
      return cx.stride == cy.stride && cx.kernelSize == cy.kernelSize &&
             sameVolumes(cx.filters, cy.filters) &&
             sameVolumes(cx.filterGradients, cy.filterGradients);
    }
    case LayerKind::Dense: {
      const auto& dx = static_cast<const DenseLayer&>(x);
      const auto& dy = static_cast<const DenseLayer&>(y);
      return sameVolume(dx.weights, dy.weights) && sameBits(dx.sums, dy.sums) &&
             sameBits(dx.gradients, dy.gradients);
    }
    case LayerKind::MaxPool: {
      const auto& px = static_cast<const MaxPoolLayer&>(x);
      const auto& py = static_cast<const MaxPoolLayer&>(y);
      return px.stride == py.stride && px.windowSize == py.windowSize;
    }
    case LayerKind::Dropout: {
      const auto& dx = static_cast<const DropoutLayer&>(x);
      const auto& dy = static_cast<const DropoutLayer&>(y);
      // The bytes are compared because == would call -0 and +0 equal and a NaN different from
      // itself.
      return std::memcmp(&dx.keepProbability, &dy.keepProbability, sizeof(float)) == 0 &&
             sameVolume(dx.keepMask, dy.keepMask);
    }
    case LayerKind::Relu:
      // The rectifier adds no members to Layer, so the checks before the switch have settled it.
      return true;
  }
  // Reached only by a kind without a case above; such a layer counts as different even from
  // itself.
  return false;
}

}  // namespace

Network cloneNetwork(const Network& source) {
  Network copy;
  for (const LayerPtr& layer : source.layers) {
    // A new kind of layer needs a case here as well as in sameLayer, or the copy would lack it.
    switch (layer->kind) {
      case LayerKind::Convolution:
        appendCopy<ConvolutionLayer>(copy, *layer);
        break;
      case LayerKind::Dense:
        appendCopy<DenseLayer>(copy, *layer);
        break;
      case LayerKind::Relu:
        appendCopy<ReluLayer>(copy, *layer);
        break;
      case LayerKind::MaxPool:
        appendCopy<MaxPoolLayer>(copy, *layer);
        break;
      case LayerKind::Dropout:
        appendCopy<DropoutLayer>(copy, *layer);
        break;
    }
  }
  return copy;
}

bool sameNetworkState(const Network& a, const Network& b) {
  // Equal counts keep the index into b in range below; two empty networks are the same.
  if (a.layers.size() != b.layers.size()) return false;
  for (size_t p = 0; p < a.layers.size(); ++p)
    if (!sameLayer(*a.layers[p], *b.layers[p])) return false;
  return true;
}
