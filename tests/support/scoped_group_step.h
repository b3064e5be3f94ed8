// A stand-in for the step every group trains with, while the object lives:
// the tests train with steps of their own (cheap, slow, counted, recorded).
// Make it before any training starts and let it end after all has stopped.
// It works through the training sessions' own seam: a test program linked
// with the test_training_step library (tests/support) defines trainingStep
// itself, in place of the shipped definition, and gives the step set here.
#pragma once

#include "recognizer/group_run.h"

class ScopedGroupStep {
 public:
  explicit ScopedGroupStep(StepFunction step);
  ~ScopedGroupStep();
  ScopedGroupStep(const ScopedGroupStep&) = delete;
  ScopedGroupStep& operator=(const ScopedGroupStep&) = delete;

 private:
  StepFunction replaced_;
};
