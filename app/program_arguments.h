// The program's command line, and what the start says of it.
#pragma once

#include <string>
#include <vector>

#include "recognizer/networks_file.h"

// The program's command line: `--networks FILE` (or `--networks=FILE`),
// `--help` and `--version`, and "--" before a file whose name starts with a
// dash. Any other word is a picture file to show, as a file dropped on the
// program's icon comes. Anything else is refused, as nnet refuses it: an
// unknown option, an option given twice, `--networks` without a file.
// `--help` is answered whatever words stand beside it, once every option is
// known; `--version` only alone.
struct ProgramArguments {
  enum class Action { Start, Help, Version, Refuse };
  Action action = Action::Start;
  bool withNetworks = false;
  std::string networksFile;
  // The picture files given, in order; the window shows the first.
  std::vector<std::string> pictureFiles;
  // For Refuse: why, without the program's name ("option '--networks' needs
  // a value").
  std::string refusal;
};
ProgramArguments parseProgramArguments(const std::vector<std::string>& arguments);

// "PROGRAM: REFUSAL (see PROGRAM --help)", the one line a refused command
// line is told by.
std::string refusalText(const std::string& program, const ProgramArguments& arguments);

// One line when the training file's length or digest is not the one stored
// with the networks (Tab would then show pictures of another file); empty
// when it is, or when the file cannot be read at all.
std::string otherTrainingFileText(const std::string& program, const SavedNetworks& saved,
                                  const std::string& trainingFile);
