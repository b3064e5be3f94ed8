#include "engine/network.h"

#include <cmath>

#include "engine/fast/fast_passes.h"

void forwardNetwork(Network& network, const Volume& input) {
  const Volume* fed = &input;
  const size_t count = network.layers.size();
  for (size_t p = 0; p < count; ++p) {
    Layer& layer = *network.layers[p];
    // A convolution and the rectifier after it can run as one pass, which
    // rectifies each output while it is still in a register.
    if (p + 1 < count && forwardConvolutionReluFast(layer, *network.layers[p + 1], *fed)) {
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
  assert(!network.layers.empty());
  if (network.layers.empty()) return 0.0f;
  assert(target.elementCount() == lastLayer(network).output.elementCount());
  if (target.elementCount() != lastLayer(network).output.elementCount()) return 0.0f;
  // An input the first layer was not built for would leave the layers reading
  // the views of an earlier step.
  assert(input.size() == layerAt(network, 0).inputGradient.size());
  if (input.size() != layerAt(network, 0).inputGradient.size()) return 0.0f;

  forwardNetwork(network, input);
  const Volume difference = volumeDifference(lastLayer(network).output, target);

  const int32_t count = layerCount(network);
  for (int32_t p = count - 1; p >= 0; --p) {
    const Volume& next = p == count - 1 ? difference : layerAt(network, p + 1).inputGradient;
    backwardLayer(layerAt(network, p), next);
  }
  for (int32_t p = 0; p < count; ++p) updateLayer(layerAt(network, p));

  float sum = 0.0f;
  for (int32_t e = 0; e < difference.elementCount(); ++e)
    if (target[e] > 0.5f) sum = sum + std::fabs(difference[e]);
  return sum * 100.0f;
}
