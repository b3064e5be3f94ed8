// Dense layer: sigmoid, constants, initial weights, backward and update.
#include "engine/dense.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "engine/random.h"
#include "engine/reference/dispatch.h"
#include "engine/sigmoid.h"
#include "engine_test_support.h"

// The last two rows are limits of single precision. e^-16.64 is about 5.93e-8, just under half the
// step above 1, so 1 + e^-16.64 rounds to 1 and the quotient is 1. For -89 the exponential, about
// 4.5e38, exceeds the largest float and becomes infinity, so the quotient is 0.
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

// The exponential is our own. Its results are the correctly rounded ones,
// here for inputs spread over the range the sigmoid uses and its edges
// (values from MPFR, printed by `exp_check --samples 40`).
TEST(Dense, ExactExpIsCorrectlyRoundedOnSamples) {
  // Hexadecimal literals state the doubles exactly, with no decimal rounding in between. For 2^-30
  // the result is 1 + 2^-30, the next term of the series being too small to show. The inputs 709.5
  // and -708.5 lie near the top of the double range and among the subnormal results.
  const struct {
    double x, correct;
  } samples[] = {
      {0x0p+0, 0x1p+0},
      {-0x0p+0, 0x1p+0},
      {0x1p+0, 0x1.5bf0a8b145769p+1},
      {-0x1p+0, 0x1.78b56362cef38p-2},
      {0x1p-30, 0x1.00000004p+0},
      {-0x1p-30, 0x1.fffffff8p-1},
      {0x1.6p+6, 0x1.f1056dc7bf22dp+126},
      {-0x1.9cp+6, 0x1.525be4e4e601dp-149},
      {0x1.62cp+9, 0x1.81e9b4b52d0c9p+1023},
      {-0x1.624p+9, 0x0.e6cf6d08897acp-1022},
      {-0x1.ap+6, 0x1.f1e6b68529e33p-151},
      {-0x1.8cb334p+6, 0x1.e49f2198261e4p-144},
      {-0x1.796666p+6, 0x1.d7b324431825ap-137},
      {-0x1.66199ap+6, 0x1.cb1e757348ecep-130},
      {-0x1.52ccccp+6, 0x1.bee08c54b45e8p-123},
      {-0x1.3f8p+6, 0x1.b2f55990116ccp-116},
      {-0x1.2c3334p+6, 0x1.a75b87d6b1c52p-109},
      {-0x1.18e666p+6, 0x1.9c11b98ce4f4cp-102},
      {-0x1.05999ap+6, 0x1.911430500ed44p-95},
      {-0x1.e4999ap+5, 0x1.866212ffb6f89p-88},
      {-0x1.bep+5, 0x1.7bf8fa7205bebp-81},
      {-0x1.976666p+5, 0x1.71d6f429e0aefp-74},
      {-0x1.70ccccp+5, 0x1.67fa1af54bc93p-67},
      {-0x1.4a3334p+5, 0x1.5e603efa8e29ap-60},
      {-0x1.23999ap+5, 0x1.5508461646383p-53},
      {-0x1.fap+4, 0x1.4bf016e2e1731p-46},
      {-0x1.acccccp+4, 0x1.4315fde7a55cfp-39},
      {-0x1.5f999ap+4, 0x1.3a782bf9b84e9p-32},
      {-0x1.126666p+4, 0x1.3215543554a3cp-25},
      {-0x1.8a6666p+3, 0x1.29ebaa0b7a38cp-18},
      {-0x1.ep+2, 0x1.21f9ba40f31d5p-11},
      {-0x1.566666p+1, 0x1.1a3e0cc89cca2p-4},
      {0x1.133334p+1, 0x1.12b72aaca0e7p+3},
      {0x1.be6666p+2, 0x1.0b63a75160f49p+10},
      {0x1.79999ap+3, 0x1.0442306e257d5p+17},
      {0x1.0ap+4, 0x1.faa2c01d4de06p+23},
      {0x1.573334p+4, 0x1.ed2003333915cp+30},
      {0x1.a46666p+4, 0x1.dff946a77248dp+37},
      {0x1.f1999ap+4, 0x1.d32c8e634abfcp+44},
      {0x1.1f6666p+5, 0x1.c6b6ff08529fdp+51},
      {0x1.46p+5, 0x1.ba96b73ce75ebp+58},
      {0x1.6c999ap+5, 0x1.aec937f8d9edap+65},
      {0x1.933334p+5, 0x1.a34c4c1575c19p+72},
      {0x1.b9ccccp+5, 0x1.981d6776d6db5p+79},
      {0x1.e06666p+5, 0x1.8d3b417b2a8b8p+86},
      {0x1.038p+6, 0x1.82a3682df1e7bp+93},
      {0x1.16ccccp+6, 0x1.7853823e79299p+100},
      {0x1.2a199ap+6, 0x1.6e4abc368f72dp+107},
      {0x1.3d6666p+6, 0x1.6485c22b77ae3p+114},
      {0x1.50b334p+6, 0x1.5b0429dcac648p+121},
  };
  for (const auto& c : samples)
    EXPECT_EQ(std::bit_cast<uint64_t>(exactExp(c.x)), std::bit_cast<uint64_t>(c.correct))
        << std::hexfloat << c.x;
  const double inf = std::numeric_limits<double>::infinity();
  // Doubles overflow above about 709.78 and round to zero below about -745.13, so 710 and -746 lie
  // just past the two ends. NaN needs its own check because it compares unequal to itself.
  EXPECT_EQ(exactExp(inf), inf);
  EXPECT_EQ(exactExp(-inf), 0.0);
  EXPECT_TRUE(std::isnan(exactExp(std::nan(""))));
  EXPECT_EQ(exactExp(710.0), inf);
  EXPECT_EQ(exactExp(-746.0), 0.0);
  // Within a unit in the last place of the C library's everywhere between.
  for (double x = -100.0; x <= 100.0; x += 0.0137) {
    const double want = std::exp(x);
    // std::exp need not be correctly rounded, hence a tolerance. 2.3e-16 is just above 2^-52,
    // about 2.22e-16, the largest relative size of one unit in the last place of a normal double.
    EXPECT_LE(std::fabs(exactExp(x) - want), 2.3e-16 * want) << x;
  }
}

