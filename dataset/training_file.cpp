#include "dataset/training_file.h"

#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "platform/file_system.h"

namespace {

// Positions from ftell are signed 32-bit on 32-bit Windows; a file whose
// length does not fit one is refused on every platform alike.
constexpr long MAX_FILE_LENGTH = 0x7FFFFFFFL;

// A folder is refused with the C library's own words for it ("Is a
// directory"): on Linux it opens like a file and only its length would be
// nonsense, and on Windows opening it fails with "Permission denied".
std::string folderReason() {
  return std::strerror(EISDIR);
}

// Why what `info` describes is no file to read, or empty when it is one: a
// folder, or anything else that is no regular file (a FIFO, a device, a
// terminal or pipe behind /dev/stdin), whose length means nothing and whose
// opening could wait for a writer for ever.
std::string notAFileReason(const FileStatus& info) {
  if ((info.st_mode & S_IFMT) == S_IFDIR) return folderReason();
  if ((info.st_mode & S_IFMT) != S_IFREG) return "not a regular file";
  return {};
}

// The version of the open file, `length` bytes long by its own reading; the
// identity and write time stay 0 where the system cannot tell them.
FileVersion versionOf(std::FILE* file, size_t length) {
  FileVersion version;
  version.length = static_cast<uint32_t>(length);
#ifdef _WIN32
  BY_HANDLE_FILE_INFORMATION info{};
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info)) {
    version.device = info.dwVolumeSerialNumber;
    version.index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    version.written = static_cast<int64_t>((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                           info.ftLastWriteTime.dwLowDateTime);
  }
#else
  FileStatus info;
  if (statusOfOpen(file, info)) {
    version.device = static_cast<uint64_t>(info.st_dev);
    version.index = static_cast<uint64_t>(info.st_ino);
    version.written = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  }
#endif
  return version;
}

// The length of the open file as the system now has it.
std::optional<uint64_t> currentLength(std::FILE* file) {
  FileStatus info;
  if (!statusOfOpen(file, info)) return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

}  // namespace

std::string systemReason(int code) {
  return code != 0 ? std::strerror(code) : "unknown error";
}

std::string systemReason() {
  return systemReason(errno);
}

std::FILE* openInputFile(const std::string& path, std::string& error) {
  // Looked at before it is opened, as opening a FIFO waits for a writer.
  FileStatus info;
  if (statusOfPath(path, info)) {
    error = notAFileReason(info);
    if (!error.empty()) return nullptr;
  }
  errno = 0;
  std::FILE* file = openFile(path, "rb");
  if (file == nullptr) {
    error = systemReason();
    return nullptr;
  }
  if (statusOfOpen(file, info) && !notAFileReason(info).empty()) {
    error = notAFileReason(info);
    std::fclose(file);
    return nullptr;
  }
  return file;
}

