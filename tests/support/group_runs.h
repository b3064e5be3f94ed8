// Training as the program's group runs do, for tests: the schedule on
// samples in memory, and one group's whole run from a training file on the
// calling thread. Both step with trainingStep() (a test's stand-in, see
// scoped_group_step.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/kernel_variant.h"
#include "recognizer/group_run.h"

// The schedule on `samples`, ending early once `stop` (where given) is true;
// where the training stands after it.
inline TrainingProgress trainOnSamples(GroupNetwork& network, const SampleSet& samples,
                                       const TrainingObserver& observer,
                                       const std::atomic<bool>* stop = nullptr) {
  TrainingProgress progress;
  std::function<bool()> stopped;
  if (stop != nullptr) stopped = [stop] { return stop->load(); };
  trainSomeSteps(network, samples, progress, observer, trainingStep(), activeKernels(), stopped);
  return progress;
}

// Group `group` of the file trained by one run, its weights drawn from the
// shared source; what its read and training came to.
inline GroupFileRead trainGroupHere(GroupNetwork& network, int32_t group, const std::string& path,
                                    const TrainingObserver& observer) {
  const GroupTraining training{path, observer, TrainingMachine{}};
  GroupRun run(group, training, training.observer);
  run.build(sharedRandomSource());
  run.steps();
  return run.finish(network);
}
