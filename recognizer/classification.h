// Classification of the picture over all group networks, what Enter
// answers, and the names of the classes an answer names.
#pragma once

#include <cstdint>

#include "recognizer/display_image.h"
#include "recognizer/group_network.h"

// The names of the hundred classes as the program writes them, five to a
// group in the order of the training file's class byte.
struct ClassLabelTable {
  char labels[100][80];  // slot = group * 5 + class
};
extern const ClassLabelTable CLASS_LABELS;

// The class's name; empty for a group or class out of range.
const char* classLabel(int32_t group, int32_t classInGroup);

constexpr float SCORE_FLOOR = 1.17549435e-38f;  // 2^-126

// An answer: the best group and class (-1 for none) with its score, and the
// scores of the last group asked.
struct ClassAnswer {
  int32_t group = -1;
  int32_t classInGroup = -1;
  float score = 0.0f;
  float scores[CLASSES_PER_GROUP] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
};

// Scores the picture with one network into answer.scores; the chosen class,
// or -1 when no score exceeds SCORE_FLOOR or the network has no layers.
int32_t classifyDisplayImage(GroupNetwork& network, const DisplayImage& image, ClassAnswer& answer);

// Weighs one group's choice (scores in answer.scores) against the answer so
// far: it replaces the answer only with a score strictly above the best one.
// A choice of -1 is passed over.
void considerGroupAnswer(ClassAnswer& answer, int32_t group, int32_t choice);

// Runs the twenty networks in group order; the best answer.
ClassAnswer classifyAllGroups(NetworkBank& bank, const DisplayImage& image);
