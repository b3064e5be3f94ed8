// Bit-identity of training: the group network, built from a fresh random
// source and trained 200 steps on fixed pictures, must end with exactly the
// same weights, velocities and error figures on every platform. A digest of
// all their bit patterns is compared with a constant, for the general step
// and for the group step alike.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "engine/group_network.h"
#include "engine/kernel_variant.h"
#include "engine/random.h"
#include "engine_test_support.h"

namespace {

// FNV-1a, 64 bits, over the little-endian bytes of each float's bit pattern.
struct Fnv1a {
  uint64_t hash = 14695981039346656037ull;
  void add(float f) {
    const uint32_t bits = bitsOf(f);
    for (int shift = 0; shift < 32; shift += 8) {
      hash ^= (bits >> shift) & 0xFFu;
      hash *= 1099511628211ull;
    }
  }
};

constexpr uint64_t EXPECTED_DIGEST = 0x38fc2ba2f459c78cull;

struct TrainingResult {
  uint64_t digest;
  float meanError;
};

// Trains through `trainOne` (the sample's step, its error figure), then adds
// the weights and velocities of `conv` and `dense` to the digest.
template <class TrainOne>
TrainingResult trainAndDigest(TrainOne trainOne, const ConvolutionLayer& conv,
                              const DenseLayer& dense) {
  PictureRng rng(0x5EED1234u);
  Fnv1a digest;
  float total = 0.0f;
  for (int step = 0; step < 200; ++step) {
    Volume picture({32, 32, 3});
    for (float& v : picture.data) v = static_cast<float>(rng.next() >> 24) / 255.0f;
    const Volume target = oneHot(static_cast<int32_t>(rng.next() % CLASSES_PER_GROUP));
    const float error = trainOne(picture, target);
    digest.add(error);
    total = total + error;
  }
  for (size_t k = 0; k < conv.filters.size(); ++k) {
    for (float w : conv.filters[k].data) digest.add(w);
    for (const GradientPair& p : conv.filterGradients[k].data) digest.add(p.velocity);
  }
  for (float w : dense.weights.data) digest.add(w);
  for (const GradientPair& p : dense.gradients) digest.add(p.velocity);
  return {digest.hash, total / 200.0f};
}

TrainingResult generalStepDigest() {
  restartSharedRandom();
  GeneralGroupNetwork group;
  return trainAndDigest(
      [&](const Volume& picture, const Volume& target) {
        return trainStep(group.network, picture, target);
      },
      *group.conv, *group.dense);
}

TrainingResult groupStepDigest() {
  restartSharedRandom();
  GroupNetwork network = makeGroupNetwork();
  const KernelTable& kernels = activeKernels();
  return trainAndDigest(
      [&](const Volume& picture, const Volume& target) {
        return groupTrainStep(network, picture, target, kernels);
      },
      network.convolution, network.dense);
}

// The plain passes, and the kernels the program would choose here.
TEST(TrainingDigest, TwoHundredStepsAreBitIdentical) {
  std::vector<KernelVariant> variants{KernelVariant::Plain};
  if (bestKernelVariant() != KernelVariant::Plain) variants.push_back(bestKernelVariant());
  const struct {
    const char* name;
    TrainingResult (*digest)();
  } steps[] = {{"trainStep", generalStepDigest}, {"groupTrainStep", groupStepDigest}};
  for (KernelVariant variant : variants)
    for (const auto& s : steps) {
      ASSERT_TRUE(setKernelVariant(variant));
      const TrainingResult result = s.digest();
      char text[32];
      std::snprintf(text, sizeof text, "0x%016" PRIx64, result.digest);
      EXPECT_EQ(result.digest, EXPECTED_DIGEST)
          << s.name << ", " << kernelVariantName(variant) << " kernels: digest " << text
          << ", mean error " << result.meanError;
    }
  setKernelVariant(KernelVariant::Plain);
}

}  // namespace
