// Dense layer: sigmoid, constants, initial weights, backward and update.
#include "engine/dense.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/random.h"
#include "engine_test_support.h"

TEST(Dense, SigmoidValuesToTheBit) {
  const struct {
    float s, expected;
  } cases[] = {
      {1.0f, 0.7310586f}, {-1.0f, 0.26894143f}, {2.19722f, 0.89999956f},
      {0.0f, 0.5f},       {16.64f, 1.0f},       {-89.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(bitsOf(sigmoid(c.s)), bitsOf(c.expected));
  }
}

// The exponential is our own; compare it with the C library where both are
// accurate, and at the edges of its range.
TEST(Dense, ExactExpAgreesWithTheLibraryToAUnitInTheLastPlace) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(exactExp(0.0), 1.0);
  EXPECT_EQ(exactExp(inf), inf);
  EXPECT_EQ(exactExp(-inf), 0.0);
  EXPECT_TRUE(std::isnan(exactExp(std::nan(""))));
  EXPECT_EQ(exactExp(710.0), inf);
  EXPECT_EQ(exactExp(-746.0), 0.0);
  for (double x = -100.0; x <= 100.0; x += 0.0137) {
    const double want = std::exp(x);
    EXPECT_LE(std::fabs(exactExp(x) - want), 2.3e-16 * want) << x;
  }
}

TEST(Dense, ConstantsInSinglePrecision) {
  EXPECT_EQ(DECAY_FACTOR, static_cast<float>(1.0000000656873453e-05));
  EXPECT_EQ(DECAY_FACTOR, std::nextafter(0.00001f, 1.0f));
  EXPECT_EQ(LEARNING_RATE, 0.01f);
  EXPECT_EQ(MOMENTUM, 0.6f);
}

// Which draw lands where is checked with the whole group network.
TEST(Dense, ConstructionShapes) {
  restartSharedRandom();
  const DenseLayer layer({14, 14, 8}, 5);
  EXPECT_EQ(sharedRandomDrawCount(), 7840u);
  EXPECT_EQ(layer.weights.size(), (VolumeSize{1568, 5, 1}));
  EXPECT_EQ(layer.output.size(), (VolumeSize{5, 1, 1}));
  EXPECT_EQ(layer.sums, std::vector<float>(5, 0.0f));
  for (const GradientPair& p : layer.gradients) EXPECT_TRUE(p.grad == 0.0f && p.velocity == 0.0f);
}

TEST(Dense, ExtremeDrawsGiveZeroAndTheLimit) {
  // Positions in the random sequence of its only 0 and 32767 among the first 65536 draws.
  const struct {
    int32_t skip;
    float expected;
  } cases[] = {{25199, 0.0f}, {38723, 0.0014012883f}};
  for (const auto& c : cases) {
    restartSharedRandom();
    for (int32_t i = 0; i < c.skip; ++i) sharedRandom();
    const DenseLayer layer({14, 14, 8}, 1);
    EXPECT_EQ(bitsOf(layer.weights[0]), bitsOf(c.expected));
  }
}

TEST(Dense, NoInputsTakesNoDrawAndGivesOneHalf) {
  restartSharedRandom();
  DenseLayer layer({0, 0, 0}, 3);
  EXPECT_EQ(sharedRandomDrawCount(), 0u);
  const Volume empty({0, 0, 0});
  forwardLayer(layer, empty);
  for (float out : layer.output.data) EXPECT_EQ(out, 0.5f);
  layer.gradients[1].grad = 2.0f;
  updateLayer(layer);
  EXPECT_EQ(layer.gradients[1].velocity, 2.0f);
}

TEST(Dense, UpdateExample) {
  DenseLayer layer({1, 1, 1}, 1);
  layer.weights[0] = 0.1f;
  const Volume input = volumeOf({1, 1, 1}, {1.0f});
  forwardLayer(layer, input);
  layer.gradients[0] = {0.5f, 0.0f};
  updateLayer(layer);
  EXPECT_EQ(bitsOf(layer.weights[0]), bitsOf(0.0949990004f));
  EXPECT_EQ(layer.gradients[0].velocity, 0.5f);
  EXPECT_EQ(layer.gradients[0].grad, 0.5f);
}

TEST(Dense, UpdateWithoutGradientStillDecays) {
  DenseLayer layer({2, 1, 1}, 1);
  layer.weights.data = {0.25f, -3.0f};
  const Volume input = volumeOf({2, 1, 1}, {1.0f, 1.0f});
  forwardLayer(layer, input);
  updateLayer(layer);
  EXPECT_EQ(layer.weights[0], 0.25f - 0.25f * DECAY_FACTOR);
  EXPECT_EQ(layer.weights[1], -3.0f - -3.0f * DECAY_FACTOR);
}

TEST(Dense, BackwardGradients) {
  DenseLayer layer({2, 1, 1}, 2);
  layer.weights.data = {0.0f, 0.0f, 100.0f, 0.0f};  // output 0 at 0.5, output 1 saturated
  const Volume input = volumeOf({2, 1, 1}, {1.0f, 1.0f});
  forwardLayer(layer, input);
  ASSERT_EQ(layer.output[1], 1.0f);
  backwardLayer(layer, volumeOf({2, 1, 1}, {-0.5f, 3.0f}));
  EXPECT_EQ(layer.gradients[0].grad, -0.125f);
  EXPECT_EQ(layer.gradients[1].grad, 0.0f);
}

TEST(Dense, BackwardPassesDoNotAccumulate) {
  PictureRng rng(11);
  DenseLayer layer({3, 2, 2}, 4);
  layer.weights = randomVolume(layer.weights.size(), rng, -1.0f, 1.0f);
  const Volume input = randomVolume({3, 2, 2}, rng, -1.0f, 1.0f);
  forwardLayer(layer, input);
  DenseLayer fresh = layer;
  const Volume first = randomVolume({4, 1, 1}, rng, -1.0f, 1.0f);
  const Volume second = randomVolume({4, 1, 1}, rng, -1.0f, 1.0f);
  backwardLayer(layer, first);
  backwardLayer(layer, second);
  backwardLayer(fresh, second);
  EXPECT_EQ(layer.inputGradient.data, fresh.inputGradient.data);
  for (int32_t n = 0; n < 4; ++n) EXPECT_EQ(layer.gradients[n].grad, fresh.gradients[n].grad);
}
