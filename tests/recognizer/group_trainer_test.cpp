#include "recognizer/group_trainer.h"

#include <gtest/gtest.h>

#include "engine/convolution.h"
#include "engine/dense.h"
#include "engine/pooling.h"
#include "engine/random.h"
#include "test_files.h"

namespace {

// Stand-in training step: records which sample was fed and changes nothing.
std::vector<float> fedReds;
float recordingStep(Network&, const Volume& image, const Volume& target) {
  if (fedReds.size() < 8) fedReds.push_back(image[0]);
  return target[0] * 2.0f;
}

std::string capturedTraining(Network& network, int32_t group, const std::string& path) {
  std::FILE* out = std::tmpfile();
  EXPECT_NE(out, nullptr);
  TrainingHooks hooks;
  hooks.step = recordingStep;
  trainGroupNetwork(network, group, path, out, hooks);
  std::string text(static_cast<size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  EXPECT_EQ(std::fread(text.data(), 1, text.size(), out), text.size());
  std::fclose(out);
  return text;
}

using GroupTrainerTest = TempDirTest;

TEST_F(GroupTrainerTest, BuildsFourLayersFromItsGroupAndTrainsInFileOrder) {
  // Group 6: two samples (class 0 red 10, class 3 red 20) among group 5's.
  const std::string path = write({solidRecord(5, 0, 1, 1, 1), solidRecord(6, 0, 10, 0, 0),
                                  solidRecord(5, 1, 2, 2, 2), solidRecord(6, 3, 20, 0, 0)});
  restartSharedRandom();
  fedReds.clear();
  Network network;
  const std::string lines = capturedTraining(network, 6, path);

  EXPECT_EQ(sharedRandomDrawCount(), 600u + 7840u);
  ASSERT_EQ(layerCount(network), 4);
  const LayerKind kinds[4] = {LayerKind::Convolution, LayerKind::Relu, LayerKind::MaxPool,
                              LayerKind::Dense};
  const VolumeSize outputs[4] = {{28, 28, 8}, {28, 28, 8}, {14, 14, 8}, {5, 1, 1}};
  for (int32_t p = 0; p < 4; ++p) {
    EXPECT_EQ(layerAt(network, p).kind, kinds[p]);
    EXPECT_EQ(layerAt(network, p).output.size(), outputs[p]);
  }
  const auto& conv = static_cast<const ConvolutionLayer&>(layerAt(network, 0));
  EXPECT_EQ(conv.filters.size(), 8u);
  EXPECT_EQ(conv.stride, 1);
  EXPECT_EQ(conv.kernelSize, 5);
  const auto& pool = static_cast<const MaxPoolLayer&>(layerAt(network, 2));
  EXPECT_EQ(pool.stride, 2);
  EXPECT_EQ(pool.windowSize, 2);

  // The convolution drew first: its first weight is the first draw.
  restartSharedRandom();
  const float firstWeight = (static_cast<float>(sharedRandom()) * (1.0f / 75.0f)) / 32767.0f;
  EXPECT_EQ(conv.filters[0].at(0, 0, 0), firstWeight);

  const std::vector<float> expectedReds = {10 / 255.0f, 20 / 255.0f, 10 / 255.0f, 20 / 255.0f};
  EXPECT_EQ(std::vector<float>(fedReds.begin(), fedReds.begin() + 4), expectedReds);
  // Class 0 errs 2 and class 3 errs 0: the mean stays 1.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 100);
  EXPECT_EQ(lines.substr(0, 23), "case 1000 err=1.000000\n");
  EXPECT_EQ(lines.substr(lines.size() - 25), "case 100000 err=1.000000\n");
}

TEST_F(GroupTrainerTest, NoSamplesMeansNoLayersNoDrawsNoLines) {
  const std::string withOtherGroups = write({solidRecord(1, 0, 0, 0, 0)}, 0, "other.bin");
  const std::string tooShort = write({}, RECORD_SIZE - 1, "short.bin");
  const std::string missing = (dir_ / "missing.bin").string();
  for (const std::string& path : {withOtherGroups, tooShort, missing}) {
    restartSharedRandom();
    Network network;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(capturedTraining(network, 2, path), "") << path;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(layerCount(network), 0);
    EXPECT_EQ(sharedRandomDrawCount(), 0u);
    EXPECT_EQ(err.empty(), path != missing) << err;
  }
}

TEST(GroupNetworkTest, EmptySetBuildsNothing) {
  restartSharedRandom();
  Network network;
  buildGroupNetwork(network, {});
  trainOnSamples(network, {}, stdout);
  EXPECT_EQ(layerCount(network), 0);
  EXPECT_EQ(sharedRandomDrawCount(), 0u);
}

TEST(GroupNetworkTest, LayerDrawsAreTheConvolutionsThenTheDenseWeights) {
  // 8 filters of 5 x 5 x 3, then 5 outputs of 14 x 14 x 8 inputs; the shared
  // source is left alone.
  const uint64_t before = sharedRandomDrawCount();
  EXPECT_EQ(groupLayerDraws(), 8u * 5 * 5 * 3 + 5u * 14 * 14 * 8);
  EXPECT_EQ(sharedRandomDrawCount(), before);
}

}  // namespace
