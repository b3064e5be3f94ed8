#include "tests/support/scoped_group_step.h"

#include <atomic>

#include "engine/group_network.h"

namespace {
std::atomic<StepFunction> standIn{groupTrainStep};
}  // namespace

// The test program's own definition: the recognizer's training_step.cpp is
// then left out of its link.
StepFunction trainingStep() {
  return standIn.load();
}

ScopedGroupStep::ScopedGroupStep(StepFunction step) : replaced_(standIn.exchange(step)) {}

ScopedGroupStep::~ScopedGroupStep() {
  standIn.exchange(replaced_);
}
