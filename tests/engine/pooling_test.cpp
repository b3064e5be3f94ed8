// Rectifier, max-pooling and dropout.
#include "engine/pooling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/random.h"
#include "engine/reference/dispatch.h"
#include "engine_test_support.h"

namespace {
constexpr float INF = std::numeric_limits<float>::infinity();
const float NaN = std::nanf("");
// The expected maximum of a window that holds only NaNs: the most negative finite float, not minus
// infinity.
constexpr float LOWEST = -3.4028235e38f;
}  // namespace

// Compares bits, because == takes -0 and +0 as equal. A negative input gives +0, while -0 and NaN
// come through as they are.
TEST(Relu, SignedZerosAndNaN) {
  ReluLayer relu({4, 1, 1});
  const Volume input = volumeOf({4, 1, 1}, {-2.5f, -0.0f, 0.0f, NaN});
  forwardLayer(relu, input);
  EXPECT_EQ(bitsOf(relu.output[0]), bitsOf(0.0f));
  EXPECT_EQ(bitsOf(relu.output[1]), bitsOf(-0.0f));
  EXPECT_EQ(bitsOf(relu.output[2]), bitsOf(0.0f));
  EXPECT_TRUE(std::isnan(relu.output[3]));

  // Only the element fed -2.5 is blocked; both zeros and the NaN let their gradient through, so
  // the rule is "block below zero", not "pass above zero". The blocked gradient is negative on
  // purpose: multiplying -7 by 0 would give -0 and fail the bit check.
  backwardLayer(relu, volumeOf({4, 1, 1}, {-7.0f, 7.0f, 7.0f, 7.0f}));
  EXPECT_EQ(bitsOf(relu.inputGradient[0]), bitsOf(0.0f));  // blocked, as +0.0
  for (int32_t e = 1; e < 4; ++e) EXPECT_EQ(relu.inputGradient[e], 7.0f) << e;
}

TEST(MaxPool, HalvesTheGroupNetworkPlanes) {
  const MaxPoolLayer pool(2, 2, {28, 28, 8});
  EXPECT_EQ(pool.output.size(), (VolumeSize{14, 14, 8}));
}

// Flat order puts window[0] at (0,0), window[1] at (1,0), window[2] at (0,1) and window[3] at
// (1,1); inputGradient follows the same order.
struct WindowCase {
  const char* name;
  float window[4];       // a 2 x 2 input, flat order
  float outputGradient;  // for the one output
  float maximum;
  float inputGradient[4];  // NaN where NaN is expected
};

// Each input equal to the maximum gets the output's gradient undivided: {1, 3, 3, 2} with 5 gives
// {0, 5, 5, 0}. With only NaNs no input equals the maximum, so no gradient flows. The infinite
// case pins that the others get the gradient times 0, since 0 * INF is NaN.
TEST(MaxPool, WindowCases) {
  const WindowCase cases[] = {
      {"ties each get the whole gradient", {1, 3, 3, 2}, 5.0f, 3.0f, {0, 5, 5, 0}},
      // The window is read column by column (flat 0, 2, 1, 3): of zeros, the
      // first read is the maximum, with its sign.
      {"of -0 and +0 the first read wins", {-0.0f, -1, 0.0f, -2}, 5.0f, -0.0f, {5, 0, 5, 0}},
      {"of +0 and -0 the first read wins", {0.0f, -1, -0.0f, -2}, 5.0f, 0.0f, {5, 0, 5, 0}},
      {"only NaN", {NaN, NaN, NaN, NaN}, 5.0f, LOWEST, {0, 0, 0, 0}},
      {"NaN never wins", {NaN, -INF, -1, NaN}, 2.0f, -1.0f, {0, 0, 2, 0}},
      {"positive infinity", {1, INF, 2, 3}, 1.0f, INF, {0, 1, 0, 0}},
      {"infinite gradient reaches the others as NaN",
       {1, 4, 2, 3},
       INF,
       4.0f,
       {NaN, INF, NaN, NaN}},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    MaxPoolLayer pool(2, 2, {2, 2, 1});
    const Volume input = volumeOf({2, 2, 1}, {c.window[0], c.window[1], c.window[2], c.window[3]});
    forwardLayer(pool, input);
    EXPECT_EQ(bitsOf(pool.output[0]), bitsOf(c.maximum));
    backwardLayer(pool, volumeOf({1, 1, 1}, {c.outputGradient}));
    for (int32_t e = 0; e < 4; ++e) {
      // NaN equals nothing, itself included, so EXPECT_EQ could not check it.
      if (std::isnan(c.inputGradient[e])) {
        EXPECT_TRUE(std::isnan(pool.inputGradient[e])) << e;
      } else {
        EXPECT_EQ(pool.inputGradient[e], c.inputGradient[e]) << e;
      }
    }
  }
}

