// Real training of one group network: 100000 steps, seconds in a release
// build but far longer under the sanitizers, so debug builds skip it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <tuple>
#include <vector>

#include "engine/convolution.h"
#include "engine/dense.h"
#include "engine/group_network.h"
#include "engine/kernel_variant.h"
#include "engine/random.h"
#include "engine/reference/network.h"
#include "recognizer/classification.h"
#include "recognizer/group_network.h"
#include "recognizer/group_run.h"
#include "recognizer/training_ahead.h"
#include "tests/support/group_runs.h"
#include "tests/support/scoped_group_step.h"
#include "tests/support/shared_random.h"
#include "tests/support/temp_folder.h"

namespace {

using RealTrainingTest = TempFolderTest;

#ifdef NDEBUG
TEST_F(RealTrainingTest, RealTrainingLearnsTwoPictures) {
  const std::string path =
      writeRecords({solidRecord(0, 1, 200, 30, 30), solidRecord(0, 3, 30, 30, 200)});
  GroupNetwork network;
  std::string lines;
  EXPECT_TRUE(trainGroupHere(network, 0, path,
                             TrainingObserver{[&lines](const char* l) { lines += l; }, {}})
                  .ok);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 100);
  ClassAnswer state;
  for (auto [red, blue, expected] : {std::tuple{200, 30, 1}, std::tuple{30, 200, 3}}) {
    DisplayImage image{};
    const auto r = solidRecord(0, 0, static_cast<uint8_t>(red), 30, static_cast<uint8_t>(blue));
    copyRecordToDisplayImage(image, r.data());
    EXPECT_EQ(classifyDisplayImage(network, image, state), expected);
  }
}

// Every weight, velocity and gradient a network keeps after training.
std::vector<float> trainedFields(GroupNetwork& network) {
  std::vector<float> fields;
  auto& convolution = network.convolution;
  for (size_t k = 0; k < convolution.filters.size(); ++k) {
    const auto& f = convolution.filters[k].data;
    fields.insert(fields.end(), f.begin(), f.end());
    for (const GradientPair& g : convolution.filterGradients[k].data) {
      fields.push_back(g.grad);
      fields.push_back(g.velocity);
    }
  }
  auto& dense = network.dense;
  fields.insert(fields.end(), dense.weights.data.begin(), dense.weights.data.end());
  for (const GradientPair& g : dense.gradients) {
    fields.push_back(g.grad);
    fields.push_back(g.velocity);
  }
  return fields;
}

// Trained for real on two workers, with a draw between the groups that makes
// the second group's work be thrown away: the same networks and lines as
// training one group after the other.
TEST_F(RealTrainingTest, OnWorkersWithADrawBetweenGroupsAsOneAfterTheOther) {
  const std::string path =
      writeRecords({solidRecord(0, 1, 200, 30, 30), solidRecord(1, 3, 30, 30, 200),
                    solidRecord(0, 2, 90, 200, 30)});
  auto collect = [](std::string& to) {
    return TrainingObserver{[&to](const char* line) { to += line; }, {}};
  };
  restartSharedRandom();
  std::array<GroupNetwork, 2> sequential;
  std::string sequentialLines;
  for (int32_t g = 0; g < 2; ++g) {
    if (g == 1) sharedRandom();  // a Tab
    trainGroupHere(sequential[g], g, path, collect(sequentialLines));
  }
  const uint64_t draws = sharedRandomDrawCount();

  restartSharedRandom();
  std::array<GroupNetwork, 2> ahead;
  std::string aheadLines;
  GroupsOnWorkers workers(GroupTraining{path, collect(aheadLines), TrainingMachine{}}, 2, 0);
  for (int32_t g = 0; g < 2; ++g) {
    if (g == 1) sharedRandom();
    workers.giveGroup(g, ahead[g]);
  }
  workers.stop();
  EXPECT_EQ(aheadLines, sequentialLines);
  EXPECT_EQ(std::count(aheadLines.begin(), aheadLines.end(), '\n'), 200);
  EXPECT_EQ(sharedRandomDrawCount(), draws);
  for (int32_t g = 0; g < 2; ++g) EXPECT_EQ(trainedFields(ahead[g]), trainedFields(sequential[g]));
}
// What the trainer gives on a real-sized group with a given step: its lines,
// every weight, velocity and gradient, and the draws taken.
struct StepResult {
  std::string lines;
  std::vector<float> fields;
  uint64_t draws = 0;
};

