// One group's samples taken from a training file's bytes already in memory:
// the plain reading that the streamed loader (loadGroupSamples) is checked
// against, in the tests and the fuzzers.
#pragma once

#include <cstdint>

#include "dataset/training_file.h"

// Number of whole records of `group` in the bytes.
inline uint32_t countGroupRecords(const uint8_t* bytes, uint32_t length, int32_t group) {
  const uint32_t records = length / RECORD_SIZE;
  uint32_t count = 0;
  for (uint32_t i = 0; i < records; ++i)
    if (static_cast<int32_t>(bytes[static_cast<size_t>(i) * RECORD_SIZE]) == group) ++count;
  return count;
}

// One sample per whole record of `group`, in file order.
inline SampleSet groupSamplesFromBytes(const uint8_t* bytes, uint32_t length, int32_t group) {
  SampleSet samples;
  samples.reserve(countGroupRecords(bytes, length, group));
  const uint32_t records = length / RECORD_SIZE;
  for (uint32_t i = 0; i < records; ++i) {
    const uint8_t* record = bytes + static_cast<size_t>(i) * RECORD_SIZE;
    if (static_cast<int32_t>(record[0]) == group) samples.push_back(sampleFromRecord(record));
  }
  return samples;
}
