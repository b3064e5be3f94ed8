/*
 * Tallies a training file's records by group, from bytes in memory or from a streamed read, and
 * judges from the tallies whether there is anything to train on. Both routes go through
 * countRecord, so the same bytes give the same counts. Only the streamed route fills in the digest
 * and the file version.
 */
#include "dataset/training_survey.h"

#include <cstddef>

#include "engine/constants.h"

void countRecord(FileSurvey& survey, const uint8_t* record) {
  const uint8_t group = record[offsetof(ImageRecord, group)];
  const uint8_t classInGroup = record[offsetof(ImageRecord, classInGroup)];
  ++survey.records;
  // Tested before indexing: the byte can be as high as 255, while counts has 20 entries.
  if (group >= GROUP_COUNT) {
    ++survey.otherGroups;
    return;
  }
  ++survey.counts[group];
  if (classInGroup >= CLASSES_PER_GROUP) ++survey.classesBeyond;
}

FileSurvey surveyOf(const uint8_t* bytes, uint32_t length) {
  FileSurvey survey;
  survey.length = length;
  // The subtraction cannot wrap, since at never passes length. With 7000 bytes, 3926 and then 852
  // remain, so two records are counted and the tail is ignored.
  for (uint32_t at = 0; length - at >= RECORD_SIZE; at += RECORD_SIZE)
    countRecord(survey, bytes + at);
  return survey;
}

FileSurvey surveyTrainingFile(const std::string& path, ReadDigest digest) {
  FileSurvey survey;
  survey.read = readRecords(
      path, survey.length, survey.error,
      [&survey](const uint8_t* record) { countRecord(survey, record); }, nullptr,
      digest == ReadDigest::take ? &survey.digest : nullptr, nullptr, &survey.version);
  return survey;
}

std::string FileSurvey::noDataReason() const {
  // A failed read may leave partial counts behind, so they are not consulted then.
  if (!read) return error;
  return trainableGroupCount(*this) == 0 ? nothingToTrainReason(length, records) : std::string{};
}

std::string counted(uint32_t count, const char* one, const char* several) {
  return std::to_string(count) + " " + (count == 1 ? one : several);
}

int32_t trainableGroupCount(const FileSurvey& survey) {
  int32_t groups = 0;
  for (uint32_t c : survey.counts)
    if (c != 0) ++groups;
  return groups;
}

bool looksLikeUnconvertedCifar100(const FileSurvey& survey) {
  uint32_t ofGroups = 0;
  for (const uint32_t c : survey.counts) ofGroups += c;
  // Doubling in 64 bits avoids both overflow and division: 3 of 5 passes (6 > 5), 2 of 4 does not,
  // nor does 0 of 0.
  return survey.classesBeyond * 2ull > ofGroups;
}
