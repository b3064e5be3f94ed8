/*
 * Counts a training file's records by group in one pass over its bytes, then words the reason when
 * no group has any.
 */
#include "tools/training_survey.h"

#include <cstddef>

#include "engine/constants.h"

void countRecord(FileSurvey& survey, const uint8_t* record) {
  const uint8_t group = record[offsetof(ImageRecord, group)];
  const uint8_t classInGroup = record[offsetof(ImageRecord, classInGroup)];
  ++survey.records;
  // A group byte can be as high as 255, so it is checked before it indexes counts.
  if (group >= GROUP_COUNT) {
    ++survey.otherGroups;
    return;
  }
  ++survey.counts[group];
  // Such a record stays in its group's count as well.
  if (classInGroup >= CLASSES_PER_GROUP) ++survey.classesBeyond;
}

FileSurvey surveyOf(const uint8_t* bytes, uint32_t length) {
  FileSurvey survey;
  survey.length = length;
  // Subtracting keeps the test from wrapping near the top of uint32_t; a partial last record is
  // left out.
  for (uint32_t at = 0; length - at >= RECORD_SIZE; at += RECORD_SIZE)
    countRecord(survey, bytes + at);
  return survey;
}

std::string counted(uint32_t count, const char* one, const char* several) {
  return std::to_string(count) + " " + (count == 1 ? one : several);
}

// Call only when trainableGroupCount is 0: the last branch takes every record's group as out of
// range without looking at counts.
std::string nothingToTrain(const FileSurvey& survey) {
  std::string what;
  if (survey.length == 0)
    what = "the file is empty";
  else if (survey.records == 0)
    what = counted(survey.length, "byte", "bytes") + ", less than one " +
           std::to_string(RECORD_SIZE) + "-byte record";
  else
    what = survey.records == 1
               ? "its one record has a group beyond 19"
               : "its " + std::to_string(survey.records) + " records have groups beyond 19";
  return "no record of groups 0 to 19 to train on (" + what + ")";
}

int32_t trainableGroupCount(const FileSurvey& survey) {
  int32_t groups = 0;
  for (uint32_t c : survey.counts)
    if (c != 0) ++groups;
  return groups;
}
