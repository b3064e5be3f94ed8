#include "recognizer/group_trainer.h"

#include "engine/convolution.h"
#include "engine/dense.h"
#include "engine/pooling.h"

TrainingTally runTrainingPasses(int32_t sampleCount, const std::function<float(int32_t)>& stepAt,
                                const std::function<void(const char*)>& progressLine,
                                const std::atomic<bool>* stop) {
  TrainingTally tally;
  // With no samples the step count would never grow and the passes never end.
  if (sampleCount <= 0) return tally;
  float total = 0.0f;
  do {
    for (int32_t i = 0; i < sampleCount; ++i) {
      if (stop != nullptr && stop->load(std::memory_order_relaxed)) return tally;
      const float error = stepAt(i);
      ++tally.steps;
      total = total + error;
      if (tally.steps % PROGRESS_INTERVAL == 0) {
        const float mean = total / static_cast<float>(tally.steps);
        char line[64];
        std::snprintf(line, sizeof line, "case %d err=%f\n", tally.steps,
                      static_cast<double>(mean));
        progressLine(line);
      }
    }
    ++tally.passes;
  } while (tally.steps < TRAINING_STEPS);
  return tally;
}

void appendGroupLayers(Network& network, VolumeSize inputSize, RandomSource& random) {
  ConvolutionLayer& convolution =
      appendLayer(network, ConvolutionLayer(1, 5, 8, inputSize, random));
  ReluLayer& relu = appendLayer(network, ReluLayer(convolution.output.size()));
  MaxPoolLayer& pool = appendLayer(network, MaxPoolLayer(2, 2, relu.output.size()));
  appendLayer(network, DenseLayer(pool.output.size(), CLASSES_PER_GROUP, random));
}

uint64_t groupLayerDraws() {
  static const uint64_t draws = [] {
    RandomSource scratch;
    Network network;
    appendGroupLayers(network, RECORD_IMAGE_SIZE, scratch);
    return scratch.draws;
  }();
  return draws;
}

void buildGroupNetwork(Network& network, const SampleSet& samples) {
  if (samples.empty()) return;
  appendGroupLayers(network, samples.front().image.size());
}

TrainingTally trainOnSamples(Network& network, const SampleSet& samples,
                             const std::function<void(const char*)>& progressLine,
                             const TrainingHooks& hooks) {
  return runTrainingPasses(
      static_cast<int32_t>(samples.size()),
      [&](int32_t i) {
        const TrainingSample& sample = samples[static_cast<size_t>(i)];
        const float error = hooks.step(network, sample.image, sample.target);
        if (hooks.stepsDone != nullptr) hooks.stepsDone->fetch_add(1, std::memory_order_relaxed);
        return error;
      },
      progressLine, hooks.stop);
}

TrainingTally trainOnSamples(Network& network, const SampleSet& samples, std::FILE* progress,
                             const TrainingHooks& hooks) {
  return trainOnSamples(
      network, samples,
      [progress](const char* line) {
        if (progress != nullptr) std::fputs(line, progress);
      },
      hooks);
}

void trainOnSamples(Network& network, const SampleSet& samples, std::FILE* progress) {
  trainOnSamples(network, samples, progress, TrainingHooks{});
}

bool trainGroupNetwork(Network& network, int32_t group, const std::string& path,
                       std::FILE* progress, const TrainingHooks& hooks) {
  return trainGroupNetwork(
      network, group, path,
      [progress](const char* line) {
        if (progress != nullptr) std::fputs(line, progress);
      },
      hooks);
}

bool trainGroupNetwork(Network& network, int32_t group, const std::string& path,
                       const std::function<void(const char*)>& progressLine,
                       const TrainingHooks& hooks) {
  GroupFileRead read;
  const SampleSet samples = loadGroupSamples(group, path, read);
  buildGroupNetwork(network, samples);
  trainOnSamples(network, samples, progressLine, hooks);
  return read.ok;
}

void trainGroupNetwork(Network& network, int32_t group, const std::string& path) {
  trainGroupNetwork(network, group, path, stdout, TrainingHooks{});
}
