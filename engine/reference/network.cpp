#include "engine/reference/network.h"

#include <cassert>
#include <cmath>
#include <limits>

#include "engine/reference/dispatch.h"

void forwardNetwork(Network& network, const Volume& input) {
  const Volume* fed = &input;
  const size_t count = network.layers.size();
  for (size_t p = 0; p < count; ++p) {
    Layer& layer = *network.layers[p];
    // A convolution and the rectifier after it can run as one pass, which
    // rectifies each output while it is still in a register.
    if (p + 1 < count && forwardLayerPair(layer, *network.layers[p + 1], *fed)) {
      fed = &network.layers[++p]->output;
      continue;
    }
    forwardLayer(layer, *fed);
    fed = &layer.output;
  }
}

float trainStep(Network& network, const Volume& input, const Volume& target) {
  // The system never trains an empty network or gives a target of another
  // size; refuse rather than read out of bounds.
  // A refused step has no error figure: NaN, so that a running mean shows it
  // instead of reading it as a perfect step.
  const float refused = std::numeric_limits<float>::quiet_NaN();
  assert(!network.layers.empty());
  if (network.layers.empty()) return refused;
  assert(target.elementCount() == lastLayer(network).output.elementCount());
  if (target.elementCount() != lastLayer(network).output.elementCount()) return refused;
  // An input the first layer was not built for would leave the layers reading
  // the views of an earlier step.
  assert(input.size() == layerAt(network, 0).inputGradient.size());
  if (input.size() != layerAt(network, 0).inputGradient.size()) return refused;

  forwardNetwork(network, input);
  const Volume difference = volumeDifference(lastLayer(network).output, target);

  const int32_t count = layerCount(network);
  for (int32_t p = count - 1; p >= 0; --p) {
    const Volume& next = p == count - 1 ? difference : layerAt(network, p + 1).inputGradient;
    // A max-pooling and the rectifier before it can run as one pass, which
    // rectifies each gradient while it is still in a register.
    if (p > 0 && backwardLayerPair(layerAt(network, p - 1), layerAt(network, p), next)) {
      --p;
      continue;
    }
    backwardLayer(layerAt(network, p), next);
  }
  for (int32_t p = 0; p < count; ++p) updateLayer(layerAt(network, p));
  return stepError(difference, target);
}

namespace {
template <class L>
void appendUnfed(Network& network, L layer) {
  L& added = appendLayer(network, std::move(layer));
  added.input = VolumeView(added.inputGradient.size());
}
}  // namespace

Network networkOf(const GroupNetwork& group) {
  Network network;
  appendUnfed(network, group.convolution);
  appendUnfed(network, group.rectifier);
  appendUnfed(network, group.pooling);
  appendUnfed(network, group.dense);
  return network;
}

void appendGroupLayers(Network& network, VolumeSize picture, RandomSource& random) {
  GroupNetwork group = makeGroupNetwork(picture, random);
  appendUnfed(network, std::move(group.convolution));
  appendUnfed(network, std::move(group.rectifier));
  appendUnfed(network, std::move(group.pooling));
  appendUnfed(network, std::move(group.dense));
}
