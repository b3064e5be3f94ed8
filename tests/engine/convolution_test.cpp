// Convolution layer and the output range rule.
#include "engine/convolution.h"

#include <gtest/gtest.h>

#include "engine/output_range.h"
#include "engine/random.h"
#include "engine/reference/dispatch.h"
#include "engine_test_support.h"

// An output at o covers the inputs from o * stride to o * stride + window - 1. outputRangeFor
// turns this round: for one input position it gives the first and last output, both inclusive,
// clipped to the output side. With stride 1, window 5 and x = 10 that is 10 - 4 = 6 to 10; at x =
// 31 the upper end is cut from 31 to 27. With stride 2 and window 2, x = 27 lies in output 13
// alone.
TEST(OutputRange, Examples) {
  const struct {
    uint16_t stride, window;
    int32_t outputSide, x, minX, maxX;
  } cases[] = {
      {1, 5, 28, 0, 0, 0}, {1, 5, 28, 3, 0, 3}, {1, 5, 28, 10, 6, 10},  {1, 5, 28, 31, 27, 27},
      {2, 2, 14, 0, 0, 0}, {2, 2, 14, 5, 2, 2}, {2, 2, 14, 27, 13, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "stride " << c.stride << " window " << c.window << " x " << c.x);
    const VolumeSize out{c.outputSide, c.outputSide, 8};
    const OutputRange r = outputRangeFor(c.x, 0, c.stride, c.window, out, 7);
    EXPECT_EQ(r.minX, c.minX);
    EXPECT_EQ(r.maxX, c.maxX);
    EXPECT_EQ(r.minY, 0);
    EXPECT_EQ(r.maxY, 0);
    // The same cases with the axes exchanged, so y has to follow the rule of x.
    const OutputRange t = outputRangeFor(0, c.x, c.stride, c.window, out, 7);
    EXPECT_EQ(t.minY, c.minX);
    EXPECT_EQ(t.maxY, c.maxX);
    EXPECT_EQ(t.maxX, 0);
    EXPECT_EQ(r.minZ, 0);
    EXPECT_EQ(r.maxZ, 7);
  }
}

// Which draw lands where is checked with the whole group network.
TEST(Convolution, ConstructionMakesNonNegativeFiltersAndClearGradients) {
  restartSharedRandom();
  // 8 filters of 5 * 5 * 3 = 75 weights take one draw per weight, 600 in all, and the output side
  // is 32 - 5 + 1 = 28.
  const ConvolutionLayer layer(1, 5, 8, {32, 32, 3});
  EXPECT_EQ(sharedRandomDrawCount(), 600u);
  EXPECT_EQ(layer.output.size(), (VolumeSize{28, 28, 8}));
  ASSERT_EQ(layer.filters.size(), 8u);
  ASSERT_EQ(layer.filterGradients.size(), 8u);
  for (size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(layer.filters[k].size(), (VolumeSize{5, 5, 3}));
    EXPECT_EQ(layer.filterGradients[k].size(), (VolumeSize{5, 5, 3}));
    // The upper bound is 1 / 75 in single precision, one over the number of weights in a filter.
    for (float w : layer.filters[k].data) EXPECT_TRUE(w >= 0.0f && w <= 0.013333334f);
    for (const GradientPair& p : layer.filterGradients[k].data)
      EXPECT_TRUE(p.grad == 0.0f && p.velocity == 0.0f);
  }
}

TEST(Convolution, KernelAsLargeAsTheInputGivesDotProducts) {
  ConvolutionLayer layer(1, 3, 2, {3, 3, 2});
  ASSERT_EQ(layer.output.size(), (VolumeSize{1, 1, 2}));
  Volume input({3, 3, 2});
  // Input and filters have the same shape here, so the flat index e pairs the same point in both.
  for (int32_t e = 0; e < 18; ++e) {
    input[e] = static_cast<float>(e);
    layer.filters[0][e] = 1.0f;
    layer.filters[1][e] = e % 2 == 0 ? 2.0f : -1.0f;
  }
  forwardLayer(layer, input);
  // The terms are small whole numbers, exact in single precision in any order of summing, hence
  // the plain equality. The second output comes to 144 - 81 = 63.
  EXPECT_EQ(layer.output[0], 153.0f);             // 0 + 1 + ... + 17
  EXPECT_EQ(layer.output[1], 2.0f * 72 - 81.0f);  // evens doubled, odds negated
}

