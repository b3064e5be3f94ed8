#include "recognizer/group_trainer.h"

#include "engine/program_text.h"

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

int64_t trainingStepsFor(const GroupRecordCounts& counts) {
  int64_t steps = 0;
  for (const uint32_t c : counts) steps += trainingStepsFor(c);
  return steps;
}

bool trainSomeSteps(Network& network, const SampleSet& samples, TrainingProgress& progress,
                    const TrainingObserver& observer, StepFunction step,
                    const std::function<bool()>& pause) {
  // With no samples the step count would never grow and the passes never end.
  if (samples.empty()) progress.done = true;
  while (!progress.done) {
    if (pause && pause()) return false;
    const TrainingSample& sample = samples[progress.nextSample];
    const float error = step(network, sample.image, sample.target);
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
    if (++progress.nextSample < samples.size()) continue;
    // The test is made only between passes.
    progress.nextSample = 0;
    ++progress.passes;
    if (progress.steps >= TRAINING_STEPS) progress.done = true;
  }
  return true;
}

void tellNotice(const TrainingObserver& observer, const std::string& text) {
  if (observer.notice)
    observer.notice(text.c_str());
  else
    std::fprintf(stderr, "%s%s\n", programPrefix().c_str(), text.c_str());
}
