// The picture the window shows and classifies, the class labels, and the
// classification over all group networks.
#pragma once

#include <cstdint>
#include <string>

#include "dataset/training_file.h"
#include "engine/network.h"

// 32 x 32 pixels, top row first, 4 bytes a pixel: blue, green, red, spare.
struct DisplayImage {
  uint8_t pixels[4096];
  int32_t width;
  int32_t height;
};

struct ClassLabelTable {
  char labels[100][80];  // slot = group * 5 + class
};
extern const ClassLabelTable CLASS_LABELS;
const char* classLabel(int32_t group, int32_t classInGroup);

constexpr float SCORE_FLOOR = 1.17549435e-38f;  // 2^-126

struct StatusRect {
  int32_t left, top, right, bottom;
};

// The shell's long-lived state; classification writes the answer fields.
struct RecognizerState {
  int32_t trainedCount = 0;
  bool ready = false;
  int32_t bestGroup = -1;
  int32_t bestClass = -1;
  float bestScore = 0.0f;
  float scores[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  int32_t clientWidth = 0;
  int32_t clientHeight = 0;
  StatusRect textRect = {0, 0, 1, 1};
};

void clearDisplayImage(DisplayImage& image);

// Copies a random record of the training file into the picture; one draw.
void showRandomSample(DisplayImage& image, const std::string& path = TRAINING_FILE_PATH);

// Copies record bytes (at least RECORD_SIZE) into the picture; spare bytes kept.
void copyRecordToDisplayImage(DisplayImage& image, const uint8_t* record);

// (32, 32, 3) network input: red, green, blue channels, byte / 255.
Volume displayImageToVolume(const DisplayImage& image);

// Scores the picture with one network into state.scores; the chosen class, or
// -1 when no score exceeds SCORE_FLOOR or the network has no layers.
int32_t classifyDisplayImage(Network& network, const DisplayImage& image, RecognizerState& state);

// Weighs one group's choice (scores in state.scores) against the answer so far:
// it replaces the answer only with a score strictly above the best one. A
// choice of -1 is passed over.
void considerGroupAnswer(RecognizerState& state, int32_t group, int32_t choice);

// Back to no answer: score 0, group and class -1, as a new state starts.
void clearBestAnswer(RecognizerState& state);

// Runs the twenty networks in group order; the best answer lands in state.
void classifyAllGroups(NetworkBank& bank, const DisplayImage& image, RecognizerState& state);