TEST(Convolution, ZeroFiltersGiveAnEmptyOutputAndZeroInputGradient) {
  restartSharedRandom();
  ConvolutionLayer layer(1, 2, 0, {3, 3, 1});
  EXPECT_EQ(sharedRandomDrawCount(), 0u);
  EXPECT_EQ(layer.output.size(), (VolumeSize{2, 2, 0}));
  PictureRng rng(3);
  const Volume input = randomVolume({3, 3, 1}, rng, -1.0f, 1.0f);
  // Stale values: with no output to contribute anything, the backward pass must still write the
  // gradient and not leave the 7s.
  for (float& g : layer.inputGradient.data) g = 7.0f;
  forwardLayer(layer, input);
  backwardLayer(layer, Volume({2, 2, 0}));
  updateLayer(layer);
  // Comparing bits also rules out -0.0f, which == would accept.
  for (float g : layer.inputGradient.data) EXPECT_EQ(bitsOf(g), bitsOf(0.0f));
}

TEST(Convolution, InputGradientComesFromTheCoveringOutputs) {
  // All filter weights 1, so an input point's gradient is the sum of the
  // output gradients whose windows hold it, over every filter.
  ConvolutionLayer layer(1, 5, 2, {32, 32, 1});
  for (Volume& f : layer.filters)
    for (float& w : f.data) w = 1.0f;
  const Volume input({32, 32, 1});
  // backwardLayer is given no input, so the forward pass must come first to provide the one the
  // filter gradients need. The input's values have no effect on the input gradient.
  forwardLayer(layer, input);
  Volume next({28, 28, 2});
  for (float& g : next.data) g = 1.0f;
  backwardLayer(layer, next);
  // A corner lies in one window per filter, so 1 * 2 = 2. Point (10, 10) lies in 5 * 5 windows,
  // giving 25 * 2 = 50. At x = 3 only the windows starting at 0 to 3 reach it, giving 4 * 5 * 2 =
  // 40.
  EXPECT_EQ(layer.inputGradient.at(0, 0, 0), 2.0f);
  EXPECT_EQ(layer.inputGradient.at(31, 31, 0), 2.0f);
  EXPECT_EQ(layer.inputGradient.at(10, 10, 0), 50.0f);
  EXPECT_EQ(layer.inputGradient.at(3, 10, 0), 40.0f);
}

// Stride 2 and kernel 3 over 8 columns: the windows start at 0, 2 and 4, so
// column 7 lies in none, while the range rule still offers output 2 for it,
// whose filter column 7 - 4 = 3 does not exist. Such pairs add nothing. The
// values are small whole numbers and halves, so every sum is exact in any
// order and the gradients can be scattered output by output to compare.
TEST(Convolution, StrideLeavingColumnsUncoveredSkipsPairsOutsideTheFilter) {
  ConvolutionLayer layer(2, 3, 2, {8, 8, 2});
  ASSERT_EQ(layer.output.size(), (VolumeSize{3, 3, 2}));
  Volume input({8, 8, 2});
  for (int32_t e = 0; e < input.elementCount(); ++e) input[e] = static_cast<float>(e % 5);
  // Adding k shifts the pattern, so the two filters differ and mixing them up would show.
  for (int32_t k = 0; k < 2; ++k)
    for (int32_t e = 0; e < 18; ++e) layer.filters[k][e] = 0.5f * static_cast<float>((e + k) % 4);
  Volume next({3, 3, 2});
  for (int32_t e = 0; e < next.elementCount(); ++e) next[e] = static_cast<float>(e % 3) - 1.0f;
  forwardLayer(layer, input);
  backwardLayer(layer, next);

  Volume inputGradient({8, 8, 2});
  std::vector<GradientVolume> grads(2, GradientVolume({3, 3, 2}));
  for (int32_t k = 0; k < 2; ++k)
    for (int32_t ox = 0; ox < 3; ++ox)
      for (int32_t oy = 0; oy < 3; ++oy)
        for (int32_t i = 0; i < 3; ++i)
          for (int32_t j = 0; j < 3; ++j)
            for (int32_t z = 0; z < 2; ++z) {
              const float d = next.at(ox, oy, k);
              // The highest column reached is 2 * 2 + 2 = 6, so column 7 and row 7 keep their
              // zeros.
              inputGradient.at(2 * ox + i, 2 * oy + j, z) += layer.filters[k].at(i, j, z) * d;
              grads[k].at(i, j, z).grad += input.at(2 * ox + i, 2 * oy + j, z) * d;
            }
  EXPECT_EQ(layer.inputGradient.data, inputGradient.data);
  for (int32_t k = 0; k < 2; ++k)
    for (int32_t e = 0; e < 18; ++e)
      EXPECT_EQ(layer.filterGradients[k][e].grad, grads[k][e].grad) << k << " " << e;
  for (int32_t y = 0; y < 8; ++y) EXPECT_EQ(layer.inputGradient.at(7, y, 1), 0.0f);
}

