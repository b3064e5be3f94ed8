/*
 * Sorts the words of the command line in one pass into an action, one networks file and the words
 * passed over, and composes the lines that start-up prints about ignored words and a differing
 * training file.
 */
#include "app/program_arguments.h"

#include "app/status_text.h"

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
    // The next word is taken as the file whatever it is, even `--help`. As the last word, or given
    // again, `--networks` falls through to the ignored ones: `--networks a --networks b` keeps a
    // and ignores the second `--networks` and b.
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
