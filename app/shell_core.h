// The platform-free core of the program's window: its state, the training
// schedule, the text line and the key commands.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/random.h"
#include "recognizer/display_image.h"
#include "recognizer/group_trainer.h"
#include "recognizer/networks_file.h"
#include "recognizer/training_ahead.h"

// Trains one network of the bank inside a tick, in place of the trainer
// (tests); only used when the groups train one per tick on the window thread.
using GroupTrainer = void (*)(Network& network, int32_t group, const std::string& path);

// Writes a progress line to standard output.
void writeProgressLine(const char* line);

// All long-lived state of the program.
struct Shell {
  RecognizerState state;
  DisplayImage image{};
  std::unique_ptr<NetworkBank> bank;  // made on the window's first message
  std::string trainingFile = TRAINING_FILE_PATH;
  // 1: each tick trains its group on the window thread. More: that many
  // workers train the groups ahead from the window's creation, and each tick
  // takes its group's network from them.
  int32_t trainingThreads = 1;
  StepFunction trainingStep = trainStep;
  // Every group's progress lines, on the window thread (the workers keep the
  // one set when they start).
  std::function<void(const char*)> progressLine = writeProgressLine;
  // A group left untrained because its samples do not fit in memory, on the
  // window thread; empty: a line on standard error.
  std::function<void(const char*)> trainingNotice;
  GroupTrainer trainGroup = nullptr;     // null: the trainer itself
  std::unique_ptr<TrainingAhead> ahead;  // the workers, while groups are left
  // Why the training file trains no network at all (empty while it trains
  // some); looked at once, before the first group trains.
  std::string trainingDataProblem;
  bool trainingDataChecked = false;
  bool trainingDataProblemShown = false;  // the window's own notice, once
  // Networks saved by an earlier training: each tick then takes its group's
  // network and progress lines from here instead of training, and moves the
  // random source on as building it did.
  std::unique_ptr<SavedNetworks> saved;
  // The state the saved networks' training drew the next group's weights
  // from: a fresh source, moved on by the groups taken so far. Once anything
  // else has drawn (a Tab), the saved networks of the groups left no longer
  // fit, and those groups train from the real state instead.
  RandomSource savedSource;
};

// From the window's creation: with more than one training thread, starts the
// workers on the groups not yet trained, predicting from the shared source.
void startTraining(Shell& shell);

// Workers end at their next step and are joined; the ticks then train on the
// window thread.
void stopTraining(Shell& shell);

constexpr int32_t STATUS_TEXT_SIZE = 512;

struct StatusText {
  char text[STATUS_TEXT_SIZE];
};

constexpr uint32_t KEY_TAB = 9;
constexpr uint32_t KEY_ENTER = 13;
constexpr uint32_t KEY_SPACE = 32;

// Trains the next group's network unless all are trained; the tick that
// trains the last one sets `ready`. Needs shell.bank.
void trainingTick(Shell& shell);

// The line the window shows: the loading count, or the current answer.
StatusText composeStatusText(const RecognizerState& state);
// The same, except that once training is over without training data the line
// says so, on three lines so that the reason shows at the window's first
// size: "No training data:\nFILE\n(REASON)", the file as the platform writes
// paths and a long reason on two lines.
StatusText composeStatusText(const Shell& shell);

// "No training data: FILE (REASON)" on one line, as standard error and the
// box say it; empty while the file trains some network.
std::string noTrainingDataText(const Shell& shell);

// Records the client size; the text rectangle follows it.
void setClientSize(RecognizerState& state, int32_t width, int32_t height);

// Tab shows a random training picture, Space clears the picture, Enter
// classifies once every network is trained (not without training data);
// other keys do nothing.
void runKeyCommand(Shell& shell, uint32_t virtualKey);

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
