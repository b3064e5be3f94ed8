#include "dataset/training_file.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "engine/layer.h"

namespace {

// Positions from ftell are signed 32-bit on 32-bit Windows; a file whose
// length does not fit one is refused on every platform alike.
constexpr long MAX_FILE_LENGTH = 0x7FFFFFFFL;

std::string systemReason() {
  const int code = errno;
  return code != 0 ? std::strerror(code) : "unknown error";
}

}  // namespace

std::optional<std::vector<uint8_t>> readWholeFileOrError(const std::string& path, uint32_t* length,
                                                         std::string& error) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = systemReason();
    return std::nullopt;
  }
  auto fail = [&](std::string reason) -> std::optional<std::vector<uint8_t>> {
    std::fclose(file);
    error = std::move(reason);
    return std::nullopt;
  };

  errno = 0;
  if (std::fseek(file, 0, SEEK_END) != 0) return fail(systemReason());
  errno = 0;
  const long end = std::ftell(file);
  // A position past the range of long fails with EOVERFLOW, or on some C
  // runtimes with no reason at all.
  if (end < 0)
    return fail(errno == EOVERFLOW || errno == 0 ? "file of 2 GiB or more" : systemReason());
  if (end >= MAX_FILE_LENGTH) return fail("file of 2 GiB or more");
  errno = 0;
  if (std::fseek(file, 0, SEEK_SET) != 0) return fail(systemReason());

  const size_t size = static_cast<size_t>(end);
  std::vector<uint8_t> buffer(size + 1, 0);
  errno = 0;
  const size_t got = size == 0 ? 0 : std::fread(buffer.data(), 1, size, file);
  if (got != size) {
    return fail(std::ferror(file)
                    ? systemReason()
                    : "read " + std::to_string(got) + " of " + std::to_string(size) + " bytes");
  }
  std::fclose(file);
  buffer[size] = 0;
  if (length != nullptr) *length = static_cast<uint32_t>(size);
  return buffer;
}

std::optional<std::vector<uint8_t>> readWholeFile(uint32_t* length, const std::string& path) {
  std::string error;
  auto bytes = readWholeFileOrError(path, length, error);
  if (!bytes) std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
  return bytes;
}

TrainingSample sampleFromRecord(const uint8_t* record) {
  const uint8_t* planes[3] = {record + offsetof(ImageRecord, redPlane),
                              record + offsetof(ImageRecord, greenPlane),
                              record + offsetof(ImageRecord, bluePlane)};
  const uint8_t classInGroup = record[offsetof(ImageRecord, classInGroup)];
  TrainingSample sample{Volume({32, 32, 3}), Volume({CLASSES_PER_GROUP, 1, 1})};
  for (int32_t z = 0; z < 3; ++z)
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 32; ++x)
        sample.image.at(x, y, z) = static_cast<float>(planes[z][y * 32 + x]) / 255.0f;
  for (int32_t k = 0; k < CLASSES_PER_GROUP; ++k)
    sample.target[k] = classInGroup == k ? 1.0f : 0.0f;
  return sample;
}

uint32_t countGroupRecords(const uint8_t* bytes, uint32_t length, int32_t group) {
  const uint32_t records = length / RECORD_SIZE;
  uint32_t count = 0;
  for (uint32_t i = 0; i < records; ++i)
    if (static_cast<int32_t>(bytes[static_cast<size_t>(i) * RECORD_SIZE]) == group) ++count;
  return count;
}

SampleSet groupSamplesFromBytes(const uint8_t* bytes, uint32_t length, int32_t group) {
  SampleSet samples;
  samples.reserve(countGroupRecords(bytes, length, group));
  const uint32_t records = length / RECORD_SIZE;
  for (uint32_t i = 0; i < records; ++i) {
    const uint8_t* record = bytes + static_cast<size_t>(i) * RECORD_SIZE;
    if (static_cast<int32_t>(record[0]) == group) samples.push_back(sampleFromRecord(record));
  }
  return samples;
}

SampleSet loadGroupSamples(int32_t group, const std::string& path) {
  uint32_t length = 0;
  const auto bytes = readWholeFile(&length, path);
  if (!bytes) return {};
  return groupSamplesFromBytes(bytes->data(), length, group);
}
