// One run of one group's training, as every source of the group networks
// makes it: its start reads the group's samples into a heap of the run's own
// and tells a group too big for the memory; then its network is built and
// trained step by step, pausing wherever the caller likes; its end hands the
// network over, and the samples go with all their memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dataset/training_file.h"
#include "engine/network.h"
#include "engine/random.h"
#include "recognizer/group_trainer.h"
#include "recognizer/memory_release.h"
#include "recognizer/training_threads.h"

// The step every group of a training session is trained with: the engine's
// groupTrainStep. It is defined in a file of its own (training_step.cpp), so
// that a test program may link a step of its own in its place
// (tests/support/scoped_group_step.h); the session takes it once, as its
// training starts.
StepFunction trainingStep();

// Goes on with the training that `progress` stands at, step after step
// with `step`, until it is done or `pause` (looked at before
// every step) says to pause; true once it is done. Training in pieces gives
// the same steps, lines and weights as training in one call.
bool trainSomeSteps(Network& network, const SampleSet& samples, TrainingProgress& progress,
                    const TrainingObserver& observer, StepFunction step,
                    const std::function<bool()>& pause);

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
  GroupFileRead finish(Network& network);

 private:
  // Ends the training as one the memory could not hold: no network.
  void ranOutOfMemory();

  const GroupTraining& training_;
  const TrainingObserver& observer_;
  const std::atomic<bool>* const stop_;
  PrivateHeap heap_;  // holds the samples; goes after them
  SampleSet samples_;
  GroupFileRead read_;
  Network network_;
  TrainingProgress progress_;
};
