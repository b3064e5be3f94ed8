// One training of the twenty group networks from a training file, as every
// front end runs it (the program's window, nnet train and evaluate, the web
// page): the survey of the file, the choice of where the networks come from,
// the one observer of its progress lines and notices, and the record of what
// it gave (each group's lines, the networks' draws, the training file) for a
// networks file. The groups are asked for in order, 0 to 19.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dataset/training_file.h"
#include "dataset/training_survey.h"
#include "engine/constants.h"
#include "engine/group_network.h"
#include "recognizer/group_run.h"
#include "recognizer/group_source.h"
#include "recognizer/networks_file.h"
#include "recognizer/training_threads.h"

struct TrainingSession {
  // Where the groups train: ahead on `workers` threads (on the asking thread
  // in slices where no thread can start, or the build has none), on the
  // asking thread one group at a time, or in slices on it.
  enum class Where { ahead, onAskingThread, inSlices };

  std::string path = TRAINING_FILE_PATH;
  Where where = Where::ahead;
  int32_t workers = 1;
  TrainingMachine machine;               // the memory budget and the thread starts
  ReadDigest digest = ReadDigest::skip;  // for every group's read
  // The progress lines on the asking thread, a notice (a group too big for
  // memory, groups whose read failed) there too, and every step on the thread
  // that makes it. The settings are read when the training starts.
  TrainingObserver observer{progressLinesTo(stdout), {}, {}};
  // Where each group's network comes from: chosen by start, unless one is
  // set before (startFromSaved, or a test's own).
  std::unique_ptr<GroupSource> groups;

  TrainingSession();

  // The survey of the file, kept: start then takes a file that trains
  // nothing from it without reading the file again, and the record names the
  // bytes it read where it took their digest.
  const FileSurvey& survey();

  // The source that training the file gives from `firstGroup` on, with the
  // settings as they are now: none for a file that trains no network at all
  // (said once on standard error, "No training data: FILE (REASON)"), else
  // as `where` says.
  std::unique_ptr<GroupSource> sourceFrom(int32_t firstGroup) const;

  // Chooses the source of the groups from `firstGroup` on, unless one is set.
  void start(int32_t firstGroup = 0);

  // Networks saved by an earlier training instead. Once anything draws
  // between the groups (a Tab), the groups left train as sourceFrom says,
  // with the settings at that moment; the session must stay where it is.
  void startFromSaved(std::unique_ptr<SavedNetworks> saved);

  // The group's network into `network` (empty), from the source, without
  // waiting: false while it is still being made (see GroupSource).
  bool tryGiveGroup(int32_t group, GroupNetwork& network);
  // The same, waiting; what the group's read of the file saw.
  GroupFileRead giveGroup(int32_t group, GroupNetwork& network);

  // Work ahead ends; the groups still asked for are made on the asking thread.
  void stop();

  // Why the file trains no network at all; empty while it trains some (or
  // before the training starts).
  std::string noDataReason() const;
  // The groups left untrained as their read failed, in one line; empty when none.
  std::string untrainedText() const;

  // The record of the groups given so far: each group's progress lines, and
  // the draws that building the networks given took (a draw between the
  // groups, such as a Tab's, is none of theirs).
  const std::array<std::string, GROUP_COUNT>& progressLines() const;
  uint64_t draws() const;
  // The record as a networks file keeps it (all but the networks). The
  // training file it names is the one the saved networks named, after
  // startFromSaved; else the bytes the survey read, where it took their
  // digest; else the file as it is now. False when that file cannot be read.
  bool recordInto(SavedNetworks& saved, std::string& error) const;

 private:
  struct Record;
  std::shared_ptr<Record> record_;
  std::optional<FileSurvey> surveyed_;
  // The observer with every progress line kept by the group being given.
  TrainingObserver keepingObserver() const;
  // Counts the draws of a network given.
  void noteGiven(const GroupNetwork& network);
};
