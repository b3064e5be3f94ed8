/*
 * Checks that a cloned network equals its source, shares no state with it and trains to the same
 * bits, and that the comparison used for this notices small differences. Both tests start from a
 * network trained for two steps, clone it, then train or alter one side and compare with
 * sameNetworkState. Dropout draws from the shared random source, so two steps match only if they
 * start from the same source state.
 */
#include "engine/reference/network_copy.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine_test_support.h"

namespace {

// The group network after two training steps, so that every field holds
// something, and a dropout layer behind it for its mask.
struct TrainedNetwork {
  GeneralGroupNetwork group;
  Volume picture;

  TrainedNetwork() {
    PictureRng rng(7);
    picture = randomVolume({32, 32, 3}, rng, 0.0f, 1.0f);
    appendLayer(group.network, DropoutLayer({CLASSES_PER_GROUP, 1, 1}, 0.5f));
    trainStep(group.network, picture, oneHot(2));
    trainStep(group.network, picture, oneHot(4));
  }
};

// The casts are unchecked and rely on the layer order: convolution 0, rectifier 1, pooling 2,
// dense 3, dropout 4.
ConvolutionLayer& convolutionOf(Network& n) {
  return static_cast<ConvolutionLayer&>(layerAt(n, 0));
}
DenseLayer& denseOf(Network& n) {
  return static_cast<DenseLayer&>(layerAt(n, 3));
}
DropoutLayer& dropoutOf(Network& n) {
  return static_cast<DropoutLayer&>(layerAt(n, 4));
}

TEST(NetworkCopyTest, CopyIsTheSameAndTrainsTheSameWithoutTouchingTheOriginal) {
  restartSharedRandom();
  TrainedNetwork trained;
  Network copy = cloneNetwork(trained.group.network);
  ASSERT_TRUE(sameNetworkState(copy, trained.group.network));
  // Its layers are fed anew: nothing of the copy points into the original.
  for (int32_t p = 0; p < layerCount(copy); ++p)
    EXPECT_EQ(layerAt(copy, p).input.data, nullptr) << p;

  // A second clone serves as a snapshot, since `copy` is about to be trained and can no longer
  // show whether the original changed.
  Network untouched = cloneNetwork(trained.group.network);
  const RandomSource before = sharedRandomSource();  // the dropout layer draws
  trainStep(copy, trained.picture, oneHot(1));
  EXPECT_TRUE(sameNetworkState(untouched, trained.group.network)) << "the copy is deep";
  EXPECT_FALSE(sameNetworkState(copy, trained.group.network));
  // Putting the source back gives the original the same dropout draws as the copy had; otherwise
  // the masks could differ and so could the final states.
  sharedRandomSource() = before;
  trainStep(trained.group.network, trained.picture, oneHot(1));
  EXPECT_TRUE(sameNetworkState(copy, trained.group.network));
}

// Several cases alter a last element, such as weight 74 of the 75 in filter 7, so a comparison
// that stops early is caught.
TEST(NetworkCopyTest, OneChangedBitAnywhereMakesTwoNetworksDiffer) {
  const struct {
    const char* field;
    std::function<void(Network&)> change;
  } cases[] = {
      {"convolution filter", [](Network& n) { convolutionOf(n).filters[7].data[74] += 1.0f; }},
      {"convolution velocity",
       [](Network& n) { convolutionOf(n).filterGradients[0].data[3].velocity += 1.0f; }},
      {"convolution gradient",
       [](Network& n) { convolutionOf(n).filterGradients[7].data[74].grad += 1.0f; }},
      {"rectifier output", [](Network& n) { layerAt(n, 1).output.data.back() += 1.0f; }},
      {"pooling input gradient", [](Network& n) { layerAt(n, 2).inputGradient.data[0] += 1.0f; }},
      {"dense weight", [](Network& n) { denseOf(n).weights.data.back() += 1.0f; }},
      {"dense sum", [](Network& n) { denseOf(n).sums[4] += 1.0f; }},
      {"dense velocity", [](Network& n) { denseOf(n).gradients[0].velocity += 1.0f; }},
      {"zero's sign", [](Network& n) { denseOf(n).weights.data[0] = -0.0f * 0.0f; }},
      {"dropout mask", [](Network& n) { dropoutOf(n).keepMask.data[1] ^= 1; }},
      {"a layer more",
       [](Network& n) {
         appendLayer(n, ReluLayer({CLASSES_PER_GROUP, 1, 1}));
       }},
  };
  restartSharedRandom();
  TrainedNetwork trained;
  // The sign case writes -0.0f over this +0.0f. The two are equal under ==, so only a comparison
  // of bits tells them apart.
  denseOf(trained.group.network).weights.data[0] = 0.0f;
  for (const auto& c : cases) {
    Network changed = cloneNetwork(trained.group.network);
    c.change(changed);
    EXPECT_FALSE(sameNetworkState(changed, trained.group.network)) << c.field;
    // Compared both ways round, because with an extra layer a check that walks only the first
    // network's layers could miss it in one direction.
    EXPECT_FALSE(sameNetworkState(trained.group.network, changed)) << c.field;
  }
}

}  // namespace
