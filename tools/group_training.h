// Training all twenty group networks for the nnet tool, exactly as the
// program's start-up does: one group after the other, or trained ahead on
// worker threads and taken in order. Each group reads the training file
// itself. Both draw the same initial weights in the same order and give the
// same progress lines in the same order.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dataset/training_file.h"
#include "engine/constants.h"
#include "engine/group_network.h"
#include "recognizer/group_run.h"
#include "recognizer/networks_file.h"

struct GroupTrainingPlan {
  std::string dataPath = TRAINING_FILE_PATH;
  int32_t jobs = 1;              // 1: one group after the other; N: N worker threads
  std::FILE* progress = stdout;  // where the progress lines go; null drops them
  // Where given, each group's progress lines are also kept here as they come,
  // printed or not (for a report).
  std::array<std::string, GROUP_COUNT>* keptLines = nullptr;
  bool showBar = false;  // the progress bar on standard error
  // Where given, receives the training's record for a networks file (all but
  // the networks): each group's progress lines, the draws of building the
  // networks, and the length and digest of the bytes every group trained on:
  // those of the check before the training, which every group's own read
  // then compares with the bytes it read.
  SavedNetworks* record = nullptr;
};

struct ParsedOptions;

// Reads --data and --jobs (by default the program's training thread count)
// into the plan, and shows the progress bar when
// standard error is a terminal. False after one line on standard error.
bool readCommonTrainingOptions(const ParsedOptions& options, const char* command,
                               GroupTrainingPlan& plan);

// Trains every group of the plan's file into `bank` (which must hold empty
// networks). False, after one line on standard error naming `command`, when
// the file cannot be read or holds no record of groups 0 to 19 (nothing is
// trained then). The file is trained as it is, but first one warning line on
// standard error tells each kind of bytes the training does not use as they
// are: bytes after the last whole record, records of groups beyond 19, and
// records with a class beyond 4. Each group reads the file again, and must
// find it as the check before the training did (its identity, length and
// time of writing, and the digest of its bytes where the plan asks for the
// trained bytes). Once trained, one line sums up the groups trained, their
// steps and the seconds; then, and false, one line for the groups the memory
// could not hold and one for a file that went or changed (the groups trained
// from it as it was, and those not trained); the other groups train all the
// same.
bool trainAllGroups(const char* command, const GroupTrainingPlan& plan, NetworkBank& bank);
