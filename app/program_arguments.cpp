/*
 * Reads the words from left to right into a ProgramArguments and builds the lines the start prints
 * about them. A refusal ends the scan at once, while help and version are only noted and settled
 * after the last word, so an unknown option wins over --help wherever it stands.
 */
#include "app/program_arguments.h"

#include "app/status_text.h"

ProgramArguments parseProgramArguments(const std::vector<std::string>& arguments) {
  ProgramArguments parsed;
  bool help = false, version = false, optionsEnded = false;
  // The result is a copy of what was gathered so far, so a refused one may still hold picture
  // files or a networks file; callers go by the action first.
  auto refuse = [&](std::string why) {
    parsed.action = ProgramArguments::Action::Refuse;
    parsed.refusal = std::move(why);
    return parsed;
  };
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // A lone "-" and an empty word are too short to be options and count as picture files.
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      parsed.pictureFiles.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
    } else if (word == "--help" || word == "--version") {
      bool& seen = word == "--help" ? help : version;
      if (seen) return refuse("option '" + word + "' is given more than once");
      seen = true;
    } else if (word == "--networks" || word.rfind("--networks=", 0) == 0) {
      if (parsed.withNetworks) return refuse("option '--networks' is given more than once");
      // "--networks" has 10 characters, so a longer word is the "=" form and its value starts at
      // index 11: "--networks=a.bin" gives "a.bin".
      if (word.size() > 10) {
        parsed.networksFile = word.substr(11);
      } else if (i + 1 < arguments.size() && arguments[i + 1].rfind("--", 0) != 0) {
        // Stepping i past the value keeps the loop from taking it as a picture too. A next word
        // starting with "--" is not taken as the value.
        parsed.networksFile = arguments[++i];
      } else {
        return refuse("option '--networks' needs a value");
      }
      parsed.withNetworks = true;
    } else {
      return refuse("unknown option '" + word + "'");
    }
  }
  if (help) {
    parsed.action = ProgramArguments::Action::Help;
  } else if (version) {
    if (parsed.withNetworks) return refuse("--version takes no other option");
    if (!parsed.pictureFiles.empty()) {
      const std::string& word = parsed.pictureFiles.front();
      return refuse("unexpected argument " + (word.empty() ? std::string("''") : "'" + word + "'"));
    }
    parsed.action = ProgramArguments::Action::Version;
  }
  return parsed;
}

std::string refusalText(const std::string& program, const ProgramArguments& arguments) {
  return program + ": " + arguments.refusal + " (see " + program + " --help)";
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
