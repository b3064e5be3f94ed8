// Network passes, the training step and its error figure, and the size
// conditions the engine rejects.
#include "engine/reference/network.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/reference/dispatch.h"
#include "engine_test_support.h"

TEST(TrainStep, OneWeightExample) {
  Network network;
  DenseLayer& dense = appendLayer(network, DenseLayer({1, 1, 1}, 1));
  dense.weights[0] = 0.0f;
  const Volume input = volumeOf({1, 1, 1}, {1.0f});
  const Volume target = volumeOf({1, 1, 1}, {1.0f});
  EXPECT_EQ(trainStep(network, input, target), 50.0f);
  EXPECT_EQ(dense.output[0], 0.5f);
  EXPECT_EQ(dense.weights[0], static_cast<float>(0.0012499999720603228));
  EXPECT_EQ(dense.gradients[0].grad, -0.125f);
  EXPECT_EQ(dense.gradients[0].velocity, -0.125f);
  EXPECT_EQ(bitsOf(dense.inputGradient[0]), bitsOf(+0.0f));  // 0 + (0 * -0.125) is +0
}

// With a rectifier as the only layer the output is the input, so the error
// figure can be checked on chosen outputs.
TEST(TrainStep, ErrorFigureCountsTargetsAboveOneHalf) {
  const struct {
    const char* name;
    std::vector<float> output, target;
    float expected;
  } cases[] = {
      {"marked output short of 1", {0.75f, 0.9f, 0.9f, 0.9f, 0.9f}, {1, 0, 0, 0, 0}, 25.0f},
      {"exactly 0.5 is not counted", {0.25f, 0.9f}, {0.5f, 0}, 0.0f},
      {"just above 0.5 is", {0.25f, 0.9f}, {0.5000001f, 0}, (0.5000001f - 0.25f) * 100.0f},
      {"NaN is not counted", {0.25f, 0.9f}, {std::nanf(""), 0}, 0.0f},
      {"sums over every marked element", {0.5f, 0.75f}, {1, 2}, (0.5f + 1.25f) * 100.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t n = static_cast<int32_t>(c.output.size());
    Network network;
    appendLayer(network, ReluLayer({n, 1, 1}));
    Volume input({n, 1, 1}), target({n, 1, 1});
    input.data.assign(c.output.begin(), c.output.end());
    target.data.assign(c.target.begin(), c.target.end());
    EXPECT_EQ(trainStep(network, input, target), c.expected);
  }
}

TEST(TrainStep, AllZeroTargetGivesZeroButStillLearns) {
  restartSharedRandom();
  Network network;
  DenseLayer& dense = appendLayer(network, DenseLayer({3, 1, 1}, 2));
  const Volume weights = dense.weights;
  const Volume input = volumeOf({3, 1, 1}, {1.0f, 0.5f, 0.25f});
  EXPECT_EQ(trainStep(network, input, Volume({2, 1, 1})), 0.0f);
  for (int32_t e = 0; e < weights.elementCount(); ++e) EXPECT_LT(dense.weights[e], weights[e]);
  EXPECT_GT(dense.gradients[0].velocity, 0.0f);  // the outputs were above 0
}

TEST(TrainStep, TargetNeedsOnlyTheOutputsElementCount) {
  Network network;
  appendLayer(network, ReluLayer({3, 1, 1}));
  const Volume input = volumeOf({3, 1, 1}, {0.5f, 0.5f, 0.5f});
  const Volume target = volumeOf({1, 3, 1}, {0.0f, 1.0f, 0.0f});
  EXPECT_EQ(trainStep(network, input, target), 50.0f);
}

TEST(Network, EmptyNetworkForwardDoesNothing) {
  Network network;
  forwardNetwork(network, Volume({1, 1, 1}));
  EXPECT_EQ(layerCount(network), 0);
}

// An unrecognised layer in the middle: the next layer is fed its output as it
// stands, and the layer before it gets its input gradient as it stands.
TEST(Network, UnknownMiddleLayerIsPassedThroughUnchanged) {
  const VolumeSize size{3, 1, 1};
  Network network;
  ReluLayer& first = appendLayer(network, ReluLayer(size));
  Layer& unknown = appendLayer(network, Layer(static_cast<LayerKind>(9), size, size));
  ReluLayer& last = appendLayer(network, ReluLayer(size));
  unknown.output = volumeOf(size, {0.25f, 0.5f, 0.75f});
  unknown.inputGradient = volumeOf(size, {1.0f, -2.0f, 3.0f});
  const Volume input = volumeOf(size, {1.0f, 1.0f, -1.0f});
  const float error = trainStep(network, input, volumeOf(size, {1, 0, 0}));
  EXPECT_EQ(error, 75.0f);
  EXPECT_EQ(last.input.data, unknown.output.data.data());
  EXPECT_EQ(last.output.data, unknown.output.data);
  EXPECT_EQ(first.inputGradient.data, (std::vector<float>{1.0f, -2.0f, 0.0f}));
  EXPECT_EQ(unknown.inputGradient.data, (std::vector<float>{1.0f, -2.0f, 3.0f}));
}

// The engine compares sizes only to refuse calls no caller in the system
// makes: an assertion in debug builds, nothing at all in release builds.
// Death tests spawn child processes, which Wine need not handle well.
#if !defined(NDEBUG) && !defined(_WIN32)
TEST(SizeConditionsDeathTest, RejectedByAssertions) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Volume small({2, 1, 1}), large({3, 1, 1});
  EXPECT_DEATH(volumeDifference(small, large), "");
  ReluLayer relu({2, 1, 1});
  EXPECT_DEATH(forwardLayer(relu, large), "");
  EXPECT_DEATH(backwardLayer(relu, small), "");  // no forward pass yet
  DenseLayer unfed({2, 1, 1}, 1);
  EXPECT_DEATH(updateLayer(unfed), "");
  forwardLayer(relu, small);
  EXPECT_DEATH(backwardLayer(relu, large), "");
  Network empty;
  EXPECT_DEATH(trainStep(empty, small, small), "");
  Network network;
  appendLayer(network, ReluLayer({2, 1, 1}));
  EXPECT_DEATH(trainStep(network, small, large), "");
  EXPECT_DEATH(trainStep(network, large, small), "");
}
#elif defined(NDEBUG)
TEST(SizeConditions, RejectedCallsChangeNothing) {
  const Volume small = volumeOf({2, 1, 1}, {1.0f, 2.0f});
  const Volume large = volumeOf({3, 1, 1}, {1.0f, 1.0f, 1.0f});
  EXPECT_EQ(volumeDifference(small, large).data, (std::vector<float>{0.0f, 1.0f}));

  ReluLayer relu({2, 1, 1});
  relu.output = volumeOf({2, 1, 1}, {5.0f, 6.0f});
  relu.inputGradient = volumeOf({2, 1, 1}, {7.0f, 8.0f});
  forwardLayer(relu, large);
  EXPECT_EQ(relu.input.data, nullptr);
  EXPECT_EQ(relu.output.data, (std::vector<float>{5.0f, 6.0f}));
  backwardLayer(relu, small);  // no forward pass yet
  EXPECT_EQ(relu.inputGradient.data, (std::vector<float>{7.0f, 8.0f}));
  DenseLayer unfed({2, 1, 1}, 1);
  const Volume unfedWeights = unfed.weights;
  updateLayer(unfed);
  EXPECT_EQ(unfed.weights.data, unfedWeights.data);
  forwardLayer(relu, small);
  backwardLayer(relu, large);
  EXPECT_EQ(relu.inputGradient.data, (std::vector<float>{7.0f, 8.0f}));

  // A refused step has no error figure; 0 would read as a perfect step.
  Network empty;
  EXPECT_TRUE(std::isnan(trainStep(empty, small, small)));
  Network network;
  DenseLayer& dense = appendLayer(network, DenseLayer({2, 1, 1}, 2));
  const Volume weights = dense.weights;
  EXPECT_TRUE(std::isnan(trainStep(network, small, large)));
  EXPECT_TRUE(std::isnan(trainStep(network, large, small)));
  EXPECT_EQ(dense.weights.data, weights.data);
  EXPECT_EQ(dense.input.data, nullptr);
}
#endif
