/*
 * Takes one group from its samples to a trained network. The constructor reads the samples, build
 * draws the weights, steps runs the loop in trainSomeSteps and finish moves the network out, in
 * that order. Where the training stands is kept in progress_, so steps can return at a pause and
 * be called again. Running out of memory while building or training is caught here and becomes an
 * empty network and a mark in the read's result.
 */
#include "recognizer/group_run.h"

#include <cstdio>
#include <new>

#include "engine/kernel_variant.h"
#include "platform/process.h"
#include "recognizer/group_network.h"
#include "recognizer/messages.h"

std::function<void(const char*)> progressLinesTo(std::FILE* file) {
  return [file](const char* line) {
    if (file != nullptr) std::fputs(line, file);
  };
}

int64_t trainingStepsFor(uint32_t samples) {
  if (samples == 0) return 0;
  // Rounds up to whole passes: 30000 samples need (100000 + 29999) / 30000 = 4 passes, which makes
  // 120000 steps.
  const int64_t passes = (TRAINING_STEPS + samples - 1) / samples;
  return passes * samples;
}

int64_t trainingStepsFor(const GroupRecordCounts& counts) {
  int64_t steps = 0;
  for (const uint32_t c : counts) steps += trainingStepsFor(c);
  return steps;
}

void tellNotice(const TrainingObserver& observer, const std::string& text) {
  if (observer.notice)
    observer.notice(text.c_str());
  else
    std::fprintf(stderr, "%s%s\n", programPrefix().c_str(), text.c_str());
}

bool trainSomeSteps(GroupNetwork& network, const SampleSet& samples, TrainingProgress& progress,
                    const TrainingObserver& observer, StepFunction step,
                    const KernelTable& kernels, const std::function<bool()>& pause) {
  // With no samples the step count would never grow and the passes never end.
  if (samples.empty()) progress.done = true;
  while (!progress.done) {
    // Asked before the step touches the network or the progress, so a pause leaves both exactly
    // between two steps.
    if (pause && pause()) return false;
    const TrainingSample& sample = samples[progress.nextSample];
    const float error = step(network, sample.image, sample.target, kernels, nullptr);
    if (observer.stepDone) observer.stepDone();
    ++progress.steps;
    progress.total = progress.total + error;
    if (progress.steps % PROGRESS_INTERVAL == 0 && observer.progressLine) {
      const float mean = progress.total / static_cast<float>(progress.steps);
      char line[64];
      std::snprintf(line, sizeof line, "case %d err=%f\n", progress.steps,
                    static_cast<double>(mean));
      observer.progressLine(line);
    }
    // Within a pass the step limit is not looked at, which keeps the number of steps equal to what
    // trainingStepsFor foretells.
    if (++progress.nextSample < samples.size()) continue;
    // The test is made only between passes.
    progress.nextSample = 0;
    ++progress.passes;
    if (progress.steps >= TRAINING_STEPS) progress.done = true;
  }
  return true;
}

GroupRun::GroupRun(int32_t group, const GroupTraining& training, const TrainingObserver& observer,
                   const std::atomic<bool>* stop, std::optional<uint64_t> maxSamples)
    : training_(training), observer_(observer), stop_(stop), kernels_(activeKernels()) {
  const uint64_t budget = training.machine.memoryBudget;
  {
    // Everything the read makes is in the run's heap, its reason too: what
    // it saw is copied out before the heap goes, as the caller keeps it.
    GroupFileRead inHeap;
    samples_ = heap_.allocateIn([&] {
      return loadGroupSamples(group, training.path, inHeap, stop,
                              maxSamples.value_or(samplesWithin(budget)), training.digest,
                              training.first ? &*training.first : nullptr);
    });
    read_ = GroupFileRead(inHeap);
  }
  if (read_.overLimit)
    tellNotice(observer, groupTooBigText(group, read_.counts[static_cast<size_t>(group)], budget));
}

GroupRun::~GroupRun() {
  // Drops the samples while heap_ still stands, and before releaseFreeMemory runs; left to the
  // member destructors, they would go only after that call.
  SampleSet().swap(samples_);
  releaseFreeMemory();
}

void GroupRun::build(RandomSource& random) {
  try {
    buildGroupNetwork(network_, samples_, random);
  } catch (const std::bad_alloc&) {
    ranOutOfMemory();
  }
}

void GroupRun::ranOutOfMemory() {
  // A network half built or half trained answers nothing worth having.
  network_ = GroupNetwork{};
  read_.memoryShort = GroupFileRead::MemoryShort::training;
}

bool GroupRun::steps(const std::function<bool()>& pause) {
  // After build ran out of memory the samples are still there but the network is empty. Answering
  // that the training is done keeps the loop from stepping it.
  if (read_.memoryShort == GroupFileRead::MemoryShort::training) return true;
  const auto paused = [&] {
    return (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) || (pause && pause());
  };
  try {
    return trainSomeSteps(network_, samples_, progress_, observer_, training_.step, kernels_,
                          paused);
  } catch (const std::bad_alloc&) {
    ranOutOfMemory();
    // True although nothing was trained, so that a caller repeating steps until it is done comes
    // to an end; memoryShort tells the difference.
    return true;
  }
}

GroupFileRead GroupRun::finish(GroupNetwork& network) {
  network = std::move(network_);
  network_ = GroupNetwork{};
  return read_;
}
