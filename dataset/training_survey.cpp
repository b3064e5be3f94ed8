#include "dataset/training_survey.h"

#include <cctype>
#include <cstddef>
#include <cstring>

#include "engine/constants.h"

void countRecord(FileSurvey& survey, const uint8_t* record) {
  const uint8_t group = record[offsetof(ImageRecord, group)];
  const uint8_t classInGroup = record[offsetof(ImageRecord, classInGroup)];
  ++survey.records;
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

namespace {

// A path as it can be typed on a command line: in double quotes where it
// holds anything but letters, digits and . _ - / \ :
std::string typedPath(const std::string& path) {
  for (const char c : path)
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::strchr("._-/\\:", c) == nullptr)
      return '"' + path + '"';
  return path;
}

// The file's name with "-converted" before its extension:
// "cifar-100-binary/train.bin" -> "cifar-100-binary/train-converted.bin".
std::string convertedName(const std::string& path) {
  const size_t folder = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  const bool hasExtension =
      dot != std::string::npos && dot != 0 && (folder == std::string::npos || dot > folder + 1);
  return hasExtension ? path.substr(0, dot) + "-converted" + path.substr(dot) : path + "-converted";
}

// An official CIFAR-100 file read as a training file has fine labels 0 to 99
// as its class bytes, so most of its records have a class beyond 4: the
// warning then says how to convert it.
std::string conversionHint(const std::string& path, const FileSurvey& survey) {
  if (!looksLikeUnconvertedCifar100(survey)) return "";
  return "; it looks like a CIFAR-100 file that was not converted: nnet convert-cifar100 " +
         typedPath(path) + " " + typedPath(convertedName(path));
}

}  // namespace

bool looksLikeUnconvertedCifar100(const FileSurvey& survey) {
  uint32_t ofGroups = 0;
  for (const uint32_t c : survey.counts) ofGroups += c;
  return survey.classesBeyond * 2ull > ofGroups;
}

std::vector<std::string> trainingFileWarnings(const std::string& path, const FileSurvey& survey) {
  std::vector<std::string> warnings;
  if (const uint32_t left = survey.length % RECORD_SIZE; left != 0)
    warnings.push_back(counted(left, "byte after the last whole record is ignored",
                               "bytes after the last whole record are ignored"));
  if (survey.otherGroups != 0)
    warnings.push_back(counted(survey.otherGroups, "record has a group beyond 19 and is ignored",
                               "records have a group beyond 19 and are ignored"));
  // Such a record's target marks none of the five classes: its step pulls
  // all five outputs towards 0, and its error figure, taken only at the
  // marked class, is 0.
  if (survey.classesBeyond != 0)
    warnings.push_back(
        counted(survey.classesBeyond,
                "record of groups 0 to 19 has a class beyond 4; it is trained as belonging",
                "records of groups 0 to 19 have a class beyond 4; they are trained as belonging") +
        " to none of the group's five classes (all five outputs pulled towards 0), with an error "
        "of 0 in the progress lines" +
        conversionHint(path, survey));
  return warnings;
}
