// The program's command line, and what the start says of it.
#pragma once

#include <string>
#include <vector>

#include "recognizer/networks_file.h"

// The program's command line: `--networks FILE` (the first one counts),
// `--help` and `--version`; every other word is passed over.
struct ProgramArguments {
  enum class Action { Start, Help, Version };
  Action action = Action::Start;
  bool withNetworks = false;
  std::string networksFile;
  std::vector<std::string> ignored;  // in the order given
};
ProgramArguments parseProgramArguments(const std::vector<std::string>& arguments);

// "PROGRAM: ignoring argument 'WORD'", one line per passed-over word.
std::string ignoredArgumentsText(const std::string& program, const ProgramArguments& arguments);

// One line when the training file's length or digest is not the one stored
// with the networks (Tab would then show pictures of another file); empty
// when it is, or when the file cannot be read at all.
std::string otherTrainingFileText(const std::string& program, const SavedNetworks& saved,
                                  const std::string& trainingFile);
