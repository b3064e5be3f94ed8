/*
 * Trains one group's network from a training file: trainGroup loads the samples, builds the
 * network, trains it, then drops the samples and gives free memory back. The steps run in
 * trainSomeSteps, which keeps its whole position in TrainingProgress, so a training can pause and
 * go on later. The step function is state shared by the process, and trainOnSamples fetches it
 * once, before its first step. trainGroupNetwork wraps trainGroup and returns whether the read
 * succeeded.
 */
#include "recognizer/group_trainer.h"

#include <new>

#include "engine/group_step.h"
#include "platform/memory_release.h"
#include "platform/process.h"
#include "recognizer/group_network.h"
#include "recognizer/messages.h"

namespace {
std::atomic<StepFunction> currentGroupStep{groupTrainStep};
}  // namespace

StepFunction groupStep() {
  return currentGroupStep.load();
}

StepFunction replaceGroupStep(StepFunction step) {
  return currentGroupStep.exchange(step);
}

// The callback keeps the bare pointer, so the file must stay open for as long as the callback may
// be called.
std::function<void(const char*)> progressLinesTo(std::FILE* file) {
  return [file](const char* line) {
    if (file != nullptr) std::fputs(line, file);
  };
}

int64_t trainingStepsFor(uint32_t samples) {
  if (samples == 0) return 0;
  // Rounds up to whole passes, which is where trainSomeSteps ends: 30000 samples give 129999 /
  // 30000 = 4 passes and 120000 steps, 2500 samples give 40 passes and exactly 100000 steps.
  const int64_t passes = (TRAINING_STEPS + samples - 1) / samples;
  return passes * samples;
}

bool trainSomeSteps(Network& network, const SampleSet& samples, TrainingProgress& progress,
                    const TrainingObserver& observer, StepFunction step,
                    const std::function<bool()>& pause) {
  // With no samples the step count would never grow and the passes never end.
  if (samples.empty()) progress.done = true;
  while (!progress.done) {
    // Pausing comes before the sample is touched, so progress still names the next step to make
    // and a later call repeats or skips nothing.
    if (pause && pause()) return false;
    const TrainingSample& sample = samples[progress.nextSample];
    const float error = step(network, sample.image, sample.target);
    if (observer.stepDone) observer.stepDone();
    ++progress.steps;
    progress.total = progress.total + error;
    if (progress.steps % PROGRESS_INTERVAL == 0 && observer.progressLine) {
      // The total is never reset, so this is the mean since the first step, not since the last
      // line.
      const float mean = progress.total / static_cast<float>(progress.steps);
      char line[64];
      std::snprintf(line, sizeof line, "case %d err=%f\n", progress.steps,
                    static_cast<double>(mean));
      observer.progressLine(line);
    }
    if (++progress.nextSample < samples.size()) continue;
    // The test is made only between passes.
    progress.nextSample = 0;
    ++progress.passes;
    // With 30000 samples this sees 30000, 60000, 90000 and then 120000 steps, so step 100000 does
    // not cut the fourth pass short.
    if (progress.steps >= TRAINING_STEPS) progress.done = true;
  }
  return true;
}

TrainingTally trainOnSamples(Network& network, const SampleSet& samples,
                             const TrainingObserver& observer, const std::atomic<bool>* stop) {
  TrainingProgress progress;
  std::function<bool()> stopped;
  // The relaxed load orders no other memory, so the thread that sets the flag must not use it to
  // publish data. Without a flag the function stays empty and trainSomeSteps does not call it.
  if (stop != nullptr) stopped = [stop] { return stop->load(std::memory_order_relaxed); };
  trainSomeSteps(network, samples, progress, observer, groupStep(), stopped);
  return TrainingTally{progress.passes, progress.steps};
}

void tellNotice(const TrainingObserver& observer, const std::string& text) {
  if (observer.notice)
    observer.notice(text.c_str());
  else
    std::fprintf(stderr, "%s%s\n", programPrefix().c_str(), text.c_str());
}

GroupFileRead trainGroup(Network& network, int32_t group, const std::string& path,
                         const TrainingObserver& observer, const GroupTrainingRun& run) {
  PrivateHeap samplesHeap;  // goes, with all its pages, after the samples
  GroupFileRead read;
  SampleSet samples;
  {
    // Everything the read makes is in the group's heap, its reason too: what
    // it saw is copied out before the heap goes, as the caller keeps it.
    GroupFileRead inHeap;
    samples = samplesHeap.allocateIn([&] {
      return loadGroupSamples(group, path, inHeap, run.stop,
                              run.maxSamples.value_or(samplesWithin(run.memoryBudget)), run.digest,
                              run.first ? &*run.first : nullptr);
    });
    read = GroupFileRead(inHeap);
  }
  if (read.overLimit)
    tellNotice(observer,
               groupTooBigText(group, read.counts[static_cast<size_t>(group)], run.memoryBudget));
  // This is asked even when the read failed or went over the limit. A null source leaves the
  // network as the caller passed it.
  RandomSource* random = run.drawFrom ? run.drawFrom(read) : &sharedRandomSource();
  if (random != nullptr) {
    try {
      buildGroupNetwork(network, samples, *random);
      trainOnSamples(network, samples, observer, run.stop);
    } catch (const std::bad_alloc&) {
      // A network half built or half trained answers nothing worth having.
      network = Network{};
      // The read itself may have gone well, so read.ok stays as it was and this field tells the
      // caller why the network is empty.
      read.memoryShort = GroupFileRead::MemoryShort::training;
    }
  }
  // Swapping with an empty temporary frees the samples here instead of at the end of the function,
  // ahead of the release below.
  SampleSet().swap(samples);
  releaseFreeMemory();
  return read;
}

bool trainGroupNetwork(Network& network, int32_t group, const std::string& path,
                       const TrainingObserver& observer, GroupFileRead* seen, uint64_t budget,
                       ReadDigest digest, const std::optional<FileVersion>& first) {
  GroupTrainingRun run;
  run.memoryBudget = budget;
  run.digest = digest;
  run.first = first;
  const GroupFileRead read = trainGroup(network, group, path, observer, run);
  // Filled in after a failed read too, so the caller can find the reason there.
  if (seen != nullptr) *seen = read;
  return read.ok;
}
