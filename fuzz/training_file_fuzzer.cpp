// Fuzzes the training-file reader and the group sample loader: the input is
// written to a file and read back whole, then turned into group sample sets
// both from the file (streamed) and from the bytes in memory.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dataset/training_file.h"
#include "platform/file_system.h"
#include "tests/support/group_samples.h"

namespace {

const std::string& scratchPath() {
  static const std::string path = "/tmp/nn_fuzz_training_" + std::to_string(getpid()) + ".bin";
  return path;
}

void checkAt(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "training_file_fuzzer.cpp:%d: check failed\n", line);
  std::abort();
}
#define check(condition) checkAt((condition), __LINE__)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* file = openFile(scratchPath(), "wb");
  if (file == nullptr) return 0;
  if (size != 0) check(std::fwrite(data, 1, size, file) == size);
  std::fclose(file);

  uint32_t length = 0xDEADBEEF;
  std::string error;
  const auto bytes = readWholeFileOrError(scratchPath(), &length, error);
  check(bytes.has_value());
  check(length == size && bytes->size() == size + 1 && bytes->back() == 0);

  const uint32_t records = length / RECORD_SIZE;
  uint32_t inGroups = 0;
  const int32_t groups[] = {0, 7, 19, 20, 255, -1, size != 0 ? data[0] : 3};
  for (size_t i = 0; i < sizeof groups / sizeof groups[0]; ++i) {
    const int32_t g = groups[i];
    const SampleSet fromMemory = groupSamplesFromBytes(bytes->data(), length, g);
    const uint32_t count = countGroupRecords(bytes->data(), length, g);
    check(fromMemory.size() == count);
    if (i < 3) inGroups += count;  // three distinct real groups
    for (const TrainingSample& s : fromMemory) {
      check(s.image.elementCount() == 32 * 32 * 3 && s.target.elementCount() == 5);
      for (float v : s.image.data) check(v >= 0.0f && v <= 1.0f);
    }
  }
  check(inGroups <= records);
  // The loader streams the file in pieces: the same samples as from memory,
  // and every group's records counted.
  GroupFileRead read;
  const SampleSet fromFile = loadGroupSamples(groups[6], scratchPath(), read);
  check(read.ok);
  const SampleSet expected = groupSamplesFromBytes(bytes->data(), length, groups[6]);
  check(fromFile.size() == expected.size());
  for (size_t s = 0; s < expected.size(); ++s)
    check(fromFile[s].image.data == expected[s].image.data &&
          fromFile[s].target.data == expected[s].target.data);
  for (int32_t g = 0; g < GROUP_COUNT; ++g)
    check(read.counts[static_cast<size_t>(g)] == countGroupRecords(bytes->data(), length, g));
  removeFile(scratchPath());
  return 0;
}
