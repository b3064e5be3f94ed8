// What a training file holds, as one read of it counts it before the
// training, and why a file without a record to train on is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dataset/training_file.h"

struct FileSurvey {
  bool read = true;   // the whole file was read
  std::string error;  // why it was not
  uint32_t length = 0;
  uint32_t records = 0;        // whole records
  GroupRecordCounts counts{};  // of those, per group 0 to 19
  uint32_t otherGroups = 0;    // of group bytes 20 to 255
  uint32_t classesBeyond = 0;  // of groups 0 to 19, with a class byte of 5 or more
  uint64_t digest = 0;         // of every byte, where the survey took it
  FileVersion version;         // the file read, which every group's read must see again

  // Why the file trains no network at all; empty when it trains some.
  std::string noDataReason() const;
};

void countRecord(FileSurvey& survey, const uint8_t* record);

// The survey of a whole file's bytes.
FileSurvey surveyOf(const uint8_t* bytes, uint32_t length);

// The survey of the file at `path`, in one streamed read, with the digest of
// its bytes where `digest` asks for it; `read` false when the read failed.
FileSurvey surveyTrainingFile(const std::string& path, ReadDigest digest);

// The count followed by the words for one ("1 byte ... is") or for several
// ("7 bytes ... are").
std::string counted(uint32_t count, const char* one, const char* several);

// The number of the survey's groups that have records.
int32_t trainableGroupCount(const FileSurvey& survey);

// Whether the file reads as an official CIFAR-100 file that was not
// converted: its class bytes are fine labels 0 to 99 then, so most of its
// records of groups 0 to 19 have a class beyond 4 (not for exactly half).
bool looksLikeUnconvertedCifar100(const FileSurvey& survey);
