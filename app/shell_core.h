// The platform-free core of the program's window: its state, the training
// schedule, the text line and the key commands.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/training_file.h"
#include "engine/network.h"
#include "recognizer/classification.h"
#include "recognizer/display_image.h"
#include "recognizer/group_source.h"
#include "recognizer/group_trainer.h"
#include "recognizer/networks_file.h"
#include "recognizer/training_threads.h"

// Writes a progress line to standard output.
void writeProgressLine(const char* line);

struct StatusRect {
  int32_t left, top, right, bottom;
};

// The window's own state: the training count, the answer Enter last gave and
// the client area.
struct RecognizerState {
  int32_t trainedCount = 0;
  bool ready = false;
  ClassAnswer answer;
  int32_t clientWidth = 0;
  int32_t clientHeight = 0;
  StatusRect textRect = {0, 0, 1, 1};
  // A tick asked for group `trainedCount` and it is not in yet.
  bool groupPending = false;
  // Keys pressed while the group was pending, in order: they act once it is
  // in, where a tick that trained the group itself would have let them.
  std::vector<uint32_t> heldKeys;
};

// All long-lived state of the program.
struct Shell {
  RecognizerState state;
  DisplayImage image{};
  std::unique_ptr<NetworkBank> bank;  // made on the window's first message
  std::string trainingFile = TRAINING_FILE_PATH;
  // That many workers train the groups ahead from the window's creation,
  // and each tick takes its group's network from them once it is in. Where
  // no thread can start (or the build has none), the ticks train their group
  // on the window thread, a slice at a time.
  int32_t trainingThreads = 1;
  TrainingMachine trainingMachine;  // the memory budget and the thread starts
  // Every group's progress lines, on the window thread (the workers keep the
  // one set when they start).
  std::function<void(const char*)> progressLine = writeProgressLine;
  // A group left untrained because its samples do not fit in memory, on the
  // window thread; empty: a line on standard error.
  std::function<void(const char*)> trainingNotice;
  // Where each tick takes its group's network from. Chosen when training
  // starts from the settings above (trainingSource), unless one is set
  // before (savedSource for networks saved by an earlier training, or a
  // test's own).
  std::unique_ptr<GroupSource> groups;
};

// The source training from the shell's file gives from `firstGroup` on: none
// for a file that trains no network at all (said once on standard error,
// "No training data: FILE (REASON)"); else workers ahead, or the trainer in
// slices on the window thread in a build without threads.
std::unique_ptr<GroupSource> trainingSource(const Shell& shell, int32_t firstGroup);

// Networks saved by an earlier training. Once anything draws between the
// ticks (a Tab), the groups left train as trainingSource says, with the
// shell's settings at that moment; the shell must stay where it is.
std::unique_ptr<GroupSource> savedSource(Shell& shell, std::unique_ptr<SavedNetworks> saved);

// From the window's creation (or the first tick): chooses the source of the
// groups not yet trained, unless one is set, and starts it.
void startTraining(Shell& shell);

// Work ahead ends (workers at their next step, and are joined); the ticks
// then train on the window thread.
void stopTraining(Shell& shell);

constexpr int32_t STATUS_TEXT_SIZE = 512;

struct StatusText {
  char text[STATUS_TEXT_SIZE];
};

constexpr uint32_t KEY_TAB = 9;
constexpr uint32_t KEY_ENTER = 13;
constexpr uint32_t KEY_SPACE = 32;

// Takes the next group's network from the source unless all are in, without
// waiting for it: a group not in yet stays pending, and a later tick asks
// again. Once it is in, the keys held meanwhile act, in order (after `ready`
// is set, for the last group). The tick that takes the last one sets `ready`
// and returns true (once). Needs shell.bank.
bool trainingTick(Shell& shell);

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

// Why the training file trains no network at all; empty while it trains some
// (or before training starts).
std::string noTrainingDataReason(const Shell& shell);

// Records the client size; the text rectangle follows it.
void setClientSize(RecognizerState& state, int32_t width, int32_t height);

// Tab shows a random training picture, Space clears the picture, Enter
// classifies once every network is trained (not without training data);
// other keys do nothing.
void runKeyCommand(Shell& shell, uint32_t virtualKey);

// A key-down of the window: its command at once, or, while a group is
// pending, held until the group is in.
void keyDown(Shell& shell, uint32_t virtualKey);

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
