#include "engine/group_network.h"

#include <cmath>
#include <cstring>
#include <limits>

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

float groupTrainStep(GroupNetwork& network, const Volume& input, const Volume& target,
                     const KernelTable& kernels, PassClock* clock) {
  if (network.empty() || input.size() != network.convolution.inputGradient.size() ||
      target.elementCount() != network.dense.output.elementCount())
    return std::numeric_limits<float>::quiet_NaN();
  if (clock != nullptr) clock->start();

  // Forward: the convolution with its rectifier, the max-pooling, the dense
  // layer.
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

  // Backward: the dense layer, whose update follows at once (nothing after
  // it reads its weights, and the update reads the weights once more while
  // they are at hand); then the max-pooling with the rectifier and the
  // convolution's filter gradients as one pass, not its input gradient.
  backwardDenseThenUpdate(kernels, network.dense, difference);
  if (clock != nullptr) clock->lap(GroupPass::DenseBackwardUpdate);
  convolutionFilterGradientsThroughPooling(kernels, network.convolution, network.rectifier,
                                           network.pooling, network.dense.inputGradient);
  if (clock != nullptr) clock->lap(GroupPass::FilterGradients);

  // The filters' update.
  updateConvolution(kernels, network.convolution);
  if (clock != nullptr) clock->lap(GroupPass::ConvolutionUpdate);
  return stepError(difference, target);
}

float stepError(const Volume& difference, const Volume& target) {
  float sum = 0.0f;
  for (int32_t e = 0; e < difference.elementCount(); ++e)
    if (target[e] > 0.5f) sum = sum + std::fabs(difference[e]);
  return sum * 100.0f;
}

namespace {

template <class T>
bool sameBits(const AlignedVector<T>& a, const AlignedVector<T>& b) {
  // An empty network's vectors may hold no storage at all.
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

template <class T>
bool sameVolume(const BasicVolume<T>& a, const BasicVolume<T>& b) {
  return a.size() == b.size() && sameBits(a.data, b.data);
}

template <class T>
bool sameVolumes(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (!sameVolume(a[k], b[k])) return false;
  return true;
}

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
