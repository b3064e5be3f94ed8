// The pass schedule and the progress lines, with a stand-in for the training
// step so that a hundred thousand steps take no time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognizer/group_trainer.h"

namespace {

struct ScheduleRun {
  TrainingTally tally;
  std::vector<std::string> lines;
  std::vector<int32_t> order;  // sample index of every step (first 10 only)
};

ScheduleRun run(
    int32_t sampleCount, float (*error)(int32_t) = [](int32_t) { return 1.0f; }) {
  ScheduleRun r;
  r.tally = runTrainingPasses(
      sampleCount,
      [&](int32_t i) {
        if (r.order.size() < 10) r.order.push_back(i);
        return error(i);
      },
      [&](const char* line) { r.lines.emplace_back(line); });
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
  ASSERT_EQ(r.lines.size(), static_cast<size_t>(c.steps / 1000));
  EXPECT_EQ(r.lines.front(), "case 1000 err=1.000000\n");
  EXPECT_EQ(r.lines.back(), "case " + std::to_string(c.steps / 1000 * 1000) + " err=1.000000\n");
  for (size_t i = 0; i < r.order.size(); ++i)
    EXPECT_EQ(r.order[i], static_cast<int32_t>(i) % c.samples);
}

INSTANTIATE_TEST_SUITE_P(
    SampleCounts, ScheduleTest,
    ::testing::Values(ScheduleCase{2500, 40, 100000}, ScheduleCase{3000, 34, 102000},
                      ScheduleCase{1, 100000, 100000}, ScheduleCase{150000, 1, 150000},
                      ScheduleCase{99999, 2, 199998}, ScheduleCase{1001, 100, 100100}));

TEST(TrainingScheduleTest, NoSamplesNoStepsNoLines) {
  for (int32_t count : {0, -5}) {
    const ScheduleRun r = run(count);
    EXPECT_EQ(r.tally.steps, 0);
    EXPECT_EQ(r.tally.passes, 0);
    EXPECT_TRUE(r.lines.empty());
  }
}

TEST(TrainingScheduleTest, MeanCoversEveryStepAcrossPasses) {
  // 3000 samples: the first 1500 of each pass err 1, the rest 3.
  const ScheduleRun r = run(3000, [](int32_t i) { return i < 1500 ? 1.0f : 3.0f; });
  EXPECT_EQ(r.lines[0], "case 1000 err=1.000000\n");
  EXPECT_EQ(r.lines[1], "case 2000 err=1.500000\n");  // (1500 + 3 * 500) / 2000
  EXPECT_EQ(r.lines[2], "case 3000 err=2.000000\n");  // end of the first pass
  EXPECT_EQ(r.lines[3], "case 4000 err=1.750000\n");  // (6000 + 1000) / 4000
}

TEST(TrainingScheduleTest, MeanIsSinglePrecisionTotalOverCount) {
  // Errors summing to 31250 over 1000 steps; zero errors still count as steps.
  ScheduleRun r = run(1000, [](int32_t) { return 31.25f; });
  EXPECT_EQ(r.lines[0], "case 1000 err=31.250000\n");
  r = run(2000, [](int32_t i) { return i < 1000 ? 62.5f : 0.0f; });
  EXPECT_EQ(r.lines[1], "case 2000 err=31.250000\n");
  // The running total is a float: adding 0.1f a thousand times is not 100.
  r = run(1000, [](int32_t) { return 0.1f; });
  float total = 0.0f;
  for (int i = 0; i < 1000; ++i) total = total + 0.1f;
  char expected[64];
  std::snprintf(expected, sizeof expected, "case 1000 err=%f\n",
                static_cast<double>(total / 1000.0f));
  EXPECT_EQ(r.lines[0], expected);
  EXPECT_NE(r.lines[0], "case 1000 err=0.100000\n");
}

}  // namespace
