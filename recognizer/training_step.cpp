// The step of every training session, alone in its file: a test program
// that defines trainingStep itself leaves this file out of its link.
#include "engine/group_network.h"
#include "recognizer/group_run.h"

StepFunction trainingStep() {
  return groupTrainStep;
}
