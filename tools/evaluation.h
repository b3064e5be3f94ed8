// Answering every record of a test file the way the Enter key does: the
// record's picture goes into a DisplayImage as a training picture would, and
// all twenty networks are asked in group order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/network.h"

struct RecordAnswer {
  int32_t group = -1;  // -1: no network gave an answer
  int32_t classInGroup = -1;
  float score = 0.0f;
};

// With `jobs` of 1 every record runs through classifyAllGroups; with more,
// each group's network scores all records on a thread of its own and the
// answers are then chosen in group order, which gives the same result.
std::vector<RecordAnswer> answerRecords(NetworkBank& bank, const uint8_t* bytes,
                                        uint32_t recordCount, int32_t jobs);

// One line of --answers: index, true group and class, answered group and
// class, label and score (four decimals), tab-separated, whatever their length.
std::string answerLine(uint32_t index, const uint8_t* record, const RecordAnswer& answer);
