#include "tools/group_training.h"

#include "engine/random.h"
#include "recognizer/training_ahead.h"
#include "recognizer/training_threads.h"
#include "tools/options.h"
#include "tools/progress_bar.h"

namespace {

// The plan's progress lines, and every step counted on the bar (from
// whichever thread makes it).
TrainingObserver observerFor(const GroupTrainingPlan& plan, ProgressBar& bar) {
  TrainingObserver observer;
  observer.progressLine = progressLinesTo(plan.progress);
  observer.stepDone = [&bar] { bar.stepsDone.fetch_add(1, std::memory_order_relaxed); };
  return observer;
}

// Each group reads the file again; a read that fails ends the training (the
// reader has said why), as the groups after it would train on nothing.
bool groupReadFailed(const char* command, const GroupTrainingPlan& plan, int32_t group) {
  reportError(command, plan.dataPath + ": the read for group " + std::to_string(group) +
                           " failed; training stopped");
  return false;
}

bool trainOneAfterAnother(const char* command, const GroupTrainingPlan& plan, NetworkBank& bank,
                          ProgressBar& bar) {
  const TrainingObserver observer = observerFor(plan, bar);
  for (int32_t g = 0; g < GROUP_COUNT; ++g) {
    const bool read = trainGroupNetwork(bank.network(g), g, plan.dataPath, observer, plan.step);
    if (plan.progress != nullptr) std::fflush(plan.progress);
    if (!read) return groupReadFailed(command, plan, g);
    ++bar.groupsDone;
  }
  return true;
}

// Worker threads train the groups ahead; this thread takes them in order,
// as the program's ticks do, and prints each group's lines as they come.
bool trainAhead(const char* command, const GroupTrainingPlan& plan, NetworkBank& bank,
                ProgressBar& bar) {
  TrainingAhead ahead(plan.dataPath, plan.jobs, observerFor(plan, bar), plan.step,
                      sharedRandomSource());
  for (int32_t g = 0; g < GROUP_COUNT; ++g) {
    const bool read = ahead.finishGroup(g, bank.network(g), sharedRandomSource());
    if (plan.progress != nullptr) std::fflush(plan.progress);
    if (!read) return groupReadFailed(command, plan, g);
    ++bar.groupsDone;
  }
  return true;
}

}  // namespace

bool readCommonTrainingOptions(const ParsedOptions& options, const char* command,
                               GroupTrainingPlan& plan) {
  if (auto data = options.value("data")) plan.dataPath = *data;
  long jobs = trainingThreadCount();
  if (!integerOption(options, command, "jobs", 1, 1024, jobs)) return false;
  plan.jobs = static_cast<int32_t>(jobs);
  plan.showBar = standardErrorIsTerminal();
  return true;
}

bool trainAllGroups(const char* command, const GroupTrainingPlan& plan, NetworkBank& bank) {
  // One streamed read to check the file and size the progress bar; every
  // group then reads the file again itself.
  GroupRecordCounts counts{};
  uint32_t length = 0;
  std::string error;
  const bool read = readRecords(plan.dataPath, length, error, [&](const uint8_t* record) {
    if (record[0] < GROUP_COUNT) ++counts[record[0]];
  });
  if (!read) {
    reportError(command, plan.dataPath + ": " + error);
    return false;
  }
  if (length < RECORD_SIZE) {
    reportError(command,
                plan.dataPath + ": holds no whole " + std::to_string(RECORD_SIZE) + "-byte record");
    return false;
  }
  int64_t totalSteps = 0;
  for (uint32_t c : counts) totalSteps += trainingStepsFor(c);

  ProgressBar bar(totalSteps, GROUP_COUNT, plan.showBar);
  return plan.jobs <= 1 ? trainOneAfterAnother(command, plan, bank, bar)
                        : trainAhead(command, plan, bank, bar);
}
