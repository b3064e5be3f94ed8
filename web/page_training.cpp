// What the page asks of the training once the program runs: the steps made
// on every thread (for the time left), which groups have a network, a stop
// that keeps the groups trained so far, and a test file's score as
// `nnet evaluate` prints it.
#include <emscripten.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "dataset/cifar100.h"
#include "dataset/training_file.h"
#include "engine/constants.h"
#include "platform/file_system.h"
#include "recognizer/evaluation.h"
#include "recognizer/group_run.h"
#include "recognizer/networks_file.h"
#include "recognizer/training_threads.h"

namespace {

// Every step made, on any thread (work thrown away and made again included).
std::atomic<int64_t> stepsMade{0};

std::string scoreReason;  // why the last test file was not scored
std::string scoreText;    // the last score, as nnet evaluate prints it

// A test file's records must be whole and name a real group and class, or
// the figures would mean nothing; nnet evaluate's reasons.
bool testRecordsFit(const uint8_t* bytes, uint32_t length, const std::string& name) {
  if (length == 0) {
    scoreReason = name + ": the file is empty";
    return false;
  }
  if (length % RECORD_SIZE != 0) {
    scoreReason = name + ": length " + std::to_string(length) + " is not a whole number of " +
                  std::to_string(RECORD_SIZE) + "-byte records";
    return false;
  }
  for (uint32_t i = 0; i < length / RECORD_SIZE; ++i) {
    const uint8_t* record = bytes + static_cast<size_t>(i) * RECORD_SIZE;
    if (record[0] >= GROUP_COUNT || record[1] >= CLASSES_PER_GROUP) {
      scoreReason = name + ": record " + std::to_string(i) + " has group " +
                    std::to_string(record[0]) + " and class " + std::to_string(record[1]) +
                    ", beyond 19 and 4";
      return false;
    }
  }
  return true;
}

// Whether an official CIFAR-100 file's bytes are what these are: whole
// records whose fine labels (the second byte) go past the classes of a group.
bool looksLikeOfficialRecords(const uint8_t* bytes, uint32_t length) {
  if (length == 0 || length % RECORD_SIZE != 0) return false;
  for (uint32_t at = 1; at < length; at += RECORD_SIZE)
    if (bytes[at] >= CLASSES_PER_GROUP) return true;
  return false;
}

// Whether the file at `path` begins as every networks file does (as one of
// empty networks begins).
bool beginsAsNetworks(const char* path) {
  std::vector<uint8_t> start = encodeNetworks(SavedNetworks{});
  start.resize(std::min<size_t>(start.size(), 8));
  std::vector<uint8_t> head(start.size());
  FILE* file = openFile(path, "rb");
  if (!file) return false;
  const bool read = std::fread(head.data(), 1, head.size(), file) == head.size();
  std::fclose(file);
  return read && head == start;
}

}  // namespace

extern "C" int nn_accept_file(const char* path, const char* shownName);

