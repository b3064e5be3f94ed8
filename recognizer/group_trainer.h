// The schedule every group's network trains on: whole passes over its samples
// in file order until at least TRAINING_STEPS steps, with a progress line
// every PROGRESS_INTERVAL steps. What the caller hears of it goes through one
// TrainingObserver.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "dataset/training_file.h"
#include "engine/network.h"
#include "engine/volume.h"

constexpr int32_t TRAINING_STEPS = 100000;
constexpr int32_t PROGRESS_INTERVAL = 1000;

// One training step: the network, the sample's image and target; the error
// figure.
using StepFunction = float (*)(Network&, const Volume&, const Volume&);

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
