// The names of the hundred classes, five to a group.
#pragma once

#include <cstdint>

struct ClassLabelTable {
  char labels[100][80];  // slot = group * 5 + class
};
extern const ClassLabelTable CLASS_LABELS;

// The class's name; empty for a group or class out of range.
const char* classLabel(int32_t group, int32_t classInGroup);
