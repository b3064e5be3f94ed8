// The platform-free core of the program's window: its state, the training
// schedule of its ticks and the key commands.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recognizer/classification.h"
#include "recognizer/display_image.h"
#include "recognizer/group_network.h"
#include "recognizer/training_session.h"

struct StatusRect {
  int32_t left, top, right, bottom;
};

// A key pressed, or a picture given, while a group was pending.
struct HeldInput {
  uint32_t key = 0;                             // for a key
  std::shared_ptr<const DisplayImage> picture;  // for a picture, else null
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
  // Keys pressed and pictures given while the group was pending, in order:
  // they act once it is in, where a tick that trained the group itself would
  // have let them.
  std::vector<HeldInput> heldInput;
  // Why the picture last given could not be shown (or that only the first of
  // several was): the line shows it until the next key or picture.
  std::string notice;
};

// All long-lived state of the program.
struct Shell {
  RecognizerState state;
  DisplayImage image{};
  std::unique_ptr<NetworkBank> bank;  // made on the window's first message
  // The training from the window's creation: `training.workers` train the
  // groups ahead (set from the environment at start-up), and each tick takes
  // its group's network once it is in. Where no thread can start (or the
  // build has none), the ticks train their group on the window thread, a
  // slice at a time. Its observer's lines and notices come on the window
  // thread; a notice left empty goes to standard error.
  TrainingSession training;
  // Picture files given on the command line, shown once the window is.
  std::vector<std::string> startPictures;
};

// From the window's creation (or the first tick): chooses the source of the
// groups not yet trained, unless one is set, and starts it.
void startTraining(Shell& shell);

// Work ahead ends (workers at their next step, and are joined); the ticks
// then train on the window thread.
void stopTraining(Shell& shell);

constexpr uint32_t KEY_TAB = 9;
constexpr uint32_t KEY_ENTER = 13;
constexpr uint32_t KEY_SPACE = 32;

// Takes the next group's network from the source unless all are in, without
// waiting for it: a group not in yet stays pending, and a later tick asks
// again. Once it is in, the keys held meanwhile act, in order (after `ready`
// is set, for the last group). The tick that takes the last one sets `ready`
// and returns true (once); the groups whose read of the file failed are then
// said once, as a notice. Needs shell.bank.
bool trainingTick(Shell& shell);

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
// pending, held until the group is in. The notice goes.
void keyDown(Shell& shell, uint32_t virtualKey);

// The picture becomes the shown one, which Enter then names: at once, or,
// while a group is pending, after the keys held before it. No draw of the
// random source.
void showPicture(Shell& shell, const DisplayImage& picture);
