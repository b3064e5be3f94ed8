#include "engine/group_network.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/same_bits.h"

GroupNetwork makeGroupNetwork(VolumeSize picture, RandomSource& random) {
  using G = GroupLayout;
  GroupNetwork network;
  network.convolution = ConvolutionLayer(G::STRIDE, G::KERNEL, G::FILTERS, picture, random);
  network.rectifier = ReluLayer(network.convolution.output.size());
  network.pooling = MaxPoolLayer(G::POOL_STRIDE, G::POOL_WINDOW, network.rectifier.output.size());
  network.dense = DenseLayer(network.pooling.output.size(), G::CLASSES, random);
  return network;
}

uint64_t groupLayerDraws() {
  static const uint64_t draws = [] {
    RandomSource scratch;
    makeGroupNetwork(GroupLayout::PICTURE, scratch);
    return scratch.draws;
  }();
  return draws;
}

void forwardGroupNetwork(GroupNetwork& network, const Volume& input, const KernelTable& kernels) {
  forwardConvolutionWithRelu(kernels, network.convolution, network.rectifier, input);
  network.pooling.input = VolumeView(network.rectifier.output);
  forwardMaxPool(kernels, network.pooling);
  network.dense.input = VolumeView(network.pooling.output);
  forwardDense(kernels, network.dense);
}

namespace {

// 100 times the sum of |difference| over the target elements above 0.5.
float errorOf(const float* difference, const float* target, int32_t count) {
  float sum = 0.0f;
  for (int32_t e = 0; e < count; ++e)
    if (target[e] > 0.5f) sum = sum + std::fabs(difference[e]);
  return sum * 100.0f;
}

// The layers are those of the group layout and the kernels have their own
// for its geometry: the step calls them itself, with nothing between.
bool takesGroupKernels(const GroupNetwork& network, const KernelTable& kernels) {
  using G = GroupLayout;
  const ConvolutionLayer& conv = network.convolution;
  const MaxPoolLayer& pool = network.pooling;
  return kernels.groupConvolutionReluForward != nullptr &&
         kernels.halvingMaxPoolForward != nullptr &&
         kernels.groupPooledFilterGradients != nullptr && conv.inputGradient.x == G::IN_X &&
         conv.inputGradient.y == G::IN_Y && conv.inputGradient.z == G::DEPTH &&
         conv.kernelSize == G::KERNEL && conv.stride == G::STRIDE &&
         conv.filters.size() == static_cast<size_t>(G::FILTERS) &&
         pool.windowSize == G::POOL_WINDOW && pool.stride == G::POOL_STRIDE &&
         pool.output.x == G::POOLED_X && pool.output.y == G::POOLED_Y &&
         network.dense.output.data.size() == static_cast<size_t>(G::CLASSES);
}

// The step through the group kernels: the passes the general entries run
// for the group geometry, the same kernels on the same arrays.
float groupKernelStep(GroupNetwork& network, const Volume& input, const Volume& target,
                      const KernelTable& kernels, PassClock* clock) {
  using G = GroupLayout;
  ConvolutionLayer& conv = network.convolution;
  ReluLayer& relu = network.rectifier;
  MaxPoolLayer& pool = network.pooling;
  DenseLayer& dense = network.dense;
  const float* filters[G::FILTERS];
  GradientPair* grads[G::FILTERS];
  for (size_t k = 0; k < G::FILTERS; ++k) {
    filters[k] = conv.filters[k].data.data();
    grads[k] = conv.filterGradients[k].data.data();
  }
  const float* picture = input.data.data();
  float* convOutput = conv.output.data.data();
  float* reluOutput = relu.output.data.data();
  float* poolOutput = pool.output.data.data();
  float* output = dense.output.data.data();

  // Forward: the convolution with its rectifier, the max-pooling, the dense
  // layer; each layer's input view is left as a forward pass leaves it.
  conv.input = VolumeView(input);
  relu.input = VolumeView(conv.output);
  kernels.groupConvolutionReluForward(picture, filters, convOutput, reluOutput);
  if (clock != nullptr) clock->lap(GroupPass::ConvolutionForward);
  pool.input = VolumeView(relu.output);
  kernels.halvingMaxPoolForward(reluOutput, poolOutput, pool.output.x, pool.output.y,
                                pool.output.z);
  if (clock != nullptr) clock->lap(GroupPass::PoolingForward);
  dense.input = VolumeView(pool.output);
  const DenseShape shape{pool.output.x, pool.output.y, pool.output.z, dense.weights.x,
                         dense.output.x};
  kernels.denseForward(shape, poolOutput, dense.weights.data.data(), dense.sums.data(), output);
  if (clock != nullptr) clock->lap(GroupPass::DenseForward);

  float difference[G::CLASSES];
  const float* wanted = target.data.data();
  for (int32_t e = 0; e < G::CLASSES; ++e) difference[e] = output[e] - wanted[e];
  if (clock != nullptr) clock->start();

  // Backward: the dense layer with its update; the filter gradients through
  // the pooling and the rectifier; the filters' update.
  kernels.denseBackwardUpdate(shape, poolOutput, dense.weights.data.data(), dense.sums.data(),
                              output, difference, dense.gradients.data(),
                              dense.inputGradient.data.data());
  if (clock != nullptr) clock->lap(GroupPass::DenseBackwardUpdate);
  kernels.groupPooledFilterGradients(picture, convOutput, reluOutput, poolOutput,
                                     dense.inputGradient.data.data(), grads);
  if (clock != nullptr) clock->lap(GroupPass::FilterGradients);
  for (size_t k = 0; k < G::FILTERS; ++k)
    kernels.convolutionUpdate(conv.filters[k].data.data(), grads[k],
                              static_cast<int32_t>(conv.filters[k].data.size()));
  if (clock != nullptr) clock->lap(GroupPass::ConvolutionUpdate);
  return errorOf(difference, wanted, G::CLASSES);
}

// The step through the layers' general passes, for a variant without the
// group kernels or layers of other extents.
float generalStep(GroupNetwork& network, const Volume& input, const Volume& target,
                  const KernelTable& kernels, PassClock* clock) {
  forwardConvolutionWithRelu(kernels, network.convolution, network.rectifier, input);
  if (clock != nullptr) clock->lap(GroupPass::ConvolutionForward);
  network.pooling.input = VolumeView(network.rectifier.output);
  forwardMaxPool(kernels, network.pooling);
  if (clock != nullptr) clock->lap(GroupPass::PoolingForward);
  network.dense.input = VolumeView(network.pooling.output);
  forwardDense(kernels, network.dense);
  if (clock != nullptr) clock->lap(GroupPass::DenseForward);

  const Volume difference = volumeDifference(network.dense.output, target);
  if (clock != nullptr) clock->start();

  backwardDenseThenUpdate(kernels, network.dense, difference);
  if (clock != nullptr) clock->lap(GroupPass::DenseBackwardUpdate);
  convolutionFilterGradientsThroughPooling(kernels, network.convolution, network.rectifier,
                                           network.pooling, network.dense.inputGradient);
  if (clock != nullptr) clock->lap(GroupPass::FilterGradients);
  updateConvolution(kernels, network.convolution);
  if (clock != nullptr) clock->lap(GroupPass::ConvolutionUpdate);
  return stepError(difference, target);
}

}  // namespace

