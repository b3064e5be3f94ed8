#include <gtest/gtest.h>

#include "engine/convolution.h"
#include "engine/dense.h"
#include "engine/random.h"
#include "recognizer/group_network.h"
#include "recognizer/group_run.h"
#include "recognizer/training_ahead.h"
#include "tests/support/group_runs.h"
#include "tests/support/scoped_group_step.h"
#include "tests/support/shared_random.h"
#include "tests/support/temp_folder.h"

namespace {

// Stand-in training step: records which sample was fed and changes nothing.
std::vector<float> fedReds;
float recordingStep(GroupNetwork&, const Volume& image, const Volume& target, const KernelTable&,
                    PassClock*) {
  if (fedReds.size() < 8) fedReds.push_back(image[0]);
  return target[0] * 2.0f;
}

struct Trained {
  bool readOk;
  std::string lines;
};

Trained trainWithRecordingStep(GroupNetwork& network, int32_t group, const std::string& path) {
  Trained t;
  const TrainingObserver observer{[&t](const char* line) { t.lines += line; }, {}};
  const ScopedGroupStep standIn(recordingStep);
  t.readOk = trainGroupHere(network, group, path, observer).ok;
  return t;
}

using GroupTrainerTest = TempFolderTest;

TEST_F(GroupTrainerTest, BuildsFromTheSharedSourceAndTrainsItsGroupInFileOrder) {
  // Group 6: two samples (class 0 red 51, class 3 red 102) among group 5's.
  const std::string path = writeRecords({solidRecord(5, 0, 1, 1, 1), solidRecord(6, 0, 51, 0, 0),
                                         solidRecord(5, 1, 2, 2, 2), solidRecord(6, 3, 102, 0, 0)});
  restartSharedRandom();
  fedReds.clear();
  GroupNetwork network;
  const Trained trained = trainWithRecordingStep(network, 6, path);
  EXPECT_TRUE(trained.readOk);
  const std::string& lines = trained.lines;

  // The group's layers, their weights drawn from the shared source.
  EXPECT_EQ(sharedRandomDrawCount(), groupLayerDraws());
  GroupNetwork expected;
  RandomSource fresh;
  expected = makeGroupNetwork(RECORD_IMAGE_SIZE, fresh);
  ASSERT_FALSE(network.empty());
  EXPECT_EQ(network.convolution.output.size(), expected.convolution.output.size());
  EXPECT_EQ(network.dense.output.size(), expected.dense.output.size());
  EXPECT_EQ(network.convolution.filters[7].data, expected.convolution.filters[7].data);
  EXPECT_EQ(network.dense.weights.data, expected.dense.weights.data);

  const std::vector<float> expectedReds = {0.2f, 0.4f, 0.2f, 0.4f};  // 51 and 102 of 255
  EXPECT_EQ(std::vector<float>(fedReds.begin(), fedReds.begin() + 4), expectedReds);
  // Class 0 errs 2 and class 3 errs 0: the mean stays 1.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 100);
  EXPECT_EQ(lines.substr(0, 23), "case 1000 err=1.000000\n");
  EXPECT_EQ(lines.substr(lines.size() - 25), "case 100000 err=1.000000\n");
}

TEST_F(GroupTrainerTest, NoSamplesMeansNoLayersNoDrawsNoLines) {
  const std::string withOtherGroups = writeRecords({solidRecord(1, 0, 0, 0, 0)}, 0, "other.bin");
  const std::string tooShort = writeRecords({}, RECORD_SIZE - 1, "short.bin");
  const std::string missing = pathOf("missing.bin");
  for (const std::string& path : {withOtherGroups, tooShort, missing}) {
    restartSharedRandom();
    GroupNetwork network;
    ::testing::internal::CaptureStderr();
    const Trained trained = trainWithRecordingStep(network, 2, path);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(trained.lines, "") << path;
    EXPECT_EQ(trained.readOk, path != missing) << path;
    EXPECT_TRUE(network.empty());
    EXPECT_EQ(sharedRandomDrawCount(), 0u);
    // A failed read is told to the caller, which says it once for all groups.
    EXPECT_EQ(err, "") << path;
  }
}

// Depends on the weights and the sample, and changes the weights: a step
// made twice, left out or out of order shows in the lines and the weights.
float changingStep(GroupNetwork& network, const Volume& image, const Volume& target,
                   const KernelTable&, PassClock*) {
  auto& dense = network.dense;
  dense.weights.data[7] = dense.weights.data[7] * 0.5f + image[0] + target[1];
  return dense.weights.data[7];
}

TEST_F(GroupTrainerTest, TrainingInPiecesMakesTheStepsOfOneCall) {
  // Three samples: 33334 passes, the last step not on a pass's end.
  const std::string path = writeRecords(
      {solidRecord(4, 0, 10, 1, 1), solidRecord(4, 1, 20, 2, 2), solidRecord(4, 3, 30, 3, 3)});
  GroupFileRead read;
  const SampleSet samples = loadGroupSamples(4, path, read);
  ASSERT_EQ(samples.size(), 3u);
  struct Trained {
    std::string lines;
    std::vector<float> weights;
    int32_t steps = 0;
    int32_t calls = 0;
  };
  const auto train = [&](int32_t piece) {
    RandomSource random;
    GroupNetwork network;
    buildGroupNetwork(network, samples, random);
    Trained t;
    const TrainingObserver observer{[&t](const char* line) { t.lines += line; }, {}};
    if (piece == 0) {
      TrainingProgress progress;
      trainSomeSteps(network, samples, progress, observer, changingStep, activeKernels(), {});
      t.steps = progress.steps;
      t.calls = 1;
    } else {
      TrainingProgress progress;
      int32_t left = 0;
      const auto pause = [&] { return left-- <= 0; };
      do {
        left = piece;
        ++t.calls;
      } while (!trainSomeSteps(network, samples, progress, observer, changingStep, activeKernels(), pause));
      t.steps = progress.steps;
    }
    const auto& weights = network.dense.weights.data;
    t.weights.assign(weights.begin(), weights.end());
    return t;
  };
  const Trained whole = train(0);
  EXPECT_EQ(whole.steps, 100002);
  for (int32_t piece : {1, 7, 999, 1000, 100001}) {
    const Trained pieces = train(piece);
    EXPECT_EQ(pieces.steps, whole.steps) << piece;
    EXPECT_EQ(pieces.calls, (100002 + piece - 1) / piece) << piece;
    EXPECT_EQ(pieces.lines, whole.lines) << piece;
    EXPECT_EQ(pieces.weights, whole.weights) << piece;
  }
  // An empty set is done at once.
  TrainingProgress progress;
  GroupNetwork none;
  EXPECT_TRUE(trainSomeSteps(none, {}, progress, {}, changingStep, activeKernels(), {}));
  EXPECT_EQ(progress.steps, 0);
}

// The workers' steps reach the observer from their own threads (the nnet
// tool's progress bar counts them); the lines come on the finishing thread.
float countedStep(GroupNetwork&, const Volume&, const Volume&, const KernelTable&, PassClock*) {
  return 1.0f;
}

TEST_F(GroupTrainerTest, OnWorkersEveryStepReachesTheObserver) {
  // Groups 0 and 2 with 3 and 1 records, group 1 with none.
  const std::string path = writeRecords({solidRecord(0, 0, 1, 1, 1), solidRecord(2, 4, 9, 9, 9),
                                         solidRecord(0, 1, 2, 2, 2), solidRecord(0, 2, 3, 3, 3)});
  std::atomic<int64_t> steps{0};
  std::string lines;
  const TrainingObserver observer{[&lines](const char* line) { lines += line; },
                                  [&steps] { steps.fetch_add(1); }};
  restartSharedRandom();
  const ScopedGroupStep standIn(countedStep);
  GroupsOnWorkers ahead(GroupTraining{path, observer, TrainingMachine{}}, 3, 0);
  for (int32_t g = 0; g < 3; ++g) {
    GroupNetwork network;
    ahead.giveGroup(g, network);
    EXPECT_TRUE(ahead.lastRead().ok) << g;
  }
  ahead.stop();
  // 33334 passes of 3 and 100000 of 1.
  EXPECT_EQ(steps.load(), 100002 + 100000);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 100 + 100);
  EXPECT_EQ(sharedRandomDrawCount(), 2 * groupLayerDraws());
}

}  // namespace
