#include "engine/group_step.h"

#include "engine/convolution.h"
#include "engine/dense.h"
#include "engine/pooling.h"

bool hasGroupLayout(const Network& network) {
  if (network.layers.size() != 4) return false;
  const Layer& convolution = *network.layers[0];
  const Layer& relu = *network.layers[1];
  const Layer& pool = *network.layers[2];
  const Layer& dense = *network.layers[3];
  return convolution.kind == LayerKind::Convolution && relu.kind == LayerKind::Relu &&
         pool.kind == LayerKind::MaxPool && dense.kind == LayerKind::Dense &&
         relu.inputGradient.size() == convolution.output.size() &&
         pool.inputGradient.size() == relu.output.size() &&
         dense.inputGradient.size() == pool.output.size();
}

float groupTrainStep(Network& network, const Volume& input, const Volume& target) {
  if (!hasGroupLayout(network) || input.size() != layerAt(network, 0).inputGradient.size() ||
      target.elementCount() != lastLayer(network).output.elementCount())
    return trainStep(network, input, target);
  auto& convolution = static_cast<ConvolutionLayer&>(layerAt(network, 0));
  auto& relu = static_cast<ReluLayer&>(layerAt(network, 1));
  auto& pool = static_cast<MaxPoolLayer&>(layerAt(network, 2));
  auto& dense = static_cast<DenseLayer&>(layerAt(network, 3));

  // Forward: the convolution with its rectifier, the max-pooling, the dense
  // layer.
  forwardConvolutionWithRelu(convolution, relu, input);
  pool.input = VolumeView(relu.output);
  forwardMaxPool(pool);
  dense.input = VolumeView(pool.output);
  forwardDense(dense);

  const Volume difference = volumeDifference(dense.output, target);

  // Backward: the dense layer, whose update follows at once (nothing after
  // it reads its weights, and the update reads the weights once more while
  // they are at hand); then the max-pooling with the rectifier and the
  // convolution's filter gradients as one pass, not its input gradient.
  backwardDenseThenUpdate(dense, difference);
  convolutionFilterGradientsThroughPooling(convolution, relu, pool, dense.inputGradient);

  // The filters' update.
  updateConvolution(convolution);
  return stepError(difference, target);
}
