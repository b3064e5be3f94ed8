// Answering every record of a test file the way the Enter key does: the
// record's picture goes into a DisplayImage as a training picture would, and
// all twenty networks are asked in group order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "recognizer/classification.h"
#include "recognizer/display_image.h"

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

// How a test file's answers went: per group of the records' true groups, and
// every record's place in the group and class confusion tables.
struct GroupTally {
  uint32_t records = 0, rightGroup = 0, exact = 0;
};
struct EvaluationTally {
  std::vector<GroupTally> byGroup = std::vector<GroupTally>(GROUP_COUNT);
  GroupTally all;
  // [true group][answered group]; the last column counts records without an
  // answer.
  std::vector<std::array<uint32_t, GROUP_COUNT + 1>> groupConfusion =
      std::vector<std::array<uint32_t, GROUP_COUNT + 1>>(GROUP_COUNT);
  // [group][true class][answered class], of the records answered in their
  // own group.
  std::vector<std::array<std::array<uint32_t, CLASSES_PER_GROUP>, CLASSES_PER_GROUP>>
      classConfusion =
          std::vector<std::array<std::array<uint32_t, CLASSES_PER_GROUP>, CLASSES_PER_GROUP>>(
              GROUP_COUNT);
};

// Counts the answers of the records (whose groups and classes must be within
// 0 to 19 and 0 to 4).
EvaluationTally tallyAnswers(const uint8_t* bytes, const std::vector<RecordAnswer>& answers);

// "%5.1f%%" of part / whole ("  0.0%" for a whole of 0), as the summary
// prints it.
std::string percentText(uint32_t part, uint32_t whole);

// The summary that `nnet evaluate` prints: the overall figures, then a table
// per group that has records.
std::string summaryText(const EvaluationTally& tally);

// One class of one group, with the score its network gave the picture.
struct RankedAnswer {
  int32_t group;
  int32_t classInGroup;
  float score;
};

// Runs the twenty networks on the picture exactly as the Enter key does
// (classifyAllGroups), leaving its answer in `answer`, and returns every class
// of every group that has a network, best first: by score, then by group and
// class (so the first is the Enter answer whenever there is one). Scores that
// are not numbers are left out.
std::vector<RankedAnswer> classifyAndRank(NetworkBank& bank, const DisplayImage& image,
                                          ClassAnswer& answer);

// One line of --answers: index, true group and class, answered group and
// class, label and score (four decimals), tab-separated, whatever their length.
std::string answerLine(uint32_t index, const uint8_t* record, const RecordAnswer& answer);
