#include "app/shell_core.h"

#include <algorithm>

#include "engine/constants.h"
#include "recognizer/display_image.h"

void startTraining(Shell& shell) {
  shell.training.start(shell.state.trainedCount);
}

void stopTraining(Shell& shell) {
  shell.training.stop();
}

std::string noTrainingDataReason(const Shell& shell) {
  return shell.training.noDataReason();
}

namespace {

void runHeldKeys(Shell& shell) {
  std::vector<uint32_t> keys;
  keys.swap(shell.state.heldKeys);
  for (uint32_t key : keys) runKeyCommand(shell, key);
}

}  // namespace

bool trainingTick(Shell& shell) {
  RecognizerState& state = shell.state;
  if (state.ready) return false;
  startTraining(shell);
  if (state.trainedCount < GROUP_COUNT) {
    const int32_t group = state.trainedCount;
    state.groupPending = true;
    if (!shell.training.tryGiveGroup(group, shell.bank->network(group))) return false;
    state.groupPending = false;
    state.trainedCount = group + 1;
  }
  if (state.trainedCount < GROUP_COUNT) {
    runHeldKeys(shell);
    return false;
  }
  state.ready = true;
  stopTraining(shell);  // the workers have nothing left to do
  // Groups the memory could not hold, or whose read of the file failed (it
  // went or changed meanwhile), are said once, a notice for each reason.
  const std::string untrained = shell.training.untrainedText();
  for (size_t at = 0; at < untrained.size();) {
    const size_t end = std::min(untrained.find('\n', at), untrained.size());
    tellNotice(shell.training.observer, untrained.substr(at, end - at));
    at = end + 1;
  }
  runHeldKeys(shell);
  return true;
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
      showRandomSample(shell.image, shell.training.path);
      break;
    case KEY_ENTER:
      // Untrained networks have no layers to run.
      if (shell.state.ready && shell.training.noDataReason().empty())
        shell.state.answer = classifyAllGroups(*shell.bank, shell.image);
      break;
    case KEY_SPACE:
      clearDisplayImage(shell.image);
      break;
    default:
      break;
  }
}

void keyDown(Shell& shell, uint32_t virtualKey) {
  if (shell.state.groupPending)
    shell.state.heldKeys.push_back(virtualKey);
  else
    runKeyCommand(shell, virtualKey);
}
