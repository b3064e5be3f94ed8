#include "recognizer/group_trainer.h"

#include "engine/program_text.h"
#include "recognizer/group_network.h"

std::function<void(const char*)> progressLinesTo(std::FILE* file) {
  return [file](const char* line) {
    if (file != nullptr) std::fputs(line, file);
  };
}

int64_t trainingStepsFor(uint32_t samples) {
  if (samples == 0) return 0;
  const int64_t passes = (TRAINING_STEPS + samples - 1) / samples;
  return passes * samples;
}

TrainingTally trainOnSamples(Network& network, const SampleSet& samples,
                             const TrainingObserver& observer, StepFunction step,
                             const std::atomic<bool>* stop) {
  TrainingTally tally;
  // With no samples the step count would never grow and the passes never end.
  if (samples.empty()) return tally;
  float total = 0.0f;
  do {
    for (const TrainingSample& sample : samples) {
      if (stop != nullptr && stop->load(std::memory_order_relaxed)) return tally;
      const float error = step(network, sample.image, sample.target);
      if (observer.stepDone) observer.stepDone();
      ++tally.steps;
      total = total + error;
      if (tally.steps % PROGRESS_INTERVAL == 0 && observer.progressLine) {
        const float mean = total / static_cast<float>(tally.steps);
        char line[64];
        std::snprintf(line, sizeof line, "case %d err=%f\n", tally.steps,
                      static_cast<double>(mean));
        observer.progressLine(line);
      }
    }
    ++tally.passes;
  } while (tally.steps < TRAINING_STEPS);
  return tally;
}

void tellNotice(const TrainingObserver& observer, const std::string& text) {
  if (observer.notice)
    observer.notice(text.c_str());
  else
    std::fprintf(stderr, "%s%s\n", programPrefix().c_str(), text.c_str());
}

bool trainGroupNetwork(Network& network, int32_t group, const std::string& path,
                       const TrainingObserver& observer, StepFunction step, GroupFileRead* seen,
                       uint64_t budget, ReadDigest digest) {
  GroupFileRead read;
  const SampleSet samples =
      loadGroupSamples(group, path, read, nullptr, samplesWithin(budget), digest);
  if (seen != nullptr) *seen = read;
  if (read.overLimit)
    tellNotice(observer, groupTooBigText(group, read.counts[static_cast<size_t>(group)], budget));
  buildGroupNetwork(network, samples);
  trainOnSamples(network, samples, observer, step);
  return read.ok;
}
