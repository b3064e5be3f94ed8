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

void tellNotice(const TrainingObserver& observer, const std::string& text) {
  if (observer.notice)
    observer.notice(text.c_str());
  else
    std::fprintf(stderr, "%s%s\n", programPrefix().c_str(), text.c_str());
}