namespace {

// Opens the file and takes its length as the whole-file read does; null, with
// the reason, when it cannot.
std::FILE* openWithLength(const std::string& path, size_t& size, std::string& error) {
  std::FILE* file = openInputFile(path, error);
  if (file == nullptr) return nullptr;
  auto fail = [&](std::string reason) -> std::FILE* {
    std::fclose(file);
    error = std::move(reason);
    return nullptr;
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
  size = static_cast<size_t>(end);
  return file;
}

// Why fewer bytes than the length arrived.
std::string shortReadReason(std::FILE* file, size_t got, size_t size) {
  return std::ferror(file)
             ? systemReason()
             : "read " + std::to_string(got) + " of " + std::to_string(size) + " bytes";
}

// Records per piece of a streamed read: about 0.8 MB.
constexpr size_t PIECE_RECORDS = 256;

}  // namespace

uint64_t fnv1a64(const uint8_t* bytes, size_t size, uint64_t hash) {
  for (size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::optional<std::vector<uint8_t>> readWholeFileOrError(const std::string& path, uint32_t* length,
                                                         std::string& error) {
  size_t size = 0;
  std::FILE* file = openWithLength(path, size, error);
  if (file == nullptr) return std::nullopt;
  std::vector<uint8_t> buffer(size + 1, 0);
  errno = 0;
  const size_t got = size == 0 ? 0 : std::fread(buffer.data(), 1, size, file);
  if (got != size) {
    error = shortReadReason(file, got, size);
    std::fclose(file);
    return std::nullopt;
  }
  std::fclose(file);
  buffer[size] = 0;
  if (length != nullptr) *length = static_cast<uint32_t>(size);
  return buffer;
}

std::string versionChange(const FileVersion& first, const FileVersion& now) {
  const auto bytes = [](uint32_t length) { return std::to_string(length); };
  if (now.length < first.length)
    return "it shrank from " + bytes(first.length) + " to " + bytes(now.length) + " bytes";
  if (now.length > first.length)
    return "it grew from " + bytes(first.length) + " to " + bytes(now.length) + " bytes";
  // A file system that numbers no file (0) tells no identity to compare.
  const bool numbered = now.index != 0 && first.index != 0;
  if (numbered && (now.device != first.device || now.index != first.index))
    return "it was replaced by another file";
  if (now.written != first.written) return "its bytes changed";
  if (first.digest && now.digest && *first.digest != *now.digest) return "its bytes changed";
  return {};
}

bool readRecords(const std::string& path, uint32_t& length, std::string& error,
                 const std::function<void(const uint8_t* record)>& onRecord,
                 const std::atomic<bool>* stop, uint64_t* digest, const FileVersion* first,
                 FileVersion* seen) {
  size_t size = 0;
  std::FILE* file = openWithLength(path, size, error);
  if (file == nullptr) return false;
  auto fail = [&](std::string reason) {
    std::fclose(file);
    error = std::move(reason);
    return false;
  };
  // What changed since the first read; a file that is gone from its path
  // meanwhile is said as gone, whatever the open one now reports (Wine, for
  // one, gives a removed file that is still open another volume).
  const auto changeSince = [&](const FileVersion& now) {
    std::string change = versionChange(*first, now);
    if (FileStatus info; !change.empty() && !statusOfPath(path, info))
      change = std::strerror(errno);
    return change;
  };
  FileVersion version = versionOf(file, size);
  if (seen != nullptr) *seen = version;
  if (first != nullptr) {
    // Checked before a byte is read, so that no record of another file is
    // handed on.
    if (std::string change = changeSince(version); !change.empty()) return fail(std::move(change));
  }
  uint64_t hash = FNV_OFFSET_BASIS;
  std::vector<uint8_t> piece(std::min<size_t>(size, PIECE_RECORDS * RECORD_SIZE));
  size_t done = 0;
  // Whole records first, then the bytes after the last one, which are read
  // (a file that shrank is refused, as by the whole-file read) and ignored.
  while (done < size) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return fail({});
    const size_t want = std::min(piece.size(), size - done);
    errno = 0;
    const size_t got = std::fread(piece.data(), 1, want, file);
    if (got != want) {
      // Cut while it was read: said as what happened to the file.
      if (first != nullptr && !std::ferror(file))
        if (const auto now = currentLength(file); now && *now < first->length)
          return fail("it shrank from " + std::to_string(first->length) + " to " +
                      std::to_string(*now) + " bytes");
      return fail(shortReadReason(file, done + got, size));
    }
    if (digest != nullptr) hash = fnv1a64(piece.data(), got, hash);
    for (size_t at = 0; at + RECORD_SIZE <= got; at += RECORD_SIZE) onRecord(piece.data() + at);
    done += got;
  }
  if (digest != nullptr) version.digest = hash;
  if (first != nullptr) {
    // Written to while it was read: the bytes handed on may be of both.
    FileVersion after = versionOf(file, size);
    if (const auto now = currentLength(file))
      after.length = static_cast<uint32_t>(std::min<uint64_t>(*now, UINT32_MAX));
    after.digest = version.digest;
    if (std::string change = changeSince(after); !change.empty()) return fail(std::move(change));
  }
  std::fclose(file);
  length = static_cast<uint32_t>(size);
  if (digest != nullptr) *digest = hash;
  if (seen != nullptr) seen->digest = version.digest;
  return true;
}

TrainingSample sampleFromRecord(const uint8_t* record) {
  const uint8_t* planes[3] = {record + offsetof(ImageRecord, redPlane),
                              record + offsetof(ImageRecord, greenPlane),
                              record + offsetof(ImageRecord, bluePlane)};
  const uint8_t classInGroup = record[offsetof(ImageRecord, classInGroup)];
  TrainingSample sample{Volume(RECORD_IMAGE_SIZE), Volume({CLASSES_PER_GROUP, 1, 1})};
  for (int32_t z = 0; z < 3; ++z)
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 32; ++x)
        sample.image.at(x, y, z) = static_cast<float>(planes[z][y * 32 + x]) / 255.0f;
  for (int32_t k = 0; k < CLASSES_PER_GROUP; ++k)
    sample.target[k] = classInGroup == k ? 1.0f : 0.0f;
  return sample;
}

SampleSet loadGroupSamples(int32_t group, const std::string& path, GroupFileRead& read,
                           const std::atomic<bool>* stop, uint64_t maxSamples, ReadDigest wanted,
                           const FileVersion* first) {
  read = GroupFileRead{};
  SampleSet samples;
  uint32_t length = 0;
  uint64_t digest = 0;
  std::string error;
  // A group that the memory cannot hold gets no samples, whatever its count;
  // the read still counts every group's records.
  const auto memoryRanOut = [&] {
    read.memoryShort = GroupFileRead::MemoryShort::reading;
    SampleSet().swap(samples);
  };
  try {
    read.ok = readRecords(
        path, length, error,
        [&](const uint8_t* record) {
          const uint8_t recordGroup = record[offsetof(ImageRecord, group)];
          if (recordGroup < GROUP_COUNT) ++read.counts[recordGroup];
          if (static_cast<int32_t>(recordGroup) != group || read.overLimit ||
              read.memoryShort != GroupFileRead::MemoryShort::no)
            return;
          if (samples.size() >= maxSamples) {
            read.overLimit = true;
            SampleSet().swap(samples);
            return;
          }
          try {
            samples.push_back(sampleFromRecord(record));
          } catch (const std::bad_alloc&) {
            memoryRanOut();
          }
        },
        stop, wanted == ReadDigest::take ? &digest : nullptr, first);
  } catch (const std::bad_alloc&) {
    // Not even the read's own buffer could be had: nothing is known of the
    // file, and the group is not trained.
    memoryRanOut();
    read.counts = {};
    return {};
  }
  if (read.ok) {
    read.length = length;
    read.digest = digest;
    return samples;
  }
  read.counts = {};
  read.overLimit = false;
  read.memoryShort = GroupFileRead::MemoryShort::no;
  read.error = error;
  return {};
}

std::optional<std::array<uint8_t, RECORD_SIZE>> readChosenRecord(
    const std::string& path, const std::function<uint32_t(uint32_t records)>& choose,
    std::string& error) {
  error.clear();
  size_t size = 0;
  std::FILE* file = openWithLength(path, size, error);
  if (file == nullptr) return std::nullopt;
  const uint32_t records = static_cast<uint32_t>(size / RECORD_SIZE);
  const uint32_t chosen = choose(records);
  if (records == 0 || chosen >= records) {
    std::fclose(file);
    return std::nullopt;
  }
  std::array<uint8_t, RECORD_SIZE> record{};
  errno = 0;
  // The file is shorter than 2 GiB, so every record's offset fits a long.
  const long offset = static_cast<long>(static_cast<size_t>(chosen) * RECORD_SIZE);
  if (std::fseek(file, offset, SEEK_SET) != 0) {
    error = systemReason();
    std::fclose(file);
    return std::nullopt;
  }
  const size_t got = std::fread(record.data(), 1, RECORD_SIZE, file);
  if (got != RECORD_SIZE) {
    error = shortReadReason(file, static_cast<size_t>(offset) + got, size);
    std::fclose(file);
    return std::nullopt;
  }
  std::fclose(file);
  return record;
}

std::string nothingToTrainReason(uint64_t length, uint64_t records) {
  if (length == 0) return "the file is empty";
  if (records == 0)
    return std::to_string(length) + (length == 1 ? " byte" : " bytes") + ", less than one " +
           std::to_string(RECORD_SIZE) + "-byte record";
  return records == 1 ? "its one record has a group beyond 19"
                      : "its " + std::to_string(records) + " records have groups beyond 19";
}

std::string trainingDataProblem(const std::string& path, FileVersion* seen) {
  uint32_t length = 0;
  std::string error;
  std::atomic<bool> found{false};
  // The first record of a group the program trains ends the read.
  const bool whole = readRecords(
      path, length, error,
      [&](const uint8_t* record) {
        if (record[offsetof(ImageRecord, group)] < GROUP_COUNT) found = true;
      },
      &found, nullptr, nullptr, seen);
  if (found) return {};
  if (!whole) return error;
  return nothingToTrainReason(length, length / RECORD_SIZE);
}
