// Checks every backward pass of the group network against numerical
// derivatives. The loss the passes differentiate is half the sum of squared
// differences of output and target; a double-precision copy of the network,
// given the float network's weights, is perturbed one coordinate at a time and
// differentiated by central differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <string>

#include "engine/random.h"
#include "engine_test_support.h"

namespace {

constexpr int IN = 32, CONV = 28, POOL = 14, DEPTH = 3, FILTERS = 8, KERNEL = 5;
constexpr int TAPS = KERNEL * KERNEL * DEPTH;  // weights per filter
constexpr int POOLED = POOL * POOL * FILTERS;  // dense inputs
constexpr int OUTPUTS = CLASSES_PER_GROUP;

using Vec = std::vector<double>;

// The loss of one evaluation, and where it stands with respect to the kinks of
// the rectifier and max-pooling: a coordinate whose perturbation changes the
// signature sits on a kink and is not checked.
struct Evaluation {
  double loss = 0.0;
  std::string signature;
};

struct DoubleNetwork {
  Vec filters;  // filter k element (x, y, z) at k * TAPS + (z * 5 + y) * 5 + x
  Vec dense;    // output n, input m at n * POOLED + m
  Vec target;

  Vec convolve(const Vec& in, const Vec& f) const {
    Vec c(CONV * CONV * FILTERS);
    for (int k = 0; k < FILTERS; ++k)
      for (int x = 0; x < CONV; ++x)
        for (int y = 0; y < CONV; ++y) {
          double sum = 0.0;
          for (int i = 0; i < KERNEL; ++i)
            for (int j = 0; j < KERNEL; ++j)
              for (int z = 0; z < DEPTH; ++z)
                sum +=
                    in[(z * IN + y + j) * IN + x + i] * f[k * TAPS + (z * KERNEL + j) * KERNEL + i];
          c[(k * CONV + y) * CONV + x] = sum;
        }
    return c;
  }

  Evaluation fromSums(const Vec& sums) const {
    Evaluation e;
    for (int n = 0; n < OUTPUTS; ++n) {
      const double d = 1.0 / (1.0 + std::exp(-sums[n])) - target[n];
      e.loss += 0.5 * d * d;
    }
    return e;
  }

  Evaluation fromPool(const Vec& p, const Vec& w) const {
    Vec sums(OUTPUTS, 0.0);
    for (int n = 0; n < OUTPUTS; ++n)
      for (int m = 0; m < POOLED; ++m) sums[n] += p[m] * w[n * POOLED + m];
    return fromSums(sums);
  }

  // Max-pooling's kinks: which element holds each window's maximum, and ties.
  Evaluation fromRelu(const Vec& r) const {
    Vec p(POOLED);
    std::string signature;
    for (int z = 0; z < FILTERS; ++z)
      for (int y = 0; y < POOL; ++y)
        for (int x = 0; x < POOL; ++x) {
          double best = -INFINITY;
          int where = 0, ties = 0;
          for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
              const double v = r[(z * CONV + 2 * y + j) * CONV + 2 * x + i];
              if (v > best) {
                best = v;
                where = i * 2 + j;
                ties = 0;
              } else if (v == best) {
                ++ties;
              }
            }
          p[(z * POOL + y) * POOL + x] = best;
          signature += static_cast<char>('a' + where + 4 * std::min(ties, 3));
        }
    Evaluation e = fromPool(p, dense);
    e.signature = signature;
    return e;
  }

  // The rectifier's kink: the sign of every convolution output.
  Evaluation fromConv(const Vec& c) const {
    Vec r(c.size());
    std::string signs;
    for (size_t e = 0; e < c.size(); ++e) {
      r[e] = c[e] > 0.0 ? c[e] : 0.0;
      signs += c[e] > 0.0 ? '+' : c[e] < 0.0 ? '-' : '0';
    }
    Evaluation e = fromRelu(r);
    e.signature += signs;
    return e;
  }
};

Vec widen(std::span<const float> v) {
  return Vec(v.begin(), v.end());
}

struct CheckResult {
  int checked = 0;
  int nonZero = 0;
};

// Compares analytic[index] with the central difference of evaluate(index, delta)
// at `samples` random indices, skipping coordinates on a kink.
CheckResult checkGradient(const char* name, std::span<const float> analytic, int samples,
                          PictureRng& rng, const std::function<Evaluation(int, double)>& evaluate) {
  constexpr double H = 1e-5;
  double scale = 0.0;
  for (float a : analytic) scale = std::max(scale, std::fabs(static_cast<double>(a)));
  // Half the samples come from the non-zero entries, which max-pooling and the
  // rectifier make rare.
  std::vector<int> nonZero;
  for (size_t i = 0; i < analytic.size(); ++i)
    if (analytic[i] != 0.0f) nonZero.push_back(static_cast<int>(i));
  const Evaluation base = evaluate(0, 0.0);
  CheckResult result;
  for (int s = 0; s < samples; ++s) {
    const int index = s % 2 == 1 && !nonZero.empty()
                          ? nonZero[rng.next() % nonZero.size()]
                          : static_cast<int>(rng.next() % analytic.size());
    const Evaluation up = evaluate(index, H), down = evaluate(index, -H);
    if (up.signature != base.signature || down.signature != base.signature) continue;
    const double numeric = (up.loss - down.loss) / (2.0 * H);
    const double a = analytic[static_cast<size_t>(index)];
    EXPECT_NEAR(a, numeric, 2e-3 * std::fabs(numeric) + 1e-5 * scale + 1e-9)
        << name << " at " << index;
    ++result.checked;
    result.nonZero += a != 0.0;
  }
  return result;
}

