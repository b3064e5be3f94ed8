/*
 * Builds a group's network layer by layer, each layer sized from the output of the one before.
 * buildGroupNetwork does it for real samples; groupLayerDraws does it on a throwaway network to
 * count the random draws.
 */
#include "recognizer/group_network.h"

#include "engine/constants.h"
#include "engine/convolution.h"
#include "engine/dense.h"
#include "engine/group_convolution.h"
#include "engine/pooling.h"
#include "engine/volume.h"

void appendGroupLayers(Network& network, VolumeSize inputSize, RandomSource& random) {
  using G = GroupConvolution;
  ConvolutionLayer& convolution =
      appendLayer(network, ConvolutionLayer(G::STRIDE, G::KERNEL, G::FILTERS, inputSize, random));
  ReluLayer& relu = appendLayer(network, ReluLayer(convolution.output.size()));
  MaxPoolLayer& pool = appendLayer(network, MaxPoolLayer(2, 2, relu.output.size()));
  appendLayer(network, DenseLayer(pool.output.size(), CLASSES_PER_GROUP, random));
}

uint64_t groupLayerDraws() {
  // Initialised by the first call, and once even when several threads call together; later calls
  // build nothing.
  static const uint64_t draws = [] {
    RandomSource scratch;
    Network network;
    appendGroupLayers(network, RECORD_IMAGE_SIZE, scratch);
    return scratch.draws;
  }();
  return draws;
}

void buildGroupNetwork(Network& network, const SampleSet& samples, RandomSource& random) {
  if (samples.empty()) return;
  // The first sample's picture size is taken for the whole set.
  appendGroupLayers(network, samples.front().image.size(), random);
}
