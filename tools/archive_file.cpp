/*
 * Streams a file through one piece loop into either an MD5 digest or a gzip reader that passes its
 * output on to the archive reader. Failure to read the file and damage in its contents travel
 * apart: the loop reports the first, while the callbacks record the second in a captured string
 * and stop the loop by refusing a piece. The closing checks run only after an undamaged read.
 */
#include "tools/archive_file.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "dataset/gzip_stream.h"
#include "dataset/training_file.h"
#include "tools/md5.h"

namespace {

constexpr size_t PIECE = 256 * 1024;

struct FileCloser {
  // unique_ptr skips its deleter for a null pointer, so a failed open never reaches fclose.
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

// Reads the file in pieces, handing each to `take` until it refuses: false,
// with `error` set, when the file cannot be read.
template <typename Take>
bool readPieces(const std::string& path, Take take, std::string& error) {
  const OpenFile file(openInputFile(path, error));
  if (!file) return false;
  std::vector<uint8_t> piece(PIECE);
  for (;;) {
    const size_t got = std::fread(piece.data(), 1, piece.size(), file.get());
    // A refusal still returns true, since the file itself could be read; the reason is the taker's
    // to keep.
    if (got > 0 && !take(piece.data(), got)) return true;
    // A short piece means the end or an error, which ferror then tells apart. A file of 600 KiB
    // comes as 256, 256 and 88.
    if (got < piece.size()) break;
  }
  if (std::ferror(file.get())) {
    error = systemReason();
    return false;
  }
  return true;
}

}  // namespace

bool isGzipFile(const std::string& path) {
  std::string error;
  const OpenFile file(openInputFile(path, error));
  uint8_t magic[2] = {0, 0};
  // The null test comes first so that fread gets an open file; one shorter than two bytes gives
  // false.
  return file && std::fread(magic, 1, 2, file.get()) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
}

std::string fileMd5(const std::string& path, std::string& error) {
  Md5 md5;
  const bool read = readPieces(
      path,
      [&md5](const uint8_t* data, size_t size) {
        md5.add(data, size);
        return true;
      },
      error);
  return read ? md5.hexDigest() : std::string();
}

ArchiveReading readCifar100Archive(const std::string& path, const ConvertedBytes& train,
                                   const ConvertedBytes& test) {
  ArchiveReading result;
  Cifar100ArchiveReader archive(train, test);
  GzipStream gzip([&archive](const uint8_t* data, size_t size, std::string& error) {
    return archive.add(data, size, error);
  });
  result.read = readPieces(
      path, [&](const uint8_t* data, size_t size) { return gzip.add(data, size, result.damage); },
      result.readError);
  // The gzip stream is ended first, and the archive only if that succeeds, so a gzip fault is not
  // followed by the archive's own end check.
  if (result.read && result.damage.empty() && gzip.end(result.damage)) archive.end(result.damage);
  // Copied whatever the outcome, so the counts alone do not show that the archive was complete.
  result.trainRecords = archive.trainRecords();
  result.testRecords = archive.testRecords();
  return result;
}