struct Configuration {
  const char* name;
  bool signedWeights;  // replace the initial weights by signed random ones
  float pictureLow;
};

class GradientCheck : public ::testing::TestWithParam<Configuration> {};

TEST_P(GradientCheck, BackwardPassesMatchNumericalDerivatives) {
  const Configuration& config = GetParam();
  PictureRng rng(2024);
  restartSharedRandom();
  GeneralGroupNetwork group;
  if (config.signedWeights) {
    for (Volume& f : group.conv->filters)
      for (float& w : f.data) w = rng.uniform(-0.2f, 0.2f);
    for (float& w : group.dense->weights.data) w = rng.uniform(-0.05f, 0.05f);
  }

  for (int picture = 0; picture < 2; ++picture) {
    SCOPED_TRACE(picture);
    const Volume input = randomVolume({IN, IN, DEPTH}, rng, config.pictureLow, 1.0f);
    const Volume target = oneHot(static_cast<int32_t>(rng.next() % OUTPUTS));

    DoubleNetwork net;
    net.filters.resize(FILTERS * TAPS);
    for (int k = 0; k < FILTERS; ++k)
      for (int e = 0; e < TAPS; ++e) net.filters[k * TAPS + e] = group.conv->filters[k][e];
    net.dense = widen(group.dense->weights.data);
    net.target = widen(target.data);
    const Vec in = widen(input.data);
    const Vec c = net.convolve(in, net.filters);
    Vec r(c.size());
    for (size_t e = 0; e < c.size(); ++e) r[e] = c[e] > 0.0 ? c[e] : 0.0;

    // One training step leaves every gradient of its backward pass in place;
    // the update after it does not touch them.
    trainStep(group.network, input, target);

    // The float forward pass must sit on the same side of every kink.
    ASSERT_EQ(net.fromConv(widen(group.conv->output.data)).signature, net.fromConv(c).signature);
    const Vec pooled = widen(group.pool->output.data);
    Vec sums(OUTPUTS);
    for (int n = 0; n < OUTPUTS; ++n) sums[n] = group.dense->sums[n];

    std::vector<float> denseGrad(OUTPUTS), denseWeightGrad(OUTPUTS * POOLED);
    for (int n = 0; n < OUTPUTS; ++n) {
      denseGrad[n] = group.dense->gradients[n].grad;
      for (int m = 0; m < POOLED; ++m)
        denseWeightGrad[n * POOLED + m] = denseGrad[n] * group.pool->output[m];
    }
    std::vector<float> filterGrad;
    for (const GradientVolume& g : group.conv->filterGradients)
      for (const GradientPair& pair : g.data) filterGrad.push_back(pair.grad);

    const struct {
      const char* name;
      std::span<const float> analytic;
      std::function<Evaluation(int, double)> evaluate;
    } quantities[] = {
        {"dense grad", denseGrad,
         [&](int i, double d) {
           Vec s = sums;
           s[i] += d;
           return net.fromSums(s);
         }},
        {"dense weights", denseWeightGrad,
         [&](int i, double d) {
           Vec w = net.dense;
           w[i] += d;
           return net.fromPool(pooled, w);
         }},
        {"dense input gradient", group.dense->inputGradient.data,
         [&](int i, double d) {
           Vec q = pooled;
           q[i] += d;
           return net.fromPool(q, net.dense);
         }},
        {"max-pool input gradient", group.pool->inputGradient.data,
         [&](int i, double d) {
           Vec q = r;
           q[i] += d;
           return net.fromRelu(q);
         }},
        {"rectifier input gradient", group.relu->inputGradient.data,
         [&](int i, double d) {
           Vec q = c;
           q[i] += d;
           return net.fromConv(q);
         }},
        {"filter gradients", filterGrad,
         [&](int i, double d) {
           Vec f = net.filters;
           f[i] += d;
           return net.fromConv(net.convolve(in, f));
         }},
        {"convolution input gradient", group.conv->inputGradient.data,
         [&](int i, double d) {
           Vec q = in;
           q[i] += d;
           return net.fromConv(net.convolve(q, net.filters));
         }},
    };
    for (const auto& q : quantities) {
      const CheckResult result = checkGradient(q.name, q.analytic, 24, rng, q.evaluate);
      EXPECT_GE(result.checked, 12) << q.name;
      EXPECT_GT(result.nonZero, 0) << q.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    GroupNetwork, GradientCheck,
    ::testing::Values(Configuration{"initialWeightsOnPictures", false, 0.0f},
                      Configuration{"signedWeightsOnSignedPictures", true, -1.0f}),
    [](const ::testing::TestParamInfo<Configuration>& info) { return info.param.name; });

}  // namespace
