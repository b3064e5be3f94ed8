#include "app/shell_core.h"

#include <cstdio>

#include "engine/random.h"

void writeProgressLine(const char* line) {
  std::fputs(line, stdout);
}

void startTraining(Shell& shell) {
  const int32_t first = shell.state.trainedCount;
  if (shell.ahead || shell.trainGroup != nullptr || shell.trainingThreads <= 1 ||
      first >= GROUP_COUNT)
    return;
  shell.ahead = std::make_unique<TrainingAhead>(shell.trainingFile, shell.trainingThreads,
                                                TrainingObserver{shell.progressLine, {}},
                                                shell.trainingStep, sharedRandomSource(), first);
}

void stopTraining(Shell& shell) {
  if (shell.ahead) shell.ahead->stop();
  shell.ahead.reset();
}

void trainingTick(Shell& shell) {
  RecognizerState& state = shell.state;
  if (state.ready) return;
  if (state.trainedCount < GROUP_COUNT) {
    const int32_t group = state.trainedCount;
    Network& network = shell.bank->network(group);
    if (shell.ahead) {
      shell.ahead->finishGroup(group, network, sharedRandomSource());
    } else if (shell.trainGroup != nullptr) {
      shell.trainGroup(network, group, shell.trainingFile);
    } else {
      trainGroupNetwork(network, group, shell.trainingFile,
                        TrainingObserver{shell.progressLine, {}}, shell.trainingStep);
    }
    state.trainedCount = group + 1;
  }
  if (state.trainedCount == GROUP_COUNT) {
    state.ready = true;
    stopTraining(shell);  // the workers have nothing left to do
  }
}

StatusText composeStatusText(const RecognizerState& state) {
  StatusText line{};
  if (!state.ready) {
    std::snprintf(line.text, sizeof line.text, "Loading Training data %d of %d",
                  static_cast<int>(state.trainedCount + 1), static_cast<int>(GROUP_COUNT));
  } else if (state.bestGroup == -1) {
    std::snprintf(line.text, sizeof line.text, "results: ? 0.0 confidence");
  } else {
    std::snprintf(line.text, sizeof line.text, "results: %s %3.1f confidence",
                  classLabel(state.bestGroup, state.bestClass),
                  static_cast<double>(state.bestScore));
  }
  return line;
}

void setClientSize(RecognizerState& state, int32_t width, int32_t height) {
  state.clientWidth = width;
  state.clientHeight = height;
  state.textRect.right = width;
  state.textRect.bottom = height;
}

void runKeyCommand(Shell& shell, uint32_t virtualKey) {
  switch (virtualKey) {
    case KEY_TAB:
      showRandomSample(shell.image, shell.trainingFile);
      break;
    case KEY_ENTER:
      // Untrained networks have no layers to run.
      if (shell.state.ready) classifyAllGroups(*shell.bank, shell.image, shell.state);
      break;
    case KEY_SPACE:
      clearDisplayImage(shell.image);
      break;
    default:
      break;
  }
}