// The reference engine's general step on a general network of the group
// network's layers, made from it at the first step of a run.
Network generalNetwork;
bool generalStarts = true;
float generalStep(GroupNetwork& group, const Volume& image, const Volume& target,
                  const KernelTable&, PassClock*) {
  if (generalStarts) generalNetwork = networkOf(group);
  generalStarts = false;
  return trainStep(generalNetwork, image, target);
}

StepResult trainWith(StepFunction step, const SampleSet& samples, int64_t steps) {
  const ScopedGroupStep standIn(step);
  generalStarts = true;
  restartSharedRandom();
  StepResult r;
  std::atomic<bool> stop{false};
  int64_t taken = 0;
  const TrainingObserver observer{[&r](const char* line) { r.lines += line; },
                                  [&] {
                                    if (++taken == steps) stop = true;
                                  }};
  GroupNetwork network;
  buildGroupNetwork(network, samples);
  trainOnSamples(network, samples, observer, &stop);
  if (step == generalStep) {  // the general network's weights, in the group network's places
    network.convolution = static_cast<ConvolutionLayer&>(layerAt(generalNetwork, 0));
    network.dense = static_cast<DenseLayer&>(layerAt(generalNetwork, 3));
  }
  r.fields = trainedFields(network);
  r.draws = sharedRandomDrawCount();
  return r;
}

// The group step trains as the engine's general step does, in every variant
// this build runs, on a group of 600 pictures of all five classes: the same
// lines, every weight and velocity, and the same draws. The fastest variant
// trains all 100,000 steps; the others (the plain loops among them) 3000.
TEST_F(RealTrainingTest, GroupStepTrainsAsTheGeneralStepInEveryVariant) {
  SampleSet samples;
  for (uint32_t n = 0; n < 600; ++n) {
    const Record record =
        pictureRecord(7, static_cast<uint8_t>(n % CLASSES_PER_GROUP), [n](int x, int y) {
          const uint32_t h = (n * 2654435761u) ^ (static_cast<uint32_t>(x * 40503 + y * 9973));
          return PixelColour{static_cast<uint8_t>(h >> 3), static_cast<uint8_t>(h >> 11),
                             static_cast<uint8_t>((x * y + n) & 255)};
        });
    samples.push_back(sampleFromRecord(record.data()));
  }
  const KernelVariant best = bestKernelVariant();
  for (const KernelVariant variant : availableKernelVariants()) {
    SCOPED_TRACE(kernelVariantName(variant));
    ASSERT_TRUE(setKernelVariant(variant));
    const int64_t steps = variant == best ? TRAINING_STEPS : 3000;
    const StepResult general = trainWith(generalStep, samples, steps);
    const StepResult group = trainWith(groupTrainStep, samples, steps);
    EXPECT_EQ(std::count(group.lines.begin(), group.lines.end(), '\n'), steps / PROGRESS_INTERVAL);
    EXPECT_EQ(group.lines, general.lines);
    EXPECT_EQ(group.fields, general.fields);
    EXPECT_EQ(group.draws, general.draws);
    EXPECT_EQ(group.draws, groupLayerDraws());
  }
  setKernelVariant(best);
}
#else
TEST(RealTrainingTest, RealTrainingLearnsTwoPictures) {
  GTEST_SKIP() << "release builds only";
}
#endif

}  // namespace
