/*
 * Holds the shell's state changes behind the window: training progress, keys and pictures. Each
 * trainingTick asks for the next group in order and, until it is given, leaves groupPending set;
 * keyDown and showPicture then queue their input instead of touching the image or the networks.
 * The tick that receives the group replays the queue in order.
 */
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

// The list is swapped out first, so the state's queue is empty before anything runs. An entry with
// a picture ignores its key.
void runHeldInput(Shell& shell) {
  std::vector<HeldInput> held;
  held.swap(shell.state.heldInput);
  for (const HeldInput& input : held) {
    if (input.picture)
      shell.image = *input.picture;
    else
      runKeyCommand(shell, input.key);
  }
}

}  // namespace

// True comes from one tick only, the one that ends training; later ticks stop at the ready test.
bool trainingTick(Shell& shell) {
  RecognizerState& state = shell.state;
  if (state.ready) return false;
  startTraining(shell);
  if (state.trainedCount < GROUP_COUNT) {
    const int32_t group = state.trainedCount;
    // Set before the attempt and left set when it fails, so input arriving between ticks is held
    // until the group is in.
    state.groupPending = true;
    if (!shell.training.tryGiveGroup(group, shell.bank->network(group))) return false;
    state.groupPending = false;
    state.trainedCount = group + 1;
  }
  if (state.trainedCount < GROUP_COUNT) {
    runHeldInput(shell);
    return false;
  }
  // Ready must be set before the held input runs below, or an Enter waiting there would be
  // ignored.
  state.ready = true;
  stopTraining(shell);  // the workers have nothing left to do
  // Groups the memory could not hold, or whose read of the file failed (it
  // went or changed meanwhile), are said once, a notice for each reason.
  const std::string untrained = shell.training.untrainedText();
  // "a\nb" gives the notices "a" and "b"; an empty text gives none, and a final line break adds no
  // empty one.
  for (size_t at = 0; at < untrained.size();) {
    const size_t end = std::min(untrained.find('\n', at), untrained.size());
    tellNotice(shell.training.observer, untrained.substr(at, end - at));
    at = end + 1;
  }
  runHeldInput(shell);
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
  shell.state.notice.clear();
  if (shell.state.groupPending)
    shell.state.heldInput.push_back({virtualKey, nullptr});
  else
    runKeyCommand(shell, virtualKey);
}

void showPicture(Shell& shell, const DisplayImage& picture) {
  // The queue keeps its own copy, since the caller's picture may be a temporary that is gone by
  // the next tick.
  if (shell.state.groupPending)
    shell.state.heldInput.push_back({0, std::make_shared<const DisplayImage>(picture)});
  else
    shell.image = picture;
}
