#include "tools/group_training.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/options.h"
#include "tools/progress_bar.h"

GroupRecordCounts countRecordsByGroup(const uint8_t* bytes, uint32_t length) {
  GroupRecordCounts counts{};
  const uint32_t records = length / RECORD_SIZE;
  for (uint32_t i = 0; i < records; ++i) {
    const uint8_t group = bytes[static_cast<size_t>(i) * RECORD_SIZE];
    if (group < GROUP_COUNT) ++counts[group];
  }
  return counts;
}

int64_t trainingStepsFor(uint32_t records) {
  if (records == 0) return 0;
  const int64_t passes = (TRAINING_STEPS + records - 1) / records;
  return passes * records;
}

namespace {

void trainOneAfterAnother(const GroupTrainingPlan& plan, NetworkBank& bank, ProgressBar& bar) {
  const TrainingHooks hooks{plan.step, &bar.stepsDone};
  for (int32_t g = 0; g < GROUP_COUNT; ++g) {
    trainGroupNetwork(bank.network(g), g, plan.dataPath, plan.progress, hooks);
    if (plan.progress != nullptr) std::fflush(plan.progress);
    ++bar.groupsDone;
  }
}

// Weights first, for all groups in order, so the draws are those of the
// program; then the groups train on worker threads, and each group's lines
// are printed as soon as every group before it has finished.
void trainInParallel(const GroupTrainingPlan& plan, const std::vector<uint8_t>& bytes,
                     uint32_t length, const GroupRecordCounts& counts, NetworkBank& bank,
                     ProgressBar& bar) {
  for (int32_t g = 0; g < GROUP_COUNT; ++g)
    if (counts[static_cast<size_t>(g)] > 0) appendGroupLayers(bank.network(g), {32, 32, 3});

  std::array<std::string, GROUP_COUNT> lines;
  std::array<bool, GROUP_COUNT> finished{};
  std::mutex mutex;
  std::condition_variable groupFinished;
  std::atomic<int32_t> nextGroup{0};
  const TrainingHooks hooks{plan.step, &bar.stepsDone};

  auto worker = [&] {
    for (;;) {
      const int32_t g = nextGroup++;
      if (g >= GROUP_COUNT) return;
      std::string text;
      if (counts[static_cast<size_t>(g)] > 0) {
        const SampleSet samples = groupSamplesFromBytes(bytes.data(), length, g);
        trainOnSamples(
            bank.network(g), samples, [&text](const char* line) { text += line; }, hooks);
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        lines[static_cast<size_t>(g)] = std::move(text);
        finished[static_cast<size_t>(g)] = true;
      }
      ++bar.groupsDone;
      groupFinished.notify_all();
    }
  };
  const int32_t threadCount = std::min(plan.jobs, GROUP_COUNT);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < threadCount; ++t) threads.emplace_back(worker);

  for (int32_t g = 0; g < GROUP_COUNT; ++g) {
    std::string text;
    {
      std::unique_lock<std::mutex> lock(mutex);
      groupFinished.wait(lock, [&] { return finished[static_cast<size_t>(g)]; });
      text = std::move(lines[static_cast<size_t>(g)]);
    }
    if (plan.progress != nullptr) {
      std::fwrite(text.data(), 1, text.size(), plan.progress);
      std::fflush(plan.progress);
    }
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace

bool readCommonTrainingOptions(const ParsedOptions& options, const char* command,
                               GroupTrainingPlan& plan) {
  if (auto data = options.value("data")) plan.dataPath = *data;
  long jobs = 0;
  if (!integerOption(options, command, "jobs", 1, 1024, jobs)) return false;
  plan.jobs = static_cast<int32_t>(jobs);
  plan.showBar = standardErrorIsTerminal();
  return true;
}

bool trainAllGroups(const char* command, const GroupTrainingPlan& plan, NetworkBank& bank) {
  uint32_t length = 0;
  std::string error;
  auto bytes = readWholeFileOrError(plan.dataPath, &length, error);
  if (!bytes) {
    reportError(command, plan.dataPath + ": " + error);
    return false;
  }
  if (length < RECORD_SIZE) {
    reportError(command,
                plan.dataPath + ": holds no whole " + std::to_string(RECORD_SIZE) + "-byte record");
    return false;
  }
  const GroupRecordCounts counts = countRecordsByGroup(bytes->data(), length);
  int64_t totalSteps = 0;
  for (uint32_t c : counts) totalSteps += trainingStepsFor(c);

  ProgressBar bar(totalSteps, GROUP_COUNT, plan.showBar);
  if (plan.jobs <= 0) {
    bytes.reset();  // each group reads the file again, as the program does
    trainOneAfterAnother(plan, bank, bar);
  } else {
    trainInParallel(plan, *bytes, length, counts, bank, bar);
  }
  return true;
}
