// The group network's layout: its four layers, their sizes, and the order in
// which they draw their initial weights.
#include "recognizer/group_network.h"

#include <gtest/gtest.h>

namespace {

TEST(GroupNetworkTest, FourLayersOfTheGroupLayoutFromTheGivenSource) {
  const uint64_t sharedBefore = sharedRandomDrawCount();
  RandomSource random;
  const GroupNetwork network = makeGroupNetwork(RECORD_IMAGE_SIZE, random);
  EXPECT_EQ(sharedRandomDrawCount(), sharedBefore) << "the shared source was left alone";
  ASSERT_FALSE(network.empty());

  // 32 - 5 + 1 = 28 across for the convolution, half that after pooling.
  const Layer* layers[4] = {&network.convolution, &network.rectifier, &network.pooling,
                            &network.dense};
  const LayerKind kinds[4] = {LayerKind::Convolution, LayerKind::Relu, LayerKind::MaxPool,
                              LayerKind::Dense};
  const VolumeSize inputs[4] = {{32, 32, 3}, {28, 28, 8}, {28, 28, 8}, {14, 14, 8}};
  const VolumeSize outputs[4] = {{28, 28, 8}, {28, 28, 8}, {14, 14, 8}, {5, 1, 1}};
  for (int32_t p = 0; p < 4; ++p) {
    EXPECT_EQ(layers[p]->kind, kinds[p]) << p;
    EXPECT_EQ(layers[p]->inputGradient.size(), inputs[p]) << p;
    EXPECT_EQ(layers[p]->output.size(), outputs[p]) << p;
  }
  EXPECT_EQ(network.convolution.filters.size(), 8u);
  EXPECT_EQ(network.convolution.stride, 1);
  EXPECT_EQ(network.convolution.kernelSize, 5);
  EXPECT_EQ(network.pooling.stride, 2);
  EXPECT_EQ(network.pooling.windowSize, 2);

  // 8 filters of 5 x 5 x 3, then 5 outputs of 14 x 14 x 8 inputs.
  EXPECT_EQ(random.draws, 8u * 5 * 5 * 3 + 5u * 14 * 14 * 8);
  EXPECT_EQ(groupLayerDraws(), random.draws);
  EXPECT_EQ(sharedRandomDrawCount(), sharedBefore);

  // The convolution draws first, the dense layer right after it: the same
  // weights as each layer built on its own from a source at that point.
  RandomSource alone;
  const ConvolutionLayer firstAlone(1, 5, 8, RECORD_IMAGE_SIZE, alone);
  for (size_t k = 0; k < 8; ++k)
    EXPECT_EQ(network.convolution.filters[k].data, firstAlone.filters[k].data) << k;
  const DenseLayer denseAlone({14, 14, 8}, CLASSES_PER_GROUP, alone);
  EXPECT_EQ(network.dense.weights.data, denseAlone.weights.data);
}

TEST(GroupNetworkTest, BuiltForTheSamplesPicturesAndNothingForNone) {
  RandomSource random;
  GroupNetwork none;
  EXPECT_TRUE(none.empty());
  buildGroupNetwork(none, {}, random);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(random.draws, 0u);

  // Pictures of another size give a network of that size.
  SampleSet samples(1);
  samples[0].image = Volume({12, 10, 1});
  GroupNetwork small;
  buildGroupNetwork(small, samples, random);
  ASSERT_FALSE(small.empty());
  EXPECT_EQ(small.convolution.output.size(), (VolumeSize{8, 6, 8}));
  EXPECT_EQ(small.dense.output.size(), (VolumeSize{5, 1, 1}));
  EXPECT_EQ(random.draws, 8u * 5 * 5 * 1 + 5u * 4 * 3 * 8);
}

}  // namespace
