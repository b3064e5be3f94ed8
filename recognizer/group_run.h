// One run of one group's training, as every source of the group networks
// makes it: its start reads the group's samples into a heap of the run's own
// and tells a group too big for the memory; then its network is built and
// trained step by step, pausing wherever the caller likes; its end hands the
// network over, and the samples go with all their memory. The schedule is
// the same for every group: whole passes over its samples in file order
// until at least TRAINING_STEPS steps, with a progress line every
// PROGRESS_INTERVAL steps. What the caller hears of it goes through one
// TrainingObserver.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "dataset/training_file.h"
#include "engine/group_network.h"
#include "engine/kernel_table.h"
#include "engine/random.h"
#include "engine/volume.h"
#include "platform/memory_release.h"
#include "recognizer/training_threads.h"

constexpr int32_t TRAINING_STEPS = 100000;
constexpr int32_t PROGRESS_INTERVAL = 1000;

// One training step: the network, the sample's image and target, the
// kernels and a clock for the passes (or none); the error figure.
using StepFunction = float (*)(GroupNetwork&, const Volume&, const Volume&, const KernelTable&,
                               PassClock*);

// What the trainer tells as it goes; either part may be left empty.
struct TrainingObserver {
  // Every PROGRESS_INTERVAL steps: "case STEP err=MEAN\n", the mean error of
  // all steps so far.
  std::function<void(const char* line)> progressLine;
  // After every step (the nnet tool's progress bar counts them).
  std::function<void()> stepDone;
  // A group that is not trained because its samples do not fit in memory,
  // once, on the thread the progress lines come on. Empty: a line on
  // standard error.
  std::function<void(const char* text)> notice = nullptr;
};

// The notice through the observer, or on standard error.
void tellNotice(const TrainingObserver& observer, const std::string& text);

// A progress-line callback writing to `file`; a null file drops the lines.
std::function<void(const char*)> progressLinesTo(std::FILE* file);

// Steps the trainer makes on `samples` samples: whole passes until at least
// TRAINING_STEPS, none for no samples.
int64_t trainingStepsFor(uint32_t samples);
// The same summed over the groups of a file with these records per group.
int64_t trainingStepsFor(const GroupRecordCounts& counts);

// Where a training that is made a few steps at a time stands: the running
// total of the error figures, the steps made and the next sample.
struct TrainingProgress {
  float total = 0.0f;
  int32_t steps = 0;
  int32_t passes = 0;
  size_t nextSample = 0;
  bool done = false;  // every step is made (at once for an empty set)
};

// The step every group of a training session is trained with: the engine's
// groupTrainStep. It is defined in a file of its own (training_step.cpp), so
// that a test program may link a step of its own in its place
// (tests/support/scoped_group_step.h); the session takes it once, as its
// training starts.
StepFunction trainingStep();

// Goes on with the training that `progress` stands at, step after step
// with `step` on `kernels`, until it is done or `pause` (looked at before
// every step) says to pause; true once it is done. Training in pieces gives
// the same steps, lines and weights as training in one call.
bool trainSomeSteps(GroupNetwork& network, const SampleSet& samples, TrainingProgress& progress,
                    const TrainingObserver& observer, StepFunction step,
                    const KernelTable& kernels, const std::function<bool()>& pause);

// What every group's run of one training shares: the file, what the caller
// hears, what it may take of the machine, and the step.
struct GroupTraining {
  std::string path;
  TrainingObserver observer;
  TrainingMachine machine;
  ReadDigest digest = ReadDigest::skip;  // for every group's read
  // The version of the file that its first read saw, which every group's read
  // must see again (unset: any), and its records per group, where known.
  std::optional<FileVersion> first = std::nullopt;
  std::optional<GroupRecordCounts> counts = std::nullopt;
  StepFunction step = trainingStep();
};

class GroupRun {
 public:
  // Reads group `group`'s samples from the training's file: `maxSamples` at
  // most (unset: as many as its memory budget holds), as long as `stop`
  // (where given) stays false. A group with more records than that is told,
  // once, through `observer`'s notice, which also hears the progress lines
  // and steps. `training` and `observer` must outlive the run.
  GroupRun(int32_t group, const GroupTraining& training, const TrainingObserver& observer,
           const std::atomic<bool>* stop = nullptr, std::optional<uint64_t> maxSamples = {});
  ~GroupRun();
  GroupRun(const GroupRun&) = delete;
  GroupRun& operator=(const GroupRun&) = delete;

  // What the read saw (and, once known, whether the memory ran out training).
  const GroupFileRead& read() const { return read_; }

  // Builds the group's network, drawing its weights from `random`; a group
  // without samples gets no layers and draws nothing.
  void build(RandomSource& random);

  // Makes steps until the training is done (true), or until `pause`, looked
  // at before every step, says to pause (false); a run that was stopped
  // pauses for good. Training in pieces gives the same steps, lines and
  // weights as training in one call.
  bool steps(const std::function<bool()>& pause = {});

  // The network as trained into `network`; none where the memory ran out,
  // building or training. What the group's read and training came to.
  GroupFileRead finish(GroupNetwork& network);

 private:
  // Ends the training as one the memory could not hold: no network.
  void ranOutOfMemory();

  const GroupTraining& training_;
  const TrainingObserver& observer_;
  const std::atomic<bool>* const stop_;
  const KernelTable& kernels_;  // fetched once, as the run starts
  PrivateHeap heap_;  // holds the samples; goes after them
  SampleSet samples_;
  GroupFileRead read_;
  GroupNetwork network_;
  TrainingProgress progress_;
};
