// The steps a training makes, as its observer hears them: each group's
// schedule, no more (no step of a plan thrown away, no group trained twice)
// and no fewer, whatever the number of workers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "recognizer/group_network.h"
#include "recognizer/group_run.h"
#include "recognizer/training_session.h"
#include "tests/support/records.h"
#include "tests/support/scoped_group_step.h"
#include "tests/support/shared_random.h"
#include "tests/support/temp_folder.h"

namespace {

using TrainingStepsTest = TempFolderTest;

float cheapStep(GroupNetwork&, const Volume&, const Volume&, const KernelTable&, PassClock*) {
  return 0.5f;
}

TEST_F(TrainingStepsTest, TheObserverHearsEveryGroupsScheduleOnceWithAnyNumberOfWorkers) {
  // Groups of 1, 2, 3 and 7 records (7 and 3 do not divide the step count,
  // so that a group's last pass overshoots it), the others empty.
  const std::vector<std::pair<uint8_t, uint32_t>> groups = {{0, 1}, {4, 7}, {11, 2}, {19, 3}};
  std::vector<Record> records;
  int64_t expected = 0;
  for (const auto& [group, count] : groups) {
    for (uint32_t i = 0; i < count; ++i)
      records.push_back(solidRecord(group, static_cast<uint8_t>(i % 5), 9));
    expected += trainingStepsFor(count);
  }
  const std::string path = writeRecords(records);
  const ScopedGroupStep standIn(cheapStep);
  for (const int32_t workers : {1, 4, 20}) {
    SCOPED_TRACE(workers);
    restartSharedRandom();
    std::atomic<int64_t> steps{0};
    TrainingSession session;
    session.path = path;
    session.where = TrainingSession::Where::ahead;
    session.workers = workers;
    session.observer.progressLine = nullptr;
    session.observer.stepDone = [&steps] { steps.fetch_add(1, std::memory_order_relaxed); };
    session.start();
    NetworkBank bank;
    for (int32_t g = 0; g < GROUP_COUNT; ++g) EXPECT_TRUE(session.giveGroup(g, bank.network(g)).ok);
    session.stop();
    EXPECT_EQ(steps.load(), expected);
    EXPECT_EQ(trainingStepsFor(session.survey().counts), expected);
  }
}

}  // namespace
