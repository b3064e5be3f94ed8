#include "app/status_text.h"

#include <algorithm>
#include <cstdio>

#include "dataset/training_file.h"
#include "engine/constants.h"
#include "recognizer/classification.h"
#include "recognizer/messages.h"

std::string shownPath(std::string path) {
#if defined(_WIN32)
  for (char& c : path)
    if (c == '/') c = '\\';
#endif
  return path;
}

namespace {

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
// broken at spaces and where it breaks itself; a longer word keeps a line of
// its own.
std::string wrappedLines(const std::string& text) {
  constexpr size_t MOST_CHARACTERS = 27;
  std::string wrapped, line;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = std::min(text.find_first_of(" \n", at), text.size());
    const std::string word = text.substr(at, end - at);
    if (!line.empty() && line.size() + 1 + word.size() > MOST_CHARACTERS) {
      wrapped += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    if (end < text.size() && text[end] == '\n') {
      wrapped += line + "\n";
      line.clear();
    }
    at = end + 1;
  }
  return wrapped + line;
}

}  // namespace

std::string noTrainingDataText(const Shell& shell) {
  const std::string reason = shell.training.noDataReason();
  if (reason.empty()) return {};
  return noTrainingDataText(shell.training.path, reason);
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
  // Why a picture given was not shown, until the next key or picture.
  if (!shell.state.notice.empty()) {
    StatusText line{};
    std::snprintf(line.text, sizeof line.text, "%s", wrappedLines(shell.state.notice).c_str());
    return line;
  }
  const std::string reason = shell.training.noDataReason();
  // Until Enter answers (from the groups that trained), the line says which
  // groups did not.
  if (shell.state.ready && reason.empty() && shell.state.answer.group == -1) {
    if (const std::string untrained = shell.training.untrainedText(); !untrained.empty()) {
      StatusText line{};
      std::snprintf(line.text, sizeof line.text, "%s", wrappedLines(untrained).c_str());
      return line;
    }
  }
  if (!shell.state.ready || reason.empty()) return composeStatusText(shell.state);
  // One line would be cut off after "(No" at the window's first width.
  StatusText line{};
  std::snprintf(line.text, sizeof line.text, "%s",
                noTrainingDataLines(shownPath(shell.training.path), reasonLines(reason)).c_str());
  return line;
}