TEST(MaxPool, PlanesPoolSeparately) {
  MaxPoolLayer pool(2, 2, {4, 2, 2});
  Volume input({4, 2, 2});
  // 7 and 16 share no factor, so the values 0 to 15 each appear once and no window ties.
  for (int32_t e = 0; e < 16; ++e) input[e] = static_cast<float>((e * 7) % 16);
  forwardLayer(pool, input);
  // Plane 0 holds 0 7 14 5 / 12 3 10 1, plane 1 holds 8 15 6 13 / 4 11 2 9.
  EXPECT_EQ(pool.output.data, (std::vector<float>{12, 14, 15, 13}));
  // Each gradient must land where its window's maximum was: the second output is 14, read from
  // (2,0,0), so that element gets 2.
  backwardLayer(pool, volumeOf({2, 1, 2}, {1, 2, 3, 4}));
  Volume expected({4, 2, 2});
  expected.at(0, 1, 0) = 1;
  expected.at(2, 0, 0) = 2;
  expected.at(1, 0, 1) = 3;
  expected.at(3, 0, 1) = 4;
  EXPECT_EQ(pool.inputGradient.data, expected.data);
}

// A 256 x 256 layer draws 65536 numbers; among them only draw 25199 is 0 and
// only draw 38723 is 32767, and 32506 of them scale to at most one half
// (counts worked out apart from this code base).
TEST(Dropout, KeepProbabilities) {
  // At 0.0 the draws of 0 and 32767 are both kept, and at -0.5 neither is, so equality counts as
  // kept and the largest draw scales to no more than 0. Comparisons with NaN are false, which
  // drops everything.
  const struct {
    float keepProbability;
    int32_t expectedKept;
  } cases[] = {{1.0f, 65536}, {0.0f, 2}, {-0.5f, 0}, {NaN, 0}, {0.5f, 32506}};
  const VolumeSize size{256, 256, 1};
  PictureRng rng(9);
  // Values from 0.5 up cannot be mistaken for the 0 of a dropped element.
  const Volume input = randomVolume(size, rng, 0.5f, 1.0f);
  const Volume gradient = randomVolume(size, rng, 0.5f, 1.0f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keepProbability);
    DropoutLayer dropout(size, c.keepProbability);
    // Every case starts from the same draws, which the expected counts rely on.
    restartSharedRandom();
    forwardLayer(dropout, input);
    backwardLayer(dropout, gradient);
    // One draw per element whatever the probability, and none in the backward pass, which reuses
    // the forward pass's mask.
    EXPECT_EQ(sharedRandomDrawCount(), 65536u);
    int32_t kept = 0;
    for (int32_t e = 0; e < 65536; ++e) {
      const bool keep = dropout.keepMask[e] == 1;
      ASSERT_TRUE(keep || dropout.keepMask[e] == 0) << e;
      // A kept value passes unscaled; it is not divided by the keep probability.
      ASSERT_EQ(bitsOf(dropout.output[e]), bitsOf(keep ? input[e] : 0.0f)) << e;
      ASSERT_EQ(bitsOf(dropout.inputGradient[e]), bitsOf(keep ? gradient[e] : 0.0f)) << e;
      kept += keep;
    }
    EXPECT_EQ(kept, c.expectedKept);
  }
  // Pins which draw decides which element: at 0.0 the two kept entries must sit at the flat
  // positions of those two draws.
  DropoutLayer none(size, 0.0f);
  restartSharedRandom();
  forwardLayer(none, input);
  EXPECT_EQ(none.keepMask[25199], 1);
  EXPECT_EQ(none.keepMask[38723], 1);
}
