// A stand-in for the step every group trains with, while the object lives:
// the tests train with steps of their own (cheap, slow, counted, recorded).
// Make it before any training starts and let it end after all has stopped.
#pragma once

#include "recognizer/group_trainer.h"

class ScopedGroupStep {
 public:
  explicit ScopedGroupStep(StepFunction step) : replaced_(replaceGroupStep(step)) {}
  ~ScopedGroupStep() { replaceGroupStep(replaced_); }
  ScopedGroupStep(const ScopedGroupStep&) = delete;
  ScopedGroupStep& operator=(const ScopedGroupStep&) = delete;

 private:
  StepFunction replaced_;
};
