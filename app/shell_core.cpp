#include "app/shell_core.h"

#include <cstdio>

#include "engine/random.h"
#include "recognizer/group_network.h"

void writeProgressLine(const char* line) {
  std::fputs(line, stdout);
}

namespace {

// A file that trains no group is said once, on standard error and later in
// the text line, and the ticks then count through the groups without reading
// it again. Only the real trainer reads the file.
void checkTrainingData(Shell& shell) {
  if (shell.trainingDataChecked || shell.trainGroup != nullptr || shell.saved) return;
  shell.trainingDataChecked = true;
  shell.trainingDataProblem = trainingDataProblem(shell.trainingFile);
  if (!shell.trainingDataProblem.empty())
    std::fprintf(stderr, "%s\n", noTrainingDataText(shell).c_str());
}

// The group's saved network and lines, as training it would have left them:
// the lines one by one, and the draws of building its layers.
void takeSavedGroup(Shell& shell, int32_t group) {
  Network& saved = shell.saved->bank.network(group);
  const std::string& lines = shell.saved->progress[static_cast<size_t>(group)];
  for (size_t at = 0; at < lines.size();) {
    const size_t end = lines.find('\n', at);
    const size_t next = end == std::string::npos ? lines.size() : end + 1;
    shell.progressLine(lines.substr(at, next - at).c_str());
    at = next;
  }
  if (!saved.layers.empty()) {
    sharedRandomSource().skip(groupLayerDraws());
    shell.savedSource.skip(groupLayerDraws());
  }
  shell.bank->network(group) = std::move(saved);
}

// Something drew between the ticks: from this group on the ticks train, as
// after a Tab during training, and the workers start from the real state.
void leaveSavedNetworksIfMoved(Shell& shell) {
  if (!shell.saved || sharedRandomSource() == shell.savedSource) return;
  shell.saved.reset();
  startTraining(shell);
}

// The path as the platform writes it.
std::string shownPath(std::string path) {
#if defined(_WIN32)
  for (char& c : path)
    if (c == '/') c = '\\';
#endif
  return path;
}

}  // namespace

namespace {

// The training file as the platform writes paths.
std::string shownTrainingFile(const Shell& shell) { return shownPath(shell.trainingFile); }

// The reason in parentheses, as one line where it is short enough for the
// window's first width (212 pixels hold 27 characters of the Windows system
// font), else as two, split at the space nearest its middle.
std::string reasonLines(const std::string& reason) {
  const std::string text = "(" + reason + ")";
  constexpr size_t MOST = 27;
  if (text.size() <= MOST) return text;
  size_t split = std::string::npos;
  for (size_t at = text.find(' '); at != std::string::npos; at = text.find(' ', at + 1)) {
    const auto off = [&](size_t p) {
      return p > text.size() / 2 ? p - text.size() / 2 : text.size() / 2 - p;
    };
    if (split == std::string::npos || off(at) < off(split)) split = at;
  }
  if (split == std::string::npos) return text;
  return text.substr(0, split) + "\n" + text.substr(split + 1);
}

}  // namespace

std::string noTrainingDataText(const Shell& shell) {
  if (shell.trainingDataProblem.empty()) return {};
  return "No training data: " + shownTrainingFile(shell) + " (" + shell.trainingDataProblem + ")";
}

void startTraining(Shell& shell) {
  checkTrainingData(shell);
  const int32_t first = shell.state.trainedCount;
  if (shell.ahead || shell.trainGroup != nullptr || shell.saved || shell.trainingThreads <= 1 ||
      first >= GROUP_COUNT || !shell.trainingDataProblem.empty())
    return;
  shell.ahead = std::make_unique<TrainingAhead>(
      shell.trainingFile, shell.trainingThreads,
      TrainingObserver{shell.progressLine, {}, shell.trainingNotice}, shell.trainingStep,
      sharedRandomSource(), first);
}

void stopTraining(Shell& shell) {
  if (shell.ahead) shell.ahead->stop();
  shell.ahead.reset();
}

void trainingTick(Shell& shell) {
  RecognizerState& state = shell.state;
  if (state.ready) return;
  leaveSavedNetworksIfMoved(shell);
  checkTrainingData(shell);
  if (state.trainedCount < GROUP_COUNT) {
    const int32_t group = state.trainedCount;
    Network& network = shell.bank->network(group);
    if (shell.saved) {
      takeSavedGroup(shell, group);
    } else if (!shell.trainingDataProblem.empty()) {
      // Nothing to train from: the group keeps its empty network.
    } else if (shell.ahead) {
      shell.ahead->finishGroup(group, network, sharedRandomSource());
    } else if (shell.trainGroup != nullptr) {
      shell.trainGroup(network, group, shell.trainingFile);
    } else {
      trainGroupNetwork(network, group, shell.trainingFile,
                        TrainingObserver{shell.progressLine, {}, shell.trainingNotice},
                        shell.trainingStep);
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

StatusText composeStatusText(const Shell& shell) {
  if (!shell.state.ready || shell.trainingDataProblem.empty())
    return composeStatusText(shell.state);
  // One line would be cut off after "(No" at the window's first width.
  StatusText line{};
  std::snprintf(line.text, sizeof line.text, "No training data:\n%s\n%s",
                shownTrainingFile(shell).c_str(), reasonLines(shell.trainingDataProblem).c_str());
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
      if (shell.state.ready && shell.trainingDataProblem.empty())
        classifyAllGroups(*shell.bank, shell.image, shell.state);
      break;
    case KEY_SPACE:
      clearDisplayImage(shell.image);
      break;
    default:
      break;
  }
}

ProgramArguments parseProgramArguments(const std::vector<std::string>& arguments) {
  ProgramArguments parsed;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--help" || word == "--version") {
      // Answered at once; the words after it are not looked at.
      parsed.action =
          word == "--help" ? ProgramArguments::Action::Help : ProgramArguments::Action::Version;
      return parsed;
    }
    if (word == "--networks" && i + 1 < arguments.size() && !parsed.withNetworks) {
      parsed.withNetworks = true;
      parsed.networksFile = arguments[++i];
      continue;
    }
    parsed.ignored.push_back(word);
  }
  return parsed;
}

std::string ignoredArgumentsText(const std::string& program, const ProgramArguments& arguments) {
  std::string text;
  for (const std::string& word : arguments.ignored)
    text += program + ": ignoring argument '" + word + "'\n";
  return text;
}

std::string otherTrainingFileText(const std::string& program, const SavedNetworks& saved,
                                  const std::string& trainingFile) {
  uint64_t digest = 0, length = 0;
  std::string error;
  if (!digestFile(trainingFile, digest, length, error)) return {};
  if (length == saved.trainingFileLength && digest == saved.trainingFileDigest) return {};
  return program + ": " + shownPath(trainingFile) +
         " is not the training file these networks were made from (Tab shows its pictures)";
}