TEST(Convolution, BackwardPassesDoNotAccumulateButVelocityPersists) {
  PictureRng rng(5);
  ConvolutionLayer layer(1, 3, 2, {6, 5, 2});
  const Volume input = randomVolume({6, 5, 2}, rng, -1.0f, 1.0f);
  forwardLayer(layer, input);
  // A non-zero velocity makes it visible if a backward pass clears or changes it; only updateLayer
  // may do that.
  for (GradientVolume& g : layer.filterGradients)
    for (GradientPair& p : g.data) p.velocity = 0.25f;
  // Copied after the forward pass, so both layers go backward from the same state and differ only
  // in the extra pass with `first`.
  ConvolutionLayer fresh = layer;
  const Volume first = randomVolume(layer.output.size(), rng, -1.0f, 1.0f);
  const Volume second = randomVolume(layer.output.size(), rng, -1.0f, 1.0f);
  backwardLayer(layer, first);
  backwardLayer(layer, second);
  backwardLayer(fresh, second);
  EXPECT_EQ(layer.inputGradient.data, fresh.inputGradient.data);
  for (size_t k = 0; k < layer.filterGradients.size(); ++k)
    for (size_t e = 0; e < layer.filterGradients[k].data.size(); ++e) {
      const GradientPair& p = layer.filterGradients[k].data[e];
      EXPECT_EQ(p.grad, fresh.filterGradients[k].data[e].grad);
      EXPECT_EQ(p.velocity, 0.25f);
    }
}

TEST(Convolution, UpdateMovesWeightsByMomentumAndDecay) {
  ConvolutionLayer layer(1, 1, 1, {1, 1, 1});
  layer.filters[0][0] = 0.1f;
  layer.filterGradients[0][0] = {0.5f, 0.0f};
  // The velocity becomes 0 * 0.6 + 0.5 = 0.5 and the weight 0.1 - (0.5 * 0.01 + 0.1 * 0.00001) =
  // 0.094999.
  updateLayer(layer);
  EXPECT_EQ(bitsOf(layer.filters[0][0]), bitsOf(0.0949990004f));
  EXPECT_EQ(layer.filterGradients[0][0].velocity, 0.5f);
  updateLayer(layer);  // v = 0.5 * 0.6 + 0.5; w -= 0.01 * v + w * decay
  const float w = 0.0949990004f;
  // The gradient is still 0.5, so the velocity is now 0.8. Step and decay are added before the
  // subtraction; another grouping could round differently and fail the exact comparison.
  EXPECT_EQ(layer.filters[0][0], w - ((0.5f * 0.6f + 0.5f) * 0.01f + w * DECAY_FACTOR));
  EXPECT_EQ(layer.filterGradients[0][0].velocity, 0.5f * 0.6f + 0.5f);
}
