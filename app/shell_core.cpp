#include "app/shell_core.h"

#include <algorithm>
#include <cstdio>

#include "dataset/training_file.h"
#include "engine/constants.h"
#include "engine/program_text.h"
#include "recognizer/class_labels.h"
#include "recognizer/random_sample.h"

void writeProgressLine(const char* line) {
  std::fputs(line, stdout);
}

namespace {

// The path as the platform writes it.
std::string shownPath(std::string path) {
#if defined(_WIN32)
  for (char& c : path)
    if (c == '/') c = '\\';
#endif
  return path;
}

std::string noTrainingDataLine(const std::string& file, const std::string& reason) {
  return noTrainingDataText(file, reason);
}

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

// The text in lines of at most 27 characters (the window's first width),
// broken at spaces; a longer word keeps a line of its own.
std::string wrappedLines(const std::string& text) {
  constexpr size_t MOST_CHARACTERS = 27;
  std::string wrapped, line;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = std::min(text.find(' ', at), text.size());
    const std::string word = text.substr(at, end - at);
    if (!line.empty() && line.size() + 1 + word.size() > MOST_CHARACTERS) {
      wrapped += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    at = end + 1;
  }
  return wrapped + line;
}

}  // namespace

std::unique_ptr<GroupSource> trainingSource(const Shell& shell, int32_t firstGroup) {
  // A file that trains no group is said once, on standard error and later in
  // the text line, and the ticks then count through the groups without
  // reading it again.
  const std::string problem = trainingDataProblem(shell.trainingFile);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s%s\n", programPrefix().c_str(),
                 noTrainingDataLine(shell.trainingFile, problem).c_str());
    return std::make_unique<NoGroups>(problem);
  }
  GroupTraining training{shell.trainingFile,
                         TrainingObserver{shell.progressLine, {}, shell.trainingNotice},
                         shell.trainingMachine};
  if (TRAINING_THREADS_IN_BUILD && firstGroup < GROUP_COUNT)
    return std::make_unique<TrainedAhead>(std::move(training), shell.trainingThreads, firstGroup);
  return std::make_unique<TrainedInSlices>(std::move(training));
}

std::unique_ptr<GroupSource> savedSource(Shell& shell, std::unique_ptr<SavedNetworks> saved) {
  return std::make_unique<SavedGroups>(
      std::move(saved), [&shell](const char* line) { shell.progressLine(line); },
      [&shell](int32_t firstGroup) { return trainingSource(shell, firstGroup); });
}

std::string noTrainingDataReason(const Shell& shell) {
  return shell.groups ? shell.groups->noDataReason() : std::string{};
}

std::string noTrainingDataText(const Shell& shell) {
  const std::string reason = noTrainingDataReason(shell);
  if (reason.empty()) return {};
  return noTrainingDataLine(shell.trainingFile, reason);
}

void startTraining(Shell& shell) {
  if (!shell.groups) shell.groups = trainingSource(shell, shell.state.trainedCount);
}

void stopTraining(Shell& shell) {
  if (shell.groups) shell.groups->stop();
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
    if (!shell.groups->tryGiveGroup(group, shell.bank->network(group))) return false;
    state.groupPending = false;
    state.trainedCount = group + 1;
  }
  if (state.trainedCount < GROUP_COUNT) {
    runHeldKeys(shell);
    return false;
  }
  state.ready = true;
  stopTraining(shell);  // the workers have nothing left to do
  // Groups whose read of the file failed (it went or changed meanwhile) are
  // said once, as the notices are.
  if (const std::string untrained = shell.groups->untrainedText(); !untrained.empty()) {
    if (shell.trainingNotice)
      shell.trainingNotice(untrained.c_str());
    else
      std::fprintf(stderr, "%s%s\n", programPrefix().c_str(), untrained.c_str());
  }
  runHeldKeys(shell);
  return true;
}

StatusText composeStatusText(const RecognizerState& state) {
  StatusText line{};
  if (!state.ready) {
    std::snprintf(line.text, sizeof line.text, "Loading Training data %d of %d",
                  static_cast<int>(state.trainedCount + 1), static_cast<int>(GROUP_COUNT));
  } else if (state.answer.group == -1) {
    std::snprintf(line.text, sizeof line.text, "results: ? 0.0 confidence");
  } else {
    std::snprintf(line.text, sizeof line.text, "results: %s %3.1f confidence",
                  classLabel(state.answer.group, state.answer.classInGroup),
                  static_cast<double>(state.answer.score));
  }
  return line;
}

StatusText composeStatusText(const Shell& shell) {
  const std::string reason = noTrainingDataReason(shell);
  // Until Enter answers (from the groups that trained), the line says which
  // groups did not.
  if (shell.state.ready && reason.empty() && shell.state.answer.group == -1 && shell.groups) {
    if (const std::string untrained = shell.groups->untrainedText(); !untrained.empty()) {
      StatusText line{};
      std::snprintf(line.text, sizeof line.text, "%s", wrappedLines(untrained).c_str());
      return line;
    }
  }
  if (!shell.state.ready || reason.empty()) return composeStatusText(shell.state);
  // One line would be cut off after "(No" at the window's first width.
  StatusText line{};
  std::snprintf(line.text, sizeof line.text, "No training data:\n%s\n%s",
                shownPath(shell.trainingFile).c_str(), reasonLines(reason).c_str());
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
      if (shell.state.ready && noTrainingDataReason(shell).empty())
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