extern "C" {

// Called before main: every step made is counted, on whichever thread.
EMSCRIPTEN_KEEPALIVE void nn_count_steps() {
  programShell().training.observer.stepDone = [] {
    stepsMade.fetch_add(1, std::memory_order_relaxed);
  };
}

// The steps made so far (a double: JavaScript takes it as a number).
EMSCRIPTEN_KEEPALIVE double nn_steps_made() {
  return static_cast<double>(stepsMade.load(std::memory_order_relaxed));
}

// The steps training group `group` takes, by the records the training file
// holds of it (0 for a group without records, or without a training file).
// The file's records are counted once, a piece at a time.
EMSCRIPTEN_KEEPALIVE double nn_group_steps(int group) {
  static bool counted = false;
  static GroupRecordCounts counts{};
  if (group < 0 || group >= GROUP_COUNT) return 0;
  if (!counted) {
    counted = true;
    if (FILE* file = openFile(programShell().training.path, "rb")) {
      std::vector<uint8_t> piece(size_t{RECORD_SIZE} * 256);
      size_t got = 0;
      while ((got = std::fread(piece.data(), RECORD_SIZE, 256, file)) > 0)
        for (size_t r = 0; r < got; ++r) {
          const uint8_t recordGroup = piece[r * RECORD_SIZE];
          if (recordGroup < GROUP_COUNT) ++counts[recordGroup];
        }
      std::fclose(file);
    }
  }
  return static_cast<double>(trainingStepsFor(counts[static_cast<size_t>(group)]));
}

// How many threads train the groups side by side: the workers asked for
// where the build has them, else the page's own thread alone.
EMSCRIPTEN_KEEPALIVE int nn_training_workers() {
  const TrainingSession& training = programShell().training;
  if (!TRAINING_THREADS_IN_BUILD || training.where != TrainingSession::Where::ahead) return 1;
  return training.workers < 1 ? 1 : training.workers;
}

// Whether group `group` has a trained network.
EMSCRIPTEN_KEEPALIVE int nn_group_trained(int group) {
  Shell& shell = programShell();
  if (!shell.bank || group < 0 || group >= shell.state.trainedCount) return 0;
  return shell.bank->network(group).empty() ? 0 : 1;
}

// Whether the window waits for the next group (keys pressed meanwhile are
// held until it is in).
EMSCRIPTEN_KEEPALIVE int nn_group_pending() {
  return programShell().state.groupPending ? 1 : 0;
}

// Ends the training where it is: the groups given so far keep their
// networks, the others stay without one, and the program is ready (Enter
// answers with the groups it has). The keys held for the pending group act
// now. 0 when training is over already.
EMSCRIPTEN_KEEPALIVE int nn_stop_training() {
  Shell& shell = programShell();
  RecognizerState& state = shell.state;
  if (state.ready || !shell.bank) return 0;
  shell.training.stop();
  for (int32_t g = state.trainedCount; g < GROUP_COUNT; ++g) shell.bank->network(g) = GroupNetwork{};
  state.trainedCount = GROUP_COUNT;
  state.groupPending = false;
  state.ready = true;
  std::vector<HeldInput> held;
  held.swap(state.heldInput);
  for (const HeldInput& input : held) {
    if (input.picture)
      shell.image = *input.picture;
    else
      runKeyCommand(shell, input.key);
  }
  return 1;
}

// Answers every record of the test file at `path` (named `shownName`) as
// `nnet evaluate` does, once training is over: 1, with the summary it prints
// at nn_score_text(); 0 with the reason at nn_score_reason(). An official
// CIFAR-100 file is converted first, as `nnet convert-cifar100` converts it.
// The file at `path` is removed.
EMSCRIPTEN_KEEPALIVE int nn_score_test_file(const char* path, const char* shownName) {
  scoreReason.clear();
  scoreText.clear();
  Shell& shell = programShell();
  const std::string name = shownName;
  uint32_t length = 0;
  std::string error;
  auto bytes = readWholeFileOrError(path, &length, error);
  removeFile(path);
  if (!bytes) {
    scoreReason = name + ": " + error;
    return 0;
  }
  if (!shell.state.ready || !shell.bank) {
    scoreReason = "the networks are not trained yet";
    return 0;
  }
  if (looksLikeOfficialRecords(bytes->data(), length) &&
      !convertCifar100Records(bytes->data(), length, error)) {
    scoreReason = name + ": " + error;
    return 0;
  }
  if (!testRecordsFit(bytes->data(), length, name)) return 0;
  const std::vector<RecordAnswer> answers =
      answerRecords(*shell.bank, bytes->data(), length / RECORD_SIZE, 1);
  scoreText = summaryText(tallyAnswers(bytes->data(), answers));
  return 1;
}
// After a start from a networks file, a training file for Tab to show
// pictures of: taken as the start takes one (nn_accept_file, 1, its reason
// at nn_reason() when 0), except that a networks file is refused here (2)
// and leaves the networks opened as they are. The file at `path` is removed.
EMSCRIPTEN_KEEPALIVE int nn_accept_later_training_file(const char* path, const char* shownName) {
  if (beginsAsNetworks(path)) {
    removeFile(path);
    return 2;
  }
  return nn_accept_file(path, shownName) == 1 ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* nn_score_text() {
  return scoreText.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* nn_score_reason() {
  return scoreReason.c_str();
}

}  // extern "C"
