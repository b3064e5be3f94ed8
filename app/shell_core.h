// The platform-free core of the program's window: its state, the training
// schedule, the text line and the key commands.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "recognizer/display_image.h"
#include "recognizer/group_trainer.h"

// Trains one network of the bank; the default is trainGroupNetwork.
using GroupTrainer = void (*)(Network& network, int32_t group, const std::string& path);

// All long-lived state of the program.
struct Shell {
  RecognizerState state;
  DisplayImage image{};
  std::unique_ptr<NetworkBank> bank;  // made on the window's first message
  GroupTrainer trainGroup = &trainGroupNetwork;
  std::string trainingFile = TRAINING_FILE_PATH;
};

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

// Records the client size; the text rectangle follows it.
void setClientSize(RecognizerState& state, int32_t width, int32_t height);

// Tab shows a random training picture, Space clears the picture, Enter
// classifies once every network is trained; other keys do nothing.
void runKeyCommand(Shell& shell, uint32_t virtualKey);
