// Builds the network of one group (convolution 5x5x8, rectifier,
// max-pooling 2/2, dense 5) and trains it on all of the group's samples.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>

#include "dataset/training_file.h"
#include "engine/network.h"
#include "engine/random.h"

constexpr int32_t TRAINING_STEPS = 100000;
constexpr int32_t PROGRESS_INTERVAL = 1000;

// One training step: the network, the sample's image and target; the error figure.
using StepFunction = float (*)(Network&, const Volume&, const Volume&);

// What a caller may change about training without changing its schedule.
struct TrainingHooks {
  StepFunction step = trainStep;
  std::atomic<int64_t>* stepsDone = nullptr;  // counted up after every step, where given
  const std::atomic<bool>* stop = nullptr;    // where given and true, training ends early
};

struct TrainingTally {
  int32_t passes = 0;
  int32_t steps = 0;
};

// The pass schedule on its own: whole passes over `sampleCount` samples
// (stepAt(i) trains sample i and returns its error figure) until at least
// TRAINING_STEPS steps, handing each progress line to `progressLine`.
// Nothing happens for a count of 0 or less. Where `stop` is given, it is
// looked at before every step; once true, the passes end there.
TrainingTally runTrainingPasses(int32_t sampleCount, const std::function<float(int32_t)>& stepAt,
                                const std::function<void(const char*)>& progressLine,
                                const std::atomic<bool>* stop = nullptr);

// Appends the four layers for input pictures of `inputSize`, drawing their
// initial weights (convolution first) from `random`.
void appendGroupLayers(Network& network, VolumeSize inputSize,
                       RandomSource& random = sharedRandomSource());

// How many numbers appendGroupLayers draws for the pictures of training
// records (32 x 32 x 3); found by building the layers once from a scratch
// source.
uint64_t groupLayerDraws();

// Appends the four layers, drawing their initial weights (convolution first).
// An empty set appends nothing and draws nothing.
void buildGroupNetwork(Network& network, const SampleSet& samples);

// Whole passes over the samples until at least TRAINING_STEPS steps, writing
// "case %d err=%f\n" to `progress` every PROGRESS_INTERVAL steps. Draws nothing.
void trainOnSamples(Network& network, const SampleSet& samples, std::FILE* progress);
// The same with hooks; a null `progress` drops the lines.
TrainingTally trainOnSamples(Network& network, const SampleSet& samples, std::FILE* progress,
                             const TrainingHooks& hooks);
// The same handing each line to `progressLine`; `hooks.stop` may end it early.
TrainingTally trainOnSamples(Network& network, const SampleSet& samples,
                             const std::function<void(const char*)>& progressLine,
                             const TrainingHooks& hooks);

// Load, build and train, with progress lines on standard output. The
// others hand the lines on as they say, and tell whether the group's read of
// the file succeeded (an unreadable file trains the group as having no
// records, as the program does).
void trainGroupNetwork(Network& network, int32_t group,
                       const std::string& path = TRAINING_FILE_PATH);
bool trainGroupNetwork(Network& network, int32_t group, const std::string& path,
                       std::FILE* progress, const TrainingHooks& hooks);
bool trainGroupNetwork(Network& network, int32_t group, const std::string& path,
                       const std::function<void(const char*)>& progressLine,
                       const TrainingHooks& hooks);
