#include "recognizer/random_sample.h"

#include <cstdio>

#include "engine/program_text.h"
#include "engine/random.h"

void showRandomSample(DisplayImage& image, const std::string& path) {
  // Only the file's length and the one record shown are read; the draw is
  // taken once the file has opened, as when the whole file was read.
  std::string error;
  const auto record = readChosenRecord(
      path,
      [](uint32_t records) {
        const uint32_t r = static_cast<uint32_t>(sharedRandom());
        return records == 0 ? 0 : r % records;
      },
      error);
  if (!record) {
    if (!error.empty())
      std::fprintf(stderr, "%s%s: %s\n", programPrefix().c_str(), path.c_str(), error.c_str());
    return;
  }
  copyRecordToDisplayImage(image, record->data());
}
