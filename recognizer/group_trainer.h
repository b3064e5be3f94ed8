// Trains one group's network on all of the group's samples: whole passes in
// file order until at least TRAINING_STEPS steps, with a progress line every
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
#include "engine/random.h"
#include "engine/volume.h"
#include "recognizer/training_threads.h"

constexpr int32_t TRAINING_STEPS = 100000;
constexpr int32_t PROGRESS_INTERVAL = 1000;

// One training step: the network, the sample's image and target, the
// kernels and a clock for the passes (or none); the error figure.
using StepFunction = float (*)(GroupNetwork&, const Volume&, const Volume&, const KernelTable&,
                               PassClock*);

// The step every group is trained with, by every front end: the engine's
// groupTrainStep.
StepFunction groupStep();
// Puts `step` in the place of groupStep for all training in the process that
// starts afterwards, and returns the step it replaces: for tests, which train
// with stand-ins (tests/support/scoped_group_step.h). Call it only while
// nothing trains.
StepFunction replaceGroupStep(StepFunction step);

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

struct TrainingTally {
  int32_t passes = 0;
  int32_t steps = 0;
};

// Where a training that is made a few steps at a time stands: the running
// total of the error figures, the steps made and the next sample.
struct TrainingProgress {
  float total = 0.0f;
  int32_t steps = 0;
  int32_t passes = 0;
  size_t nextSample = 0;
  bool done = false;  // every step is made (at once for an empty set)
};

// Goes on with the training that `progress` stands at, step after step as
// trainOnSamples makes them, until it is done or `pause` (looked at before
// every step) says to pause; true once it is done. Training in pieces gives
// the same steps, lines and weights as training in one call.
bool trainSomeSteps(GroupNetwork& network, const SampleSet& samples, TrainingProgress& progress,
                    const TrainingObserver& observer, StepFunction step,
                    const std::function<bool()>& pause);

// Trains the network on the samples in order, pass after pass, as the
// schedule above says; groupStep() makes each step. Nothing happens for an empty
// set. Where `stop` is given, it is looked at before every step; once true,
// training ends there. Draws nothing.
TrainingTally trainOnSamples(GroupNetwork& network, const SampleSet& samples,
                             const TrainingObserver& observer,
                             const std::atomic<bool>* stop = nullptr);

// How one group's training runs: what its read of the file may keep and take,
// when it stops, and where its weights are drawn from.
struct GroupTrainingRun {
  uint64_t memoryBudget = trainingMemoryBudget();  // the training's, for the notice
  // The most samples the read keeps; unset: samplesWithin(memoryBudget).
  std::optional<uint64_t> maxSamples;
  ReadDigest digest = ReadDigest::skip;
  // The version of the file its first read saw, which the group's read must
  // see again; unset: any.
  std::optional<FileVersion> first;
  // Looked at by the read and before every step; once true, training ends
  // there.
  const std::atomic<bool>* stop = nullptr;
  // Once the read is over (and a notice told), the source the weights are
  // drawn from; null there ends the group's training before it draws. Unset:
  // the shared source.
  std::function<RandomSource*(const GroupFileRead& read)> drawFrom;
};

// Loads the group's samples from `path`, builds its network (weights drawn
// as `run` says; nothing for a group without records) and trains it; what
// the read saw. A group whose read failed is trained as having no records,
// as the program does. A group whose samples do not fit the budget is
// trained as having no records too, and the observer's notice says so. A
// group for which the memory ran out, reading or training, is left with no
// layers (`memoryShort` says where); nothing is said of it here.
GroupFileRead trainGroup(GroupNetwork& network, int32_t group, const std::string& path,
                         const TrainingObserver& observer, const GroupTrainingRun& run);

// trainGroup with the shared source and no stop. False when the group's read
// of the file failed. `seen`, where given, receives what the read saw (the
// length of the bytes trained on, and their digest where `digest` asks the
// read to take it). `first`, where given, is the version the read must see.
bool trainGroupNetwork(GroupNetwork& network, int32_t group, const std::string& path,
                       const TrainingObserver& observer, GroupFileRead* seen = nullptr,
                       uint64_t memoryBudget = trainingMemoryBudget(),
                       ReadDigest digest = ReadDigest::skip,
                       const std::optional<FileVersion>& first = std::nullopt);
