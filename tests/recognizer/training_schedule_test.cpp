// The pass schedule, the progress lines and the observer, through the
// trainer itself with a stand-in for the training step: each sample's
// one-element image holds the error figure its step returns, and its target
// the sample's index, so that a hundred thousand steps take no time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognizer/group_run.h"
#include "tests/support/group_runs.h"
#include "tests/support/scoped_group_step.h"

namespace {

std::vector<int32_t> fedIndices;  // the first ten steps' samples
float errorFromImage(GroupNetwork&, const Volume& image, const Volume& target, const KernelTable&,
                     PassClock*) {
  if (fedIndices.size() < 10) fedIndices.push_back(static_cast<int32_t>(target[0]));
  return image[0];
}

SampleSet samplesErring(int32_t count, float (*error)(int32_t)) {
  SampleSet samples(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    samples[static_cast<size_t>(i)].image = Volume({1, 1, 1});
    samples[static_cast<size_t>(i)].image[0] = error(i);
    samples[static_cast<size_t>(i)].target = Volume({1, 1, 1});
    samples[static_cast<size_t>(i)].target[0] = static_cast<float>(i);
  }
  return samples;
}

struct ScheduleRun {
  TrainingProgress tally;
  std::vector<std::string> lines;
  int64_t stepsHeard = 0;
};

ScheduleRun run(
    int32_t sampleCount, float (*error)(int32_t) = [](int32_t) { return 1.0f; },
    const std::atomic<bool>* stop = nullptr) {
  ScheduleRun r;
  fedIndices.clear();
  const TrainingObserver observer{[&r](const char* line) { r.lines.emplace_back(line); },
                                  [&r] { ++r.stepsHeard; }};
  GroupNetwork network;
  const ScopedGroupStep standIn(errorFromImage);
  r.tally = trainOnSamples(network, samplesErring(sampleCount, error), observer, stop);
  return r;
}

struct ScheduleCase {
  int32_t samples, passes, steps;
};

class ScheduleTest : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(ScheduleTest, WholePassesUntilAHundredThousandSteps) {
  const ScheduleCase c = GetParam();
  const ScheduleRun r = run(c.samples);
  EXPECT_EQ(r.tally.passes, c.passes);
  EXPECT_EQ(r.tally.steps, c.steps);
  EXPECT_EQ(r.stepsHeard, c.steps) << "the observer hears every step";
  EXPECT_EQ(trainingStepsFor(static_cast<uint32_t>(c.samples)), c.steps)
      << "what the progress bar expects";
  ASSERT_EQ(r.lines.size(), static_cast<size_t>(c.steps / 1000));
  EXPECT_EQ(r.lines.front(), "case 1000 err=1.000000\n");
  EXPECT_EQ(r.lines.back(), "case " + std::to_string(c.steps / 1000 * 1000) + " err=1.000000\n");
  // File order, starting again after the last sample.
  for (size_t i = 0; i < fedIndices.size(); ++i)
    EXPECT_EQ(fedIndices[i], static_cast<int32_t>(i) % c.samples);
}

INSTANTIATE_TEST_SUITE_P(
    SampleCounts, ScheduleTest,
    ::testing::Values(ScheduleCase{2500, 40, 100000}, ScheduleCase{3000, 34, 102000},
                      ScheduleCase{1, 100000, 100000}, ScheduleCase{3, 33334, 100002},
                      ScheduleCase{150000, 1, 150000}, ScheduleCase{99999, 2, 199998},
                      ScheduleCase{1001, 100, 100100}));

TEST(TrainingScheduleTest, NoSamplesNoStepsNoLines) {
  const ScheduleRun r = run(0);
  EXPECT_EQ(r.tally.steps, 0);
  EXPECT_EQ(r.tally.passes, 0);
  EXPECT_EQ(r.stepsHeard, 0);
  EXPECT_TRUE(r.lines.empty());
  EXPECT_EQ(trainingStepsFor(0), 0);
}

TEST(TrainingScheduleTest, MeanCoversEveryStepAcrossPasses) {
  // 3000 samples: the first 1500 of each pass err 1, the rest 3.
  const ScheduleRun r = run(3000, [](int32_t i) { return i < 1500 ? 1.0f : 3.0f; });
  EXPECT_EQ(r.lines[0], "case 1000 err=1.000000\n");
  EXPECT_EQ(r.lines[1], "case 2000 err=1.500000\n");  // (1500 + 3 * 500) / 2000
  EXPECT_EQ(r.lines[2], "case 3000 err=2.000000\n");  // end of the first pass
  EXPECT_EQ(r.lines[3], "case 4000 err=1.750000\n");  // (6000 + 1000) / 4000
}

TEST(TrainingScheduleTest, MeanIsASinglePrecisionTotalOverTheCount) {
  // Errors summing to 31250 over 1000 steps; zero errors still count as steps.
  EXPECT_EQ(run(1000, [](int32_t) { return 31.25f; }).lines[0], "case 1000 err=31.250000\n");
  EXPECT_EQ(run(2000, [](int32_t i) { return i < 1000 ? 62.5f : 0.0f; }).lines[1],
            "case 2000 err=31.250000\n");
  // 2^24 and then 999 ones: in single precision 2^24 + 1 rounds back to 2^24,
  // so the total stays 16777216, and 16777216 / 1000 rounds to the float
  // 8589935 * 2^-9 = 16777.216796875. A double total would give 16778.215.
  const ScheduleRun r = run(1000, [](int32_t i) { return i == 0 ? 16777216.0f : 1.0f; });
  EXPECT_EQ(r.lines[0], "case 1000 err=16777.216797\n");
}

TEST(TrainingScheduleTest, StopEndsTrainingBeforeTheNextStep) {
  // Raised by the 1500th step: training ends there, halfway through the
  // first pass.
  std::atomic<bool> stop{false};
  int64_t heard = 0;
  const TrainingObserver observer{{}, [&] {
                                    if (++heard == 1500) stop = true;
                                  }};
  GroupNetwork network;
  const ScopedGroupStep standIn(errorFromImage);
  const TrainingProgress tally =
      trainOnSamples(network, samplesErring(3000, [](int32_t) { return 1.0f; }), observer, &stop);
  EXPECT_EQ(tally.steps, 1500);
  EXPECT_EQ(tally.passes, 0);
  EXPECT_EQ(heard, 1500);
  // Raised before training: no step at all.
  const ScheduleRun r = run(
      5, [](int32_t) { return 1.0f; }, &stop);
  EXPECT_EQ(r.tally.steps, 0);
  EXPECT_EQ(r.stepsHeard, 0);
}

}  // namespace