float groupTrainStep(GroupNetwork& network, const Volume& input, const Volume& target,
                     const KernelTable& kernels, PassClock* clock) {
  if (network.empty() || input.size() != network.convolution.inputGradient.size() ||
      target.elementCount() != network.dense.output.elementCount())
    return std::numeric_limits<float>::quiet_NaN();
  if (clock != nullptr) clock->start();
  // Both roads run the same passes in the same order: the forward passes,
  // the dense layer's backward pass and its update at once (nothing after it
  // reads its weights), the filter gradients through the max-pooling and the
  // rectifier without the convolution's input gradient, the filters' update.
  return takesGroupKernels(network, kernels)
             ? groupKernelStep(network, input, target, kernels, clock)
             : generalStep(network, input, target, kernels, clock);
}

float stepError(const Volume& difference, const Volume& target) {
  return errorOf(difference.data.data(), target.data.data(), difference.elementCount());
}

namespace {

bool sameCommon(const Layer& x, const Layer& y) {
  return sameVolume(x.output, y.output) && sameVolume(x.inputGradient, y.inputGradient);
}

}  // namespace

bool sameGroupNetworkState(const GroupNetwork& a, const GroupNetwork& b) {
  const ConvolutionLayer &ca = a.convolution, &cb = b.convolution;
  const MaxPoolLayer &pa = a.pooling, &pb = b.pooling;
  const DenseLayer &da = a.dense, &db = b.dense;
  return sameCommon(ca, cb) && ca.stride == cb.stride && ca.kernelSize == cb.kernelSize &&
         sameVolumes(ca.filters, cb.filters) &&
         sameVolumes(ca.filterGradients, cb.filterGradients) &&
         sameCommon(a.rectifier, b.rectifier) && sameCommon(pa, pb) && pa.stride == pb.stride &&
         pa.windowSize == pb.windowSize && sameCommon(da, db) &&
         sameVolume(da.weights, db.weights) && sameBits(da.sums, db.sums) &&
         sameBits(da.gradients, db.gradients);
}