TEST(Dense, ConstantsInSinglePrecision) {
  EXPECT_EQ(DECAY_FACTOR, static_cast<float>(1.0000000656873453e-05));
  // The constant is one float step above 0.00001f, so writing the shorter literal in its place
  // would change the bits of trained weights.
  EXPECT_EQ(DECAY_FACTOR, std::nextafter(0.00001f, 1.0f));
  EXPECT_EQ(LEARNING_RATE, 0.01f);
  EXPECT_EQ(MOMENTUM, 0.6f);
}

// Which draw lands where is checked with the whole group network.
TEST(Dense, ConstructionShapes) {
  restartSharedRandom();
  const DenseLayer layer({14, 14, 8}, 5);
  // One draw per weight: 14 * 14 * 8 = 1568 inputs times 5 outputs is 7840. Weights are stored
  // with inputs along x and outputs along y, while sums are kept per output.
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
    // The limit times the 1568 inputs is 2.19722, the sum for which the sigmoid test expects
    // 0.89999956.
    float expected;
  } cases[] = {{25199, 0.0f}, {38723, 0.0014012883f}};
  for (const auto& c : cases) {
    restartSharedRandom();
    // Discarding `skip` draws makes the extreme one the next, and the constructor uses it for
    // weight 0. The restart for each case is needed because positions count from the start of the
    // sequence.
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
  // A sum over no inputs is 0, and sigmoid(0) is 0.5.
  for (float out : layer.output.data) EXPECT_EQ(out, 0.5f);
  layer.gradients[1].grad = 2.0f;
  updateLayer(layer);
  // The velocity belongs to the output, not to a weight, so it moves to 0 * 0.6 + 2 = 2 even
  // though there is no weight to update.
  EXPECT_EQ(layer.gradients[1].velocity, 2.0f);
}

TEST(Dense, UpdateExample) {
  DenseLayer layer({1, 1, 1}, 1);
  layer.weights[0] = 0.1f;
  const Volume input = volumeOf({1, 1, 1}, {1.0f});
  // A weight's step is scaled by its input, so the layer needs a forward pass before updateLayer.
  // With input 1 the result is that of the convolution example, 0.1 - 0.005001 = 0.094999.
  forwardLayer(layer, input);
  layer.gradients[0] = {0.5f, 0.0f};
  updateLayer(layer);
  EXPECT_EQ(bitsOf(layer.weights[0]), bitsOf(0.0949990004f));
  EXPECT_EQ(layer.gradients[0].velocity, 0.5f);
  // The update leaves the gradient in place, so it can still be read after a training step.
  EXPECT_EQ(layer.gradients[0].grad, 0.5f);
}

TEST(Dense, UpdateWithoutGradientStillDecays) {
  DenseLayer layer({2, 1, 1}, 1);
  layer.weights.data = {0.25f, -3.0f};
  const Volume input = volumeOf({2, 1, 1}, {1.0f, 1.0f});
  forwardLayer(layer, input);
  updateLayer(layer);
  // With gradient and velocity both zero only the decay remains, and it pulls either sign towards
  // zero: 0.25 becomes about 0.2499975 and -3 about -2.99997.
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
  // The incoming gradient is multiplied by out * (1 - out): -0.5 * 0.5 * 0.5 = -0.125. The
  // saturated output gives 3 * 1 * 0 = 0, so its weights get no gradient step however large the
  // error.
  EXPECT_EQ(layer.gradients[0].grad, -0.125f);
  EXPECT_EQ(layer.gradients[1].grad, 0.0f);
}

TEST(Dense, BackwardPassesDoNotAccumulate) {
  PictureRng rng(11);
  DenseLayer layer({3, 2, 2}, 4);
  layer.weights = randomVolume(layer.weights.size(), rng, -1.0f, 1.0f);
  const Volume input = randomVolume({3, 2, 2}, rng, -1.0f, 1.0f);
  forwardLayer(layer, input);
  // The copy is taken after the forward pass and so shares its results. `fresh` sees only
  // `second`, and any remainder of `first` in `layer` would make the two differ.
  DenseLayer fresh = layer;
  const Volume first = randomVolume({4, 1, 1}, rng, -1.0f, 1.0f);
  const Volume second = randomVolume({4, 1, 1}, rng, -1.0f, 1.0f);
  backwardLayer(layer, first);
  backwardLayer(layer, second);
  backwardLayer(fresh, second);
  // The input gradient sums contributions from all four outputs, so a pass has to start that sum
  // from zero.
  EXPECT_EQ(layer.inputGradient.data, fresh.inputGradient.data);
  for (int32_t n = 0; n < 4; ++n) EXPECT_EQ(layer.gradients[n].grad, fresh.gradients[n].grad);
}
